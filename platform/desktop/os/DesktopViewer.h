#pragma once
// os::DesktopViewer: what shows the desktop (os::Screen) as the desktop
// sees it. The viewer reads the desktop; the desktop only tells it through
// here that something visible changed and waits for it before a window or
// a menu goes, so the desktop never calls up into what draws it and the
// calls between the two run one way.

#include "os/Rect.h"

#include <vector>

namespace os {

class Window;

class DesktopViewer {
public:
    virtual ~DesktopViewer() = default;
    // Something visible changed. Called from whichever thread made the
    // change, with no desktop lock held.
    virtual void DesktopChanged() = 0;
    // Returns once the viewer is done with whatever it read of the desktop
    // before the call, so that what the desktop just let go of may go.
    // Called with no desktop lock held.
    virtual void LetGo() = 0;
    // `window`'s pixels changed within `damage` (window coordinates, edges
    // included): a change, and what of the window it touched. Called as
    // DesktopChanged is.
    virtual void WindowPainted(Window* window, const std::vector<Rect>& damage) = 0;
    // `window` has left the desktop (after LetGo): nothing it painted is
    // wanted any more.
    virtual void WindowGone(const Window* window) = 0;
};

} // namespace os
