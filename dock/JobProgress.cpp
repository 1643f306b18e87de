/*
 * Turns the words of running disc jobs into paced progress events and works out when each job's
 * end can be told. Words pass through a parser into a job's latest figures, which are copied to
 * its told figures when an event is queued; the gap between the two is what still has to go out.
 * The calling thread sends what is due at once, and the watcher thread sends what had to wait. An
 * end needs both the shell's exit and the last words, in either order, or a timeout. m_EmitMutex
 * is taken before m_Mutex, and m_Mutex is released before the listener is called.
 */
#include "JobProgress.h"

#include <os/Screen.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace {

using Event = EventLog::Event;

// The shortest time between two readings told of one job in a phase.
constexpr auto SPACING = std::chrono::milliseconds(1000 / JobProgress::MOST_PER_SECOND);
// A pace is measured over at least this long before the time left is said.
constexpr double LEAST_PACED_SECONDS = 1.0;

// The size of the image at `path`, -1 when it is no regular file.
int64_t SizeOf(const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link to an image gives the image's size, while a device
    // node or directory gives -1 and the job then has no total.
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

// Speed and time left are not compared: a reading that changes only those causes no event, and
// they travel with the next one told.
bool SameFigures(const JobProgress::Job& a, const JobProgress::Job& b)
{
    return a.phase == b.phase && a.done == b.done && a.total == b.total && a.percent == b.percent;
}

} // namespace

JobProgress::JobProgress(Listener& listener) : m_Listener(listener)
{
    m_Sender = std::thread([this] { Watch(); });
}

JobProgress::~JobProgress()
{
    {
        // Set under the lock so that the watcher cannot test m_Stop and then fall asleep past the
        // wake-up.
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
    }
    m_Wake.notify_all();
    m_Sender.join();
    // A job that ended while its last words were on their way still has
    // its end told.
    std::vector<std::pair<int, Ending>> endings;
    // Needed by Finish but not emitted: at this point only the ends reach the listener, which must
    // therefore outlive this object.
    std::vector<Job> out;
    {
        std::lock_guard lock(m_Mutex);
        for (auto it = m_Jobs.begin(); it != m_Jobs.end();) {
            auto next = std::next(it);
            if (it->second.ended) {
                Ending ending;
                int id = it->first;
                Finish(it, out, ending);
                endings.emplace_back(id, std::move(ending));
            }
            it = next;
        }
    }
    for (const auto& [id, ending] : endings) m_Listener.FinishJob(id, ending);
}

void JobProgress::JobStarted(int id, const std::string& command)
{
    JobDescription description = JobDescription::Of(command);
    // The file is looked at before the lock is taken, so a slow disk does not hold up the other
    // jobs.
    int64_t total = description.kind == JobDescription::Kind::Burn ? SizeOf(description.image) : -1;
    std::lock_guard lock(m_Mutex);
    Followed& job = m_Jobs[id];
    job.telling = TellingLine(description.image);
    job.latest.id = id;
    job.latest.description = std::move(description);
    job.latest.total = total;
    // Lets GetRunning give the job's id and description before any reading has come.
    job.told = job.latest;
}

// The order matters: a new phase first resets the old figures, then the reading is taken in, and
// only then is the pace's starting point set from the result.
void JobProgress::Apply(Followed& job, const ProgressParser::Reading& reading, Clock::time_point now)
{
    Job& latest = job.latest;
    bool blank = latest.description.kind == JobDescription::Kind::FastErase ||
                 latest.description.kind == JobDescription::Kind::FullErase ||
                 latest.description.kind == JobDescription::Kind::Erase;
    bool changed = reading.phase != latest.phase;
    if (changed) {
        latest.phase = reading.phase;
        latest.secondsLeft = -1;
        if (reading.phase == Phase::Verify || reading.phase == Phase::Blank) latest.done = 0;
        if (reading.phase == Phase::Blank) latest.total = -1;
        if (reading.phase != Phase::Write) latest.speed = -1;
    }
    int64_t total = blank ? -1 : latest.total;
    if ((reading.phase == Phase::Write || reading.phase == Phase::Verify) && reading.doneMb >= 0) {
        int64_t done = reading.doneMb * MB_BYTES;
        // The tool counts whole MB, which can overshoot: for an image of 1500000 bytes, 2 MB would
        // be 2097152, so done stops at 1500000.
        latest.done = total >= 0 ? std::min(done, total) : done;
    }
    if (reading.phase == Phase::Write && reading.speed >= 0) latest.speed = reading.speed;
    // A track's closing line counts its bytes exactly: all of the image.
    if (reading.phase == Phase::Fixate && reading.bytes >= 0)
        latest.done = std::max(latest.done, total >= 0 ? std::min(reading.bytes, total) : reading.bytes);
    if (reading.phase == Phase::Blank && reading.percent >= 0) latest.percent = reading.percent;
    if (changed) {
        // The pace starts from the phase's first reading, so whatever that reading already counts
        // is left out of it.
        job.phaseAt = now;
        job.phaseDone = latest.done;
    }
    // The time left, at the pace the phase has gone so far.
    double elapsed = std::chrono::duration<double>(now - job.phaseAt).count();
    // Requiring progress since the phase began keeps the pace above zero for the division. With
    // 100 MB in all and 40 MB written in 10 s from a start at 0, the pace is 4 MB/s and 15 s are
    // left.
    if (total >= 0 && (latest.phase == Phase::Write || latest.phase == Phase::Verify) &&
        elapsed >= LEAST_PACED_SECONDS && latest.done > job.phaseDone) {
        double pace = static_cast<double>(latest.done - job.phaseDone) / elapsed;
        latest.secondsLeft = static_cast<double>(total - latest.done) / pace;
    }
}

// Only queues a copy; the caller emits it after letting go of m_Mutex. Clearing waiting also takes
// the job out of the watcher's deadlines.
void JobProgress::Tell(std::vector<Job>& out, Followed& job, Clock::time_point now)
{
    job.told = job.latest;
    job.toldAt = now;
    job.waiting = false;
    out.push_back(job.told);
}

void JobProgress::JobWords(int id, std::string_view words)
{
    std::lock_guard telling(m_EmitMutex);
    std::vector<Job> out;
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Jobs.find(id);
        if (it == m_Jobs.end()) return;
        Followed& job = it->second;
        // Fed before the check on following, because the end's words need it even when no progress
        // is read.
        job.telling.Feed(words);
        if (!m_Following) return;
        std::vector<ProgressParser::Reading> readings;
        job.parser.Feed(words, readings);
        if (readings.empty()) return;
        Clock::time_point now = Clock::now();
        for (const ProgressParser::Reading& reading : readings) {
            // A change of phase is told at once, after the last figures of
            // the phase before it if they still waited.
            bool change = reading.phase != job.latest.phase;
            // Must come before Apply, which overwrites the latest figures with those of the new
            // phase.
            if (change && !SameFigures(job.latest, job.told)) Tell(out, job, now);
            Apply(job, reading, now);
            if (change) Tell(out, job, now);
        }
        if (!SameFigures(job.latest, job.told)) {
            // SPACING is 250 ms: a reading 100 ms after the last one told is marked waiting, and
            // the watcher sends it 150 ms later unless a newer one replaces it.
            if (now - job.toldAt >= SPACING) Tell(out, job, now);
            else job.waiting = true;
        }
    }
    if (!out.empty()) Emit(out);
    m_Wake.notify_all();
}

// Called with m_Mutex held. It erases the entry, so a caller walking the map must take the next
// iterator and the id beforehand.
void JobProgress::Finish(std::map<int, Followed>::iterator it, std::vector<Job>& out, Ending& ending)
{
    Followed& job = it->second;
    if (job.waiting) Tell(out, job, Clock::now());
    // A job whose words never came here has the platform's last line alone
    // to tell by.
    if (job.telling.Empty()) job.telling.Feed(job.lastErrorLine);
    ending = job.ending;
    ending.telling = job.telling.Choose(ending.status != 0);
    m_Jobs.erase(it);
}

bool JobProgress::JobEnded(int id, int status, double seconds, const std::string& lastErrorLine, Ending& ending)
{
    std::lock_guard telling(m_EmitMutex);
    std::vector<Job> out;
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Jobs.find(id);
        // A job not followed here still gets an ending, made from the platform's last line alone.
        if (it == m_Jobs.end()) {
            TellingLine line;
            line.Feed(lastErrorLine);
            ending = Ending{status, seconds, line.Choose(status != 0)};
            return true;
        }
        Followed& job = it->second;
        job.ended = true;
        job.ending = Ending{status, seconds, {}};
        job.lastErrorLine = lastErrorLine;
        job.endedAt = Clock::now();
        if (!job.copied) {
            // Wakes the watcher so that it counts this job's WORDS_WAIT; it may be asleep with no
            // deadline.
            m_Wake.notify_all();
            return false;
        }
        Finish(it, out, ending);
    }
    if (!out.empty()) Emit(out);
    return true;
}

bool JobProgress::JobOutputCopied(int id, Ending& ending)
{
    std::lock_guard telling(m_EmitMutex);
    std::vector<Job> out;
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Jobs.find(id);
        // Also the case when the watcher has already given up waiting and told the end, which is
        // thus not told twice.
        if (it == m_Jobs.end()) return false;
        it->second.copied = true;
        if (!it->second.ended) return false;
        Finish(it, out, ending);
    }
    if (!out.empty()) Emit(out);
    return true;
}

std::vector<JobProgress::Job> JobProgress::GetRunning() const
{
    std::lock_guard lock(m_Mutex);
    std::vector<Job> running;
    for (const auto& [id, job] : m_Jobs) running.push_back(job.told);
    return running;
}

EventLog::Event JobProgress::Describe(const Job& job)
{
    Event described;
    described["id"] = job.id;
    described["phase"] = ProgressParser::NameOf(job.phase);
    described["done"] = job.done;
    if (job.total >= 0) described["total"] = job.total;
    else described["total"] = nullptr;
    // Rounded to one decimal: 42.37 becomes 423.7, then 424, then 42.4. Unlike total, percent and
    // speed are left out when they do not apply.
    if (job.phase == Phase::Blank && job.percent >= 0) described["percent"] = std::round(job.percent * 10) / 10;
    if (job.phase == Phase::Write && job.speed >= 0) described["speed"] = std::round(job.speed * 10) / 10;
    return described;
}

// Runs with m_EmitMutex held, so a listener must not call JobWords, JobEnded or JobOutputCopied
// from within Emit on the same thread: the mutex is not recursive.
void JobProgress::Emit(const std::vector<Job>& jobs)
{
    for (const Job& job : jobs) {
        Event event;
        event["event"] = "job.progress";
        event.update(Describe(job));
        m_Listener.Emit(std::move(event));
    }
    os::Screen::Get().Changed();
}

void JobProgress::Watch()
{
    pthread_setname_np(pthread_self(), "job-progress");
    std::unique_lock telling(m_EmitMutex, std::defer_lock);
    std::unique_lock lock(m_Mutex);
    while (!m_Stop) {
        // Asleep unless a reading waits: a quiet job costs no wake-ups.
        Clock::time_point due = Clock::time_point::max();
        for (const auto& [id, job] : m_Jobs) {
            if (job.waiting) due = std::min(due, job.toldAt + SPACING);
            if (job.ended) due = std::min(due, job.endedAt + WORDS_WAIT);
        }
        // Any wake-up, even a spurious one, is harmless: the pass below tests each job's time
        // again.
        if (due == Clock::time_point::max()) m_Wake.wait(lock);
        else m_Wake.wait_until(lock, due);
        if (m_Stop) break;
        // Events go out in the order they were read: the teller's lock is
        // taken first, as the other callers take it.
        lock.unlock();
        telling.lock();
        lock.lock();
        std::vector<Job> out;
        std::vector<std::pair<int, Ending>> endings;
        // The jobs may have changed while m_Mutex was free, so what is due is judged afresh here
        // and not from the deadline found above.
        Clock::time_point now = Clock::now();
        for (auto it = m_Jobs.begin(); it != m_Jobs.end();) {
            auto next = std::next(it);
            Followed& job = it->second;
            if (job.ended && now >= job.endedAt + WORDS_WAIT) {
                // Its last words never came: its end is told without them.
                Ending ending;
                int id = it->first;
                Finish(it, out, ending);
                endings.emplace_back(id, std::move(ending));
            } else if (job.waiting && now >= job.toldAt + SPACING) {
                Tell(out, job, now);
            }
            it = next;
        }
        lock.unlock();
        if (!out.empty()) Emit(out);
        telling.unlock();
        // With no lock of this object's held: the listener tells the end
        // under its own.
        for (const auto& [id, ending] : endings) m_Listener.FinishJob(id, ending);
        lock.lock();
    }
}
