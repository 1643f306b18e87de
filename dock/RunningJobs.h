#pragma once
// RunningJobs: the disc jobs running now, by the id the platform's job
// listener gave each, with the command line it runs. The one count of
// them in the Dock, held by its event gate (EventGate): the watcher keeps
// it as it hears of each start and end; the notices read it for the
// strip's busy mark, `state` and the Dock's close read it for how many go
// on.
//
// Threads: every call from any thread; its lock is taken last, under any
// other of the Dock's, and nothing is called while it is held.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

class RunningJobs {
public:
    // Job `id` started running `command`.
    void Started(int id, const std::string& command);
    // The command line job `id` runs ("" for a job never told started).
    std::string CommandOf(int id) const;
    // Job `id` ended; anyone waiting for the jobs to end is woken.
    void Ended(int id);
    int Count() const;
    // Waits until no job runs; false when `timeout` passed first.
    bool WaitUntilNone(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Done;
    std::map<int, std::string> m_Commands;
};
