#pragma once
// os::AccessibilityBridge: the toolkit on the accessibility bus, so a
// screen reader reads and drives every window as a person sees it. Each
// window hands the bridge its tree (os/Accessible.h) whenever its queue
// runs dry, the desktop tells it of windows, focus and menus, and the
// bridge's own thread answers the bus from those copies under its lock:
// no reader ever waits on a window's thread, so a window that waits on an
// alert is still read, and its alert with it. A reader's action is a
// press queued through the input path (os::InputRouter), answered at once.
//
// The bus is found as a desktop finds it: AT_SPI_BUS_ADDRESS, else
// org.a11y.Bus.GetAddress on the session bus, else the address a host read
// from its display (the X root window's AT_SPI_BUS). With no bus Start makes no
// thread and registers nothing, so the toolkit runs exactly as without.

#include "os/InputEvent.h"
#include "os/String.h"

#include <functional>

namespace os {

class AccessibilityBridge {
public:
    // Connects to the accessibility bus and registers the application
    // `name` with the registry, then serves it on a thread of its own for
    // the rest of the process. Returns false (and says why in `why`) when
    // no bus or no registry answers; nothing is left running then. Once
    // only; later calls return the first answer. `displayBus`, when not
    // empty, is the bus the host's display names, tried last.
    static bool Start(const String& name, String* why = nullptr, const String& displayBus = String());
    // A host's word to the person (a notice on the screen), announced to
    // the reader and kept as the application's notification until the
    // next; from any thread. Nothing without a bridge started.
    static void Announce(const String& text);
    // Where a reader's presses go: by default straight to os::InputRouter;
    // a host with a live display hands them to its own input (which holds
    // them while a script command runs, as it holds a person's). Null puts
    // the default back; it returns once no press is on its way through
    // the one it replaces, so a host may let go of its input after.
    static void SetInput(std::function<void(const InputEvent&)> input);
};

} // namespace os
