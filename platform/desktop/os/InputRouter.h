#pragma once
// os::InputRouter: the one way a person's pointer and keys reach the
// desktop, whether a host plays them from a script or a live display
// feeds them. The router decides where each act lands and queues it, as
// one os::InputEvent, to the window it reaches, which dispatches it to its
// views itself (os::Window::DispatchInput). A pointer act is hit-tested
// once (os::Screen::HitTest, one os::PointerHit that every step of the act
// reads) as a desktop does: the open menu first, then the host's layer
// (os::ScreenLayer), then the windows front to back by their decorated
// frames (os::WindowDecor), then the strip. A press brings
// its window to the front with the focus, and the window it went down in
// gets every act until the buttons come up; a press in the title bar
// drags the window, a press and release in the close box asks it to
// close. A window the pointer leaves is told so. Keys go to the open menu,
// else to the focused window.
//
// Threads: callable from any thread. Each act is queued to the thread of
// the window it reaches (os::Looper::PostTask, so os::Activity counts it)
// and the call returns at once; acts arrive there in the order they were
// made. A host that wants to see the outcome waits with
// os::Activity::WaitForIdle. An act still queued when its window begins
// waiting on an alert is dropped (os::Desktop::PostInput).

#include "os/InputEvent.h"
#include "os/Point.h"
#include "os/Rect.h"
#include "os/String.h"

#include <cstdint>
#include <mutex>

namespace os {

class Menu;
class Window;
struct PointerHit;

class InputRouter {
public:
    static InputRouter& Get();

    // One act (os::InputEvent: pointer moved, button down or up, key),
    // as a live display hands them on; the calls below make such acts.
    // POINTER_LEFT is the desktop's to make, not a caller's: it is ignored.
    void Dispatch(const InputEvent& event);
    // The pointer moved to `screen`.
    void PointerMoved(const Point& screen);
    // Button `button` (os::mouse_button) went down at `screen`.
    void ButtonDown(int button, const Point& screen);
    // The buttons came up at `screen`.
    void ButtonUp(const Point& screen);
    // A key went down and up, named as a script names it: one character,
    // or a key's name (os::KeyFromName). A display hands its keys to
    // Dispatch with their os::KeyCode already.
    void Key(const String& name);
    // The wheel turned `steps` notches at `screen` (positive towards the
    // person): the window under the pointer hands it to the view there
    // (os::View::WheelMoved), whatever has the focus. Nothing while a menu
    // is open or a button is held.
    void Wheel(const Point& screen, float steps);
    // Text from the display's selection, for where the keys go: the focused
    // window's focused view (os::View::Paste). Nothing while a menu is open.
    void Paste(const String& text);

    // How far from the origin a screen point may lie: far past any screen,
    // and near enough that whole pixels, and a window's size added to its
    // place, stay exact in a float. Every act's point is held inside
    // (Bounded), so a wild point moves nothing out of reach for good.
    static constexpr float COORDINATE_LIMIT = 1 << 20;
    // `point` held to within COORDINATE_LIMIT on each axis (NaN as 0).
    static Point Bounded(const Point& point);

    // Where the pointer is, as last reported.
    Point GetPointer() const;
    // A host that told a view of the pointer directly, not through here,
    // says where the pointer is now; with `over`, also which window holds
    // the view it told the pointer is over (null: over none, the view was
    // told it left), so the next act starts from what the views were told:
    // a window that held the pointer before is told it left.
    void PointerPlaced(const Point& screen);
    void PointerPlaced(const Point& screen, Window* over);

private:
    InputRouter() = default;

    // What a held button is pressed on.
    enum class Grip { None, Menu, Contents, TitleBar, CloseBox };

    // Each on the caller's thread, under m_Mutex; a pointer act's steps
    // read `hit`, found for its point.
    // The event to send for `given`: its kind, point, button and modifiers
    // with the buttons held as the router counts them; the pointer is at
    // its point from now on.
    InputEvent Follow(const InputEvent& given);
    void Moved(const InputEvent& event, const PointerHit& hit);
    void Down(const InputEvent& event, const PointerHit& hit);
    void Up(const InputEvent& event, const PointerHit& hit);
    void KeyAct(const InputEvent& event);
    void WheelAct(const InputEvent& event, const PointerHit& hit);
    void PasteAct(const InputEvent& event);
    // The close box lit once the pointer act at `hit` is done, and how.
    const Window* CloseBoxAfter(const PointerHit& hit, bool* pressed) const;
    // Makes `window` the one the pointer is over, telling the one it was
    // over before that the pointer left.
    void SetPointerWindow(Window* window, const Point& screen);
    // Queues `event` to `window`'s thread (os::Window::DispatchInput).
    static void Send(Window* window, const InputEvent& event);
    void PostToMenu(Menu* menu, Window* owner, void (*act)(Menu*, int), int argument);

    mutable std::mutex m_Mutex;
    Point m_Pointer;
    uint32_t m_Buttons = 0;
    // The window that was last sent the pointer; only a name, handed to
    // os::Desktop::PostToWindow, which knows whether it still exists.
    Window* m_PointerWindow = nullptr;
    Grip m_Grip = Grip::None;
    Window* m_GripWindow = nullptr;
    Rect m_GripFrame;   // the gripped window's frame at the press
    Point m_GripOffset; // pointer minus the frame's left-top, for a drag
};

} // namespace os
