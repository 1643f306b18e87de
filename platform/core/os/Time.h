#pragma once
// The platform's clock. get_system_time() is the one clock of the
// process: real monotonic microseconds, or, once a host has switched to
// the manual clock, a count that moves only when told to (so tests of
// double-click timing are exact).

#include <cstdint>

namespace os {

using bigtime_t = int64_t;

// Microseconds of system time.
bigtime_t get_system_time();

// Switches the process to the manual clock, starting at `start`.
void set_manual_clock(bigtime_t start);
// Moves the manual clock on; does nothing with the real clock.
void advance_manual_clock(bigtime_t microseconds);
bool is_manual_clock();

} // namespace os

using os::get_system_time;
