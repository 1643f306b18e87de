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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <poll.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testsupport::FunctionThread;

namespace {

class JobRecorder : public os::JobListener {
public:
    struct Job {
        int id = 0;
        std::string command;
        bool ended = false;
        int status = -2;
        double seconds = -1;
        std::string lastErrorLine;
    };

    JobRecorder() { os::set_job_listener(this); }
    ~JobRecorder() override { os::set_job_listener(nullptr); }

    void JobStarted(int id, const std::string& command) override
    {
        std::lock_guard lock(m_Mutex);
        Job job;
        job.id = id;
        job.command = command;
        m_Jobs.push_back(job);
        m_Changed.notify_all();
    }

    void JobEnded(int id, int status, double seconds, const std::string& lastErrorLine) override
    {
        std::lock_guard lock(m_Mutex);
        for (Job& job : m_Jobs)
            if (job.id == id)
                job.ended = true, job.status = status, job.seconds = seconds, job.lastErrorLine = lastErrorLine;
        m_Changed.notify_all();
    }

    void JobOutputCopied(int id) override
    {
        std::lock_guard lock(m_Mutex);
        m_Copied.push_back(id);
        m_Changed.notify_all();
    }

    void JobWords(int id, const char* data, size_t size) override
    {
        std::lock_guard lock(m_Mutex);
        m_Words[id].append(data, size);
        if (std::find(m_Copied.begin(), m_Copied.end(), id) != m_Copied.end()) m_WordsAfterCopied = true;
    }

    // What job `id`'s words were heard to be, and whether any came after
    // they were said to be all out.
    std::string Words(int id)
    {
        std::lock_guard lock(m_Mutex);
        return m_Words[id];
    }
    bool WordsAfterCopied()
    {
        std::lock_guard lock(m_Mutex);
        return m_WordsAfterCopied;
    }

    // Waits until job `id`'s words are said to be all out; false when the
    // timeout passed first.
    bool WaitForCopied(int id, std::chrono::seconds timeout = 20s)
    {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout,
                                  [&] { return std::find(m_Copied.begin(), m_Copied.end(), id) != m_Copied.end(); });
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
    std::vector<int> m_Copied;
    std::map<int, std::string> m_Words;
    bool m_WordsAfterCopied = false;
};

// Run with JOB_TEST_CALLER_JOB set, this executable is a caller that
// ends in the middle of a job: it starts the job and exits, as soon as
// the file JOB_TEST_CALLER_QUIT exists, with the job still running.
[[maybe_unused]] const bool g_Caller = [] {
    const char* job = getenv("JOB_TEST_CALLER_JOB");
    const char* quit = getenv("JOB_TEST_CALLER_QUIT");
    if (!job || !quit) return false;
    std::thread([job] { (void)system(job); }).detach();
    for (int tenths = 0; tenths < 600 && access(quit, F_OK) != 0; ++tenths) usleep(100000);
    exit(0);
}();

} // namespace

TEST(JobListener, HearsEachShellsStartAndEndWithItsStatusOnEveryKindOfThread)
{
    struct Case {
        const char* command;
        int status;
    };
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
    ASSERT_TRUE(recorder.WaitForStarted(1));
    ASSERT_TRUE(testsupport::TerminatesInTime(thread));
    delete thread;
    std::vector<JobRecorder::Job> jobs = recorder.WaitForEnded(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].ended);
    EXPECT_EQ(jobs[0].status, 4);
    EXPECT_GE(jobs[0].seconds, 1.0);
}

TEST(ShellSystem, TheShellLeadsASessionOfItsOwn)
{
    // Fields 5 and 6 of /proc/PID/stat are the process group and the
    // session; the shell's comm "(sh)" has no blank to shift them.
    int status = system("set -- $(cat /proc/$$/stat); test \"$5\" = $$ && test \"$6\" = $$");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

namespace {

// Points this process's standard error at `fd` until destroyed.
class StderrTo {
public:
    explicit StderrTo(int fd) : m_Saved(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
    ~StderrTo()
    {
        dup2(m_Saved, STDERR_FILENO);
        close(m_Saved);
    }
    StderrTo(const StderrTo&) = delete;
    StderrTo& operator=(const StderrTo&) = delete;

private:
    int m_Saved;
};

} // namespace

TEST(JobListener, HearsTheLastLineEachJobWroteOnStandardError)
{
    struct Case {
        const char* command;
        const char* line;
    };
    const Case cases[] = {
        {"echo one >&2; echo 'two words' >&2; exit 3", "two words"},
        {"printf 'a\\nno line break' >&2", "no line break"},
        {"printf 'done\\n\\n' >&2", "done"},
        // A rewritten progress line comes as written, returns and all.
        {"printf '10%%\\r20%%\\n' >&2", "10%\r20%"},
        {"echo only on standard output", ""},
        {"true", ""},
    };
    testsupport::TempDir dir;
    int sink = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(sink, 0);
    JobRecorder recorder;
    {
        StderrTo to(sink);
        for (const Case& c : cases) (void)system(c.command);
    }
    close(sink);
    std::vector<JobRecorder::Job> jobs = recorder.WaitForEnded(std::size(cases));
    ASSERT_EQ(jobs.size(), std::size(cases));
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].lastErrorLine, cases[i].line) << cases[i].command;
    // The caller's standard error still gets every word, each job's in
    // its order. Each job has a reader of its own, which may still be at
    // it when its job has ended, so the words of jobs one after another
    // may come in another order.
    const std::string words[] = {"one\ntwo words\n", "a\nno line break", "done\n\n", "10%\r20%\n"};
    size_t total = 0;
    for (const std::string& w : words) total += w.size();
    auto caller = [&] { return testsupport::ReadFile(dir / "stderr").value_or(""); };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return caller().size() >= total; }, 20s)) << caller();
    const std::string got = caller();
    EXPECT_EQ(got.size(), total) << got;
    for (const std::string& w : words) EXPECT_NE(got.find(w), std::string::npos) << w << " in " << got;
}

TEST(JobListener, HearsWhenAJobsWordsAreAllOnTheCallersStandardError)
{
    // A host that draws on the same terminal (a prompt) learns when the
    // job's words have stopped coming, however far behind their copy is.
    // The caller's standard error is a pipe read slowly, so the copy lags
    // well behind the job's end; when the listener hears, every word must
    // be in the pipe or read from it already.
    constexpr size_t WORDS = 1000000, SLOW_READ = 4096;
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    // A chunk leaves the pipe and joins the count under one lock, which the
    // sample below takes too: a reader preempted between its read and its
    // count would otherwise hide the chunk from both.
    std::mutex counting;
    size_t read = 0;
    std::atomic<bool> slow{true};
    std::thread reader([&] {
        char buffer[SLOW_READ];
        for (;;) {
            // Waits outside the lock; only this thread reads, so the read
            // that follows a readable pipe does not block.
            pollfd readable = {pipeFds[0], POLLIN, 0};
            if (poll(&readable, 1, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            {
                std::lock_guard<std::mutex> lock(counting);
                ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return;
                read += static_cast<size_t>(got);
            }
            if (slow) std::this_thread::sleep_for(1ms);
        }
    });
    JobRecorder recorder;
    {
        StderrTo to(pipeFds[1]);
        (void)system("head -c 999999 /dev/zero | tr '\\0' x >&2; echo >&2");
    }
    std::vector<JobRecorder::Job> jobs = recorder.WaitForEnded(1);
    ASSERT_EQ(jobs.size(), 1u);
    bool heard = recorder.WaitForCopied(jobs[0].id);
    size_t out;
    {
        std::lock_guard<std::mutex> lock(counting);
        int unread = 0;
        ioctl(pipeFds[0], FIONREAD, &unread);
        out = read + static_cast<size_t>(unread);
    }
    slow = false;
    close(pipeFds[1]);
    reader.join(); // once the copier too has let go of the pipe
    close(pipeFds[0]);
    EXPECT_TRUE(heard);
    EXPECT_EQ(out, WORDS);
    EXPECT_EQ(read, WORDS);
}

TEST(ShellSystem, TheJobsStandardErrorReachesTheCallersWhileTheJobRuns)
{
    testsupport::TempDir dir;
    int sink = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(sink, 0);
    std::string go = dir / "go";
    std::string command = "echo early >&2; while [ ! -e '" + go + "' ]; do sleep 0.02; done; echo late >&2";
    std::atomic<bool> ended{false};
    {
        StderrTo to(sink);
        std::thread job([&] {
            (void)system(command.c_str());
            ended = true;
        });
        bool early = testsupport::WaitUntil(
            [&] { return testsupport::ReadFile(dir / "stderr").value_or("") == "early\n"; }, 20s);
        bool running = !ended.load();
        testsupport::WriteFile(go, "");
        job.join();
        EXPECT_TRUE(early);
        EXPECT_TRUE(running);
    }
    close(sink);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadFile(dir / "stderr").value_or("") == "early\nlate\n"; }, 20s))
        << testsupport::ReadFile(dir / "stderr").value_or("");
}

TEST(ShellSystem, AJobOutlivesTheReaderOfTheCallersStandardError)
{
    // The caller's standard error is a pipe whose reader has gone, as when
    // a terminal or a host's log closes during a burn: the job's words no
    // longer reach anyone, but the job runs to its end and keeps them.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    JobRecorder recorder;
    int status;
    {
        StderrTo to(fds[1]);
        status = system("echo first >&2; echo second >&2; exit 0");
    }
    close(fds[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<JobRecorder::Job> jobs = recorder.WaitForEnded(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].lastErrorLine, "second");
}

TEST(JobListener, HearsEveryByteAJobWritesOnStandardErrorOnceAndInOrder)
{
    // More than the file keeps, over several reads, so what was heard is
    // punched out behind the reader; escapes, returns and bytes that are
    // no UTF-8 come as the job wrote them.
    testsupport::TempDir dir;
    std::string words;
    for (int i = 0; words.size() < 400000; ++i) words += "line " + std::to_string(i) + "\r\x1b[K\xff\xc3\n";
    testsupport::WriteFile(dir / "words", words);
    const std::string file = "'" + dir / "words" + "'";
    int sink = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(sink, 0);
    JobRecorder recorder;
    {
        StderrTo to(sink);
        (void)system(("head -c 150000 " + file + " >&2; sleep 0.6; tail -c +150001 " + file + " >&2").c_str());
    }
    close(sink);
    std::vector<JobRecorder::Job> jobs = recorder.WaitForEnded(1);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(recorder.WaitForCopied(jobs[0].id));
    std::string heard = recorder.Words(jobs[0].id);
    EXPECT_EQ(heard.size(), words.size());
    EXPECT_TRUE(heard == words);
    EXPECT_FALSE(recorder.WordsAfterCopied());
    EXPECT_TRUE(testsupport::ReadFile(dir / "stderr") == words);
}

TEST(ShellSystem, ACallerThatEndsMidJobLeavesTheRestOfTheWordsToTheCopier)
{
    // The caller puts the job's words out while it lives; killed, or
    // exiting as a Dock that quits does, it leaves the copier to go on
    // from where it stopped: nothing lost, nothing twice.
    std::string first, second;
    for (int i = 0; first.size() < 100000; ++i) first += "first " + std::to_string(i) + "\n";
    for (int i = 0; second.size() < 100000; ++i) second += "second " + std::to_string(i) + "\n";
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "exits");
        testsupport::TempDir dir;
        testsupport::WriteFile(dir / "first", first);
        testsupport::WriteFile(dir / "second", second);
        const std::string go = "'" + dir / "go" + "'";
        const std::string job = "cat '" + dir / "first" + "' >&2; while [ ! -e " + go +
                                " ]; do sleep 0.02; done; cat '" + dir / "second" + "' >&2";
        const std::string quit = dir / "quit", out = dir / "stderr";
        std::string jobVar = "JOB_TEST_CALLER_JOB=" + job, quitVar = "JOB_TEST_CALLER_QUIT=" + quit;
        char* env[] = {jobVar.data(), quitVar.data(), nullptr};
        char* argv[] = {const_cast<char*>("caller"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t caller = -1;
        ASSERT_EQ(posix_spawn(&caller, "/proc/self/exe", &actions, nullptr, argv, env), 0);
        posix_spawn_file_actions_destroy(&actions);
        auto output = [&] { return testsupport::ReadFile(out).value_or(""); };
        bool firstOut = testsupport::WaitUntil([&] { return output().size() >= first.size(); }, 20s);
        if (killed) kill(caller, SIGKILL);
        else testsupport::WriteFile(quit, "");
        int status = 0;
        waitpid(caller, &status, 0);
        testsupport::WriteFile(dir / "go", "");
        EXPECT_TRUE(firstOut);
        EXPECT_TRUE(killed ? WIFSIGNALED(status) : WIFEXITED(status)) << "status " << status;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return output().size() >= first.size() + second.size(); }, 20s));
        // A moment for anything that would come twice.
        std::this_thread::sleep_for(300ms);
        std::string got = output();
        EXPECT_EQ(got.size(), first.size() + second.size());
        EXPECT_TRUE(got == first + second);
    }
}

TEST(ShellSystem, AtATerminalTheJobsWordsAreShownSafelyByWhoeverCopiesThem)
{
    // The caller's standard error is a terminal: what the tool writes can
    // set no title, switch no screen, take no C1 control or override,
    // both while the caller puts the words out and once its copier does.
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the copier takes over" : "the caller copies");
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string terminal = ptsname(master);
        testsupport::TempDir dir;
        const std::string go = "'" + dir / "go" + "'";
        const std::string job = "printf 'a\\033]0;TAKEN\\007\\302\\233\\342\\200\\256\\n' >&2; while [ ! -e " + go +
                                " ]; do sleep 0.02; done; printf 'b\\033[?1049h\\233\\n' >&2";
        std::string jobVar = "JOB_TEST_CALLER_JOB=" + job, quitVar = "JOB_TEST_CALLER_QUIT=" + dir / "quit";
        char* env[] = {jobVar.data(), quitVar.data(), nullptr};
        char* argv[] = {const_cast<char*>("caller"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
        pid_t caller = -1;
        ASSERT_EQ(posix_spawn(&caller, "/proc/self/exe", &actions, nullptr, argv, env), 0);
        posix_spawn_file_actions_destroy(&actions);
        std::string seen;
        auto shows = [&](const std::string& wanted) {
            return testsupport::WaitUntil(
                [&] {
                    pollfd one = {master, POLLIN, 0};
                    char buffer[4096];
                    while (poll(&one, 1, 0) > 0 && (one.revents & POLLIN)) {
                        ssize_t got = read(master, buffer, sizeof buffer);
                        if (got <= 0) break;
                        seen.append(buffer, static_cast<size_t>(got));
                    }
                    return seen.find(wanted) != std::string::npos;
                },
                20s);
        };
        EXPECT_TRUE(shows("a^[]0;TAKEN^G\\u009b\\u202e\r\n")) << seen;
        if (killed) kill(caller, SIGKILL);
        testsupport::WriteFile(dir / "go", "");
        EXPECT_TRUE(shows("b^[[?1049h\\x9b\r\n")) << seen;
        testsupport::WriteFile(dir / "quit", "");
        waitpid(caller, nullptr, 0);
        close(master);
        EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
        EXPECT_EQ(seen.find("TAKEN"), seen.rfind("TAKEN")) << "once only: " << seen;
    }
}
