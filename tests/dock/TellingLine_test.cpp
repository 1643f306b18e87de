// The line a job's end notice quotes: a verify's verdict, else the last
// line naming the image, else the first FATAL or SORRY, else the last
// line; for a job that succeeded the verdict alone. Real cdrskin output of
// a burn of a missing image, with and without -v, read in pieces.

#include "TellingLine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

std::string Words(const std::string& name)
{
    std::optional<std::string> words =
        testsupport::ReadFile(std::string(TORCHLET_SOURCE_DIR) + "/tests/dock/words/" + name);
    EXPECT_TRUE(words) << name;
    return words.value_or("");
}

// `words` fed in pieces of `piece` bytes.
std::string Choose(const std::string& image, const std::string& words, bool failed, size_t piece = 7)
{
    TellingLine telling(image);
    for (size_t at = 0; at < words.size(); at += piece) telling.Feed(std::string_view(words).substr(at, piece));
    return telling.Choose(failed);
}

TEST(TellingLine, AMissingImageIsToldByTheLineNamingIt)
{
    const std::string why = "cdrskin: failed to open source address '/no/such.iso'";
    // What the recorder's cdrskin prints today, without -v.
    const std::string plain = "cdrskin 1.5.4 : limited cdrecord compatibility wrapper for libburn\n"
                              "cdrskin: scanning for devices ...\n"
                              "cdrskin: ... scanning for devices done\n" +
                              why +
                              "\n"
                              "cdrskin: errno=2 , \"No such file or directory\"\n"
                              "cdrskin: FATAL : failed to attach fifo.\n";
    EXPECT_EQ(Choose("/no/such.iso", plain, true), why);
    // With -v, as captured.
    for (size_t piece : {1, 5, 4096})
        EXPECT_EQ(Choose("/no/such.iso", Words("cdrskin-missing-image-v.txt"), true, piece), why);
}

TEST(TellingLine, TakesTheFirstOfVerdictImageFatalAndLastLine)
{
    struct Case {
        const char* what;
        std::string words;
        bool failed;
        std::string line;
    };
    const std::string progress = "\rTrack 01:   20 of   20 MB written (fifo 100%) [buf  99%]  16.0x.\n";
    const Case cases[] = {
        {"a verdict over a line naming the image",
         "cdrskin: reading /img.iso\n" + progress +
             "verify: 0 of 20 MB checked\r"
             "verify: first difference at sector 1234 (3 sectors differ)\ncdrskin: SORRY : done\n",
         true, "verify: first difference at sector 1234 (3 sectors differ)"},
        {"the last line naming the image", "a /img.iso\nb /img.iso again\ncdrskin: FATAL : x\n", true,
         "b /img.iso again"},
        {"the first FATAL or SORRY", "cdrskin: SORRY : first\ncdrskin: FATAL : second\nlast\n", true,
         "cdrskin: SORRY : first"},
        {"the last line, a progress line in its last state", "one\n" + progress.substr(0, progress.size() - 1), true,
         "Track 01:   20 of   20 MB written (fifo 100%) [buf  99%]  16.0x."},
        {"a verify's progress is no verdict", "verify: 4 of 20 MB checked\nverify:    6 of   20 MB checked.\n", true,
         "verify:    6 of   20 MB checked."},
        {"blank lines are no lines", "cdrecord: No disk / Wrong disk!\n\n  \r\n", true,
         "cdrecord: No disk / Wrong disk!"},
        {"a NUL spoils its line", std::string("cdrskin: FATAL : real\nhole\0\0\0 /img.iso\n", 39), true,
         "cdrskin: FATAL : real"},
        {"success tells the verdict", progress + "verified: 10241 sectors identical\n", false,
         "verified: 10241 sectors identical"},
        {"success without a verdict tells nothing", "cdrskin: burning done\n", false, ""},
        {"nothing said", "", true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Choose("/img.iso", c.words, c.failed), c.line) << c.what;
}

} // namespace
