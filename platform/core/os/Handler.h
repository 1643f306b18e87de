#pragma once
// os::Handler: something that messages can be addressed to. A handler
// belongs to at most one looper, whose thread calls HandleMessage for
// every message addressed to it.

#include "os/String.h"

#include <atomic>

namespace os {

class Looper;
class Message;

class Handler {
public:
    explicit Handler(const String& name = String());
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;
    // Leaves its looper, so no message reaches a destroyed handler.
    virtual ~Handler();

    // Called on the owning looper's thread. The message belongs to the
    // looper and is deleted after the call. The default does nothing.
    virtual void HandleMessage(Message* message);

    Looper* GetLooper() const { return m_Looper.load(std::memory_order_acquire); }
    const String& GetName() const { return m_Name; }
    void SetName(const String& name) { m_Name = name; }

private:
    friend class Looper;
    String m_Name;
    std::atomic<Looper*> m_Looper{nullptr};
};

} // namespace os
