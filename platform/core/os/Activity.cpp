#include "os/Activity.h"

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
    ++c.pending;
}

void Activity::End()
{
    Count& c = TheCount();
    std::lock_guard lock(c.mutex);
    if (--c.pending == 0) c.idle.notify_all();
}

bool Activity::WaitForIdle(std::chrono::milliseconds timeout)
{
    Count& c = TheCount();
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
