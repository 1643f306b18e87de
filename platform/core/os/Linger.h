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

// Calls `ready` until it gives true or `span` has passed; returns its last
// answer. `ready` must be cheap and take no lock.
template <class Ready>
bool Linger(Ready&& ready, std::chrono::microseconds span = LINGER)
{
    auto end = std::chrono::steady_clock::now() + span;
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
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

} // namespace os
