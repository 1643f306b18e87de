#include "LiveInput.h"

#include <os/InputRouter.h>

void LiveInput::Hold(bool hold)
{
    std::lock_guard lock(m_Mutex);
    if (!hold)
        for (const os::InputEvent& event : m_Waiting) os::InputRouter::Get().Dispatch(event);
    m_Waiting.clear();
    m_Held = hold;
}

void LiveInput::Input(const os::InputEvent& event)
{
    std::lock_guard lock(m_Mutex);
    if (m_Held) m_Waiting.push_back(event);
    else os::InputRouter::Get().Dispatch(event);
}
