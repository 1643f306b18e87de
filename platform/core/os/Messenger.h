#pragma once
// os::Messenger: an address for messages, a handler and/or a looper. A
// messenger aimed at a handler alone finds the handler's looper when it
// sends, so it can be made before the handler is in a window.

#include "os/Message.h"

namespace os {

class Handler;
class Looper;

class Messenger {
public:
    Messenger() = default;
    explicit Messenger(Handler* handler, Looper* looper = nullptr) : m_Handler(handler), m_Looper(looper) {}

    // Queues a copy of `message` to the target. Returns -1 when there is no
    // looper to deliver to.
    status_t SendMessage(Message* message) const;
    status_t SendMessage(int32_t code) const;

    bool IsValid() const;
    Handler* GetHandler() const { return m_Handler; }
    Looper* GetLooper() const;

private:
    Handler* m_Handler = nullptr;
    Looper* m_Looper = nullptr;
};

} // namespace os
