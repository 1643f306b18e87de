#pragma once
// os::Looper: one thread, one queue. Messages and tasks posted from any
// thread are queued; the looper's thread takes them one at a time and
// hands each message to its target handler. The queue's lock is held
// only to push and to take, never while a handler runs.
//
// Ownership: a looper that has been started with Run() owns itself. Quit()
// ends its thread, and that thread deletes the object as its last act; a
// looper that was never run is deleted by Quit() directly. So code that
// hands a window to the platform never frees it.
//
// Nothing escapes the looper's thread: an exception thrown by a handler,
// a task, Started, Idle or Ended is reported on standard error ("looper
// <name>: <part> threw: <what>") and the loop goes on.
//
// A looper whose queue has just run dry keeps looking at it for a while
// (os::Linger) before its thread sleeps; a post to a looper that does not
// sleep wakes nobody.

#include "os/Handler.h"
#include "os/Message.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sys/types.h>

namespace os {

class Looper : public Handler {
public:
    // `portSize` is kept for the desktop's signature and unused: the queue
    // has no bound.
    explicit Looper(const String& name, int priority = 0, int portSize = 0);
    ~Looper() override;

    // Starts the looper's thread; later calls do nothing. Returns the
    // thread's id.
    virtual pid_t Run();

    // Queues a copy of `message` for `target` (null: the looper itself),
    // which must belong to this looper. The caller keeps its message.
    // Returns 0, or -1 when the looper is quitting or the target is not
    // one of its handlers. `replyTo` is kept for the desktop's signature
    // and unused: no reply is ever sent.
    status_t PostMessage(Message* message, Handler* target = nullptr, Handler* replyTo = nullptr);
    status_t PostMessage(int32_t code, Handler* target = nullptr, Handler* replyTo = nullptr);
    // Queues a function to run on the looper's thread, in order with the
    // messages. This is how a host drives a window as a user would.
    status_t PostTask(std::function<void()> task);

    void AddHandler(Handler* handler);
    void RemoveHandler(Handler* handler);
    bool HasHandler(Handler* handler) const;

    // Hands one message to its handler; runs on the looper's thread.
    virtual void DispatchMessage(Message* message, Handler* handler);
    // Runs on the looper's thread before the first message.
    virtual void Started();
    // Runs on the looper's thread when the queue has run dry, once each
    // time; the work of the item it follows, for whoever waits for quiet.
    virtual bool Idle();
    // Asked before a close that the user requests; true lets it happen.
    virtual bool OkToQuit();
    // Ends the loop and deletes the object (see above). From another
    // thread it returns when the looper's thread has finished; from the
    // looper's own thread it returns at once and the loop ends after the
    // current message.
    virtual void Quit();

    bool IsRunning() const { return m_Running.load(); }
    // Set while the looper's thread waits for a person to answer an alert
    // (os::Alert::Go): nothing posted to it runs meanwhile, so a person's
    // pointer and keys for its windows are dropped rather than queued.
    // What is queued to a waiting looper all the same (posted just before
    // the mark, or by a thread that does not look) is not counted as work
    // (os::Activity) until the wait ends: it can't run before, and a host
    // waiting for quiet would wait for the answer. From the looper's own
    // thread.
    void SetWaitingOnUser(bool waiting);
    bool IsWaitingOnUser() const { return m_WaitingOnUser.load(); }
    // How many waits on the user have begun: what was queued for the
    // looper under one count and runs under a later one was queued before
    // a wait it knew nothing of (a person's act made before an alert
    // showed).
    uint64_t GetWaitCount() const { return m_WaitCount.load(std::memory_order_acquire); }
    bool IsLooperThread() const;
    pid_t GetThread() const { return m_ThreadId; }
    int GetPriority() const { return m_Priority; }
    // The message being dispatched on this looper's thread, or null.
    Message* GetCurrentMessage() const { return m_CurrentMessage; }
    // The looper whose thread is calling, or null.
    static Looper* GetCurrent();

protected:
    // Runs on the looper's thread after the last message, just before the
    // object is deleted.
    virtual void Ended();

private:
    struct Item {
        Message* message = nullptr;
        Handler* target = nullptr;
        std::function<void()> task;
        bool quit = false;
    };
    struct Done;
    struct Start;

    // Queues `item` and counts it as work; false, with nothing queued or
    // counted, once the looper is quitting.
    bool Enqueue(Item item);
    // Queues `item` under m_QueueMutex, counting it unless the looper waits
    // on the user.
    void PushLocked(Item item);
    void Loop();
    static void* ThreadEntry(void* self);

    int m_Priority;
    mutable std::mutex m_QueueMutex;
    std::condition_variable m_QueueReady;
    std::deque<Item> m_Queue;
    // m_Queue's length, for the looper's look before it sleeps, which takes
    // no lock; written under the lock.
    std::atomic<size_t> m_Queued{0};
    // Set under the lock while the thread waits on m_QueueReady: only then
    // does a post need to wake it.
    bool m_Sleeping = false;
    // How many queued items are off the activity count: those queued
    // while the looper waits on the user (see SetWaitingOnUser).
    size_t m_Uncounted = 0;
    bool m_Quitting = false;

    mutable std::mutex m_HandlerMutex;
    std::set<Handler*> m_Handlers;

    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_WaitingOnUser{false};
    std::atomic<uint64_t> m_WaitCount{0};
    bool m_QuitAfterCurrent = false;
    pid_t m_ThreadId = -1;
    Message* m_CurrentMessage = nullptr;
    std::shared_ptr<Done> m_Done;
};

} // namespace os
