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

#include "os/System.h"
#include "os/Thread.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Hands the shell to the platform's reaper on every way out that did
// not collect it: a terminated thread, and a cancellation by someone
// else's pthread_cancel.
struct ShellGuard {
    pid_t pid;
    ~ShellGuard()
    {
        if (pid <= 0) return;
        try {
            os::reap_child(pid);
        } catch (...) {
            // No thread to reap with: the shell stays a zombie until exit,
            // which is still better than ending the process here.
        }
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
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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

    pid_t pid = spawn_shell(command);
    if (pid < 0) return W_EXITCODE(127, 0);
    ShellGuard shell{pid};

    if (!self) {
        int status = wait_for(pid);
        shell.pid = 0;
        return status;
    }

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
            if (done == pid || (done < 0 && errno != EINTR)) {
                shell.pid = 0;
                return done == pid ? status : -1;
            }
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
        if (fds[1].revents) {
            int status = wait_for(pid);
            shell.pid = 0;
            return status;
        }
    }
}
