/*
 * Owns one message and sends it, or a caller's substitute, through a Messenger.
 */
#include "os/Invoker.h"

namespace os {

Invoker::Invoker(Message* message, Handler* handler, Looper* looper) : m_Message(message), m_Target(handler, looper) {}

Invoker::~Invoker() { delete m_Message; }

void Invoker::SetMessage(Message* message)
{
    // Without this, setting the same pointer again would keep a deleted message.
    if (message == m_Message) return;
    delete m_Message;
    m_Message = message;
}

void Invoker::SetTarget(Handler* handler, Looper* looper) { m_Target = Messenger(handler, looper); }

status_t Invoker::Invoke(Message* message)
{
    // A passed message stands in for this call only.
    Message* toSend = message ? message : m_Message;
    if (!toSend) return -1;
    return m_Target.SendMessage(toSend);
}

} // namespace os
