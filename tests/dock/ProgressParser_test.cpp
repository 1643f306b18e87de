// The parser of a recorder's progress: real cdrskin -v output of a burn
// and lines in the formats wodim and a blank print, each read whole, cut
// at every byte and fed a byte at a time, gives the same readings; a
// progress line counts at its closing mark; what no tool writes (a NUL
// where the copier gave the file back, a line of megabytes, absurd
// figures) is no reading.

#include "ProgressParser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

// Readings as a failure shows them.
void PrintTo(const ProgressParser::Reading& r, std::ostream* out)
{
    *out << ProgressParser::NameOf(r.phase) << " " << r.doneMb << "/" << r.totalMb << " MB " << r.percent << "% "
         << r.speed << "x track " << r.track;
}

namespace {

using Phase = ProgressParser::Phase;
using Reading = ProgressParser::Reading;

std::string Words(const std::string& name)
{
    std::optional<std::string> words =
        testsupport::ReadFile(std::string(TORCHLET_SOURCE_DIR) + "/tests/dock/words/" + name);
    EXPECT_TRUE(words) << name;
    return words.value_or("");
}

std::vector<Reading> Feed(const std::vector<std::string_view>& pieces)
{
    ProgressParser parser;
    std::vector<Reading> readings;
    for (std::string_view piece : pieces) parser.Feed(piece, readings);
    return readings;
}

Reading Write(int64_t done, int64_t total, double speed) { return Reading{Phase::Write, done, total, -1, speed, 1}; }
Reading PhaseOnly(Phase phase, int track = -1) { return Reading{phase, -1, -1, -1, -1, track}; }
// A track's closing line, with the bytes it read.
Reading Closed(int64_t bytes) { return Reading{Phase::Fixate, -1, -1, -1, -1, 1, bytes}; }

// Reads `words` whole, cut in two at every byte, and a byte at a time:
// the readings are `expected` each time.
void ExpectEveryCut(const std::string& words, const std::vector<Reading>& expected)
{
    EXPECT_EQ(Feed({words}), expected);
    for (size_t cut = 0; cut <= words.size(); ++cut) {
        std::string_view all(words);
        ASSERT_EQ(Feed({all.substr(0, cut), all.substr(cut)}), expected) << "cut at " << cut;
    }
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < words.size(); ++i) bytes.push_back(std::string_view(words).substr(i, 1));
    EXPECT_EQ(Feed(bytes), expected);
}

TEST(ProgressParser, ReadsARealBurnOfCdrskinAtEveryCut)
{
    // cdrskin -v burning 20 972 520 bytes to an emulated drive, as captured.
    std::string words = Words("cdrskin-burn-v.txt");
    ASSERT_NE(words.find("\rTrack 01:    8 of   20 MB written"), std::string::npos);
    ExpectEveryCut(words, {PhaseOnly(Phase::Write), Write(8, 20, 247.1), Write(16, 20, 235.7), Write(20, 20, 0.3),
                           Closed(20972520)});
}

TEST(ProgressParser, ReadsWodimsBurnAndTheBlanksOfBothTools)
{
    // wodim's "\rTrack %02d: %4lld of %4lld MB written (fifo %3d%%) [buf %3d%%] %5.1fx.".
    std::string wodim = "Starting to write CD/DVD at speed 16.0 in real TAO mode for single session.\n"
                        "\rTrack 01:    0 of   20 MB written (fifo 100%) [buf   0%]   0.0x."
                        "\rTrack 01:    9 of   20 MB written (fifo 100%) [buf  99%]   4.1x."
                        "\rTrack 01:   20 of   20 MB written (fifo 100%) [buf  99%]  16.0x.\n"
                        "Track 01: Total bytes read/written: 20972520/20973568 (10241 sectors).\n"
                        "Writing  time:   12.300s\nFixating...\nFixating time:    3.100s\n";
    ExpectEveryCut(wodim, {PhaseOnly(Phase::Write), Write(0, 20, 0), Write(9, 20, 4.1), Write(20, 20, 16),
                           Closed(20972520), PhaseOnly(Phase::Fixate), PhaseOnly(Phase::Fixate)});

    auto blank = [](double percent) { return Reading{Phase::Blank, -1, -1, percent, -1, -1}; };
    ExpectEveryCut("\rcdrskin: blanking ( done  0.0% ,  0 seconds elapsed )"
                   "\rcdrskin: blanking ( done 42.3% , 12 seconds elapsed )"
                   "\rcdrskin: blanking ( done 100.0% , 31 seconds elapsed )\ncdrskin: blanking done\n",
                   {blank(0), blank(42.3), blank(100)});
    ExpectEveryCut("Blanking PMA, TOC, pregap\nBlanking time:   20.000s\n",
                   {PhaseOnly(Phase::Blank), PhaseOnly(Phase::Blank)});
}

TEST(ProgressParser, ReadsAVerifysProgressAndVerdict)
{
    auto checked = [](int64_t done) { return Reading{Phase::Verify, done, 20, -1, -1, -1}; };
    // As the recorder's verify prints them.
    ExpectEveryCut(
        "verify: reading 10241 sectors of /dev/sr0 with READ(10) and FUA\n"
        "\rverify:    0 of   20 MB checked.\rverify:    4 of   20 MB checked.\rverify:   20 of   20 MB checked.\n"
        "verified: 10241 sectors identical\n",
        {PhaseOnly(Phase::Verify), checked(0), checked(4), checked(20), PhaseOnly(Phase::Verify)});
    ExpectEveryCut("verify: 4 of 20 MB checked\n", {checked(4)});
    ExpectEveryCut("verify: first difference at sector 1234 (3 sectors differ)\n", {PhaseOnly(Phase::Verify)});
}

TEST(ProgressParser, TakesAProgressLineAtItsClosingMarkAndOnlyOnce)
{
    ProgressParser parser;
    std::vector<Reading> readings;
    parser.Feed("\rTrack 01:    9 of   20 MB written (fifo 100%) [buf  99%]   4.1x", readings);
    EXPECT_TRUE(readings.empty());
    parser.Feed(".", readings);
    EXPECT_EQ(readings, std::vector<Reading>{Write(9, 20, 4.1)});
    // What follows on the same line, and its end, add nothing.
    parser.Feed(" trailing words\r", readings);
    EXPECT_EQ(readings.size(), 1u);
}

TEST(ProgressParser, DropsWhatNoToolWrites)
{
    const std::string good = "\rTrack 01:    9 of   20 MB written (fifo 100%) [buf  99%]   4.1x.";
    struct Case {
        const char* what;
        std::string words;
    };
    std::string withNul = good;
    withNul[20] = '\0';
    const Case cases[] = {
        {"a NUL inside the line", withNul},
        {"a line past the longest", "\r" + std::string(ProgressParser::MOST_LINE_BYTES, ' ') + good.substr(1)},
        {"more MB than a disc holds", "\rTrack 01: 99999999999999999999 of 20 MB written (fifo 100%) [buf 99%] 4.1x."},
        {"no speed", "\rTrack 01:    9 of   20 MB written (fifo 100%) [buf  99%]   x."},
        {"a speed of two points", "\rTrack 01:    9 of   20 MB written (fifo 100%) [buf  99%] 4.1.1x."},
        {"a percent past 100", "\rcdrskin: blanking ( done 420.0% , 12 seconds elapsed )"},
        {"words round a phase's line", "Not Fixating...\nsay Blanking PMA\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Feed({c.words}), std::vector<Reading>{}) << c.what;
    // After a spoilt line the next one reads again.
    EXPECT_EQ(Feed({withNul, good}), std::vector<Reading>{Write(9, 20, 4.1)});
}

} // namespace
