#pragma once
// os::InputRouter: the one way a person's pointer and keys reach the
// desktop, whether a host plays them from a script or a live display
// feeds them. A pointer act is hit-tested as a desktop does: the open menu
// first, then the host's layer (os::ScreenLayer), then the windows front to back by their decorated frames
// (os::WindowDecor), then the strip. Inside a window it reaches the view
// under the pointer, with the transits a moving pointer makes
// (os::mouse_transit: entered, moved inside, left; moved outside only for
// the view that holds the pointer); the view a button was pressed in keeps the pointer until the buttons come up. A
// press brings its window to the front with the focus; a press in the title bar drags the window, a press and release
// in the close box asks it to close. Keys go to the open menu, else to the focused window's focused view; Tab moves
// that focus on to the window's next control.
//
// Threads: callable from any thread. Each act is queued to the thread of
// the window it reaches (os::Looper::PostTask, so os::Activity counts it)
// and the call returns at once; acts arrive there in the order they were
// made. A host that wants to see the outcome waits with
// os::Activity::WaitForIdle.

#include "os/Point.h"
#include "os/Rect.h"
#include "os/String.h"
#include "os/View.h"

#include <cstdint>
#include <mutex>

namespace os {

class Menu;
class Window;

class InputRouter {
public:
    static InputRouter& Get();

    static constexpr int BUTTON_PRIMARY = MOUSE_PRIMARY;
    static constexpr int BUTTON_SECONDARY = MOUSE_SECONDARY;
    static constexpr int BUTTON_MIDDLE = MOUSE_MIDDLE;

    // The pointer moved to `screen`.
    void PointerMoved(const Point& screen);
    // Button `button` (see above) went down at `screen`.
    void ButtonDown(int button, const Point& screen);
    // The buttons came up at `screen`.
    void ButtonUp(const Point& screen);
    // A key went down and up (see os::View::KeyDown for the names).
    void Key(const String& name);

    // Where the pointer is, as last reported.
    Point GetPointer() const;

    // The deepest view of `window` whose frame holds `windowPoint` (window
    // coordinates, its top view's); null outside the window's bounds. Later
    // children lie over earlier ones. On the window's thread.
    static View* FindViewAt(Window* window, const Point& windowPoint);

private:
    InputRouter() = default;

    // What a held button is pressed on.
    enum class Grip { None, Menu, Contents, TitleBar, CloseBox };

    // Each on the caller's thread, under m_Mutex.
    // Tells the views the pointer left and entered; with `moved`, the view
    // it stays over is told of the move too.
    void Hover(const Point& screen, bool moved);
    void PostToMenu(Menu* menu, Window* owner, void (*act)(Menu*, int), int argument);

    // Each on the window's own thread.
    static void HoverIn(Window* window, const Point& screen, uint32_t buttons, bool moved);
    static void LeaveIn(Window* window, const Point& screen, uint32_t buttons);
    static void PressIn(Window* window, const Point& screen, int button);
    static void MoveHeldIn(Window* window, const Point& screen, uint32_t buttons);
    static void ReleaseIn(Window* window, const Point& screen, uint32_t buttons);
    static void KeyIn(Window* window, const String& name);
    // Tab: the focus goes to the window's next enabled control in the
    // tree's order, round to the first; false when it has none.
    static bool FocusNext(Window* window);

    mutable std::mutex m_Mutex;
    Point m_Pointer;
    uint32_t m_Buttons = 0;
    // The window whose view got the last transit; only a name, handed to
    // os::Desktop::PostToWindow, which knows whether it still exists.
    Window* m_PointerWindow = nullptr;
    Grip m_Grip = Grip::None;
    Window* m_GripWindow = nullptr;
    Rect m_GripFrame;   // the gripped window's frame at the press
    Point m_GripOffset; // pointer minus the frame's left-top, for a drag
};

} // namespace os
