// The jobs that the platform's system() runs: the job listener hears of
// each shell's start and of its end with its status and time, also when
// a terminated thread left the shell to the reaper; the shell runs in a
// session of its own.

#include "os/Activity.h"
#include "os/JobListener.h"
#include "os/System.h"

#include "FunctionThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testsupport::FunctionThread;

namespace {

// Runs real shell commands through system() and compares what a recording listener collected with
// the result each command must give. The recorder is installed as the platform's listener while it
// lives, so it has to exist before the first command runs. Its callbacks fill a job list under a
// mutex and wake the test, which blocks in the wait methods until its condition holds or the time
// runs out. The last test needs no listener: the shell compares its own ids and answers through
// its exit status.
class JobRecorder : public os::JobListener {
public:
    struct Job {
        int id = 0;
        std::string command;
        bool ended = false;
        // No expected status is -2, so an end that was never reported cannot pass for a success.
        int status = -2;
        double seconds = -1;
    };

    JobRecorder() { os::set_job_listener(this); }
    ~JobRecorder() override { os::set_job_listener(nullptr); }

    void JobStarted(int id, const std::string& command) override
    {
        std::lock_guard lock(m_Mutex);
        m_Jobs.push_back(Job{id, command});
        m_Changed.notify_all();
    }

    void JobEnded(int id, int status, double seconds) override
    {
        std::lock_guard lock(m_Mutex);
        for (Job& job : m_Jobs)
            if (job.id == id) job.ended = true, job.status = status, job.seconds = seconds;
        m_Changed.notify_all();
    }

    bool WaitForStarted(size_t count, std::chrono::seconds timeout = 20s)
    {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout, [&] { return m_Jobs.size() >= count; });
    }

    // Waits until `count` jobs have started and all of them ended.
    std::vector<Job> WaitForEnded(size_t count, std::chrono::seconds timeout = 20s)
    {
        std::unique_lock lock(m_Mutex);
        // The result is dropped: after a timeout the list goes back as it stands, and the caller's
        // checks on size and `ended` fail.
        m_Changed.wait_for(lock, timeout, [&] {
            if (m_Jobs.size() < count) return false;
            for (const Job& job : m_Jobs)
                if (!job.ended) return false;
            return true;
        });
        return m_Jobs;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Job> m_Jobs;
};

} // namespace

TEST(JobListener, HearsEachShellsStartAndEndWithItsStatusOnEveryKindOfThread)
{
    struct Case {
        const char* command;
        int status;
    };
    // A shell answers 127 for a command it cannot find; one killed by a signal is expected as 128
    // plus its number, here 128 + 15 = 143.
    const Case cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"/nonexistent/tool", 127},
        {"kill -TERM $$", 128 + SIGTERM},
        {"sleep 0.3; exit 5", 5},
    };
    for (bool onOsThread : {false, true}) {
        SCOPED_TRACE(onOsThread ? "on an os::Thread" : "on a plain thread");
        JobRecorder recorder;
        for (const Case& c : cases) {
            if (onOsThread) {
                FunctionThread thread([&] { (void)system(c.command); });
                thread.Start();
                // Waiting here keeps the commands one after another, so that jobs[i] belongs to
                // cases[i].
                ASSERT_TRUE(os::Activity::WaitForIdle(30s));
            } else {
                (void)system(c.command);
            }
        }
        std::vector<JobRecorder::Job> jobs = recorder.WaitForEnded(std::size(cases));
        ASSERT_EQ(jobs.size(), std::size(cases));
        for (size_t i = 0; i < jobs.size(); ++i) {
            SCOPED_TRACE(cases[i].command);
            EXPECT_EQ(jobs[i].command, cases[i].command);
            EXPECT_TRUE(jobs[i].ended);
            EXPECT_EQ(jobs[i].status, cases[i].status);
            EXPECT_GE(jobs[i].seconds, 0);
            if (i > 0) {
                EXPECT_GT(jobs[i].id, jobs[i - 1].id);
            }
        }
        EXPECT_GE(jobs.back().seconds, 0.3);
    }
}

TEST(JobListener, AShellLeftToTheReaperIsReportedWhenItEnds)
{
    JobRecorder recorder;
    auto* thread = new FunctionThread([] { (void)system("sleep 1; exit 4"); });
    thread->Start();
    // The shell must have started before the thread is terminated, or there would be none to leave
    // behind.
    ASSERT_TRUE(recorder.WaitForStarted(1));
    ASSERT_TRUE(testsupport::TerminatesInTime(thread));
    delete thread;
    std::vector<JobRecorder::Job> jobs = recorder.WaitForEnded(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].ended);
    // Status 4 comes only after the sleep, so the shell outlived its thread and ran to its own
    // end.
    EXPECT_EQ(jobs[0].status, 4);
    EXPECT_GE(jobs[0].seconds, 1.0);
}

TEST(ShellSystem, TheShellLeadsASessionOfItsOwn)
{
    // Fields 5 and 6 of /proc/PID/stat are the process group and the
    // session; the shell's comm "(sh)" has no blank to shift them.
    int status = system("set -- $(cat /proc/$$/stat); test \"$5\" = $$ && test \"$6\" = $$");
    // A session leader's pid is also its group and session id; WEXITSTATUS means something only
    // after a normal exit, hence WIFEXITED first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
