/*
 * Copies each handled message into a list under a mutex and hands out copies of it, so a test can
 * read while messages still arrive.
 */
#include "MessageRecorder.h"

#include <gtest/gtest.h>

namespace testsupport {

void MessageRecorder::HandleMessage(os::Message* message)
{
    std::lock_guard lock(m_Mutex);
    m_Messages.push_back(*message);
}

std::vector<os::Message> MessageRecorder::Messages()
{
    std::lock_guard lock(m_Mutex);
    return m_Messages;
}

std::vector<os::Message> MessageRecorder::Messages(int32_t code)
{
    std::vector<os::Message> found;
    // The other overload takes the lock; holding it here too would deadlock.
    for (const os::Message& m : Messages())
        if (m.GetCode() == code) found.push_back(m);
    return found;
}

void* PointerIn(const os::Message& message, const char* name)
{
    void* value = reinterpret_cast<void*>(1);
    EXPECT_EQ(message.FindPointer(name, &value), 0) << name;
    return value;
}

} // namespace testsupport
