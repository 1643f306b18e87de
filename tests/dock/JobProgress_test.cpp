// Following a job's words: job.progress events with the image's size as
// their total and the tool's MB (capped at it) as done, rising to the end
// and at every change of phase; a blank's percent; the end told only once
// the job's last words are in (or after a while without them), naming the
// job and quoting its telling line; nothing followed with following off;
// the running jobs' panels above the notices, and their words.

#include "DesktopWatcher.h"
#include "EventLog.h"
#include "JobProgress.h"
#include "Notices.h"
#include "ProgressPanel.h"
#include "TestSupport.h"

#include <os/Bitmap.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::TempDir;

// Plays the part of a job runner: job starts, pieces of tool output and job ends are fed by hand
// to a DesktopWatcher, with no real burn. The watcher passes them to the JobProgress and Notices
// attached to it, and what results is read back from the event file, from GetRunning or from the
// pieces Notices arranges. A job's end needs two calls, JobEnded and JobOutputCopied, in either
// order; without the second it is told after a wait. The last test needs none of this and checks
// ProgressPanel's wording on a Job filled in directly.
constexpr int64_t MB = 1048576;
// Progress lines begin with a carriage return, as a tool redraws them in place, so a newline alone
// does not separate them. The closing line is finer than the MB figures: 20972520 bytes read is
// 1000 more than 20 MB, and 20973568 written is 10241 sectors of 2048 bytes.
const std::string kBurnWords = "Starting to write CD/DVD at speed 16.0 in real TAO mode for single session.\n"
                               "\rTrack 01:    8 of   20 MB written (fifo 100%) [buf  50%]  16.0x."
                               "\rTrack 01:   16 of   20 MB written (fifo 100%) [buf  50%]  16.0x."
                               "\rTrack 01:   20 of   20 MB written (fifo 100%) [buf  50%]  16.0x.\n"
                               "Track 01: Total bytes read/written: 20972520/20973568 (10241 sectors).\n";

class Following : public ::testing::Test {
protected:
    // Members are built in the order they are declared, not the order listed here: the log needs
    // m_Null, the watcher needs the log, and the last two need the watcher. Keep that order when
    // adding members.
    Following() : m_Progress(m_Watcher), m_Notices(m_Watcher)
    {
        m_Log.OpenFile(m_Dir / "events.jsonl");
        m_Notices.SetProgress(&m_Progress);
        m_Watcher.SetProgress(&m_Progress);
        m_Watcher.SetNotices(&m_Notices);
    }
    ~Following() override
    {
        // The watcher is declared before the two objects it points to and so outlives them;
        // detaching first leaves it no pointers to destroyed members.
        m_Watcher.SetNotices(nullptr);
        m_Watcher.SetProgress(nullptr);
        std::fclose(m_Null);
    }

    // Makes a real file of exactly this many bytes, since the job's total is taken from the
    // image's size. The temporary stream closes at the end of its statement, so the size is
    // complete on return.
    std::string Image(size_t size)
    {
        std::string path = m_Dir / "sample.iso";
        std::ofstream(path).write(std::string(size, 'x').data(), static_cast<std::streamsize>(size));
        return path;
    }
    // The cdc in the device path is what the notices later call drive c.
    std::string Burn(const std::string& image) const
    {
        return "/usr/cdrtools/bin/cdrecord gracetime=0 speed='16' dev='/dev/disk/ata/cdc/raw' '" + image + "'";
    }
    // The events named `name` so far.
    std::vector<json> Of(const std::string& name) const
    {
        std::vector<json> events;
        std::string all = ReadFile(m_Dir / "events.jsonl").value_or("");
        // Takes only lines that end in a newline, so an unfinished last line is left out rather
        // than failing to parse. The file is read afresh on each call, which lets a test ask again
        // after more events.
        for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
            json event = json::parse(all.substr(at, end - at));
            if (event["event"] == name) events.push_back(event);
        }
        return events;
    }

    TempDir m_Dir;
    FILE* m_Null = std::fopen("/dev/null", "w");
    EventLog m_Log{m_Null};
    DesktopWatcher m_Watcher{m_Log};
    JobProgress m_Progress;
    Notices m_Notices;
};

TEST_F(Following, ABurnRisesToItsEndAndItsEndWaitsForItsLastWords)
{
    const int64_t size = 20972520;
    m_Watcher.JobStarted(1, Burn(Image(size)));
    // Pieces of 13 bytes cut through lines and figures, so the words must be put together again
    // across calls before they can be read.
    for (size_t at = 0; at < kBurnWords.size(); at += 13) {
        std::string piece = kBurnWords.substr(at, 13);
        m_Watcher.JobWords(1, piece.data(), piece.size());
    }
    // The shell ended; its last words come after it.
    m_Watcher.JobEnded(1, 0, 12.34, "");
    EXPECT_TRUE(Of("job.end").empty());
    std::string verdict = "verified: 10241 sectors identical\n";
    // This line does two jobs: it moves the job to the verify phase and becomes the reason quoted
    // in the notice.
    m_Watcher.JobWords(1, verdict.data(), verdict.size());
    m_Watcher.JobOutputCopied(1);

    std::vector<json> progress = Of("job.progress");
    ASSERT_GE(progress.size(), 3u);
    // Rising within each phase (a verify counts from 0 again).
    int64_t done = 0;
    std::string phase;
    for (const json& event : progress) {
        EXPECT_EQ(event["id"], 1);
        EXPECT_EQ(event["total"], size) << event.dump();
        // Only the step into verify resets the floor; a fall from write to fixate, or within
        // verify, still fails.
        if (event["phase"] == "verify" && phase != "verify") done = 0;
        EXPECT_GE(event["done"].get<int64_t>(), done) << event.dump();
        done = event["done"];
        phase = event["phase"];
    }
    EXPECT_EQ(progress.front()["phase"], "write");
    EXPECT_EQ(progress.back()["phase"], "verify");
    // Counted from the end, the last three events are the write at 20 MB (20971520), the fixate at
    // 20972520 and the verify. The size check above keeps these indexes in range.
    EXPECT_EQ(progress[progress.size() - 2]["phase"], "fixate");
    EXPECT_EQ(progress[progress.size() - 2]["done"], size) << "the track's closing line counts every byte";
    EXPECT_EQ(progress[progress.size() - 3]["done"], 20 * MB) << "the write's last figures were not told";
    ASSERT_EQ(Of("job.end").size(), 1u);
    std::vector<json> notices = Of("notice");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(
        notices[0]["text"].get<std::string>().starts_with("Burn of sample.iso on drive c finished after 12.3 s: "
                                                          "verified: 10241 sectors identical"))
        << notices[0].dump();
    EXPECT_TRUE(m_Progress.GetRunning().empty());
}

TEST_F(Following, DoneIsCappedAtTheImagesSizeAndABlankHasNoTotal)
{
    m_Watcher.JobStarted(1, Burn(Image(3 * MB + 5)));
    // The tool says 20 MB but the image holds 3145733 bytes, so done must stop at 3145733.
    std::string words = "\rTrack 01:   20 of   20 MB written (fifo 100%) [buf  50%]  16.0x.";
    m_Watcher.JobWords(1, words.data(), words.size());
    std::vector<JobProgress::Job> running = m_Progress.GetRunning();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].done, 3 * MB + 5);
    EXPECT_EQ(running[0].total, 3 * MB + 5);

    m_Watcher.JobStarted(2, "/usr/cdrtools/bin/cdrecord -force gracetime=2 blank=fast dev='/dev/disk/ata/cda/raw'");
    words = "\rcdrskin: blanking ( done 42.3% , 12 seconds elapsed )";
    m_Watcher.JobWords(2, words.data(), words.size());
    std::vector<json> progress = Of("job.progress");
    ASSERT_EQ(progress.size(), 2u);
    // A blank has no image to measure, so total is null and done stays 0; the percent is the only
    // figure that moves.
    EXPECT_EQ(progress[1], json::parse(R"({"event":"job.progress","id":2,"phase":"blank","done":0,"total":null,)"
                                       R"("percent":42.3})"));
    for (int id : {1, 2}) {
        // The reverse of the burn test's order: output copied first, then the end. Both must lead
        // to one job.end.
        m_Watcher.JobOutputCopied(id);
        m_Watcher.JobEnded(id, 0, 1, "");
    }
    EXPECT_EQ(Of("job.end").size(), 2u);
}

TEST_F(Following, AnEndWhoseLastWordsNeverComeIsToldAnyway)
{
    m_Watcher.JobStarted(1, Burn("/no/such.iso"));
    std::string words = "cdrskin: failed to open source address '/no/such.iso'\n"
                        "cdrskin: FATAL : failed to attach fifo.\n";
    m_Watcher.JobWords(1, words.data(), words.size());
    // The line passed here is the tool's last, yet the notice must quote the earlier one that
    // names the cause. JobOutputCopied is left out on purpose, so only the wait can release the
    // end.
    m_Watcher.JobEnded(1, 3, 0.2, "cdrskin: FATAL : failed to attach fifo.");
    EXPECT_TRUE(m_Watcher.WaitForJobs(std::chrono::seconds(30)));
    std::vector<json> notices = Of("notice");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]["text"], "Burn of such.iso on drive c failed (status 3) after 0.2 s: "
                                  "cdrskin: failed to open source address '/no/such.iso'");
}

TEST_F(Following, WithFollowingOffNoProgressIsToldButTheEndStillSaysWhy)
{
    m_Progress.SetFollowing(false);
    m_Watcher.JobStarted(1, Burn("/no/such.iso"));
    std::string words = kBurnWords + "cdrskin: SORRY : the drive went away\n";
    m_Watcher.JobWords(1, words.data(), words.size());
    // The job is still listed as running, but its words do not move its phase.
    EXPECT_TRUE(m_Progress.GetRunning().at(0).phase == JobProgress::Phase::None);
    m_Watcher.JobOutputCopied(1);
    m_Watcher.JobEnded(1, 1, 1, "");
    EXPECT_TRUE(Of("job.progress").empty());
    ASSERT_EQ(Of("notice").size(), 1u);
    EXPECT_EQ(Of("notice")[0]["text"],
              "Burn of such.iso on drive c failed (status 1) after 1.0 s: cdrskin: SORRY : the drive went away");
}

} // namespace

namespace {

TEST_F(Following, RunningJobsStandAboveTheNoticesThreeAtMostThenHowManyMore)
{
    const os::Rect screen(0, 0, 1023, 767), strip(0, 0, 23, 23);
    m_Notices.Show("an older notice");
    for (int id = 1; id <= 5; ++id) m_Watcher.JobStarted(id, Burn(Image(20 * MB)));
    std::string words = "\rTrack 01:    9 of   20 MB written (fifo 100%) [buf  99%]   4.1x.";
    m_Watcher.JobWords(1, words.data(), words.size());

    // The busy mark, the notice, three jobs' panels and the line of more.
    std::vector<os::ScreenLayer::Piece> pieces = m_Notices.Arrange(screen, strip, {});
    std::vector<os::ScreenLayer::Piece> panels;
    const os::ScreenLayer::Piece* notice = nullptr;
    for (const os::ScreenLayer::Piece& piece : pieces) {
        // The sign of the id tells pieces apart: panels are negative, notices positive, and the
        // busy mark is neither.
        if (piece.id < 0) panels.push_back(piece);
        else if (piece.id > 0) notice = &piece;
    }
    ASSERT_TRUE(notice);
    // Five jobs give three panels plus one line standing for the other two.
    ASSERT_EQ(panels.size(), 4u);
    float below = notice->frame.top;
    // Panels come in order from the bottom up, and y grows downwards, so each bottom edge must be
    // less than the top of the piece before it.
    for (const os::ScreenLayer::Piece& panel : panels) {
        EXPECT_LT(panel.frame.bottom, below) << "a panel is not above the one before it";
        below = panel.frame.top;
    }
    // The more line is the lowest and the smallest; the first job highest.
    EXPECT_LT(panels[0].picture->GetHeight(), panels[1].picture->GetHeight());
    EXPECT_EQ(ProgressPanel::Figures(m_Progress.GetRunning()[0]), "Writing 9 of 20 MB · 45 % · 4.1x");
    EXPECT_EQ(ProgressPanel::Heading(m_Progress.GetRunning()[0]), "sample.iso on drive c");

    // Not followed: no panels.
    m_Progress.SetFollowing(false);
    // All five jobs are still running here, so the panels go because following is off and not
    // because the jobs ended.
    for (const os::ScreenLayer::Piece& piece : m_Notices.Arrange(screen, strip, {})) EXPECT_GE(piece.id, 0);
    for (int id = 1; id <= 5; ++id) {
        m_Watcher.JobOutputCopied(id);
        m_Watcher.JobEnded(id, 0, 1, "");
    }
}

TEST(ProgressPanel, SaysEachPhaseInItsOwnWords)
{
    JobProgress::Job job;
    job.description = JobDescription::Of("cdrecord -force blank=fast dev=/dev/disk/ata/cda/raw");
    EXPECT_EQ(ProgressPanel::Heading(job), "Fast erase on drive a");
    EXPECT_EQ(ProgressPanel::Figures(job), "Starting…");
    // A value of -1 means not known, and the text leaves out the part that depends on it.
    struct Case {
        JobProgress::Phase phase;
        int64_t done, total;
        double percent, speed, left;
        const char* figures;
    };
    using P = JobProgress::Phase;
    // Percents are cut, not rounded: 9 MB of 20 MB and 5 bytes is just under 45, so 44 is shown,
    // where an exact 20 MB gives 45. Seconds left become minutes and seconds, 75 as 1:15. Verify
    // shows no time left even when it is given one.
    const Case cases[] = {
        {P::Write, 9 * MB, 20 * MB + 5, -1, 4.12, 12.4, "Writing 9 of 20 MB · 44 % · 4.1x · 0:12 left"},
        {P::Write, 700 * MB, 700 * MB, -1, 52, 75, "Writing 700 of 700 MB · 100 % · 52.0x · 1:15 left"},
        {P::Write, 3 * MB, -1, -1, -1, -1, "Writing 3 MB"},
        {P::Fixate, 20 * MB, 20 * MB, -1, -1, -1, "Closing the disc…"},
        {P::Verify, 4 * MB, 20 * MB, -1, -1, 3, "Checking 4 of 20 MB"},
        {P::Blank, 0, -1, 42.3, -1, -1, "Erasing · 42 %"},
        {P::Blank, 0, -1, -1, -1, -1, "Erasing…"},
    };
    // One Job is reused, so every field of the case must be set again or the last case's value
    // would leak in. Its description remains that of a blank, which shows that the figures follow
    // the phase and not the command.
    for (const Case& c : cases) {
        job.phase = c.phase;
        job.done = c.done;
        job.total = c.total;
        job.percent = c.percent;
        job.speed = c.speed;
        job.secondsLeft = c.left;
        EXPECT_EQ(ProgressPanel::Figures(job), c.figures);
    }
}

} // namespace
