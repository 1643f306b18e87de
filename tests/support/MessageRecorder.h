#pragma once
// MessageRecorder: a looper that keeps a copy of every message it is
// sent, standing in for the Dock's looper in tests. Run() it, and Quit()
// it at the end (it then deletes itself). PointerIn reads the pointers
// such messages carry.

#include <os/Looper.h>

#include <mutex>
#include <vector>

namespace testsupport {

class MessageRecorder : public os::Looper {
public:
    MessageRecorder() : os::Looper("recorder") {}
    void HandleMessage(os::Message* message) override;
    std::vector<os::Message> Messages();
    // The messages with this code, in order.
    std::vector<os::Message> Messages(int32_t code);

private:
    std::mutex m_Mutex;
    std::vector<os::Message> m_Messages;
};

// The pointer in field `name` of `message`. A message without one fails
// the test and gives (void*)1, which is no object and not nullptr, so a
// comparison with what was expected fails too.
void* PointerIn(const os::Message& message, const char* name);

} // namespace testsupport
