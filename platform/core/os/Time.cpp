/*
 * Reads CLOCK_MONOTONIC in microseconds until set_manual_clock switches readings to a shared
 * atomic count.
 */
#include "os/Time.h"

#include <atomic>
#include <time.h>

namespace os {

namespace {
std::atomic<bool> g_Manual{false};
std::atomic<bigtime_t> g_ManualNow{0};
} // namespace

bigtime_t get_system_time()
{
    if (g_Manual.load(std::memory_order_acquire)) return g_ManualNow.load(std::memory_order_acquire);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Rounds down: 2 s and 1999 ns give 2000001.
    return static_cast<bigtime_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void set_manual_clock(bigtime_t start)
{
    // Stored before the flag, so a reader that sees the flag also sees this start.
    g_ManualNow.store(start, std::memory_order_release);
    g_Manual.store(true, std::memory_order_release);
}

void advance_manual_clock(bigtime_t microseconds) { g_ManualNow.fetch_add(microseconds, std::memory_order_acq_rel); }

bool is_manual_clock() { return g_Manual.load(std::memory_order_acquire); }

} // namespace os
