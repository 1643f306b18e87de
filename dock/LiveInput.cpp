#include "LiveInput.h"

#include <os/Desktop.h>
#include <os/View.h>
#include <os/Window.h>

#include <functional>
#include <mutex>

// Until the platform routes input itself, the pointer reaches the icon
// view in the strip directly, with the transits a moving pointer makes.
namespace {
std::mutex g_Mutex;
bool g_Inside = false;
uint32_t g_Buttons = 0;

os::View* Icon(os::Window* strip)
{
    const auto& children = strip->GetTopView()->GetChildren();
    return children.empty() ? nullptr : children.front();
}

void OnStrip(std::function<void(os::View*)> act)
{
    os::Window* strip = os::Desktop::Get().GetStripWindow();
    if (!strip) return;
    strip->PostTask([strip, act = std::move(act)] {
        if (os::View* view = Icon(strip)) act(view);
    });
}

void RoutePointerMoved(const os::Point& at)
{
    std::lock_guard lock(g_Mutex);
    bool inside = at.x >= 0 && at.y >= 0 && at.x < 24 && at.y < 24;
    int transit = inside ? (g_Inside ? 0 : 2) : (g_Inside ? 3 : 1);
    g_Inside = inside;
    if (!inside && transit == 1 && g_Buttons == 0) return;
    uint32_t buttons = g_Buttons;
    OnStrip([at, transit, buttons](os::View* view) { view->MouseMove(at, transit, buttons, nullptr); });
}

void RouteButtonDown(int button, const os::Point& at)
{
    std::lock_guard lock(g_Mutex);
    if (!g_Inside) return;
    g_Buttons |= button == 1 ? 1u : 2u;
    OnStrip([at, button](os::View* view) { view->MouseDown(at, static_cast<uint32_t>(button)); });
}

void RouteButtonUp(const os::Point& at)
{
    std::lock_guard lock(g_Mutex);
    if (g_Buttons == 0) return;
    uint32_t buttons = g_Buttons;
    g_Buttons = 0;
    OnStrip([at, buttons](os::View* view) { view->MouseUp(at, buttons, nullptr); });
}

void RouteKey(const std::string&) {}
} // namespace

void LiveInput::Hold(bool hold)
{
    std::lock_guard lock(m_Mutex);
    if (!hold)
        for (auto& act : m_Waiting) act();
    m_Waiting.clear();
    m_Held = hold;
}

void LiveInput::Deliver(std::function<void()> act)
{
    std::lock_guard lock(m_Mutex);
    if (m_Held) m_Waiting.push_back(std::move(act));
    else act();
}

void LiveInput::PointerMoved(const os::Point& at) { Deliver([at] { RoutePointerMoved(at); }); }

void LiveInput::ButtonDown(int button, const os::Point& at) { Deliver([button, at] { RouteButtonDown(button, at); }); }

void LiveInput::ButtonUp(const os::Point& at) { Deliver([at] { RouteButtonUp(at); }); }

void LiveInput::Key(const std::string& name) { Deliver([name] { RouteKey(name); }); }
