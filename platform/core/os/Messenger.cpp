/*
 * Works out the looper anew at each send: an explicit looper wins, otherwise the handler is asked
 * for its own.
 */
#include "os/Messenger.h"

#include "os/Looper.h"

namespace os {

Looper* Messenger::GetLooper() const
{
    if (m_Looper) return m_Looper;
    return m_Handler ? m_Handler->GetLooper() : nullptr;
}

bool Messenger::IsValid() const { return GetLooper() != nullptr; }

status_t Messenger::SendMessage(Message* message) const
{
    Looper* looper = GetLooper();
    if (!looper) return -1;
    // Without a handler, the looper itself receives the message.
    return looper->PostMessage(message, m_Handler ? m_Handler : looper);
}

status_t Messenger::SendMessage(int32_t code) const
{
    Message message(code);
    return SendMessage(&message);
}

} // namespace os
