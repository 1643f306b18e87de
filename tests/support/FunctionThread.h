#pragma once
// FunctionThread: an os::Thread whose body is a function, so each test
// says what its thread runs. Destroying it terminates the thread.

#include <os/Thread.h>

#include <atomic>
#include <functional>

namespace testsupport {

class FunctionThread : public os::Thread {
public:
    explicit FunctionThread(std::function<void()> body, const char* name = "TestThread", int priority = 0,
                            int stackSize = 0);
    ~FunctionThread() override;
    int32_t Run() override;
    // Whether the body returned (rather than being ended or throwing).
    bool Returned() const { return m_Returned.load(); }

private:
    std::function<void()> m_Body;
    std::atomic<bool> m_Returned{false};
};

} // namespace testsupport
