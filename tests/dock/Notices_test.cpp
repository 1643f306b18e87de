// The Dock's notices: the words of a job's end, the tool a command line
// runs, and where notices stand: newest lowest, off every title bar, and
// not at all where no room is left below the strip.

#include "DesktopWatcher.h"
#include "EventLog.h"
#include "NoticePicture.h"
#include "Notices.h"

#include <os/Bitmap.h>
#include <os/Raster.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

TEST(Notices, NameAJobByItsTool)
{
    struct Case {
        const char* command;
        const char* tool;
    };
    const Case cases[] = {
        {"/usr/cdrtools/bin/cdrecord -force gracetime=2 blank=fast dev='/dev/disk/ata/cda/raw'", "cdrecord"},
        {"'/opt/my tools/wodim' dev=/dev/sr0", "wodim"},
        {"LANG=C TZ=UTC /usr/bin/cdrskin -v", "cdrskin"},
        {"cdrecord;reboot", "cdrecord"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Notices::ToolOf(c.command), c.tool) << c.command;
}

TEST(Notices, NameAJobByWhatItDoesAndWhere)
{
    struct Case {
        const char* command;
        const char* text;
    };
    const Case cases[] = {
        {"/usr/cdrtools/bin/cdrecord gracetime=0 speed='16' dev='/dev/disk/ata/cdc/raw' '/home/me/sample.iso'",
         "Burn of sample.iso on drive c finished after 12.3 s"},
        {"/usr/cdrtools/bin/cdrecord gracetime=0 speed='16' dev='/dev/disk/ata/cda/raw' 'my disc=1.iso'",
         "Burn of my disc=1.iso on drive a finished after 12.3 s"},
        {"/usr/cdrtools/bin/cdrecord gracetime=0 speed='16' dev='/dev/disk/ata/cda/raw' '/it'\\''s.iso'",
         "Burn of it's.iso on drive a finished after 12.3 s"},
        {"/usr/cdrtools/bin/cdrecord -force gracetime=2 blank=fast dev='/dev/disk/ata/cda/raw'",
         "Fast erase of drive a finished after 12.3 s"},
        {"/usr/cdrtools/bin/cdrecord -force gracetime=2 blank=all dev='/dev/disk/ata/cdb/raw'",
         "Full erase of drive b finished after 12.3 s"},
        {"wodim dev=/dev/sr0 /tmp/x.iso", "Burn of x.iso on drive /dev/sr0 finished after 12.3 s"},
        {"LANG=C cdrecord -scanbus", "cdrecord finished after 12.3 s"},
        {"", "A disc job finished after 12.3 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(Notices::JobText(c.command, 0, 12.34, ""), c.text) << c.command;
}

TEST(Notices, SayHowAJobEndedWithItsTellingLineAsOneLine)
{
    const std::string burn =
        "/usr/cdrtools/bin/cdrecord gracetime=0 speed='16' dev='/dev/disk/ata/cdc/raw' 'sample.iso'";
    struct Case {
        int status;
        double seconds;
        std::string line;
        std::string text;
    };
    const Case cases[] = {
        {0, 12.34, "verified: 176 sectors identical",
         "Burn of sample.iso on drive c finished after 12.3 s: verified: 176 sectors identical"},
        {0, 12.34, "", "Burn of sample.iso on drive c finished after 12.3 s"},
        {5, 2.06, "cdrecord: No disk / Wrong disk!",
         "Burn of sample.iso on drive c failed (status 5) after 2.1 s: cdrecord: No disk / Wrong disk!"},
        {3, 0.5, "", "Burn of sample.iso on drive c failed (status 3) after 0.5 s"},
        {3, 0.5, "  \t ", "Burn of sample.iso on drive c failed (status 3) after 0.5 s"},
        {-1, 1.0, "lost", "Burn of sample.iso on drive c failed (status unknown) after 1.0 s: lost"},
        {137, 9.0, "Track 01: 10 MB\rTrack 01: 20 MB\r",
         "Burn of sample.iso on drive c failed (status 137) after 9.0 s: Track 01: 20 MB"},
        // Kept as they came, as the job's name beside them is: the picture
        // and a terminal show them visibly.
        {1, 1.0, "a\tb\x1b[31mc", "Burn of sample.iso on drive c failed (status 1) after 1.0 s: a b\x1b[31mc"},
        {1, 1.0, "x\xc2\x9b\x9b\xe2\x80\xaeosi.",
         "Burn of sample.iso on drive c failed (status 1) after 1.0 s: x\xc2\x9b\x9b\xe2\x80\xaeosi."},
    };
    for (const Case& c : cases) EXPECT_EQ(Notices::JobText(burn, c.status, c.seconds, c.line), c.text);

    // A line past the most a notice takes is cut, never inside a character.
    // One byte and then two-byte characters: the most falls inside one.
    static_assert(Notices::MOST_LINE_BYTES % 2 == 0);
    std::string longLine = "x";
    while (longLine.size() < 2 * Notices::MOST_LINE_BYTES) longLine += "é";
    std::string text = Notices::JobText("t", 1, 1.0, longLine);
    std::string shown = text.substr(text.find(": ") + 2);
    EXPECT_EQ(shown, longLine.substr(0, Notices::MOST_LINE_BYTES - 1) + "…");
}

class Placing : public ::testing::Test {
protected:
    Placing() : m_Null(std::fopen("/dev/null", "w")), m_Log(m_Null), m_Watcher(m_Log), m_Notices(m_Watcher) {}
    ~Placing() override { std::fclose(m_Null); }

    const os::Rect m_Screen{0, 0, 1023, 767};
    const os::Rect m_Strip{0, 0, 23, 23};
    FILE* m_Null;
    EventLog m_Log;
    DesktopWatcher m_Watcher;
    Notices m_Notices;
};

TEST_F(Placing, NewestLowestAndEachMovedUpPastATitleBar)
{
    m_Notices.Show("first");
    m_Notices.Show("second", Notices::Kind::Warning);
    std::vector<os::ScreenLayer::Piece> free = m_Notices.Arrange(m_Screen, m_Strip, {});
    ASSERT_EQ(free.size(), 2u);
    EXPECT_LT(free[1].frame.bottom, free[0].frame.top) << "the newer one is not the lower";
    EXPECT_GE(free[0].frame.bottom, 767 - 20);
    EXPECT_GE(free[0].frame.right, 1023 - 20);

    // A title bar right across where the lower one stood, and another
    // where the upper one would then go.
    os::Rect low(300, free[0].frame.top + 4, 1023, free[0].frame.top + 24);
    os::Rect high(0, low.top - 40, 1023, low.top - 20);
    std::vector<os::ScreenLayer::Piece> placed = m_Notices.Arrange(m_Screen, m_Strip, {low, high});
    ASSERT_EQ(placed.size(), 2u);
    for (const os::ScreenLayer::Piece& piece : placed) {
        EXPECT_FALSE(piece.frame.DoIntersect(low));
        EXPECT_FALSE(piece.frame.DoIntersect(high));
        EXPECT_EQ(piece.frame.Height(), free[&piece - &placed[0]].frame.Height());
    }
    EXPECT_LT(placed[0].frame.bottom, high.top);

    // No room below the strip: the notice waits unshown, and shows again
    // once the bar is gone.
    os::Rect wall(0, 30, 1023, 767);
    EXPECT_TRUE(m_Notices.Arrange(m_Screen, m_Strip, {wall}).empty());
    EXPECT_EQ(m_Notices.Arrange(m_Screen, m_Strip, {}), free);
}

// A notice's picture shows a tool's controls, C1 and overrides as their
// visible forms, never as blanks or obeyed.
TEST_F(Placing, APictureShowsControlsVisibly)
{
    m_Notices.Show("a\x1b[31mb \xc2\x9b \xe2\x80\xae.osi");
    FILE* null = std::fopen("/dev/null", "w");
    EventLog log(null);
    DesktopWatcher watcher(log);
    Notices shown(watcher);
    shown.Show("a^[[31mb \\u009b \\u202e.osi");
    std::vector<os::ScreenLayer::Piece> raw = m_Notices.Arrange(m_Screen, m_Strip, {});
    std::vector<os::ScreenLayer::Piece> visible = shown.Arrange(m_Screen, m_Strip, {});
    ASSERT_EQ(raw.size(), 1u);
    ASSERT_EQ(visible.size(), 1u);
    const os::Bitmap& a = *raw[0].picture;
    const os::Bitmap& b = *visible[0].picture;
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    EXPECT_EQ(std::memcmp(a.LockRaster(), b.LockRaster(), static_cast<size_t>(a.GetBytesPerRow()) * a.GetHeight()), 0);
    std::fclose(null);
}

// What a notice tells sets its edge (red for what went wrong), how long it
// lasts sets whether it carries a cross to click it away, each apart.
TEST_F(Placing, ItsKindSetsTheEdgeAndHowLongItLastsTheCross)
{
    using Kind = Notices::Kind;
    using Lasting = Notices::Lasting;
    struct Case {
        Kind kind;
        Lasting lasting;
        bool red, cross;
    };
    const Case cases[] = {
        {Kind::Failure, Lasting::UntilClicked, true, true}, {Kind::Failure, Lasting::Timed, true, false},
        {Kind::Warning, Lasting::UntilClicked, true, true}, {Kind::Info, Lasting::UntilClicked, false, true},
        {Kind::Success, Lasting::Timed, false, false},
    };
    const uint32_t red = os::Raster::Pack(NoticePicture::FAILED), panel = os::Raster::Pack(NoticePicture::PANEL);
    for (const Case& c : cases) {
        Notices notices(m_Watcher);
        notices.Show("words", c.kind, c.lasting);
        std::vector<os::ScreenLayer::Piece> pieces = notices.Arrange(m_Screen, m_Strip, {});
        ASSERT_EQ(pieces.size(), 1u);
        const os::Bitmap& picture = *pieces[0].picture;
        int index = static_cast<int>(&c - cases);
        EXPECT_EQ(picture.GetPixel(2, picture.GetHeight() / 2) == red, c.red) << index;
        // The cross's top right stroke starts 8 pixels in from each edge
        // it runs from.
        EXPECT_EQ(picture.GetPixel(picture.GetWidth() - 8, 7) != panel, c.cross) << index;
    }
    // As each kind lasts unless told otherwise.
    EXPECT_EQ(NoticeList::LastingOf(Kind::Failure), Lasting::UntilClicked);
    EXPECT_EQ(NoticeList::LastingOf(Kind::Success), Lasting::Timed);
}

TEST_F(Placing, AClickTakesANoticeAwayAndTheStripShowsRunningJobs)
{
    m_Notices.Show("one");
    m_Notices.Show("two", Notices::Kind::Warning);
    std::vector<os::ScreenLayer::Piece> pieces = m_Notices.Arrange(m_Screen, m_Strip, {});
    ASSERT_EQ(pieces.size(), 2u);
    m_Notices.Pressed(pieces[0].id);
    std::vector<os::ScreenLayer::Piece> left = m_Notices.Arrange(m_Screen, m_Strip, {});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].picture, pieces[1].picture);

    // The busy mark sits in the strip's band at the screen's right end; a
    // second job makes it wider (its number beside it); it goes with the
    // last job, whose end is a notice of its own.
    m_Watcher.SetNotices(&m_Notices);
    m_Watcher.JobStarted(7, "/usr/cdrtools/bin/cdrecord blank=fast");
    std::vector<os::ScreenLayer::Piece> one = m_Notices.Arrange(m_Screen, m_Strip, {});
    ASSERT_EQ(one.size(), 2u);
    const os::ScreenLayer::Piece& mark = one[0];
    EXPECT_EQ(mark.frame.top, m_Strip.top);
    EXPECT_EQ(mark.frame.bottom, m_Strip.bottom);
    EXPECT_GT(mark.frame.right, 1023 - 20);
    m_Watcher.JobStarted(8, "/usr/cdrtools/bin/cdrecord x");
    std::vector<os::ScreenLayer::Piece> two = m_Notices.Arrange(m_Screen, m_Strip, {});
    EXPECT_GT(two[0].frame.Width(), mark.frame.Width());
    EXPECT_EQ(m_Notices.CountJobs(), 2);
    m_Watcher.JobEnded(7, 0, 1.0, "");
    m_Watcher.JobEnded(8, 2, 1.0, "why");
    std::vector<os::ScreenLayer::Piece> done = m_Notices.Arrange(m_Screen, m_Strip, {});
    ASSERT_EQ(done.size(), 3u) << "the mark did not go, or a job's end said nothing";
    for (const os::ScreenLayer::Piece& piece : done) EXPECT_GT(piece.frame.top, m_Strip.bottom);
    m_Watcher.SetNotices(nullptr);
}

} // namespace
