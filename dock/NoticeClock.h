#pragma once
// NoticeClock: the thread that takes timed notices away when their time
// is up. While it is told something timed shows, it calls its tick ten
// times a second, so a notice goes within a tenth of a second of its time
// by whichever clock the platform keeps (a manual one jumps when moved
// on); told nothing timed shows, it sleeps until told otherwise, so an
// idle Dock is never woken.
//
// Threads: Watch from any thread; the tick runs on the clock's own thread
// with no lock of the clock's held, and never after the destructor returns.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class NoticeClock {
public:
    // How often a look is taken while a timed notice shows.
    static constexpr int LOOKS_PER_SECOND = 10;

    explicit NoticeClock(std::function<void()> tick);
    ~NoticeClock();
    NoticeClock(const NoticeClock&) = delete;
    NoticeClock& operator=(const NoticeClock&) = delete;

    // Whether a timed notice shows now.
    void Watch(bool timedShowing);

private:
    void Run();

    std::function<void()> m_Tick;
    std::mutex m_Mutex; // guards the two below
    bool m_Watching = false;
    bool m_Stop = false;
    std::condition_variable m_Wake;
    std::thread m_Thread;
};
