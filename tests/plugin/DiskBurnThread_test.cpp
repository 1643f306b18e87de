// DiskBurnThread, driven as its owner drives it: start, wait a second,
// terminate, destroy. What the host sees is recorded through a desktop
// listener: the failure alert comes only for a failure inside the
// thread's life, comes whole, and never after Terminate has returned.

#include "DiskBurnThread.h"

#include "os/Activity.h"
#include "os/Alert.h"
#include "os/Bitmap.h"
#include "os/Desktop.h"

#include "AlertRecorder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::mutex g_CallsMutex;
std::vector<std::string> g_Calls;

using SystemFunction = int (*)(const char*);

SystemFunction next_system()
{
    static SystemFunction next = reinterpret_cast<SystemFunction>(dlsym(RTLD_NEXT, "system"));
    return next;
}

} // namespace

// Sits in front of the platform's system() to see which commands the
// thread runs; everything else is the platform's.
extern "C" int system(const char* command)
{
    if (command) {
        std::lock_guard lock(g_CallsMutex);
        g_Calls.push_back(command);
    }
    return next_system()(command);
}

namespace {

// Processes whose parent is this one, zombies included.
int count_children() { return testsupport::CountChildrenOf(getpid()); }

// The owner's way with a disc job.
void run_job(const std::string& command)
{
    DiskBurnThread thread(command);
    thread.Start();
    sleep(1);
    thread.Terminate();
}

void expect_failure_alert(const testsupport::ShownAlert& seen)
{
    EXPECT_EQ(seen.title, "Torchlet 0.4");
    EXPECT_EQ(seen.text, "Could not burn the disk...");
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"_Ok"});
    EXPECT_FALSE(seen.waiting);
}

// The alert keeps no icon number, only the picture made from it: compare
// with stock picture number 0 of an alert that is never shown.
void expect_stock_picture_0(const os::Bitmap* picture)
{
    ASSERT_NE(picture, nullptr);
    auto* stock = new os::Alert("", "", static_cast<os::Alert::alert_icon>(0), 0, nullptr);
    const os::Bitmap* expected = stock->GetPicture();
    bool same = picture->GetWidth() == expected->GetWidth() && picture->GetHeight() == expected->GetHeight();
    for (int y = 0; y < expected->GetHeight(); ++y)
        for (int x = 0; x < expected->GetWidth(); ++x)
            same = same && picture->GetPixel(x, y) == expected->GetPixel(x, y);
    stock->Quit();
    EXPECT_TRUE(same) << "not stock picture number 0";
}

class DiskBurnThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::Desktop::Get().SetListener(&m_Recorder);
        std::lock_guard lock(g_CallsMutex);
        g_Calls.clear();
    }
    void TearDown() override
    {
        EXPECT_TRUE(m_Recorder.CloseAll());
        EXPECT_TRUE(os::Activity::WaitForIdle(10s));
        os::Desktop::Get().SetListener(nullptr);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(g_CallsMutex);
        return g_Calls;
    }

    testsupport::AlertRecorder m_Recorder;
};

} // namespace

TEST_F(DiskBurnThreadTest, RunsThePlatformsSystem)
{
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(next_system()), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libtorchlet-platform"), std::string::npos) << info.dli_fname;
}

TEST_F(DiskBurnThreadTest, IsANormalPriorityThreadNamedAfterItsClass)
{
    DiskBurnThread thread("");
    EXPECT_EQ(thread.GetName(), "DiskBurnThread");
    EXPECT_EQ(thread.GetPriority(), 0);
}

TEST_F(DiskBurnThreadTest, AFailureWithinTheFirstSecondShowsOneAlertAndSuccessNone)
{
    struct Case {
        const char* command;
        bool fails;
    };
    const Case cases[] = {
        {"true", false}, {"exit 0", false}, {"/nonexistent/tool", true}, {"false", true}, {"kill -KILL $$", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        size_t before = m_Recorder.Shown().size();
        run_job(c.command);
        ASSERT_TRUE(os::Activity::WaitForIdle(10s));
        EXPECT_EQ(Calls().back(), c.command);
        std::vector<testsupport::ShownAlert> shown = m_Recorder.Shown();
        ASSERT_EQ(shown.size(), before + (c.fails ? 1 : 0));
        if (!c.fails) continue;
        expect_failure_alert(shown.back());
        // The alert outlives the thread that put it up.
        os::Alert* alert = shown.back().alert;
        EXPECT_TRUE(m_Recorder.Open().count(alert));
        EXPECT_TRUE(alert->IsVisible());
        EXPECT_EQ(alert->GetAlertFlags(), 0);
        expect_stock_picture_0(alert->GetPicture());
        EXPECT_TRUE(m_Recorder.CloseAll());
    }
}

TEST_F(DiskBurnThreadTest, ALongJobRunsOnAfterTerminateAndItsFailureIsNeverShown)
{
    testsupport::TempDir dir;
    std::string marker = dir / "marker";
    int children = count_children();

    run_job("sleep 2; touch '" + marker + "'; false");
    EXPECT_FALSE(testsupport::Exists(marker)) << "Terminate waited for the command";
    ASSERT_TRUE(os::Activity::WaitForIdle(10s));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::Exists(marker); }, 10s)) << "the command was stopped";
    // Its shell has failed and been collected by now, and nobody heard.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return count_children() == children; }, 10s));
    EXPECT_TRUE(m_Recorder.Shown().empty());
}

TEST_F(DiskBurnThreadTest, AnEmptyCommandStartsNoShellAndShowsNothing)
{
    DiskBurnThread thread("");
    thread.Start();
    ASSERT_TRUE(os::Activity::WaitForIdle(10s));
    thread.Terminate();
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(m_Recorder.Shown().empty());
}

TEST_F(DiskBurnThreadTest, StressTerminatesAroundFailuresLeaveAlertsWholeOrAbsent)
{
    constexpr int kCycles = 1000;
    std::mt19937 random(20240601);
    testsupport::Baseline baseline;
    ASSERT_NO_FATAL_FAILURE(testsupport::TakeBaseline(baseline));

    // The race is only run if some terminates come before a failure and
    // some after, so the wait before each terminate spans twice the time a
    // failing job usually takes to show its alert here: a sanitizer on a
    // loaded machine starts a shell many times slower than a quiet one.
    std::vector<int64_t> failureTimes;
    for (int i = 0; i < 5; ++i) {
        const size_t before = m_Recorder.Shown().size();
        const auto start = std::chrono::steady_clock::now();
        DiskBurnThread probe("false");
        probe.Start();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return m_Recorder.Shown().size() > before; }, 30s));
        failureTimes.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        probe.Terminate();
        ASSERT_TRUE(m_Recorder.CloseAll());
    }
    std::sort(failureTimes.begin(), failureTimes.end());
    const int64_t failureTime = failureTimes[failureTimes.size() / 2];
    const int64_t waitSpan = std::max<int64_t>(5000, 2 * failureTime);
    std::cout << "a failing job shows its alert within " << failureTime << " us; waits up to " << waitSpan << " us\n";
    const size_t shownBefore = m_Recorder.Shown().size();
    struct Cycle {
        uint64_t started, terminated;
        pid_t thread;
    };
    std::vector<Cycle> cycles;

    for (int i = 0; i < kCycles; ++i) {
        const int n = i % 10;
        std::string command;
        switch (i % 4) {
        case 0: command = "sleep 0.00" + std::to_string(n) + "; false"; break;
        case 1: command = "false"; break;
        case 2: command = "sleep 0.00" + std::to_string(n) + "; exit 2"; break;
        default: command = "sleep 0.00" + std::to_string(n); break;
        }
        const uint64_t started = testsupport::NextSequence();
        auto* thread = new DiskBurnThread(command);
        thread->Start();
        const pid_t tid = thread->GetThreadId();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % waitSpan));
        thread->Terminate();
        const uint64_t terminated = testsupport::NextSequence();
        delete thread;

        cycles.push_back({started, terminated, tid});

        // Whatever is on the desktop is a whole alert that was shown; none
        // is left half made.
        std::map<os::Window*, os::Alert*> open = m_Recorder.Open();
        for (os::Window* window : os::Desktop::Get().GetWindows()) {
            auto* alert = dynamic_cast<os::Alert*>(window);
            ASSERT_NE(alert, nullptr) << "cycle " << i;
            ASSERT_TRUE(open.count(window)) << "cycle " << i << ": an alert on the desktop that was never shown";
            ASSERT_TRUE(alert->IsVisible()) << "cycle " << i;
            ASSERT_TRUE(alert->IsRunning()) << "cycle " << i;
        }
        if (i % 25 == 24) {
            ASSERT_TRUE(m_Recorder.CloseAll()) << "cycle " << i;
        }
    }
    ASSERT_TRUE(m_Recorder.CloseAll());
    // Every alert was shown by the thread of the cycle it fell in, between
    // its start and the return of its Terminate: none came late.
    std::vector<testsupport::ShownAlert> shown = m_Recorder.Shown();
    for (size_t k = shownBefore; k < shown.size(); ++k) {
        const testsupport::ShownAlert& seen = shown[k];
        auto cycle = std::find_if(cycles.begin(), cycles.end(), [&](const Cycle& c) {
            return c.started < seen.sequence && seen.sequence < c.terminated;
        });
        ASSERT_NE(cycle, cycles.end()) << "an alert shown between cycles";
        EXPECT_EQ(seen.thread, cycle->thread) << "cycle " << (cycle - cycles.begin()) << ": an earlier cycle's alert";
        expect_failure_alert(seen);
    }
    const size_t alerts = shown.size() - shownBefore;
    std::cout << kCycles << " cycles, " << alerts << " failure alerts shown\n";
    // Some failures came before the terminate and some after: the race was
    // really run.
    EXPECT_GT(alerts, 0u);
    EXPECT_LT(alerts, static_cast<size_t>(kCycles * 3 / 4));

    testsupport::ExpectBackAtBaseline(baseline);
    std::cout << "after: " << testsupport::CountOpenDescriptors() << " descriptors (" << baseline.descriptors
              << " before), " << testsupport::CountThreads() << " threads (" << baseline.threads << " before), "
              << count_children() << " children\n";
}
