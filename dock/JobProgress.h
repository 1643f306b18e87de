#pragma once
// JobProgress: follows each disc job's words as they come, and says how
// far it is. For each job it reads the tool's words (ProgressParser) and
// reports `job.progress` events: the job's id, its phase (write, fixate,
// blank or verify), `done` and `total` in bytes (a blank's total is null,
// with the tool's `percent` where it gives one). It reports at each change
// of phase and at most MOST_PER_SECOND times a second otherwise: a reading
// that comes sooner waits, and the latest one waiting goes out once its
// time comes, or at the job's end, so the last figures are always told.
//
// `total` is the size of the image the job's command line names, taken
// when the job starts; `done` is the tool's MB as MB_BYTES each, never
// more than `total`.
//
// It also keeps each job's telling line (TellingLine) for the notice of
// its end, whether or not it follows the progress: without following it
// reads no progress, reports none and shows none, but the end's words
// still say why.
//
// Threads: every public call from any thread. Events go out through its
// listener (the Dock's watcher) with no lock of this object's held; a
// thread of its own sends a reading that waited, and only while one waits.

#include "EventGate.h"
#include "EventLog.h"
#include "JobDescription.h"
#include "ProgressParser.h"
#include "TellingLine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class JobProgress {
public:
    using Phase = ProgressParser::Phase;
    using Clock = std::chrono::steady_clock;

    static constexpr int MOST_PER_SECOND = 4;
    static constexpr int64_t MB_BYTES = 1048576;

    // How a job ended, to be told once its words are all read.
    struct Ending {
        int status = 0;
        double seconds = 0;
        std::string telling; // its telling line (TellingLine)
    };
    // Where its events go, and the end of a job that waited for its last
    // words (the Dock's watcher).
    class Listener : public EventGate {
    public:
        // Tells the end of job `id`, whose shell had ended before its last
        // words came: they never came in time, or the progress goes first.
        // Called with no lock of the progress's held. Every listener must
        // take it: a late end dropped would leave the job running for ever.
        virtual void FinishJob(int id, const Ending& ending) = 0;

    protected:
        ~Listener() = default;
    };

    explicit JobProgress(Listener& listener);
    ~JobProgress();
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;

    // Whether progress is followed (it is unless turned off); set before
    // any job starts.
    void SetFollowing(bool following) { m_Following.store(following); }
    bool IsFollowing() const { return m_Following.load(); }

    // Job `id` started for `command`.
    void JobStarted(int id, const std::string& command);
    // The next piece of job `id`'s words, in the order it wrote them.
    void JobWords(int id, std::string_view words);
    // Job `id`'s shell ended with `status` after `seconds`. Its last words
    // may still be on their way: its end is told once they are all here
    // (JobOutputCopied), or WORDS_WAIT after this at the latest. True when
    // that is now: `ending` is then filled in, the job's last reading has
    // been told and the job is forgotten; else the listener hears of the end
    // later (Listener::FinishJob). `lastErrorLine` is what the
    // platform took for its last line, for a job whose words never came.
    bool JobEnded(int id, int status, double seconds, const std::string& lastErrorLine, Ending& ending);
    // Every word of job `id` has been passed on; true (and `ending` filled
    // in) when that completes the end of a job whose shell had ended.
    bool JobOutputCopied(int id, Ending& ending);
    // The longest a job's end waits for its last words. They come at once
    // but on a machine so loaded that passing them on takes seconds; the
    // wait is only ever spent in full where they never come.
    static constexpr auto WORDS_WAIT = std::chrono::seconds(10);

    // How far one running job is.
    struct Job {
        int id = 0;
        JobDescription description;
        Phase phase = Phase::None; // None: nothing read yet
        int64_t done = 0;
        int64_t total = -1;  // -1: none (a blank, or an image that could not be sized)
        double percent = -1; // a blank's, where the tool gives one
        double speed = -1;   // the write's, as a multiple of 1x
        double secondsLeft = -1;
    };
    // The running jobs, oldest first, as last told (a reading that waits
    // is not in them yet).
    std::vector<Job> GetRunning() const;
    // A job's figures as `job.progress` and `state` give them: id, phase,
    // done, total (null for none), a blank's percent, a write's speed.
    static EventLog::Event Describe(const Job& job);

private:
    struct Followed {
        Job told;             // as last told
        Job latest;           // as last read
        bool waiting = false; // latest is not told yet
        Clock::time_point toldAt{};
        ProgressParser parser;
        TellingLine telling;
        bool copied = false; // all its words are here
        bool ended = false;  // its shell ended, with this:
        Ending ending;
        std::string lastErrorLine;
        Clock::time_point endedAt{};
        // Where the phase's own pace is measured from.
        Clock::time_point phaseAt{};
        int64_t phaseDone = 0;
    };

    void Apply(Followed& job, const ProgressParser::Reading& reading, Clock::time_point now);
    // Marks `job` told now and adds it to what goes out.
    void Tell(std::vector<Job>& out, Followed& job, Clock::time_point now);
    // Tells the ended job `it`'s last reading if it waited, fills in its
    // ending and forgets it.
    void Finish(std::map<int, Followed>::iterator it, std::vector<Job>& out, Ending& ending);
    void Emit(const std::vector<Job>& jobs);
    void Watch();

    Listener& m_Listener;
    std::atomic<bool> m_Following{true};
    // Held from reading a job's figures to telling them, so that they go
    // out in the order they were read; taken before m_Mutex.
    std::mutex m_EmitMutex;
    mutable std::mutex m_Mutex; // guards what follows
    std::map<int, Followed> m_Jobs;
    bool m_Stop = false;
    std::condition_variable m_Wake;
    std::thread m_Sender;
};
