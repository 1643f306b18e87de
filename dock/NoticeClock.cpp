/*
 * One thread loops between an open-ended wait and short timed waits, steered by two flags under
 * one mutex.
 */
#include "NoticeClock.h"

#include <chrono>
#include <pthread.h>

NoticeClock::NoticeClock(std::function<void()> tick) : m_Tick(std::move(tick))
{
    m_Thread = std::thread([this] { Run(); });
}

NoticeClock::~NoticeClock()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
}

void NoticeClock::Watch(bool timedShowing)
{
    {
        std::lock_guard lock(m_Mutex);
        if (m_Watching == timedShowing) return;
        m_Watching = timedShowing;
    }
    m_Wake.notify_all();
}

void NoticeClock::Run()
{
    pthread_setname_np(pthread_self(), "notices");
    std::unique_lock lock(m_Mutex);
    while (!m_Stop) {
        if (!m_Watching) m_Wake.wait(lock, [&] { return m_Stop || m_Watching; });
        else m_Wake.wait_for(lock, std::chrono::milliseconds(1000 / LOOKS_PER_SECOND));
        if (m_Stop) break;
        // The tick may call Watch, which takes this mutex: held here, it would deadlock.
        lock.unlock();
        m_Tick();
        lock.lock();
    }
}
