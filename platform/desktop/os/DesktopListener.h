#pragma once
// os::DesktopListener: what a host learns of the desktop. The platform
// calls these from whichever thread made the change, never with
// a platform lock held; a listener must lock for itself and must not
// block on the window it is told about. The desktop's listener also
// hears of the jobs that system() runs (see os/JobListener.h).

#include "os/JobListener.h"

namespace os {

class Menu;
class View;
class Window;
class Message;

class DesktopListener : public JobListener {
public:
    virtual ~DesktopListener() = default;
    // A window (an alert and a file requester are windows too) was shown
    // or hidden. Alerts and requesters report their own subclass.
    virtual void WindowShown(Window*) {}
    virtual void WindowHidden(Window*) {}
    virtual void WindowFocused(Window*) {}
    // The window is being destroyed; only its address is still good.
    virtual void WindowClosed(Window*) {}
    virtual void MenuOpened(Menu*) {}
    virtual void MenuClosed(Menu*) {}
    virtual void DragStarted(View*, const Message&) {}
};

} // namespace os
