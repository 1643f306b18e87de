#pragma once
// os::Linger: a wait that looks before it sleeps. Work between threads
// comes in bursts (a plug-in starting, a drag, a menu), each step handing
// the next to another thread, and waking a thread that sleeps costs tens
// of microseconds (more on a virtual machine, whose idle processor the
// host must wake first), where a glance at an atomic costs nothing. So a
// thread that runs out of work, or waits for another's, first looks for a
// while; within a burst no one sleeps, and whoever hands on work finds no
// one to wake.

#include <algorithm>
#include <chrono>
#include <sys/resource.h>

namespace os {

// How long a thread looks before it sleeps: longer than the gaps between
// the steps of one burst (a plug-in's start hands its view on within some
// tens of microseconds of loading its file) and short enough that a
// looper woken now and then costs next to nothing.
inline constexpr std::chrono::microseconds LINGER{500};

// A thread that the scheduler has taken off its processor since its last
// look (an involuntary switch: it was running and others wanted the
// processor) shares it with others: looking on would only keep from them
// the time it waits for, and a thread that waits its turn to run is woken
// no sooner than one that sleeps. For a while it then sleeps at once, as
// any thread does: NO_LINGER_FIRST after a first preemption, twice as
// long after each one found at the first look after such a while, up to
// NO_LINGER_AFTER_PREEMPTED; each look without one halves it again. A
// processor taken now and then (a machine with some work besides) costs
// a few milliseconds of sleeping, one that is always wanted (a machine
// with more work than processors) soon keeps the thread from looking for
// the longest while.
inline constexpr std::chrono::milliseconds NO_LINGER_FIRST{2};
inline constexpr std::chrono::milliseconds NO_LINGER_AFTER_PREEMPTED{100};

namespace linger_detail {
// Per thread: until when it sleeps without looking, for how long it did
// last (zero: it has not been preempted lately), and its count of
// involuntary switches at its last look (-1: none yet).
inline thread_local std::chrono::steady_clock::time_point t_NoLingerUntil;
inline thread_local std::chrono::steady_clock::duration t_NoLingerFor{};
inline thread_local long t_Switches = -1;

inline long InvoluntarySwitches()
{
    struct rusage usage;
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : -1;
}
} // namespace linger_detail

// Calls `ready` until it gives true or `span` has passed, unless the
// thread has been preempted lately (above); returns its last answer.
// `ready` must be cheap and take no lock.
template <class Ready>
bool Linger(Ready&& ready, std::chrono::microseconds span = LINGER)
{
    using namespace linger_detail;
    using Clock = std::chrono::steady_clock;
    Clock::time_point now = Clock::now();
    if (now < t_NoLingerUntil) return ready();
    long switches = InvoluntarySwitches();
    bool preempted = t_Switches >= 0 && switches != t_Switches;
    t_Switches = switches;
    if (preempted) {
        Clock::duration longest = NO_LINGER_AFTER_PREEMPTED;
        t_NoLingerFor =
            t_NoLingerFor < NO_LINGER_FIRST ? Clock::duration(NO_LINGER_FIRST) : std::min(t_NoLingerFor * 2, longest);
        t_NoLingerUntil = now + t_NoLingerFor;
        return ready();
    }
    t_NoLingerFor /= 2;
    Clock::time_point end = now + span;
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
        if (Clock::now() >= end) return ready();
    }
}

} // namespace os
