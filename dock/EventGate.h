#pragma once
// EventGate: the one gate every event of the Dock passes through, as the
// parts the watcher tells of jobs see it (the DesktopWatcher is it). They
// hand it their events and read from it the disc jobs running; the
// watcher calls down into them and they answer only through this, so
// that calls between them run one way.
//
// Threads: every call from any thread.

#include "EventLog.h"
#include "RunningJobs.h"

class EventGate {
public:
    using Event = EventLog::Event;

    // Writes `event` in its place among all the Dock's events. Not with a
    // lock held that the gate's own calls into its parts take.
    virtual void Emit(Event event) = 0;
    // The disc jobs running: started and not yet told ended (their end's
    // notice is out before one leaves it). The Dock's one count of them.
    const RunningJobs& GetJobs() const { return m_Jobs; }

protected:
    ~EventGate() = default;
    // Kept by the gate as it hears of each job's start and end.
    RunningJobs& Jobs() { return m_Jobs; }

private:
    RunningJobs m_Jobs;
};
