#pragma once
// MessageRecorder: a looper that keeps a copy of every message it is
// sent, standing in for the Dock's looper in tests. Run() it, and Quit()
// it at the end (it then deletes itself).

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

} // namespace testsupport
