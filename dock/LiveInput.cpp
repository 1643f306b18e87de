/*
 * Dispatches input events to the router, or queues them while held; the one mutex stays locked
 * through both, so a fresh event can't overtake those still being handed on.
 */
#include "LiveInput.h"

#include <os/InputRouter.h>

void LiveInput::Hold(bool hold)
{
    std::lock_guard lock(m_Mutex);
    if (!hold) {
        for (const os::InputEvent& event : m_Waiting) os::InputRouter::Get().Dispatch(event);
        // One call covers the whole batch.
        if (!m_Waiting.empty() && m_Acted) m_Acted();
    }
    m_Waiting.clear();
    m_Held = hold;
}

void LiveInput::SetActed(std::function<void()> acted)
{
    std::lock_guard lock(m_Mutex);
    m_Acted = std::move(acted);
}

void LiveInput::Input(const os::InputEvent& event)
{
    std::lock_guard lock(m_Mutex);
    if (m_Held) {
        m_Waiting.push_back(event);
        return;
    }
    os::InputRouter::Get().Dispatch(event);
    if (m_Acted) m_Acted();
}
