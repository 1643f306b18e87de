/*
 * Keeps one count of work in progress, shared under a mutex; each Begin needs its own End, and the
 * End that reaches zero wakes the waiters.
 */
#include "os/Activity.h"

#include <condition_variable>
#include <mutex>

namespace os {

namespace {
std::mutex g_Mutex;
std::condition_variable g_Idle;
int g_Pending = 0;
} // namespace

void Activity::Begin()
{
    std::lock_guard lock(g_Mutex);
    ++g_Pending;
}

void Activity::End()
{
    std::lock_guard lock(g_Mutex);
    if (--g_Pending == 0) g_Idle.notify_all();
}

bool Activity::WaitForIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(g_Mutex);
    // Already idle returns at once; false means work was still pending at the timeout.
    return g_Idle.wait_for(lock, timeout, [] { return g_Pending == 0; });
}

int Activity::Pending()
{
    std::lock_guard lock(g_Mutex);
    return g_Pending;
}

} // namespace os
