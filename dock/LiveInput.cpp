#include "LiveInput.h"

#include <os/InputRouter.h>
#include <os/String.h>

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

void LiveInput::PointerMoved(const os::Point& at)
{
    Deliver([at] { os::InputRouter::Get().PointerMoved(at); });
}

void LiveInput::ButtonDown(int button, const os::Point& at)
{
    Deliver([button, at] { os::InputRouter::Get().ButtonDown(button, at); });
}

void LiveInput::ButtonUp(const os::Point& at)
{
    Deliver([at] { os::InputRouter::Get().ButtonUp(at); });
}

void LiveInput::Key(const std::string& name)
{
    Deliver([name] { os::InputRouter::Get().Key(os::String(name)); });
}

void LiveInput::Wheel(const os::Point& at, float steps)
{
    Deliver([at, steps] { os::InputRouter::Get().Wheel(at, steps); });
}

void LiveInput::Paste(const std::string& text)
{
    Deliver([text] { os::InputRouter::Get().Paste(os::String(text)); });
}
