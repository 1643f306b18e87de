// os::Thread and the platform's system(): the body runs on a thread of
// its own; Terminate ends a thread that waits inside system() at once,
// leaves the command running, and leaves no zombie, thread or descriptor
// behind.

#include "os/Activity.h"
#include "os/System.h"
#include "os/Thread.h"

#include "FunctionThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <pthread.h>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::FunctionThread;

namespace {

// Every process whose parent is this one, with its state letter (Z: a
// zombie). Scanning /proc sees children whatever thread made them.
std::map<int, char> children() { return testsupport::ChildrenOf(getpid()); }

// Sets a flag when it goes out of scope: proof that a terminated body
// was unwound, not abandoned.
struct ScopeFlag {
    // A reference, so the flag must outlive the body that sets it.
    std::atomic<bool>& flag;
    ~ScopeFlag() { flag = true; }
};

} // namespace

TEST(Thread, RunsItsBodyOnANamedThreadWithItsPriorityAndStack)
{
    struct Case {
        int priority;
        int stackSize;
        int expectedNice;
    };
    // Priority 0 must leave nice at 0, and -50 must give 10. A stack size of 0 asks for no
    // particular size, so the stack is checked only in the second case.
    for (const Case& c : {Case{0, 0, 0}, Case{-50, 256 * 1024, 10}}) {
        SCOPED_TRACE(c.priority);
        std::atomic<bool> done{false};
        pid_t tid = -1;
        // Nice values run from -20 to 19, so -100 can't be mistaken for one that was read.
        int nice = -100;
        size_t stack = 0;
        std::string comm;
        os::Thread* current = nullptr;
        FunctionThread thread(
            [&] {
                tid = static_cast<pid_t>(syscall(SYS_gettid));
                errno = 0;
                // On Linux each thread has a nice value of its own, and the thread's id in place
                // of a process id reads just that one.
                nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
                pthread_attr_t attr;
                pthread_getattr_np(pthread_self(), &attr);
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
                std::ifstream(std::string("/proc/self/task/") + std::to_string(tid) + "/comm") >> comm;
                current = os::Thread::GetCurrent();
                done = true;
            },
            "TestThread", c.priority, c.stackSize);
        EXPECT_EQ(thread.GetThreadId(), -1);
        thread.Start();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return done.load(); }, 10s));
        // The body sets done before its thread has ended, so the checks on Returned and the rest
        // wait until the thread no longer counts as work.
        ASSERT_TRUE(os::Activity::WaitForIdle(10s)) << "an ended thread still counts as work";
        EXPECT_EQ(thread.GetThreadId(), tid);
        EXPECT_NE(tid, static_cast<pid_t>(syscall(SYS_gettid)));
        EXPECT_EQ(comm, "TestThread");
        EXPECT_EQ(nice, c.expectedNice);
        if (c.stackSize) {
            // The bound lies well above the 256 KiB asked for, which leaves room for rounding up,
            // and well below the usual default of 8 MiB.
            EXPECT_LT(stack, 1024u * 1024u);
        }
        EXPECT_TRUE(thread.Returned());
        EXPECT_EQ(current, &thread);
        // The test's own thread is no os::Thread, so it has no current one.
        EXPECT_EQ(os::Thread::GetCurrent(), nullptr);
        // Ended already: both calls do nothing.
        thread.Terminate();
        thread.Terminate();
        thread.Start(); // never a second run
        EXPECT_TRUE(os::Activity::WaitForIdle(10s));
    }
}

TEST(Thread, CountsAsWorkUntilItsBodyEnds)
{
    std::atomic<bool> release{false};
    FunctionThread thread([&] {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    thread.Start();
    // The body can't end before release is set, so this wait has to run into its limit.
    EXPECT_FALSE(os::Activity::WaitForIdle(50ms));
    release = true;
    EXPECT_TRUE(os::Activity::WaitForIdle(10s));
}

TEST(Thread, AnExceptionFromTheBodyIsReportedAndGoesNoFurther)
{
    struct Case {
        std::function<void()> body;
        // What stderr must contain. An exception derived from std::exception gives its own
        // message; an int has none, so only the fact that Run threw is told.
        const char* report;
    };
    for (const Case& c : {Case{[] { throw std::runtime_error("disc on fire"); }, "disc on fire"},
                          Case{[] { throw 42; }, "Run threw"}}) {
        // The capture spans the thread's whole life, destructor included, so a report written at
        // any point of it is caught.
        testing::internal::CaptureStderr();
        {
            FunctionThread thread(c.body, "Thrower");
            thread.Start();
            ASSERT_TRUE(os::Activity::WaitForIdle(10s));
            EXPECT_FALSE(thread.Returned());
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Thrower"), std::string::npos) << err;
        EXPECT_NE(err.find(c.report), std::string::npos) << err;
    }
}

TEST(Thread, TerminateBeforeStartKeepsTheBodyFromRunning)
{
    std::atomic<bool> ran{false};
    FunctionThread thread([&] { ran = true; });
    thread.Terminate();
    thread.Start();
    EXPECT_TRUE(os::Activity::WaitForIdle(10s));
    EXPECT_FALSE(ran);
    // Still the value from before Start: no thread was made that could have given an id.
    EXPECT_EQ(thread.GetThreadId(), -1);
}

TEST(Thread, TerminateEndsAThreadInsideSystemAndTheCommandRunsOn)
{
    testsupport::TempDir dir;
    std::string marker = dir / "marker";
    // Children that are there already, so that the shell can be told as the one pid that is new.
    std::map<pid_t, char> before = children();

    std::atomic<bool> unwound{false};
    // system gives -1 or a wait status, so -2 remains only if it never returned into the body.
    std::atomic<int> status{-2};
    auto* thread = new FunctionThread([&] {
        ScopeFlag flag{unwound};
        // The two seconds of sleep leave time to end the thread while the marker is still missing.
        // The marker then shows that the command ran on past its sleep.
        status = system(("sleep 2; touch '" + marker + "'; exit 3").c_str());
    });
    thread->Start();
    pid_t shell = -1;
    // A new child means that the body has got as far as system, so Terminate meets it there and
    // not before.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            for (auto& [pid, state] : children())
                if (!before.count(pid)) shell = pid;
            return shell > 0;
        },
        10s));

    ASSERT_TRUE(testsupport::TerminatesInTime(thread));
    // Terminate did not wait for the command, nor kill it.
    EXPECT_FALSE(testsupport::Exists(marker));
    // Signal 0 only asks whether the process exists. A zombie passes that too, so its state is
    // looked at next.
    EXPECT_EQ(kill(shell, 0), 0);
    EXPECT_NE(children()[shell], 'Z');
    EXPECT_TRUE(unwound) << "the body was not unwound";
    EXPECT_EQ(status.load(), -2) << "system returned into a terminated thread";
    EXPECT_FALSE(thread->Returned());
    delete thread;
    EXPECT_TRUE(os::Activity::WaitForIdle(10s));

    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::Exists(marker); }, 15s)) << "the command was stopped";
    // Collected when it ended: neither running nor a zombie.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return children().count(shell) == 0; }, 10s));
    EXPECT_TRUE(testsupport::WaitUntil([] { return os::count_reaped_children() == 0; }, 10s));
}

TEST(Thread, TestTerminateEndsALoopingBody)
{
    std::atomic<bool> unwound{false};
    std::atomic<int> rounds{0};
    auto thread = std::make_unique<FunctionThread>([&] {
        ScopeFlag flag{unwound};
        for (;;) {
            // The loop has no exit of its own, so this call is the only place where the body tests
            // for its end.
            os::Thread::TestTerminate();
            ++rounds;
            std::this_thread::sleep_for(1ms);
        }
    });
    thread->Start();
    // A finished round shows that TestTerminate returns as long as nobody has asked for an end.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rounds > 0; }, 10s));
    if (!testsupport::TerminatesInTime(thread)) FAIL() << "Terminate hangs on a body that tests for it";
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(thread->Returned());
    EXPECT_TRUE(os::Activity::WaitForIdle(10s));
}

TEST(Thread, TerminateFromTheBodyEndsItThere)
{
    std::atomic<bool> after{false};
    os::Thread* self = nullptr;
    FunctionThread thread([&] {
        self = os::Thread::GetCurrent();
        // Called on its own thread, Terminate must not return: the line below would set after.
        self->Terminate();
        after = true;
    });
    thread.Start();
    ASSERT_TRUE(os::Activity::WaitForIdle(10s));
    EXPECT_EQ(self, &thread);
    EXPECT_FALSE(after);
    EXPECT_TRUE(thread.IsTerminated());
}

TEST(Thread, AChildForkedFromATerminatedThreadStillRunsItsCommands)
{
    std::atomic<pid_t> child{-1};
    std::atomic<bool> started{false};
    FunctionThread thread([&] {
        started = true;
        while (!os::Thread::GetCurrent()->IsTerminated()) std::this_thread::sleep_for(1ms);
        pid_t pid = fork();
        if (pid == 0) {
            // The child has a copy of the parent's memory, the request to terminate included, and
            // system must still run the command there. Exit status 5 is handed on; 99 stands for a
            // shell that did not exit normally.
            int status = system("exit 5");
            // _exit skips the exit handlers and the buffered output that the child copied from the
            // test process.
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
        }
        child = pid;
    });
    thread.Start();
    // Terminate before the body runs could keep it from running at all, as the test of that case
    // shows, and then nothing would be forked.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return started.load(); }, 10s));
    thread.Terminate();
    // This counts on Terminate returning only after the body has ended, since child is set in the
    // body's last step.
    ASSERT_GT(child.load(), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child.load());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5) << "the child answered its parent's Terminate";
}

TEST(ShellSystem, IsThePlatformsOwn)
{
    // The lookup follows the global search order and finds the first system there. It must lie in
    // the platform's library and not in the C library.
    void* found = dlsym(RTLD_DEFAULT, "system");
    ASSERT_NE(found, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(found, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libtorchlet-platform"), std::string::npos) << info.dli_fname;
    // The address the test itself calls must be the same one, or the tests here would exercise
    // another function.
    EXPECT_EQ(reinterpret_cast<void*>(&system), found);
    // A null command asks whether there is a shell; any value but zero says yes.
    EXPECT_NE(system(nullptr), 0);
}

namespace {

struct StatusCase {
    const char* command;
    bool exited;
    int code; // exit status, or signal number
};

void expect_status(int status, const StatusCase& c)
{
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next case.
    ASSERT_NE(status, -1);
    if (c.exited) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.code);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.code);
    }
}

// An empty handler still interrupts a blocking call, which an ignored signal would not.
void on_signal(int) {}

} // namespace

TEST(ShellSystem, WaitsForTheShellAndGivesItsStatusOnEveryKindOfThread)
{
    // 127 is what a shell gives for a command it can't find. A pipeline has the status of its last
    // command, so grep without a match gives 1. $$ is the shell itself, which thus ends by a
    // signal and has no exit status.
    const StatusCase cases[] = {
        {"true", true, 0},
        {"exit 3", true, 3},
        {"/nonexistent/tool", true, 127},
        {"echo a | grep -q b", true, 1},
        {"kill -TERM $$", false, SIGTERM},
    };
    for (bool onOsThread : {false, true}) {
        for (const StatusCase& c : cases) {
            SCOPED_TRACE(std::string(c.command) + (onOsThread ? " on an os::Thread" : " on a plain thread"));
            int status = -2;
            if (onOsThread) {
                FunctionThread thread([&] { status = system(c.command); });
                thread.Start();
                // status is a plain int, so it is read only after the thread has ended.
                ASSERT_TRUE(os::Activity::WaitForIdle(30s));
            } else {
                status = system(c.command);
            }
            expect_status(status, c);
        }
    }
}

TEST(ShellSystem, TheShellStartsWithDefaultSignalsAndNothingBlocked)
{
    // The caller ignores SIGINT and blocks SIGTERM; the shell must do
    // neither, or it could not be interrupted or stopped.
    struct sigaction ignore {
    }, old{};
    // An ignored signal and a blocked one both stay so through fork and exec, so system has to
    // undo them for the shell.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    // The exit is reached only if the signal did not end the shell. Status 0 would then fail the
    // check for a signal.
    expect_status(system("kill -INT $$; exit 0"), {"", false, SIGINT});
    expect_status(system("kill -TERM $$; exit 0"), {"", false, SIGTERM});

    // Mask and handler are put back, since the tests after this one run in the same process.
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &old, nullptr);
}

TEST(ShellSystem, TheShellGetsOnlyTheStandardDescriptors)
{
    // Descriptors the process inherited or opened without close-on-exec,
    // as a Dock started with 7 and 9 open has them.
    testsupport::TempDir dir;
    // dup2 makes copies without close-on-exec, so nothing but system's own care keeps 7 and 9 from
    // the shell.
    int seven = dup2(STDIN_FILENO, 7), nine = dup2(STDERR_FILENO, 9);
    ASSERT_EQ(seven, 7);
    ASSERT_EQ(nine, 9);
    // find runs as the shell's child and writes the shell's descriptors
    // to its file itself: a redirection would add one to the shell. (The
    // command after it keeps the shell from becoming find.)
    std::string command = "find /proc/$$/fd -mindepth 1 -fprintf " + dir / "fds" + " '%f '; exit 0";
    for (bool onOsThread : {false, true}) {
        SCOPED_TRACE(onOsThread ? "on an os::Thread" : "on a plain thread");
        int status = -2;
        if (onOsThread) {
            FunctionThread thread([&] { status = system(command.c_str()); });
            thread.Start();
            ASSERT_TRUE(os::Activity::WaitForIdle(30s));
        } else {
            status = system(command.c_str());
        }
        EXPECT_EQ(status, 0);
        // A file that could not be read gives an empty set, which fails the comparison below.
        std::istringstream listed(testsupport::ReadFile(dir / "fds").value_or(""));
        std::set<int> fds{std::istream_iterator<int>(listed), std::istream_iterator<int>()};
        EXPECT_EQ(fds, (std::set<int>{0, 1, 2}));
    }
    close(seven);
    close(nine);
}

TEST(ShellSystem, SignalsToTheWaitingThreadDoNotCutTheWaitShort)
{
    struct sigaction handler {
    }, old{};
    handler.sa_handler = on_signal; // no SA_RESTART: every wait sees EINTR
    sigaction(SIGUSR1, &handler, &old);
    for (bool onOsThread : {false, true}) {
        SCOPED_TRACE(onOsThread ? "os::Thread" : "plain thread");
        std::atomic<bool> waiting{false}, done{false};
        std::atomic<int> status{-2};
        pthread_t waiter{};
        std::function<void()> body = [&] {
            // The handle is written before waiting is set, and the test reads it only after it has
            // seen waiting.
            waiter = pthread_self();
            waiting = true;
            // Signals come about every 5 ms, so some dozens of them hit a wait of 0.3 seconds. A
            // wait cut short would not give exit status 4.
            status = system("sleep 0.3; exit 4");
            done = true;
        };
        std::unique_ptr<FunctionThread> osThread;
        std::thread plain;
        if (onOsThread) {
            osThread = std::make_unique<FunctionThread>(body);
            osThread->Start();
        } else {
            plain = std::thread(body);
        }
        ASSERT_TRUE(testsupport::WaitUntil([&] { return waiting.load(); }, 10s));
        auto end = std::chrono::steady_clock::now() + 30s;
        // The plain thread is joined only after this loop, so its handle stays valid while signals
        // are sent to it. The deadline keeps a wait that never ends from signalling forever.
        while (!done && std::chrono::steady_clock::now() < end) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(5ms);
        }
        if (plain.joinable()) plain.join();
        osThread.reset();
        ASSERT_TRUE(done);
        expect_status(status, {"", true, 4});
    }
    // Put back only after both kinds of waiter are gone: by default SIGUSR1 ends the process.
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(Thread, ManyTerminatedJobsLeaveNoDescriptorThreadOrZombie)
{
    auto cycle = [](std::mt19937& random, int i) {
        // The sleep goes from 0 to 9 ms, and odd rounds add a second command: round 7 runs "sleep
        // 0.007; false", round 8 just "sleep 0.008".
        std::string command = "sleep 0.00" + std::to_string(i % 10) + (i % 2 ? "; false" : "");
        FunctionThread thread([command] { (void)system(command.c_str()); });
        thread.Start();
        // A pause of 0 to 2999 microseconds lets Terminate fall at different points: before the
        // body runs, while the shell starts, during its sleep or after its end.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        thread.Terminate();
    };
    // A fixed seed gives the same row of pauses in each run, though the scheduler still varies
    // what they hit.
    std::mt19937 random(7);
    testsupport::Baseline baseline;
    // Taken before the first job, so whatever the process already holds is not blamed on the jobs.
    // The macro ends the test if the helper fails, since an assertion in there leaves only the
    // helper.
    ASSERT_NO_FATAL_FAILURE(testsupport::TakeBaseline(baseline));

    for (int i = 0; i < 300; ++i) cycle(random, i);

    testsupport::ExpectBackAtBaseline(baseline);
}
