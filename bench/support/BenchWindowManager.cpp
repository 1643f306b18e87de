#include "BenchWindowManager.h"

#include "BenchProgram.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr auto START_DEADLINE = std::chrono::seconds(20);
// openbox names itself before it takes map requests: a window mapped in
// that moment is never managed. No client has a word for "ready"; a
// moment's grace covers its start.
constexpr auto START_GRACE = std::chrono::milliseconds(400);

// Whether a window manager has set _NET_SUPPORTING_WM_CHECK on the root.
bool HasWindowManager(Display* display)
{
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &count, &after, &data) == Success &&
                 type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

} // namespace

BenchWindowManager::BenchWindowManager(const std::string& display) : m_Pid(StartProgram(display, {"openbox"}))
{
    Display* x = XOpenDisplay(display.c_str());
    if (!x) {
        StopProgram(m_Pid);
        throw std::runtime_error("cannot open " + display);
    }
    auto end = std::chrono::steady_clock::now() + START_DEADLINE;
    bool up = false;
    while (!(up = HasWindowManager(x)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XCloseDisplay(x);
    if (!up) {
        StopProgram(m_Pid);
        throw std::runtime_error("openbox did not start");
    }
    std::this_thread::sleep_for(START_GRACE);
}

BenchWindowManager::~BenchWindowManager() { StopProgram(m_Pid); }
