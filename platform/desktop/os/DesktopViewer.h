#pragma once
// os::DesktopViewer: what shows the desktop (os::Screen) as the desktop
// sees it. The viewer reads the desktop; the desktop only tells it through
// here that something visible changed and waits for it before a window or
// a menu goes, so the desktop never calls up into what draws it and the
// calls between the two run one way.

namespace os {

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
};

} // namespace os
