#pragma once
// os::Window: a top-level window. It is a looper: its thread runs every
// callback of its views (painting, the pointer, their messages), so the
// views need no lock. The window starts its thread the first time it is
// shown.
//
// Headless: the window draws into a software raster of its own size,
// which a host can read back; its title, visibility, focus and place
// are kept where a host can ask for them from any thread.

#include "os/Accessible.h"
#include "os/InputEvent.h"
#include "os/Looper.h"
#include "os/Rect.h"

#include <atomic>
#include <map>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>

namespace os {

class Bitmap;
class View;

// Window flags (the constructor's `flags`): how the desktop shows a window.
// None makes an ordinary decorated window; a host's own furniture (a strip
// of icons along the screen's edge) combines all three.
enum window_flags : uint32_t {
    WND_NO_DECOR = 0x01,    // no border or title bar: its frame is all it covers
    WND_BACKMOST = 0x02,    // stays behind every other window, never raised
    WND_SCREEN_BAND = 0x04, // a band the screen's width lies behind its rows
};

class Window : public Looper {
public:
    // `desktopMask` is kept for the desktop's signature and unused: there is
    // one desktop.
    Window(const Rect& frame, const String& name, const String& title, uint32_t flags = 0, uint32_t desktopMask = 0);
    // Leaves the desktop; the views still in the window go with it.
    ~Window() override;

    // Adds `view` to the window's top view; the window owns it from then on
    // and AttachedToWindow runs on the calling thread.
    void AddChild(View* view, bool assignHandlers = false);
    void RemoveChild(View* view);
    View* GetTopView() const { return m_TopView; }
    View* FindView(const String& name) const;

    // The first Show(true) starts the window's thread.
    virtual void Show(bool show = true);
    void Hide() { Show(false); }
    bool IsVisible() const;
    void MakeFocus(bool focus = true);
    bool HasFocus() const;
    // Places the window in the middle of the screen; one larger than the
    // screen lies with its top-left corner (its title bar's, when it has
    // one) at the screen's, so its title bar is on the screen.
    void CenterInScreen();
    bool IsCentred() const;

    Rect GetFrame() const;
    Rect GetBounds() const;
    void SetFrame(const Rect& frame);
    // Moves the window's top-left to `leftTop`, rounded to whole pixels
    // and held within MOVE_LIMIT of the origin, keeping its size exactly.
    void MoveTo(const Point& leftTop);
    static constexpr float MOVE_LIMIT = 1 << 22;
    String GetTitle() const;
    void SetTitle(const String& title);
    uint32_t GetFlags() const { return m_Flags; }

    // What the user's close button does: on the window's thread, asks
    // OkToQuit and quits when it agrees. Returns at once.
    void RequestClose();
    // Hides the window and ends it (see os::Looper::Quit).
    void Quit() override;

    // The software raster the views draw into, sized to the window. Every
    // drawing call asks for it, so the usual case is one atomic load here.
    Bitmap* GetRaster()
    {
        if (Bitmap* raster = m_RasterPointer.load(std::memory_order_acquire)) return raster;
        return MakeRaster();
    }
    // The raster if it is made already, else null (never makes one).
    Bitmap* PeekRaster() const { return m_RasterPointer.load(std::memory_order_acquire); }
    // The window's drawing lock, held while its views paint (the window's
    // thread takes it round each round of painting) and while the screen
    // reads the raster, so the screen never sees half a repaint. Drawing
    // outside Paint should hold it too. A flush while the holding thread
    // draws is told (os::WindowHost::WindowPainted, with what was
    // repainted) when the lock is let go, so the callback never runs under
    // it.
    class DrawingLock {
    public:
        explicit DrawingLock(Window* window);
        ~DrawingLock() { Unlock(); }
        DrawingLock(DrawingLock&& other) noexcept : m_Window(other.m_Window), m_Outer(other.m_Outer)
        {
            other.m_Window = nullptr;
        }
        DrawingLock(const DrawingLock&) = delete;
        DrawingLock& operator=(const DrawingLock&) = delete;
        DrawingLock& operator=(DrawingLock&&) = delete;
        // Lets go early; then tells of a flush made meanwhile.
        void Unlock();
        // Whether this thread holds `window`'s drawing lock.
        static bool IsHeld(const Window* window) { return s_Held == window; }

    private:
        friend class Window;
        Window* m_Window;
        const Window* m_Outer; // the window this thread drew in before
        // The window whose drawing lock this thread holds. Every drawing
        // call asks, so it is read inline; the library is loaded with the
        // program, never opened later on its own, so the variable may live
        // in the static thread-local block (a plain load, no lookup call).
        // It is defined in the library alone, not inline: a module that
        // keeps its inline symbols to itself (the plug-in) would otherwise
        // read a copy of its own that no lock ever sets.
        static constinit thread_local const Window* s_Held __attribute__((tls_model("initial-exec")));
    };
    DrawingLock LockDrawing() { return DrawingLock(this); }
    // Counts rounds of painting and flushes, so the screen knows when the
    // raster changed.
    uint64_t GetPaintCount() const { return m_PaintCount.load(std::memory_order_acquire); }
    // How many times the window's drawing was flushed.
    int GetFlushCount() const;
    void Flush();

    // Called by views.
    void InvalidateView(View* view, const Rect& rect);
    void ForgetView(View* view);
    void SetFocusChild(View* view) { m_FocusChild = view; }
    // Counts changes of the window's frame and its views' frames and tree,
    // so views can keep their drawing geometry between changes.
    void LayoutChanged() { m_LayoutGeneration.fetch_add(1, std::memory_order_acq_rel); }
    uint64_t GetLayoutGeneration() const { return m_LayoutGeneration.load(std::memory_order_acquire); }
    View* GetFocusChild() const { return m_FocusChild; }

    // One act of the pointer or keyboard, on the window's own thread (the
    // desktop's input router queues each act here, to the window it
    // reaches). The window finds the view under the pointer (FindViewAt,
    // once for as long as neither the pointer nor the views have moved),
    // keeps the view the pointer is over and the view a button went down
    // in, and calls them: a view the pointer comes to is told it entered,
    // the one it goes from that it left, the one it stays over that it
    // moved inside; the view a button went down in keeps the pointer (moved
    // inside or outside it) until the buttons come up, and is the one told
    // of the release, after which the view under the pointer has it again.
    // The pointer leaving the window while a button is held here is told
    // after the release. A key goes to the focused view (else the top
    // view), but Tab, which moves the focus on to the next enabled control
    // in the tree's order, round to the first (Shift+Tab: back to the
    // previous, round to the last). The messages the act makes its views
    // send the window (Deliver) are handled as soon as the view's call
    // returns, before any later act: a click that puts up an alert has it
    // up before the next click is looked at.
    void DispatchInput(const InputEvent& event);
    // A message from one of the window's views to the window: handled
    // straight after the current act's view call when the window's thread
    // is dispatching a person's act, else posted. Returns 0, or -1 when it
    // could not be posted (the window is quitting).
    status_t Deliver(Message* message);
    // A key no view took (the top view's KeyDown): Escape asks a window
    // with a close box to close, as its close box does (unless
    // SetEscapeCloses(false)); Alt and a button's marked letter ("_Ok":
    // o) press that button; any other key reaches the window as
    // View::UNHANDLED_KEY, with its name in "key" and its modifiers
    // (modifier_key bits) in int32 "modifiers". On the window's thread.
    void KeyUnhandled(const InputEvent& key);
    // A window that answers Escape itself (an alert, a requester) turns
    // the close box's path off.
    void SetEscapeCloses(bool closes) { m_EscapeCloses = closes; }
    // The looper whose thread waits on this window (an alert shown with
    // os::Alert::Go), or null.
    const Looper* GetModalOwner() const { return m_ModalOwner.load(std::memory_order_acquire); }
    void SetModalOwner(const Looper* owner) { m_ModalOwner.store(owner, std::memory_order_release); }
    // The deepest view whose frame holds `windowPoint` (window
    // coordinates); later children lie over earlier ones; null outside the
    // window's bounds. On the window's thread.
    View* FindViewAt(const Point& windowPoint) const;
    // A host that told `view` directly that the pointer is over it (null:
    // that it left) says so here, on the window's thread, so the next act
    // dispatched starts from what the views were told.
    void SetPointerView(View* view) { m_PointerView = view; }

    virtual void FrameMoved(const Point& delta);
    virtual void FrameSized(const Point& delta);
    virtual void ScreenModeChanged(const Point& resolution, int colorSpace);
    virtual void DesktopActivated(int desktop, bool active);
    virtual void DesktopsChanged(uint32_t oldDesktops, uint32_t newDesktops);
    virtual void WindowsChanged();

    // How a screen reader reads the window and its views (os/Accessible.h),
    // built on the window's thread. The window is a frame named by its
    // title; a subclass that draws parts of its own adds them in
    // DescribeAccessible, after the views.
    AccessibleTree DescribeAccessibleTree() const;
    // The view whose accessible id is `id`, or that owns the part `id`
    // (AccessibilityObserver::PartId); null when none is in the window. On
    // the window's thread.
    View* FindAccessibleView(uint64_t id) const;

protected:
    // With an accessibility observer registered, hands it the window's tree
    // each time the queue runs dry, so a reader is answered from how the
    // window stood when it last had nothing to do.
    bool Idle() override;
    // Sets the window's own node (`tree.nodes[0]`) and adds what it draws
    // that is not a view; the default does nothing.
    virtual void DescribeAccessible(AccessibleTree& tree) const;
    // A letter typed with Alt (in an alert, alone): presses the enabled
    // button whose label marks it (os::Button::MarkedLetter, in either
    // case); false when none does.
    bool PressMarked(const String& letter);

private:
    // What the last tree handed to the accessibility observer was built
    // from; the window's thread only.
    struct Described {
        uint64_t paints;
        uint64_t layout;
        const View* focus;
        bool visible;
        String title;
        bool operator==(const Described&) const = default;
    };
    std::optional<Described> m_Described;
    void PaintPending();
    // The view under `screen` (FindViewAt), found again only when the
    // pointer or the layout moved since it was last found.
    View* ViewUnder(const Point& screen);
    // The view under `screen` gets the pointer, with the transits that
    // makes; `moved` tells the view it stays over of the move.
    void Hover(const Point& screen, uint32_t buttons, bool moved);
    void PointerLeft(const Point& screen, uint32_t buttons);
    // One act, to the views.
    void DispatchAct(const InputEvent& event);
    void Press(const InputEvent& event);
    void Release(const InputEvent& event);
    // Tab (`step` 1) and Shift+Tab (-1): false when the window has no
    // enabled control.
    bool FocusNext(int step);

    uint32_t m_Flags;
    View* m_TopView;
    View* m_FocusChild = nullptr;
    // Input's, on the window's thread: the view the pointer is over, the
    // view a held button went down in, whether a press is held here (its
    // view may have gone) and whether the pointer left the window
    // meanwhile. A view that leaves the window is forgotten here too.
    View* m_PointerView = nullptr;
    View* m_PressedView = nullptr;
    bool m_Held = false;
    bool m_LeftWhileHeld = false;
    // What ViewUnder last found: the view at the window point, and the
    // layout generation it was found in (0: nothing found yet).
    View* m_FoundView = nullptr;
    Point m_FoundAt;
    uint64_t m_FoundLayout = 0;
    // Messages views delivered during the act being dispatched, and how
    // deep dispatching goes (an act's handler may dispatch another).
    std::vector<Message> m_Delivered;
    int m_Dispatching = 0;
    bool m_EscapeCloses = true;
    std::atomic<const Looper*> m_ModalOwner{nullptr};

    mutable std::mutex m_StateMutex;
    Rect m_Frame;
    String m_Title;
    bool m_Visible = false;
    bool m_Closing = false;
    int m_Flushes = 0;
    std::unique_ptr<Bitmap> m_Raster;
    Bitmap* MakeRaster();
    std::atomic<Bitmap*> m_RasterPointer{nullptr};
    std::atomic<uint64_t> m_LayoutGeneration{1};
    std::vector<std::unique_ptr<Bitmap>> m_OldRasters;

    std::mutex m_DrawingMutex;
    std::atomic<uint64_t> m_PaintCount{0};
    bool m_FlushedWhileDrawing = false; // under the drawing lock
    // What the flushes while drawing repainted (window coordinates), under
    // the drawing lock; told with them.
    std::vector<Rect> m_DamageWhileDrawing;
    // Counts the round and tells the host of `damage`.
    void Painted(const std::vector<Rect>& damage);

    std::mutex m_PaintMutex;
    std::map<View*, Rect> m_Dirty;
    bool m_PaintScheduled = false;
};

} // namespace os
