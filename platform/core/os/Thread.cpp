#include "os/Thread.h"

#include "os/Activity.h"
#include "os/PlatformError.h"
#include "os/System.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <string>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

// What TestTerminate throws. It derives from nothing, so a body's
// catch (const std::exception&) lets it pass.
struct Thread::Termination {};

namespace {
thread_local Thread* t_Current = nullptr;

// A child forked from an os::Thread is a process of its own, not that
// thread: its system() must not answer to the parent's Terminate.
const int g_AtFork = pthread_atfork(nullptr, nullptr, [] { t_Current = nullptr; });
} // namespace

Thread::Thread(const String& name, int priority, int stackSize)
    : m_Name(name), m_Priority(priority), m_StackSize(stackSize < 0 ? 0 : stackSize)
{}

Thread::~Thread()
{
    if (t_Current == this) {
        // Deleted from its own body: nobody can join it any more.
        std::lock_guard lock(m_Mutex);
        if (!m_Joined && m_State != State::Created) pthread_detach(m_Handle);
        m_Joined = true;
    } else {
        Terminate();
    }
    if (m_WakeFd >= 0) close(m_WakeFd);
}

int32_t Thread::Run() { return 0; }

Thread* Thread::GetCurrent() { return t_Current; }

void Thread::Start()
{
    std::unique_lock lock(m_Mutex);
    if (m_State != State::Created || m_Terminated.load()) return;
    if (m_WakeFd < 0) {
        m_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_WakeFd < 0) {
            int error = errno;
            throw PlatformError(std::string("Thread ") + m_Name.str() + ": eventfd: " + std::strerror(error), error);
        }
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (m_StackSize > 0) {
        size_t size = static_cast<size_t>(m_StackSize);
        const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        if (size < minimum) size = minimum;
        long page = sysconf(_SC_PAGESIZE);
        if (page > 0)
            size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
        pthread_attr_setstacksize(&attr, size);
    }
    // Counted before the thread exists, so a host waiting for quiet never
    // sees a gap between Start and the body.
    Activity::Begin();
    int error = pthread_create(&m_Handle, &attr, &Thread::Entry, this);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        Activity::End();
        throw PlatformError(std::string("Thread ") + m_Name.str() + ": pthread_create: " + std::strerror(error), error);
    }
    m_State = State::Running;
    // Wait for the id, so GetThreadId is good as soon as Start returns.
    m_StateChanged.wait(lock, [this] { return m_ThreadId != -1 || m_State == State::Ended; });
}

void* Thread::Entry(void* self)
{
    static_cast<Thread*>(self)->Body();
    return nullptr;
}

void Thread::Body()
{
    t_Current = this;
    std::string name = m_Name.str().substr(0, 15);
    pthread_setname_np(pthread_self(), name.empty() ? "thread" : name.c_str());
    if (m_Priority != 0) set_thread_priority(-1, m_Priority);
    {
        std::lock_guard lock(m_Mutex);
        m_ThreadId.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_release);
    }
    m_StateChanged.notify_all();

    auto finish = [this] {
        {
            std::lock_guard lock(m_Mutex);
            m_State = State::Ended;
        }
        m_StateChanged.notify_all();
        t_Current = nullptr;
        Activity::End();
    };
    try {
        if (!IsTerminated()) Run();
    } catch (const Termination&) {
        // Terminated: the normal way out.
    } catch (const abi::__forced_unwind&) {
        // Someone called pthread_exit or pthread_cancel on us; that unwinding
        // must go on, but the thread's accounting is still ours.
        finish();
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread %s: Run threw: %s\n", m_Name.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "thread %s: Run threw\n", m_Name.c_str());
    }
    finish();
}

void Thread::Terminate()
{
    if (t_Current == this) {
        m_Terminated.store(true, std::memory_order_release);
        Wake();
        TestTerminate();
        return;
    }
    std::lock_guard joinLock(m_JoinMutex);
    {
        std::lock_guard lock(m_Mutex);
        m_Terminated.store(true, std::memory_order_release);
        if (m_State == State::Created || m_Joined) return;
    }
    // The descriptor stays readable, so a thread that reaches system() or
    // a waiting alert only later still sees it.
    Wake();
    Join();
}

void Thread::Wake()
{
    uint64_t one = 1;
    ssize_t ignored = write(m_WakeFd, &one, sizeof one);
    (void)ignored;
}

void Thread::Join()
{
    pthread_join(m_Handle, nullptr);
    std::lock_guard lock(m_Mutex);
    m_Joined = true;
    if (m_WakeFd >= 0) {
        close(m_WakeFd);
        m_WakeFd = -1;
    }
}

void Thread::TestTerminate()
{
    Thread* self = t_Current;
    if (!self || !self->IsTerminated()) return;
    if (std::uncaught_exceptions() > 0) return; // a second exception would end the process
    throw Termination{};
}

bool Thread::DoUnlessTerminated(const std::function<void()>& action)
{
    Thread* self = t_Current;
    if (!self) {
        action();
        return true;
    }
    std::lock_guard lock(self->m_Mutex);
    if (self->IsTerminated()) return false;
    action();
    return true;
}

} // namespace os
