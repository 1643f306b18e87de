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
// the reaper.

#include "os/JobListener.h"
#include "os/System.h"
#include "os/Thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <poll.h>
#include <spawn.h>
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

// A job's status as the listener hears it: the exit status, or 128 + N
// for signal N.
int JobStatus(int waitStatus)
{
    if (waitStatus == -1) return -1;
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

struct Job {
    int id;
    Clock::time_point start;

    void Started(const char* command) const
    {
        std::lock_guard lock(g_ListenerMutex);
        if (!g_Listener) return;
        try {
            g_Listener->JobStarted(id, command);
        } catch (...) {
            // A listener's trouble must not change what system() returns.
        }
    }

    void Ended(int waitStatus) const
    {
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::lock_guard lock(g_ListenerMutex);
        if (!g_Listener) return;
        try {
            g_Listener->JobEnded(id, JobStatus(waitStatus), seconds);
        } catch (...) {
        }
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

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

pid_t spawn_shell(const char* command)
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
    if (posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) != 0) {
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
    pid_t pid = spawn_shell(command);
    if (pid < 0) return W_EXITCODE(127, 0);
    ShellGuard shell{pid, Job{++g_LastJob, start}};
    shell.job.Started(command);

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

void set_job_listener(JobListener* listener)
{
    std::lock_guard lock(g_ListenerMutex);
    g_Listener = listener;
}

} // namespace os
