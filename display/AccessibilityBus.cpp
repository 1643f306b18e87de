#include "AccessibilityBus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// An address is a line of text; anything longer is not one.
constexpr long MAX_ADDRESS_WORDS = 1024;

} // namespace

std::string ReadAccessibilityBus()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    std::string address;
    Atom property = XInternAtom(display, "AT_SPI_BUS", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (property != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), property, 0, MAX_ADDRESS_WORDS, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        data && type == XA_STRING && format == 8 && after == 0)
        address.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    XCloseDisplay(display);
    // The property's text ends at its first NUL, if it holds one.
    return address.substr(0, address.find('\0'));
}
