/*
 * Keeps a mutex-guarded account of alerts from two desktop callbacks: one files a snapshot when an
 * alert is shown, the other moves its window from the open map to the closed set. Both notify one
 * condition variable, on which the waiting methods sleep until their count or window matches.
 * Readers receive copies, so a test can walk them while further callbacks arrive.
 */
#include "AlertRecorder.h"

#include <os/Alert.h>

#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

uint64_t NextSequence()
{
    // Pre-increment makes the first number 1, and the atomic keeps numbers unique across threads.
    static std::atomic<uint64_t> sequence{0};
    return ++sequence;
}

void AlertRecorder::WindowShown(os::Window* window)
{
    auto* alert = dynamic_cast<os::Alert*>(window);
    if (!alert) return;
    ShownAlert seen{alert,
                    NextSequence(),
                    static_cast<pid_t>(syscall(SYS_gettid)),
                    alert->GetTitle().str(),
                    alert->GetText().str(),
                    {},
                    alert->IsWaiting()};
    for (const os::String& label : alert->GetButtons()) seen.buttons.push_back(label.str());
    std::lock_guard lock(m_Mutex);
    m_Open[window] = alert;
    // Without this, WaitClosed on the new window would return true at once.
    m_Closed.erase(window); // a new window at a freed one's address
    m_Shown.push_back(seen);
    m_Changed.notify_all();
}

void AlertRecorder::WindowClosed(os::Window* window)
{
    std::lock_guard lock(m_Mutex);
    m_Open.erase(window); // being destroyed: only the address is good
    m_Closed.insert(window);
    m_Changed.notify_all();
}

std::vector<ShownAlert> AlertRecorder::Shown()
{
    std::lock_guard lock(m_Mutex);
    return m_Shown;
}

std::map<os::Window*, os::Alert*> AlertRecorder::Open()
{
    std::lock_guard lock(m_Mutex);
    return m_Open;
}

bool AlertRecorder::WaitShown(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_Mutex);
    // Counts alerts since the recorder was made, including those already closed.
    return m_Changed.wait_for(lock, timeout, [&] { return m_Shown.size() >= count; });
}

bool AlertRecorder::WaitClosed(os::Window* window, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Closed.count(window) != 0; });
}

bool AlertRecorder::CloseAll(std::chrono::milliseconds timeout)
{
    // Open() returns a copy, so the mutex is free while buttons are pressed and WindowClosed can
    // take it.
    for (auto& [window, alert] : Open()) alert->PressButton(0);
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Open.empty(); });
}

} // namespace testsupport
