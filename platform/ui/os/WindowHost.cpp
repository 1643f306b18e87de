#include "os/WindowHost.h"

#include <atomic>

namespace os {

namespace {

// Stands in before the desktop registers, so a window made that early
// (or with no desktop at all) is simply not shown anywhere.
class NoHost final : public WindowHost {
public:
    Rect GetScreenFrame() const override { return Rect(); }
    Rect DecoratedFrame(const Rect& contents) const override { return contents; }
    void AddWindow(Window*) override {}
    void RemoveWindow(Window*) override {}
    void NotifyShown(Window*, bool) override {}
    void SetFocus(Window*, bool) override {}
    Window* GetFocusWindow() const override { return nullptr; }
    void WindowChanged(Window*) override {}
    void WindowPainted(Window*, const std::vector<Rect>&) override {}
    void SetOpenMenu(Menu*) override {}
    void MenuGone(Menu*) override {}
    Menu* GetOpenMenu() const override { return nullptr; }
    void MenuChanged(Menu*) override {}
    void NotifyDrag(View*, const Message&) override {}
};

constinit NoHost g_NoHost;
// Constant-initialised, so it is good before any static constructor runs.
constinit std::atomic<WindowHost*> g_Host{nullptr};

} // namespace

WindowHost& WindowHost::Get()
{
    WindowHost* host = g_Host.load(std::memory_order_acquire);
    return host ? *host : g_NoHost;
}

void WindowHost::Register(WindowHost* host) { g_Host.store(host, std::memory_order_release); }

} // namespace os
