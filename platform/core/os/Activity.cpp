#include "os/Activity.h"

#include "os/Linger.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace os {

namespace {
// Never destroyed: a looper or thread still winding down while the process
// exits counts its work off after static destructors may have run.
struct Count {
    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;
    // `pending`, for readers that take no lock; written under the lock.
    std::atomic<int> seen{0};
};

Count& TheCount()
{
    static Count* count = new Count;
    return *count;
}
} // namespace

void Activity::Begin()
{
    Count& c = TheCount();
    std::lock_guard lock(c.mutex);
    c.seen.store(++c.pending, std::memory_order_release);
}

void Activity::End()
{
    Count& c = TheCount();
    std::lock_guard lock(c.mutex);
    c.seen.store(--c.pending, std::memory_order_release);
    if (c.pending == 0) c.idle.notify_all();
}

bool Activity::WaitForIdle(std::chrono::milliseconds timeout)
{
    Count& c = TheCount();
    // Whoever ends the last piece of work writes the count last, under the
    // lock; reading it with acquire orders us after all the work.
    std::chrono::microseconds look = std::min<std::chrono::microseconds>(LINGER, timeout);
    if (Linger([&c] { return c.seen.load(std::memory_order_acquire) == 0; }, look)) return true;
    std::unique_lock lock(c.mutex);
    return c.idle.wait_for(lock, timeout, [&c] { return c.pending == 0; });
}

int Activity::Pending()
{
    Count& c = TheCount();
    std::lock_guard lock(c.mutex);
    return c.pending;
}

} // namespace os
