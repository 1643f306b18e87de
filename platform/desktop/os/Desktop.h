#pragma once
// os::Desktop: the process's one window registry and the screen it lays
// the windows on. It talks to no display server: os::Screen composes what
// it holds, and a host shows that on a live display or nowhere at all.
// Every window registers here for its whole life, so a host can list
// what is open, in opening order, and close what is left at exit. The
// desktop also knows which window has the focus and which menu is open,
// and tells its listener of each change.

#include "os/PointerHit.h"
#include "os/Rect.h"
#include "os/ScreenLayer.h"
#include "os/WindowHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace os {

class DesktopListener;
class DesktopViewer;
class Menu;
class Message;
class View;
class Window;

class Looper;

class Desktop final : public WindowHost {
public:
    static Desktop& Get();

    static constexpr int DEFAULT_SCREEN_WIDTH = 1024;
    static constexpr int DEFAULT_SCREEN_HEIGHT = 768;

    // The screen the windows are placed on (edges inclusive). A host sets
    // its size once, before any window opens.
    Rect GetScreenFrame() const override;
    void SetScreenSize(int width, int height);

    // One listener at a time; null removes it. It is the job listener too
    // (os::set_job_listener).
    void SetListener(DesktopListener* listener);
    // A second listener, told after the first of the same window and menu
    // changes (not of jobs): the accessibility bridge's. Null removes it.
    void SetObserver(DesktopListener* observer);
    // What shows the desktop (os::Screen registers itself as the library
    // loads); null for none.
    void SetViewer(DesktopViewer* viewer);

    // Windows in the order they were made.
    std::vector<Window*> GetWindows() const;
    size_t CountWindows() const;
    Window* GetFocusWindow() const override;
    Menu* GetOpenMenu() const override;
    // The windows as they are stacked, back to front: a window comes to the
    // front when it is shown and when BringToFront is called (a press in it).
    std::vector<Window*> GetStackingOrder() const;
    // A window made with WND_BACKMOST stays behind every window without it:
    // it is brought forward only among its kind.
    void BringToFront(Window* window);
    // What a press in a window does to it: brings it to the front (see
    // above) and gives it the focus, if it is still on the desktop and not
    // waiting on an alert's answer; false otherwise. A press on a window
    // that waits brings the alert it waits on to the front with the focus.
    bool RaiseAndFocus(Window* window);
    // The front visible window whose decorated frame (os::WindowDecor; the
    // frame alone for WND_NO_DECOR) holds `screenPoint`; null over the bare
    // screen. The window may be gone by the time the caller looks at it:
    // use the result only as a name for PostToWindow. `frame` and `flags`,
    // when given, get the window's frame as it was found and its flags.
    Window* FindWindowAt(const Point& screenPoint, Rect* frame = nullptr, uint32_t* flags = nullptr) const;
    // What the desktop holds at `screenPoint`, read in one hold of the
    // registry's lock: the open menu (its frame, the item there, its
    // anchor) and the front window as FindWindowAt finds it, with the part
    // of it there (os::PointerHit; the layer's fields are left for the
    // screen). `room`, when given, gets what the host's layer is arranged
    // around (os::ScreenLayer::Arrange) in that same hold.
    PointerHit HitTest(const Point& screenPoint, ScreenLayer::Room* room = nullptr) const;
    // Queues `task` on `window`'s thread if the window is still on the
    // desktop, running and not waiting on an alert's answer (see
    // os::Looper::IsWaitingOnUser); false (nothing queued) otherwise. The registry
    // is held while queueing, so the window can't be destroyed meanwhile.
    bool PostToWindow(Window* window, std::function<void()> task) const;
    // As PostToWindow, for a person's act: when its turn comes after the
    // window has begun waiting on an alert, the task is dropped, not run,
    // as a modal dialog drops the acts made at its window before it showed.
    bool PostInput(Window* window, std::function<void()> task) const;
    // The open menu and the window whose thread opened it (null when it was
    // opened off any window's thread): the menu's items act on that thread.
    Menu* GetOpenMenu(Window** owner) const;
    // What a window with `flags` and frame `contents` covers on screen: the
    // frame with the decoration round it, unless it has none (WND_NO_DECOR).
    static Rect CoveredFrame(uint32_t flags, const Rect& contents);

    // The toolkit's windows and menus tell the desktop (os::WindowHost).
    Rect DecoratedFrame(const Rect& contents) const override;
    void AddWindow(Window* window) override;
    void RemoveWindow(Window* window) override;
    void NotifyShown(Window* window, bool shown) override;
    void SetFocus(Window* window, bool focus) override;
    void WindowChanged(Window* window) override;
    void WindowPainted(Window* window, const std::vector<Rect>& damage) override;
    void SetOpenMenu(Menu* menu) override;
    void MenuGone(Menu* menu) override;
    void MenuChanged(Menu* menu) override;
    void NotifyDrag(View* view, const Message& message) override;
    void ShowDragPicture(const Bitmap& picture, const Point& hotSpot) override;

    // The input router, and a host that tells views of the pointer itself:
    // the pointer is at `pointer`, where a drag's picture shows from now
    // on (one shown later starts there); with `end`, the buttons came up
    // and the drag's picture goes. True when a drag's picture was showing
    // (the screen changed).
    bool FollowDrag(const Point& pointer, bool end);
    // The drag's picture where it shows now (a null picture for none).
    ScreenLayer::Piece GetDragPiece() const;

private:
    Desktop() = default;
    mutable std::mutex m_Mutex;
    std::vector<Window*> m_Windows;
    std::vector<Window*> m_Stacking;
    int m_ScreenWidth = DEFAULT_SCREEN_WIDTH;
    int m_ScreenHeight = DEFAULT_SCREEN_HEIGHT;
    Window* m_Focus = nullptr;
    Menu* m_OpenMenu = nullptr;
    Window* m_MenuOwner = nullptr;
    DesktopListener* m_Listener = nullptr;
    DesktopListener* m_Observer = nullptr;
    std::atomic<DesktopViewer*> m_Viewer{nullptr};
    // Tell the viewer, when there is one, with no lock held.
    void Changed() const;
    void LetGo() const;
    // The drag's picture, apart from m_Mutex: the screen reads it while
    // composing, the router writes it.
    mutable std::mutex m_DragMutex;
    std::shared_ptr<const Bitmap> m_DragPicture;
    Point m_DragHotSpot, m_DragPointer;
    // Moves `window` to the front of the stacking order, then keeps the
    // WND_BACKMOST windows behind the rest. Under m_Mutex.
    void Raise(Window* window);
    // The focus leaves `leaving` (hidden, closing or gone): it goes to the
    // front visible window, as on any desktop, or to none; an alert's goes
    // back to the window that waited on it. Returns the window that has it
    // now, for the listener. Under m_Mutex.
    Window* FocusFront(Window* leaving);
};

} // namespace os
