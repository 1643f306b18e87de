#pragma once
// os::WindowHost: what the toolkit needs of the desktop that shows its
// windows and menus. The toolkit sits below the desktop and never calls it
// by name: windows and menus tell the registered host of their changes and
// ask it the few things only a desktop knows (the screen, the focus, the
// open menu, how much room a window's decoration takes).
//
// Threads: the host is told from whichever thread made the change, with no
// toolkit lock held; an implementation locks for itself. One host is
// registered for the process, before any window is made (the desktop does
// it as the library loads); until then a host that does nothing stands in.

#include "os/Rect.h"

#include <vector>

namespace os {

class Bitmap;
class Menu;
class Message;
class View;
class Window;

class WindowHost {
public:
    // The registered host, or the stand-in that does nothing.
    static WindowHost& Get();
    // Makes `host` the one that is told; null restores the stand-in.
    static void Register(WindowHost* host);

    virtual ~WindowHost() = default;

    // The screen the windows are placed on (edges inclusive).
    virtual Rect GetScreenFrame() const = 0;
    // `contents` (a window's frame) with the decoration drawn round it.
    virtual Rect DecoratedFrame(const Rect& contents) const = 0;

    // A window was made; it is being destroyed (only its address is good
    // once this returns).
    virtual void AddWindow(Window* window) = 0;
    virtual void RemoveWindow(Window* window) = 0;
    virtual void NotifyShown(Window* window, bool shown) = 0;
    // The window asks for the focus, or gives it up.
    virtual void SetFocus(Window* window, bool focus) = 0;
    virtual Window* GetFocusWindow() const = 0;
    // Something the screen shows of the window changed: its frame or its
    // title (its pixels: WindowPainted).
    virtual void WindowChanged(Window* window) = 0;
    // The window's pixels changed within `damage` (window coordinates,
    // edges included; what a round of painting repainted, or the whole
    // window for a flush of drawing made outside Paint). Told once the
    // pixels are in the raster and its drawing lock is let go, so a host
    // that reads the damage and then the raster sees them.
    virtual void WindowPainted(Window* window, const std::vector<Rect>& damage) = 0;

    // The menu opened on the calling thread (replacing any other); it
    // closed or is being destroyed; its highlighted item changed.
    virtual void SetOpenMenu(Menu* menu) = 0;
    virtual void MenuGone(Menu* menu) = 0;
    virtual Menu* GetOpenMenu() const = 0;
    virtual void MenuChanged(Menu* menu) = 0;

    // A view started dragging `message`.
    virtual void NotifyDrag(View* view, const Message& message) = 0;
    // The picture of the drag just begun, to be shown under the pointer
    // with its point `hotSpot` at the pointer's tip until the buttons come
    // up; a host that shows nothing may ignore it.
    virtual void ShowDragPicture(const Bitmap& /*picture*/, const Point& /*hotSpot*/) {}
};

} // namespace os
