#pragma once
// os::Linger: a wait that looks before it sleeps. Work between threads
// comes in bursts (a plug-in starting, a drag, a menu), each step handing
// the next to another thread, and waking a thread that sleeps costs tens
// of microseconds (more on a virtual machine, whose idle processor the
// host must wake first), where a glance at an atomic costs nothing. So a
// thread that runs out of work, or waits for another's, first looks for a
// while; within a burst no one sleeps, and whoever hands on work finds no
// one to wake.

#include <chrono>

namespace os {

// How long a thread looks before it sleeps: longer than the gaps between
// the steps of one burst (a plug-in's start hands its view on within some
// tens of microseconds of loading its file) and short enough that a
// looper woken now and then costs next to nothing.
inline constexpr std::chrono::microseconds LINGER{500};

// A thread whose look was cut short by the scheduler (a gap between two
// rounds of looks, which take a microsecond or so, longer than an
// interrupt or a virtual machine's pause would make it) shares its
// processor with others: looking on would only keep from them the time it
// waits for, and a thread that waits its turn to run is woken no sooner.
// For NO_LINGER_AFTER_PREEMPTED it then sleeps at once, as any thread does.
inline constexpr std::chrono::microseconds PREEMPTED_GAP{250};
inline constexpr std::chrono::milliseconds NO_LINGER_AFTER_PREEMPTED{100};

// Until when the calling thread sleeps without looking; one for every wait
// the thread makes, whatever it waits for.
inline thread_local std::chrono::steady_clock::time_point t_NoLingerUntil;

// Calls `ready` until it gives true, `span` has passed or the thread was
// preempted (above); returns its last answer. `ready` must be cheap and
// take no lock.
template <class Ready>
bool Linger(Ready&& ready, std::chrono::microseconds span = LINGER)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    if (last < t_NoLingerUntil) return ready();
    Clock::time_point end = last + span;
    for (;;) {
        // Several looks between readings of the clock, which costs more.
        for (int look = 0; look < 64; ++look) {
            if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }
        Clock::time_point now = Clock::now();
        if (now - last > PREEMPTED_GAP) {
            t_NoLingerUntil = now + NO_LINGER_AFTER_PREEMPTED;
            return ready();
        }
        if (now >= end) return ready();
        last = now;
    }
}

} // namespace os
