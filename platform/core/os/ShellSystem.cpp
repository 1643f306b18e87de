// The process's system(): the platform defines it, so every caller in a
// process that links the platform (the Dock, plug-ins, tests) reaches
// this one instead of the C library's. Why: see the notes at the top of
// os/Thread.h. In short, a terminated os::Thread must leave system() at
// once without killing the command, and the shell must still be
// collected when it ends.
//
// What differs from the C library's: the caller's SIGINT and SIGQUIT are
// not ignored for the length of the call (that is a process-wide change,
// unsound with many threads); the shell gets them at their defaults, as
// it would there, and SIGCHLD too, so a process that ignores SIGCHLD does
// not make the shell's own waits fail. Only the shell's own pid is ever
// waited for.
//
// The shell starts a session of its own (so also a process group of its
// own, with no controlling terminal). A disc job must run to its end
// whatever happens to the process that started it: a terminal's Ctrl-C
// or Ctrl-\ goes to the terminal's foreground process group, and a
// closed terminal hangs up its session, and either would otherwise end
// the recorder in the middle of a write-once disc. The caller's own end,
// even by SIGKILL, never reached the shell anyway.
//
// Each shell is a job: the job listener (os/JobListener.h) hears of its
// start and of its end, also when a terminated thread left the shell to
// the reaper, with the last line the job wrote on standard error.
//
// That line is taken from a file, never from a pipe: the shell's standard
// error is an unnamed in-memory file (memfd). A thread of this process
// (the job's reader) reads what lands there as it comes, tells the
// listener (JobWords), and writes it to the caller's standard error, so a
// person at the terminal still reads the tool's words as it writes them.
// A pipe's reader in this process would go away with it and end the tool
// by SIGPIPE (or block it when full) in the middle of a burn; a file never
// does, whoever reads it. Since this process may end first, a small
// copier process of the job's waits, in a session of its own as the
// shell's, for either this process's end (a pidfd of it) or the reader's
// word that all is out (an eventfd); in the first case it copies on from
// the offset the reader reached, which the two share in a page of their
// own, until the shell ends. The reader stores that offset after each
// write, so nothing is lost or written twice but what lies in the one
// write a SIGKILL cuts short. Whoever copies punches out what it has
// copied, but for the last stretch, so a chatty job does not fill memory.
// Nothing waits for either: system() returns, and the job's end is told,
// as soon as the shell is collected, as before; the last line is read
// from the file itself. The listener hears that the job's words are all
// out once the reader is done (or, without a reader, once the reaper
// collects the copier), so a terminal's prompt drawn since may be drawn
// again below them.
// Without a memfd or pidfds the shell's
// standard error is the caller's, as it was, and the job has no last line;
// when no copier can be forked, the words are in the file alone.

#include "os/JobListener.h"
#include "os/System.h"
#include "os/TerminalFilter.h"
#include "os/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The listener's lock is held for each call, so that set_job_listener can
// promise that no call to the old listener is still running.
std::mutex g_ListenerMutex;
os::JobListener* g_Listener = nullptr;
std::atomic<int> g_LastJob{0};

// Has the listener, if there is one, hear `call(listener)` under the
// listener's lock. A listener's trouble is its own: what it throws never
// changes what system() returns or stops a job's end being told.
template <class Call>
void Tell(Call&& call)
{
    std::lock_guard lock(g_ListenerMutex);
    if (!g_Listener) return;
    try {
        call(*g_Listener);
    } catch (...) {
    }
}

// A job's status as the listener hears it: the exit status, or 128 + N
// for signal N.
int JobStatus(int waitStatus)
{
    if (waitStatus == -1) return -1;
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// How often the copier, and this process's reader of a job's words, look
// for new words (a file gives no wake-up when it grows); how much of the
// file is kept when what was copied is punched out (the last line lies in
// it); how much of the file's end is read for the last line.
constexpr int COPY_INTERVAL_MS = 25;
constexpr int WORDS_INTERVAL_MS = 250;
constexpr off_t KEPT_TAIL = 64 * 1024;
constexpr off_t PAGE = 4096;
constexpr size_t LAST_LINE_SPAN = 4096;
constexpr size_t COPY_CHUNK = 16 * 1024;

int pidfd_of(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// A process forked from one of ours (without exec) that calls system()
// gets no copier: the reaper's thread could not be started there (a child
// of a process with many threads may not start threads), and a fork from
// it would copy whatever state its parent's threads left half made.
std::atomic<bool> g_ForkedChild{false};
const int g_AtFork = pthread_atfork(nullptr, nullptr, [] { g_ForkedChild.store(true); });

// Whether the kernel gives pidfds, which the copier waits on.
bool have_pidfds()
{
    static const bool have = [] {
        int fd = pidfd_of(getpid());
        if (fd < 0) return false;
        close(fd);
        return true;
    }();
    return have;
}

// What this process and a job's copier share, in a page of their own:
// how far into the file this process has put the words out, and whether
// it has put them all out. The copier reads it only once this process is
// gone, and then copies from where it stopped.
struct CopyState {
    std::atomic<int64_t> copied{0};
    std::atomic<int> finished{0};
};
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the copier reads the shared state without locks");

// Writes `size` bytes to `fd` unless an earlier write failed (`copying`
// false): a gone reader fails the write, and the words stay in the file.
void put_out(int fd, const char* data, size_t size, bool& copying)
{
    for (size_t done = 0; copying && done < size;) {
        ssize_t put = write(fd, data + done, size - done);
        if (put > 0) done += static_cast<size_t>(put);
        else if (put < 0 && errno != EINTR) copying = false;
    }
}

// Punches out of `file` what lies below `copied` but for the kept tail.
void punch_copied(int file, off_t copied, off_t& punched)
{
    off_t upTo = (copied - KEPT_TAIL) / PAGE * PAGE;
    if (upTo > punched && fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, punched, upTo - punched) == 0)
        punched = upTo;
}

// Closes every descriptor but the standard error and the `count` in
// `keep` (which it sorts), without allocating.
void close_all_but(int* keep, int count)
{
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) std::swap(keep[j - 1], keep[j]);
    unsigned from = STDERR_FILENO + 1;
    for (int i = 0; i < count; ++i) {
        unsigned fd = static_cast<unsigned>(keep[i]);
        if (fd > from) syscall(SYS_close_range, from, fd - 1, 0);
        if (fd + 1 > from) from = fd + 1;
    }
    syscall(SYS_close_range, from, ~0U, 0);
}

// What a job's copier is given: the file, pidfds of the shell and, when
// this process puts the words out itself (`parent` not negative), of
// this process, with the eventfd it is woken by once they are all out.
struct CopierPlan {
    int file;
    int shell;
    int parent;
    int wake;
    CopyState* state;
    bool terminal; // the standard error is a terminal: filter what goes there
};

// The copier's body, in a child forked from a process that may run many
// threads: only async-signal-safe calls from here to _exit, and nothing
// allocated.
[[noreturn]] void copy_errors(CopierPlan plan)
{
    // Signals are blocked from before the fork: one meant for the caller's
    // process group (a terminal's Ctrl-C) may come before setsid, and is
    // then pending. Ignoring such a signal drops it; the copier ends with
    // the shell, or by SIGKILL, and the caller's handlers are no business
    // of its.
    setsid();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    // Nothing of the caller's but its standard error: a descriptor held
    // here would keep, say, a reader of the caller's output waiting.
    int keep[] = {plan.file, plan.shell, plan.parent, plan.wake};
    close_all_but(keep, plan.parent >= 0 ? 4 : 2);
    signal(SIGPIPE, SIG_IGN); // a gone reader fails the write instead
    off_t copied = 0, punched = 0;
    if (plan.parent >= 0) {
        // The caller puts the words out while it lives; once it is gone
        // with some still to come, they are ours from where it stopped.
        for (;;) {
            pollfd either[2] = {{plan.wake, POLLIN, 0}, {plan.parent, POLLIN, 0}};
            if (poll(either, 2, -1) > 0) break;
        }
        // Woken with nothing finished: the caller could not read after all.
        if (plan.state->finished.load()) _exit(0);
        copied = static_cast<off_t>(plan.state->copied.load());
    }
    // Small: the copier runs on the stack of whichever thread called
    // system(), which a plug-in may have made small.
    char buffer[1024];
    char shown[os::TerminalFilter::OutputSize(sizeof buffer)];
    os::TerminalFilter filter;
    bool copying = true; // until the caller's standard error fails
    for (;;) {
        pollfd ended = {plan.shell, POLLIN, 0};
        int ready = poll(&ended, 1, COPY_INTERVAL_MS);
        ssize_t got;
        while ((got = pread(plan.file, buffer, sizeof buffer, copied)) > 0) {
            if (plan.terminal)
                put_out(STDERR_FILENO, shown, filter.Filter(buffer, static_cast<size_t>(got), shown), copying);
            else put_out(STDERR_FILENO, buffer, static_cast<size_t>(got), copying);
            copied += got;
        }
        if (ready > 0) {
            if (plan.terminal) put_out(STDERR_FILENO, shown, filter.Finish(shown), copying);
            _exit(0);
        }
        punch_copied(plan.file, copied, punched);
    }
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// Job `id`'s words are all on the caller's standard error (or never will
// be: the copier was killed, or the caller's standard error failed).
void TellCopied(int id)
{
    Tell([id](os::JobListener& listener) { listener.JobOutputCopied(id); });
}

void TellWords(int id, const char* data, size_t size)
{
    Tell([&](os::JobListener& listener) { listener.JobWords(id, data, size); });
}

// Whether the listener showed `text` (the words as the caller's standard
// error may get them) itself.
bool TellShown(int id, const char* text, size_t size)
{
    bool shown = false;
    Tell([&](os::JobListener& listener) { shown = listener.ShowJobWords(id, text, size); });
    return shown;
}

// A job's standard error: the file it writes to, and what this process
// shares with the job's copier.
struct ErrorLog {
    int file = -1;
    CopyState* state = nullptr;

    ErrorLog() = default;
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;
    ~ErrorLog()
    {
        if (file >= 0) close(file);
        if (state) munmap(state, sizeof *state);
    }

    // Starts putting out the words of the shell `pid`, which already
    // writes to the file: a thread of this process reads them as they
    // come, tells the listener, and writes them to the caller's standard
    // error, while a copier process forked for the job waits to go on
    // from there should this process end first. Without a thread the
    // copier copies from the start; without a fork the thread still does.
    // Both are started before the job is told started, so a caller that
    // ends at once (SIGKILL right after the job's start) still leaves a
    // copier behind.
    // `started` is called once the copier has the job's words (so they
    // reach the terminal even if this process dies from then on) and
    // before the reader can pass any of them on; not at all when nothing
    // follows them.
    void Follow(const std::shared_ptr<ErrorLog>& self, pid_t pid, int id, const std::function<void()>& started)
    {
        CopierPlan plan{file, pidfd_of(pid), -1, -1, nullptr, isatty(STDERR_FILENO) == 1};
        if (plan.shell < 0) return;
        Reading reading = PlanReading(pid, plan);

        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        pid_t child = fork();
        if (child == 0) copy_errors(plan);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        close(plan.shell);
        if (plan.parent >= 0) close(plan.parent);
        started();

        // Started only now: the reader closes the eventfd when done, and
        // the copier must have it first.
        bool read = false;
        if (plan.wake >= 0) {
            try {
                std::thread([self, reading, id, terminal = plan.terminal] {
                    self->Read(reading, id, terminal);
                }).detach();
                read = true;
            } catch (...) {
                // The copier copies from the start, and tells nothing.
                uint64_t one = 1;
                (void)!write(reading.wake, &one, sizeof one);
                for (int fd : {reading.shell, reading.out, reading.wake})
                    if (fd >= 0) close(fd);
            }
        }
        try {
            // When this process puts the words out, its reader tells when
            // they are; else the copier's end does.
            if (child > 0)
                os::reap_child(child, [id, read](int) {
                    if (!read) TellCopied(id);
                });
        } catch (...) {
            // No reaper: the copier stays a zombie until exit.
        }
    }

    // The last line in the file: the tool wrote it there itself, whether
    // or not the copier has passed it on yet.
    std::string LastLine() const
    {
        if (file < 0) return {};
        struct stat info;
        if (fstat(file, &info) != 0 || info.st_size <= 0) return {};
        off_t from = std::max<off_t>(0, info.st_size - static_cast<off_t>(LAST_LINE_SPAN));
        std::string tail(static_cast<size_t>(info.st_size - from), '\0');
        ssize_t got = pread(file, tail.data(), tail.size(), from);
        if (got <= 0) return {};
        tail.resize(static_cast<size_t>(got));
        while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
        size_t start = tail.find_last_of('\n');
        return start == std::string::npos ? tail : tail.substr(start + 1);
    }

private:
    // What the reader of the words holds: a pidfd of the shell, where the
    // words go (the caller's standard error when the job started), and
    // the copier's eventfd.
    struct Reading {
        int shell = -1;
        int out = -1;
        int wake = -1;
    };

    // Makes what the reader and the copier share, and fills in what the
    // copier then waits on; no reader (all -1) when something is missing.
    Reading PlanReading(pid_t pid, CopierPlan& plan)
    {
        if (!state) {
            void* page = mmap(nullptr, sizeof(CopyState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            if (page == MAP_FAILED) return {};
            state = new (page) CopyState;
        }
        Reading reading{pidfd_of(pid), fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0), eventfd(0, EFD_CLOEXEC)};
        int parent = pidfd_of(getpid());
        if (reading.shell < 0 || reading.wake < 0 || parent < 0) {
            for (int fd : {reading.shell, reading.out, reading.wake, parent})
                if (fd >= 0) close(fd);
            return {};
        }
        plan.parent = parent;
        plan.wake = reading.wake;
        plan.state = state;
        return reading;
    }

    // The reader's body: reads what the job writes until its shell has
    // ended, telling the listener and writing it to `out` (the caller's
    // standard error when the job started), and records how far it got
    // after each write. Closes the descriptors it was given.
    void Read(Reading reading, int id, bool terminal) noexcept
    {
        pthread_setname_np(pthread_self(), "job-words");
        // A write to a gone reader must fail, not end the process by
        // SIGPIPE; and the process's signals are for its other threads.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, nullptr);
        char buffer[COPY_CHUNK];
        char filtered[os::TerminalFilter::OutputSize(COPY_CHUNK)];
        os::TerminalFilter filter;
        bool copying = reading.out >= 0;
        auto show = [&](const char* text, size_t size) {
            if (size > 0 && !TellShown(id, text, size)) put_out(reading.out, text, size, copying);
        };
        off_t copied = 0, punched = 0;
        for (;;) {
            pollfd ended = {reading.shell, POLLIN, 0};
            int ready = poll(&ended, 1, WORDS_INTERVAL_MS);
            ssize_t got;
            while ((got = pread(file, buffer, sizeof buffer, copied)) > 0) {
                auto size = static_cast<size_t>(got);
                TellWords(id, buffer, size);
                if (terminal) show(filtered, filter.Filter(buffer, size, filtered));
                else show(buffer, size);
                copied += got;
                // What the filter keeps is not out yet: a copier that takes
                // over starts at it.
                state->copied.store(copied - static_cast<off_t>(filter.Held()));
            }
            if (ready > 0) break;
            punch_copied(file, copied, punched);
        }
        show(filtered, filter.Finish(filtered));
        state->finished.store(1);
        uint64_t one = 1;
        (void)!write(reading.wake, &one, sizeof one);
        for (int fd : {reading.shell, reading.out, reading.wake})
            if (fd >= 0) close(fd);
        TellCopied(id);
    }
};

struct Job {
    int id;
    Clock::time_point start;
    std::shared_ptr<ErrorLog> errors;

    void Started(const char* command) const
    {
        Tell([this, command](os::JobListener& listener) { listener.JobStarted(id, command); });
    }

    void Ended(int waitStatus) const
    {
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::string line;
        try {
            if (errors) line = errors->LastLine();
        } catch (...) {
            // Out of memory for a line: the end is still reported.
        }
        Tell([&](os::JobListener& listener) { listener.JobEnded(id, JobStatus(waitStatus), seconds, line); });
    }
};

// Hands the shell to the platform's reaper on every way out that did
// not collect it: a terminated thread, and a cancellation by someone
// else's pthread_cancel. The reaper reports the job's end.
struct ShellGuard {
    pid_t pid;
    Job job;
    ~ShellGuard()
    {
        if (pid <= 0) return;
        try {
            Job ended = job;
            os::reap_child(pid, [ended](int status) { ended.Ended(status); });
        } catch (...) {
            // No thread to reap with: the shell stays a zombie until exit,
            // which is still better than ending the process here.
        }
    }

    // The shell was collected here with `status`; gives it back.
    int Collected(int status)
    {
        pid = 0;
        job.Ended(status);
        return status;
    }
};

struct DescriptorGuard {
    int fd;
    ~DescriptorGuard()
    {
        if (fd >= 0) close(fd);
    }
};

// `errors`, when not negative, becomes the shell's standard error.
pid_t spawn_shell(const char* command, int errors)
{
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return -1;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("--"),
                    const_cast<char*>(command), nullptr};
    // Only the standard three reach the shell, as with the platform's other
    // launches: a descriptor the process inherited without close-on-exec
    // (or another library opened so) is no business of the command's.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return -1;
    }
    if ((errors >= 0 && posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO) != 0) ||
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        return -1;
    }
    pid_t pid = -1;
    int error = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

} // namespace

// Runs `command` with /bin/sh -c and returns its wait status (as
// waitpid gives it), 127 << 8 when no shell could be started, or -1 when
// the shell could not be waited for. system(NULL) tells whether a shell
// is there. Called from an os::Thread that is or becomes terminated, it
// ends that thread (see os::Thread) and leaves the shell running.
extern "C" __attribute__((visibility("default"))) int system(const char* command)
{
    if (!command) return access("/bin/sh", X_OK) == 0 ? 1 : 0;

    os::Thread* self = os::Thread::GetCurrent();
    if (self && self->IsTerminated()) {
        os::Thread::TestTerminate();
        errno = ECANCELED;
        return -1;
    }

    Clock::time_point start = Clock::now();
    std::shared_ptr<ErrorLog> errors;
    try {
        if (have_pidfds() && !g_ForkedChild.load()) {
            errors = std::make_shared<ErrorLog>();
            errors->file = memfd_create("job-stderr", MFD_CLOEXEC);
        }
    } catch (...) {
        errors.reset();
    }
    pid_t pid = spawn_shell(command, errors ? errors->file : -1);
    if (pid < 0) return W_EXITCODE(127, 0);
    const int id = ++g_LastJob;
    ShellGuard shell{pid, Job{id, start, errors}};
    // The listener hears of the job once its words are sure to reach the
    // terminal whatever becomes of this process, and before any of them,
    // which the reader may pass on as soon as it runs.
    bool told = false;
    auto tell = [&] {
        shell.job.Started(command);
        told = true;
    };
    if (errors && errors->file >= 0) errors->Follow(errors, pid, id, tell);
    if (!told) tell();

    if (!self) return shell.Collected(wait_for(pid));

    DescriptorGuard pidfd{static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
    pollfd fds[2] = {{self->GetTerminateDescriptor(), POLLIN, 0}, {pidfd.fd, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        // Without a pidfd (an old kernel, no descriptors left) look at the
        // shell every 10 ms instead.
        int timeout = -1;
        if (pidfd.fd < 0) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) return shell.Collected(done == pid ? status : -1);
            timeout = 10;
        }
        int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            // Out of kernel memory, say; try again shortly rather than spin.
            usleep(1000);
            continue;
        }
        if (fds[0].revents) {
            // Terminated: the shell runs on; the guard gives it to the reaper.
            os::Thread::TestTerminate();
            errno = ECANCELED;
            return -1;
        }
        if (fds[1].revents) return shell.Collected(wait_for(pid));
    }
}

namespace os {

void reap_program(pid_t pid, const char* program)
{
    if (pid <= 0) return;
    reap_child(pid);
    std::string path = program ? program : "";
    Tell([&](os::JobListener& listener) { listener.ProgramStarted(static_cast<int>(pid), path); });
}

void set_job_listener(JobListener* listener)
{
    std::lock_guard lock(g_ListenerMutex);
    g_Listener = listener;
}

} // namespace os
