/*
 * Maps each running job's id to its command line under one mutex; Ended removes the entry and
 * wakes WaitUntilNone, which tests again whether the map is empty.
 */
#include "RunningJobs.h"

void RunningJobs::Started(int id, const std::string& command)
{
    std::lock_guard lock(m_Mutex);
    m_Commands[id] = command;
}

std::string RunningJobs::CommandOf(int id) const
{
    std::lock_guard lock(m_Mutex);
    auto it = m_Commands.find(id);
    return it == m_Commands.end() ? std::string() : it->second;
}

void RunningJobs::Ended(int id)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Commands.erase(id);
    }
    // Notified after the lock is released, so a woken waiter need not block on it.
    m_Done.notify_all();
}

int RunningJobs::Count() const
{
    std::lock_guard lock(m_Mutex);
    return static_cast<int>(m_Commands.size());
}

bool RunningJobs::WaitUntilNone(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_Mutex);
    return m_Done.wait_for(lock, timeout, [&] { return m_Commands.empty(); });
}
