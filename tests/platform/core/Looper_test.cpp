// os::Looper: what its thread does with an exception from any of the
// looper's own callbacks.

#include "TestSupport.h"

#include <os/Looper.h>
#include <os/Message.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

namespace {

struct Seen {
    std::atomic<int> idle{0};
    std::atomic<bool> handled{false};
};

// Every callback throws, some a standard exception and some not; message
// code 2 alone is handled quietly.
class Thrower : public os::Looper {
public:
    explicit Thrower(Seen* seen) : os::Looper("thrower"), m_Seen(seen) {}
    void Started() override { throw std::runtime_error("start fails"); }
    bool Idle() override
    {
        ++m_Seen->idle;
        throw std::runtime_error("idle fails");
    }
    void HandleMessage(os::Message* message) override
    {
        if (message->GetCode() != 2) throw 1;
        m_Seen->handled = true;
    }

protected:
    void Ended() override { throw std::runtime_error("end fails"); }

private:
    Seen* m_Seen;
};

TEST(Looper, AnExceptionFromAnyCallbackIsReportedAndTheLoopGoesOn)
{
    Seen seen;
    testing::internal::CaptureStderr();
    auto* looper = new Thrower(&seen);
    looper->Run();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return seen.idle > 0; }, 10s));
    EXPECT_EQ(looper->PostMessage(1), 0);
    EXPECT_EQ(looper->PostMessage(2), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return seen.handled.load(); }, 10s)) << "the loop stopped";
    looper->Quit(); // returns once the thread, Ended included, is through
    std::string err = testing::internal::GetCapturedStderr();
    for (const char* report : {"looper thrower: Started threw: start fails", "looper thrower: Idle threw: idle fails",
                               "looper thrower: handler threw\n", "looper thrower: Ended threw: end fails"})
        EXPECT_NE(err.find(report), std::string::npos) << report << " missing from:\n" << err;
}

} // namespace
