#pragma once
// os::Thread: a named thread that runs Run() once, and that its owner
// can stop with Terminate().
//
// How Terminate works, and why
// ----------------------------
// A disc job is a shell command run with system() from an os::Thread;
// its owner waits a moment and then terminates the thread, while the
// command must run on to its end. Terminate has to stop the thread at
// once, also while it waits inside system(), return only when the thread
// can no longer touch the object, and leave nothing half made: not an
// alert, not a lock held by the dead thread.
//
// The obvious tools fail: glibc's system() is a cancellation point whose
// clean-up SIGKILLs the shell, so pthread_cancel kills the job it should
// spare; asynchronous cancellation can strike inside malloc or inside an
// alert's construction and leave their locks held; and reaping the shell
// "somewhere else" with SIGCHLD set to SIG_IGN or a waitpid(-1) makes
// every other system() in the process return -1, which would put up
// false failure alerts.
//
// So termination is cooperative, at the few places where a thread of
// this platform can block:
//  - the platform supplies the process's system() (ShellSystem.cpp). It
//    spawns /bin/sh -c with posix_spawn and waits in poll() on a pidfd
//    of the shell together with this thread's terminate descriptor, an
//    eventfd that Terminate writes. Woken by Terminate, it gives the
//    shell to os::reap_child (so the shell runs on and is collected when
//    it ends, never a zombie, and its end still reaches the job listener)
//    and ends the thread. The shell leads a session of its own, so that
//    signals meant for the caller's terminal or process group miss it;
//  - os::Alert::Go shows the alert through DoUnlessTerminated, which
//    checks the terminated flag under the same lock that Terminate takes
//    to set it: an alert is either fully shown before Terminate returns,
//    or never made visible (it is then thrown away whole);
//  - Thread::TestTerminate(), for bodies that loop.
// "Ends the thread" means throwing a private exception type that the
// thread's entry function catches: destructors run, locks guarded by
// RAII are released, and nothing is torn down in the middle of an
// operation. (glibc declares system() without noexcept, so throwing out
// of it is legal.) Neither pthread_cancel nor pthread_exit is used.
//
// Terminate then joins the thread, so when it returns the thread is gone
// and the object may be destroyed. The sanitizer runtimes intercept
// posix_spawn, waitpid and poll but not system(), so the platform's
// system() is the one every caller reaches in the asan and tsan builds too.
//
// The price: a thread that blocks somewhere else (its own read(), a
// sleep) is stopped only when it next reaches one of those places, and
// Terminate waits for it until then. A body that catches everything
// (catch (...)) must rethrow what it did not throw itself.

#include "os/String.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/types.h>

namespace os {

class Thread {
public:
    // `priority` as for set_thread_priority (0 normal); `stackSize` in
    // bytes, 0 for the default. The thread does not run yet.
    explicit Thread(const String& name, int priority = 0, int stackSize = 0);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread that still runs is terminated first. A subclass whose Run
    // reads its own members at any time must call Terminate in its own
    // destructor, since those members are gone by the time this runs.
    virtual ~Thread();

    // The thread's body, run once on the new thread. An exception that
    // escapes it is reported on standard error; the process goes on. The
    // default returns 0.
    virtual int32_t Run();

    // Starts the thread; from then on it counts as work in os::Activity
    // until Run ends or the thread is terminated. Later calls, and a call
    // after Terminate, do nothing. Throws os::PlatformError when no thread
    // can be made.
    void Start();

    // Ends the thread at its next stopping place (see above): at once when
    // it waits inside system(); the command's shell runs on unobserved.
    // Returns when the thread has ended, so the object may be destroyed
    // right after. Does nothing to a thread that has already ended; on a
    // thread not yet started it keeps Start from running it. Called from
    // the thread itself, it ends the thread there and then.
    void Terminate();

    // The kernel's id of the thread (as for set_thread_priority), or -1
    // before Start.
    pid_t GetThreadId() const { return m_ThreadId.load(std::memory_order_acquire); }
    const String& GetName() const { return m_Name; }
    int GetPriority() const { return m_Priority; }
    // True once Terminate has been called.
    bool IsTerminated() const { return m_Terminated.load(std::memory_order_acquire); }

    // The os::Thread that is calling, or null on any other thread (also in
    // a child process forked from an os::Thread).
    static Thread* GetCurrent();
    // Ends the calling os::Thread when it has been terminated. Does
    // nothing otherwise, on threads that are not os::Threads, and while an
    // exception is already unwinding the stack.
    static void TestTerminate();
    // A descriptor that becomes readable, and stays so, once this thread
    // is terminated; valid while the thread runs. A body that blocks in
    // poll() adds it to its set and calls TestTerminate when it fires.
    int GetTerminateDescriptor() const { return m_WakeFd; }
    // Runs `action` on the calling thread under the lock with which
    // Terminate marks this thread terminated, unless it already is: so
    // the action either completes before Terminate returns, or never
    // starts, and leaves nothing half made (an alert is shown this way).
    // Returns false when it did not run. On threads that are not
    // os::Threads the action simply runs. The action must not wait for
    // anything that waits for Terminate.
    static bool DoUnlessTerminated(const std::function<void()>& action);

private:
    struct Termination;

    enum class State { Created, Running, Ended };

    static void* Entry(void* self);
    void Body();
    void Join();
    // Makes the terminate descriptor readable.
    void Wake();

    String m_Name;
    int m_Priority;
    int m_StackSize;

    mutable std::mutex m_Mutex; // guards the state below
    std::condition_variable m_StateChanged;
    State m_State = State::Created;
    std::atomic<bool> m_Terminated{false};
    std::atomic<pid_t> m_ThreadId{-1};
    pthread_t m_Handle{};
    bool m_Joined = false;
    int m_WakeFd = -1;

    std::mutex m_JoinMutex; // one joiner at a time
};

} // namespace os
