#pragma once
// os::Invoker: a message and a target, sent together on Invoke. Controls,
// menu items and alerts are invokers. An invoker without a message sends
// nothing, which is how a caller says "tell me nothing back".

#include "os/Message.h"
#include "os/Messenger.h"

namespace os {

class Handler;
class Looper;

class Invoker {
public:
    Invoker() = default;
    // Takes ownership of `message` (may be null).
    explicit Invoker(Message* message, Handler* handler = nullptr, Looper* looper = nullptr);
    Invoker(const Invoker&) = delete;
    Invoker& operator=(const Invoker&) = delete;
    virtual ~Invoker();

    // Replaces the message, taking ownership; the old one is deleted.
    virtual void SetMessage(Message* message);
    Message* GetMessage() const { return m_Message; }
    virtual void SetTarget(Handler* handler, Looper* looper = nullptr);
    void SetTarget(const Messenger& target) { m_Target = target; }
    const Messenger& GetTarget() const { return m_Target; }

    // Sends a copy of `message`, or of the invoker's own message when null,
    // to the target. Returns -1 when there is nothing to send or nowhere to
    // send it.
    virtual status_t Invoke(Message* message = nullptr);

private:
    Message* m_Message = nullptr;
    Messenger m_Target;
};

} // namespace os
