#include "ActSettler.h"

#include "DesktopWatcher.h"
#include "Dock.h"

ActSettler::ActSettler(Dock& dock, DesktopWatcher& watcher) : m_Dock(dock), m_Watcher(watcher) {}

ActSettler::~ActSettler() { Stop(); }

void ActSettler::Start()
{
    if (!m_Thread.joinable()) m_Thread = std::thread([this] { Main(); });
}

void ActSettler::Acted()
{
    std::lock_guard lock(m_Mutex);
    m_Pending = true;
    m_Wake.notify_one();
}

std::unique_lock<std::mutex> ActSettler::TakeTurn()
{
    std::unique_lock turn(m_Turn);
    SettleActs();
    return turn;
}

void ActSettler::Stop()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
        m_Wake.notify_one();
    }
    if (m_Thread.joinable()) m_Thread.join();
}

void ActSettler::SettleActs()
{
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Pending) return;
        m_Pending = false;
    }
    // An act belongs to no script line: its errors name none.
    m_Watcher.SetLine(0);
    // Acts that come meanwhile mark it pending again and are settled in
    // the next round.
    m_Dock.EndCommand();
}

void ActSettler::Main()
{
    for (;;) {
        {
            std::unique_lock lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_Pending || m_Stop; });
            if (!m_Pending) return; // stopped, nothing left
        }
        std::lock_guard turn(m_Turn);
        SettleActs();
    }
}
