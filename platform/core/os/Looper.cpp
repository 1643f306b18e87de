#include "os/Looper.h"

#include "os/Activity.h"
#include "os/Linger.h"

#include <cstdio>
#include <exception>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

struct Looper::Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    pid_t thread = -1;
};

namespace {
thread_local Looper* t_Current = nullptr;

} // namespace

struct Looper::Start {
    Looper* self;
    std::shared_ptr<Done> started;
};

Looper::Looper(const String& name, int priority, int)
    : Handler(name), m_Priority(priority), m_Done(std::make_shared<Done>())
{
    m_Looper.store(this, std::memory_order_release);
    m_Handlers.insert(this);
}

Looper::~Looper()
{
    // A looper that never ran may still hold what was posted to it; each
    // item was counted as work, but for those queued while it waited.
    size_t counted = m_Queue.size() - m_Uncounted;
    for (Item& item : m_Queue) delete item.message;
    m_Queue.clear();
    while (counted-- > 0) Activity::End();
    // Handlers that outlive us must not try to leave a dead looper.
    std::lock_guard lock(m_HandlerMutex);
    for (Handler* handler : m_Handlers) handler->m_Looper.store(nullptr, std::memory_order_release);
    m_Handlers.clear();
}

Looper* Looper::GetCurrent() { return t_Current; }

bool Looper::IsLooperThread() const { return t_Current == this; }

void Looper::AddHandler(Handler* handler)
{
    if (!handler) return;
    std::lock_guard lock(m_HandlerMutex);
    m_Handlers.insert(handler);
    handler->m_Looper.store(this, std::memory_order_release);
}

void Looper::RemoveHandler(Handler* handler)
{
    if (!handler || handler == this) return;
    std::lock_guard lock(m_HandlerMutex);
    if (m_Handlers.erase(handler)) handler->m_Looper.store(nullptr, std::memory_order_release);
}

bool Looper::HasHandler(Handler* handler) const
{
    std::lock_guard lock(m_HandlerMutex);
    return m_Handlers.count(handler) != 0;
}

void Looper::PushLocked(Item item)
{
    if (m_WaitingOnUser.load()) ++m_Uncounted;
    else Activity::Begin();
    m_Queue.push_back(std::move(item));
    m_Queued.store(m_Queue.size(), std::memory_order_release);
    // Notified under the lock: once it is released the looper may take the
    // item, quit and delete itself, condition variable and all.
    if (m_Sleeping) m_QueueReady.notify_one();
}

bool Looper::Enqueue(Item item)
{
    std::lock_guard lock(m_QueueMutex);
    if (m_Quitting) return false;
    PushLocked(std::move(item));
    return true;
}

void Looper::SetWaitingOnUser(bool waiting)
{
    // Under the queue's lock, so that every item is counted or not by the
    // same rule as Enqueue's. While the looper waits, its thread takes
    // nothing from the queue.
    std::lock_guard lock(m_QueueMutex);
    if (waiting == m_WaitingOnUser.load()) return;
    m_WaitingOnUser.store(waiting);
    if (waiting) {
        m_WaitCount.fetch_add(1, std::memory_order_acq_rel);
        for (size_t i = m_Uncounted; i < m_Queue.size(); ++i) Activity::End();
        m_Uncounted = m_Queue.size();
    } else {
        // Counted again before the looper runs on, so that a host sees
        // them as work in flight from the answer on.
        for (size_t i = 0; i < m_Uncounted; ++i) Activity::Begin();
        m_Uncounted = 0;
    }
}

status_t Looper::PostMessage(Message* message, Handler* target, Handler*)
{
    if (!message) return -1;
    if (target && target != this && !HasHandler(target)) return -1;
    Message* copy = new Message(*message);
    if (!Enqueue(Item{copy, target, {}, false})) {
        delete copy;
        return -1;
    }
    return 0;
}

status_t Looper::PostMessage(int32_t code, Handler* target, Handler* replyTo)
{
    Message message(code);
    return PostMessage(&message, target, replyTo);
}

status_t Looper::PostTask(std::function<void()> task)
{
    if (!task) return -1;
    return Enqueue(Item{nullptr, nullptr, std::move(task), false}) ? 0 : -1;
}

void Looper::DispatchMessage(Message* message, Handler* handler)
{
    if (handler) handler->HandleMessage(message);
}

void Looper::Started() {}
bool Looper::Idle() { return false; }
bool Looper::OkToQuit() { return true; }
void Looper::Ended() {}

pid_t Looper::Run()
{
    if (m_Running) return m_ThreadId;
    m_Running = true;
    // The thread counts as work until it has told us its id, so a host
    // that waits for quiet never sees a looper half started.
    std::shared_ptr<Done> started = std::make_shared<Done>();
    pthread_t thread;
    auto* start = new Start{this, started};
    if (pthread_create(&thread, nullptr, &Looper::ThreadEntry, start) != 0) {
        delete start;
        m_Running = false;
        return -1;
    }
    pthread_detach(thread);
    // Nothing of the looper is touched from here: its thread may already
    // have run its last message and deleted it.
    std::unique_lock lock(started->mutex);
    started->cv.wait(lock, [&] { return started->done; });
    return started->thread;
}

void* Looper::ThreadEntry(void* arg)
{
    auto* start = static_cast<Start*>(arg);
    Looper* self = start->self;
    {
        std::string name = self->GetName().str().substr(0, 15);
        pthread_setname_np(pthread_self(), name.empty() ? "looper" : name.c_str());
        self->m_ThreadId = static_cast<pid_t>(syscall(SYS_gettid));
        std::lock_guard lock(start->started->mutex);
        start->started->thread = self->m_ThreadId;
        start->started->done = true;
        start->started->cv.notify_all();
    }
    delete start;
    self->Loop();
    return nullptr;
}

// Runs `call` on looper `name`'s thread; what it throws is reported on
// standard error as thrown by `part` and goes no further.
template <class Call>
static void Reported(const String& name, const char* part, Call&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "looper %s: %s threw: %s\n", name.c_str(), part, e.what());
    } catch (...) {
        std::fprintf(stderr, "looper %s: %s threw\n", name.c_str(), part);
    }
}

void Looper::Loop()
{
    t_Current = this;
    Reported(GetName(), "Started", [this] { Started(); });
    bool quitItem = false;
    bool idled = false; // Idle has run since the last item
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_QueueMutex);
            if (m_Queue.empty()) {
                lock.unlock();
                if (!idled) Reported(GetName(), "Idle", [this] { Idle(); });
                os::Linger([this] { return m_Queued.load(std::memory_order_acquire) != 0; });
                lock.lock();
            }
            while (m_Queue.empty()) {
                m_Sleeping = true;
                m_QueueReady.wait(lock);
                m_Sleeping = false;
            }
            item = std::move(m_Queue.front());
            m_Queue.pop_front();
            m_Queued.store(m_Queue.size(), std::memory_order_relaxed);
        }
        idled = false;
        if (item.quit) {
            quitItem = true;
            break;
        }
        Reported(GetName(), "handler", [&] {
            if (item.task) {
                item.task();
            } else {
                Handler* handler = item.target ? item.target : this;
                if (handler == this || HasHandler(handler)) {
                    m_CurrentMessage = item.message;
                    DispatchMessage(item.message, handler);
                }
            }
        });
        m_CurrentMessage = nullptr;
        delete item.message;
        // The item that asked to quit stays counted until the looper is
        // gone, so nobody sees quiet while the window is still listed.
        if (m_QuitAfterCurrent) {
            quitItem = true;
            break;
        }
        // What the looper does once its queue has run dry belongs to the
        // last item's work: whoever waits for quiet finds it done.
        if (m_Queued.load(std::memory_order_acquire) == 0) {
            Reported(GetName(), "Idle", [this] { Idle(); });
            idled = true;
        }
        Activity::End();
    }

    // Drop what is still queued; each item was counted as work (the
    // looper no longer waits, so none is off the count).
    std::deque<Item> rest;
    size_t counted = quitItem ? 1 : 0;
    {
        std::lock_guard lock(m_QueueMutex);
        m_Quitting = true;
        rest.swap(m_Queue);
        counted += rest.size() - m_Uncounted;
        m_Uncounted = 0;
    }
    for (Item& item : rest) delete item.message;
    Reported(GetName(), "Ended", [this] { Ended(); });
    std::shared_ptr<Done> done = m_Done;
    t_Current = nullptr;
    delete this;
    {
        std::lock_guard lock(done->mutex);
        done->done = true;
    }
    done->cv.notify_all();
    while (counted-- > 0) Activity::End();
}

void Looper::Quit()
{
    if (!m_Running) {
        delete this;
        return;
    }
    if (IsLooperThread()) {
        m_QuitAfterCurrent = true;
        return;
    }
    std::shared_ptr<Done> done = m_Done;
    {
        std::lock_guard lock(m_QueueMutex);
        if (!m_Quitting) {
            m_Quitting = true;
            PushLocked(Item{nullptr, nullptr, {}, true});
        }
    }
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
}

} // namespace os
