// os::Alert: what a host sees of an alert (shown to the listener with its
// text and buttons), what pressing a button does, how Go() waits, and
// that an alert put up by a terminated os::Thread is whole or absent.

#include "os/Activity.h"
#include "os/Alert.h"
#include "os/Bitmap.h"
#include "os/Desktop.h"
#include "os/DesktopListener.h"
#include "os/Invoker.h"
#include "os/Looper.h"
#include "os/Message.h"
#include "os/Thread.h"

#include "AlertRecorder.h"
#include "FunctionThread.h"
#include "MessageRecorder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::FunctionThread;

namespace {

// Tells when the alert deletes it.
class TrackedInvoker : public os::Invoker {
public:
    TrackedInvoker(os::Message* message, os::Looper* target, std::atomic<bool>& deleted)
        : os::Invoker(message, target), m_Deleted(deleted)
    {}
    // Writes through a reference to the test's own flag, so the flag must be declared before the
    // alert and outlive it.
    ~TrackedInvoker() override { m_Deleted = true; }

private:
    std::atomic<bool>& m_Deleted;
};

// The nullptr ends the list of labels, so the valid button indexes are 0 to 2. No test deletes the
// alert: it goes away once a button is pressed or it is told to quit or close.
os::Alert* make_alert(const char* text = "line one\nline two")
{
    return new os::Alert("Title", text, os::Alert::ALERT_INFO, 0, "A", "B", "C", nullptr);
}

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override { os::Desktop::Get().SetListener(&m_Recorder); }
    void TearDown() override
    {
        // The desktop holds a plain pointer to m_Recorder, a member of this fixture, so running
        // work is let finish and the listener is taken off before the fixture is destroyed.
        EXPECT_TRUE(os::Activity::WaitForIdle(10s));
        os::Desktop::Get().SetListener(nullptr);
    }

    // Presses `button` and waits until the alert is gone.
    void Press(os::Alert* alert, int button)
    {
        alert->PressButton(button);
        EXPECT_TRUE(m_Recorder.WaitClosed(alert));
    }

    testsupport::AlertRecorder m_Recorder;
};

// Compares addresses and never follows the pointer, so it can also be asked about an alert that
// has already closed.
bool is_on_desktop(os::Window* window)
{
    auto windows = os::Desktop::Get().GetWindows();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

} // namespace

TEST_F(AlertTest, GoWithAnInvokerShowsAndReturnsAtOncePressingSendsTheButtonIndex)
{
    struct Case {
        bool withMessage;
        bool withInvoker;
    };
    auto* target = new testsupport::MessageRecorder();
    target->Run();
    // The target keeps its messages from one case to the next, so this is the running total to
    // expect: 1 after the first case and still 1 after the other two. The case with a message has
    // to come first, because its check wants exactly one.
    int pressed = 0;
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(c.withMessage ? "message" : c.withInvoker ? "invoker without a message" : "no invoker");
        size_t before = m_Recorder.Shown().size();
        os::Message* message = nullptr;
        if (c.withMessage) {
            message = new os::Message(77);
            message->AddString("job", "burn");
        }
        // A fresh flag for each case. Press() waits for the alert to close, so the flag is still
        // alive when the invoker sets it.
        std::atomic<bool> invokerDeleted{false};
        os::Alert* alert = make_alert();
        alert->Go(c.withInvoker ? new TrackedInvoker(message, target, invokerDeleted) : nullptr);

        // Shown before Go returned, whole, and nobody waits on it.
        std::vector<testsupport::ShownAlert> shown = m_Recorder.Shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().alert, alert);
        EXPECT_EQ(shown.back().title, "Title");
        EXPECT_EQ(shown.back().text, "line one\nline two");
        EXPECT_EQ(shown.back().buttons, (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_FALSE(shown.back().waiting);
        EXPECT_TRUE(is_on_desktop(alert));

        Press(alert, 1);
        EXPECT_FALSE(is_on_desktop(alert));
        // Read with no further wait: the invoker has to be gone by the time the close is reported.
        // Without an invoker the flag stays false, which equals withInvoker too.
        EXPECT_EQ(invokerDeleted.load(), c.withInvoker);
        // The message is handled on the target's own thread. Counting before things are quiet
        // could miss it, or miss one that should not have been sent.
        ASSERT_TRUE(os::Activity::WaitForIdle(10s));
        std::vector<os::Message> messages = target->Messages();
        if (c.withMessage) {
            ++pressed;
            ASSERT_EQ(messages.size(), 1u);
            const os::Message& got = messages.back();
            EXPECT_EQ(got.GetCode(), 77);
            // Starts at a value other than the pressed index 1, so a lookup that stores nothing
            // can't pass. The index must arrive beside the caller's own "job" field.
            int32_t which = -1;
            EXPECT_EQ(got.FindInt32("which", &which), 0);
            EXPECT_EQ(which, 1);
            std::string job;
            EXPECT_EQ(got.FindString("job", &job), 0);
            EXPECT_EQ(job, "burn");
        }
        EXPECT_EQ(messages.size(), static_cast<size_t>(pressed)) << "an invoker without a message sent one";
    }
    target->Quit();
}

// Go() without an argument blocks its caller, so each case runs it on a second thread and acts on
// the alert from this one. It gives the index of the pressed button, or -1 when the alert goes
// without an answer.
TEST_F(AlertTest, GoWaitsUntilAButtonIsPressedOrTheAlertCloses)
{
    struct Case {
        const char* name;
        std::function<void(os::Alert*)> act;
        int expected;
    };
    const Case cases[] = {
        {"press 2", [](os::Alert* a) { a->PressButton(2); }, 2},
        {"press 0", [](os::Alert* a) { a->PressButton(0); }, 0},
        {"quit", [](os::Alert* a) { a->Quit(); }, -1},
        {"close", [](os::Alert* a) { a->RequestClose(); }, -1},
        {"no such button, then quit",
         [](os::Alert* a) {
             // Neither 3 nor -1 names one of the three buttons, so both presses must leave Go()
             // waiting. If 3 were taken, the result would be 3 and not the -1 that Quit() gives.
             a->PressButton(3);
             a->PressButton(-1);
             a->Quit();
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = m_Recorder.Shown().size();
        os::Alert* alert = make_alert();
        auto result = std::async(std::launch::async, [alert] { return alert->Go(); });
        // The other thread puts the alert up in its own time, and acting on it before it is shown
        // would not test a waiting Go(). Counting from `before` leaves out the alerts of earlier
        // cases.
        ASSERT_TRUE(m_Recorder.WaitShown(before + 1));
        EXPECT_TRUE(m_Recorder.Shown().back().waiting) << "not waiting when it was shown";
        // Here the timeout is the good outcome. The wait is short because each case spends it in
        // full.
        EXPECT_EQ(result.wait_for(20ms), std::future_status::timeout) << "Go() returned without a press";
        c.act(alert);
        // Waits with a limit first, because get() has none.
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(result.get(), c.expected);
        EXPECT_TRUE(m_Recorder.WaitClosed(alert));
    }
}

TEST_F(AlertTest, AWaitingGoTakesItsCallerOffTheActivityCount)
{
    for (bool onLooper : {true, false}) {
        SCOPED_TRACE(onLooper ? "looper" : "os::Thread");
        size_t before = m_Recorder.Shown().size();
        // -2 is neither a button index nor the -1 of an alert closed without an answer, so it
        // shows that Go() has not returned yet.
        std::atomic<int> result{-2};
        auto body = [&result] { result = make_alert()->Go(); };
        os::Looper* looper = nullptr;
        std::unique_ptr<FunctionThread> thread;
        if (onLooper) {
            looper = new os::Looper("caller");
            looper->Run();
            looper->PostTask(body);
        } else {
            thread = std::make_unique<FunctionThread>(body, "AlertTest");
            thread->Start();
        }
        ASSERT_TRUE(m_Recorder.WaitShown(before + 1));
        // This can come true while the caller is still blocked in Go() only if that caller is off
        // the count. Otherwise it would run out its 10 seconds.
        EXPECT_TRUE(os::Activity::WaitForIdle(10s)) << "the waiting caller still counts as busy";
        EXPECT_EQ(result.load(), -2);
        os::Alert* alert = m_Recorder.Shown().back().alert;
        alert->PressButton(1);
        // The caller is counted again before it runs on, so quiet means it
        // has finished.
        ASSERT_TRUE(os::Activity::WaitForIdle(10s));
        EXPECT_EQ(result.load(), 1);
        EXPECT_TRUE(m_Recorder.WaitClosed(alert));
        if (looper) looper->Quit();
    }
}

// Work queued to a looper that waits on its alert can't run before the
// answer: queued just before the alert (a hover in the gap before the wait)
// or during it, it must not keep a host from seeing quiet, and it runs, in
// order and counted, once the alert is answered.
TEST_F(AlertTest, WorkQueuedToAWaitingLooperIsOffTheCountUntilTheAnswer)
{
    size_t before = m_Recorder.Shown().size();
    std::vector<int> ran; // the looper's thread only, read once it is quiet
    auto* looper = new os::Looper("caller");
    looper->Run();
    // The inner task is queued from the looper's own thread, so it can't start until this one
    // returns. Go() returns first and 0 is added, then 1 runs, then the 2 queued during the wait:
    // {0, 1, 2}.
    looper->PostTask([&ran, looper] {
        looper->PostTask([&ran] { ran.push_back(1); });
        make_alert()->Go();
        ran.push_back(0);
    });
    // Makes sure that the next task is queued while the alert is already up, the second of the two
    // cases.
    ASSERT_TRUE(m_Recorder.WaitShown(before + 1));
    looper->PostTask([&ran] { ran.push_back(2); });
    EXPECT_TRUE(os::Activity::WaitForIdle(10s)) << "work queued behind the alert counts as busy";
    m_Recorder.Shown().back().alert->PressButton(0);
    ASSERT_TRUE(os::Activity::WaitForIdle(10s));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    looper->Quit();
}

TEST_F(AlertTest, ThePictureIsACopyOfTheCallersBitmapAndIsPainted)
{
    auto* bitmap = new os::Bitmap(16, 8);
    // x * 16 + y is different for each pixel, from 0 at (0, 0) to 247 at (15, 7), so a shifted or
    // swapped copy shows up. The top byte makes the pixels opaque, so painting must leave their
    // values unchanged.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) bitmap->SetPixel(x, y, 0xff000000u | static_cast<uint32_t>(x * 16 + y));
    auto* alert = new os::Alert("Title", "text", bitmap, 0, "_Ok", nullptr);
    delete bitmap; // the caller may drop its icon while the alert is up
    ASSERT_NE(alert->GetPicture(), nullptr);
    EXPECT_EQ(alert->GetPicture()->GetWidth(), 16);
    // For (5, 3) the low part is 5 * 16 + 3 = 83.
    EXPECT_EQ(alert->GetPicture()->GetPixel(5, 3), 0xff000000u | (5 * 16 + 3));

    alert->Go(nullptr);
    // A task queued now runs after the alert has painted itself.
    alert->PostTask([] {});
    ASSERT_TRUE(os::Activity::WaitForIdle(10s));
    os::Bitmap* raster = alert->GetRaster();
    ASSERT_NE(raster, nullptr);
    // The picture is painted 12 pixels in from the left and the top, so its pixel (5, 3) is looked
    // for at (17, 15) of the raster.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(raster->GetPixel(12 + x, 12 + y), 0xff000000u | static_cast<uint32_t>(x * 16 + y));
    Press(alert, 0);

    // A null bitmap is allowed and means no picture. This alert is never shown, so it is ended
    // with Quit() and not with Press(), which waits for a close to be recorded.
    auto* plain = new os::Alert("Title", "text", static_cast<os::Bitmap*>(nullptr), 0, "_Ok", nullptr);
    EXPECT_EQ(plain->GetPicture(), nullptr);
    plain->Quit();
}

TEST_F(AlertTest, EachStockIconHasAPictureOfItsOwn)
{
    // Equal colours fall together in a set, so a size of 4 at the end means that no two icons
    // share the sampled colour.
    std::set<uint32_t> centres;
    for (auto icon :
         {os::Alert::ALERT_WARNING, os::Alert::ALERT_INFO, os::Alert::ALERT_QUESTION, os::Alert::ALERT_ERROR}) {
        SCOPED_TRACE(icon);
        auto* alert = new os::Alert("Title", "text", icon, 0, "_Ok", nullptr);
        const os::Bitmap* picture = alert->GetPicture();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetWidth(), 32);
        EXPECT_EQ(picture->GetPixel(0, 0) >> 24, 0u) << "the corner should be transparent";
        // Despite the set's name, the sample lies at (8, 20), left of the middle of a picture 32
        // pixels wide. A redrawn icon must still differ from the others at this point.
        centres.insert(picture->GetPixel(8, 20));
        alert->Quit();
    }
    EXPECT_EQ(centres.size(), 4u);
}

// The body spins until it sees itself terminated and only then makes the alert, so both forms of
// Go() are entered by a thread that is already ending.
TEST_F(AlertTest, AnAlertFromATerminatedThreadNeverAppearsAndLeavesNothingBehind)
{
    for (bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "Go()" : "Go(invoker)");
        size_t windows = os::Desktop::Get().CountWindows();
        std::atomic<bool> invokerDeleted{false}, started{false}, after{false};
        auto thread = std::make_unique<FunctionThread>(
            [&] {
                started = true;
                while (!os::Thread::GetCurrent()->IsTerminated()) std::this_thread::sleep_for(1ms);
                os::Alert* alert = make_alert();
                if (waiting) alert->Go();
                else alert->Go(new TrackedInvoker(nullptr, nullptr, invokerDeleted));
                after = true;
            },
            "AlertTest");
        thread->Start();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return started.load(); }, 10s));
        // The body makes its alert only once it sees itself terminated.
        if (!testsupport::TerminatesInTime(thread))
            FAIL() << "Terminate hangs on an alert put up by a terminated thread";
        // No alert in this test may reach the listener, so the whole record has to be empty and no
        // earlier count is needed.
        EXPECT_TRUE(m_Recorder.Shown().empty());
        EXPECT_EQ(os::Desktop::Get().CountWindows(), windows) << "a half-made alert is left on the desktop";
        // Go(invoker) must delete the invoker even though the alert never appears. The Go() round
        // makes no invoker, so its flag stays false.
        EXPECT_EQ(invokerDeleted.load(), !waiting);
        EXPECT_FALSE(after) << "Go returned into a terminated thread";
    }
}

TEST_F(AlertTest, TerminateReleasesAThreadWaitingInGoAndTheAlertStaysUp)
{
    std::atomic<bool> after{false};
    auto thread = std::make_unique<FunctionThread>(
        [&] {
            make_alert()->Go();
            after = true;
        },
        "AlertTest");
    thread->Start();
    ASSERT_TRUE(m_Recorder.WaitShown(1));
    // Taken while the thread is still waiting. The pointer stays good after the thread ends,
    // because the alert is expected to outlive it.
    os::Alert* alert = m_Recorder.Shown().back().alert;
    if (!testsupport::TerminatesInTime(thread)) FAIL() << "Terminate hangs on a waiting Go()";
    EXPECT_FALSE(after);
    EXPECT_TRUE(is_on_desktop(alert));
    EXPECT_TRUE(alert->IsVisible());
    // The thread object goes first, so the press below shows that the alert can still be answered
    // and closed with nobody waiting on it.
    thread.reset();
    Press(alert, 0);
}
