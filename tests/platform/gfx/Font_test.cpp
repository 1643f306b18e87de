// The desktop's font: replacement glyphs, measuring and
// kerning, mnemonics, and one glyph cache shared by many threads.

#include <os/Bitmap.h>
#include <os/Font.h>
#include <os/Painter.h>
#include <os/Raster.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests the font at two levels: the numbers it returns (metrics, widths, wrapped lines,
// underlines) and the pixels a Painter leaves when drawing with it. The pixel tests draw into
// equal white bitmaps and compare those with one another, so no reference images are stored. The
// tests share the one default font, so glyphs drawn by an earlier test in the same process may
// already be cached for a later one.
const os::Font& TheFont() { return os::Font::GetDefault(); }

TEST(Font, TheDesktopFaceIsFoundAndMeasuresAsMeasuredBefore)
{
    ASSERT_TRUE(TheFont().HasFace()) << TheFont().GetProblem();
    EXPECT_EQ(TheFont().GetFamily(), os::Font::FAMILY);
    os::Font::Metrics m = TheFont().GetMetrics();
    EXPECT_EQ(m.ascender, 13);
    EXPECT_EQ(m.descender, 4);
    // Widths of two labels at 13 px, as a full shaper gives them.
    EXPECT_NEAR(TheFont().GetWidth("Erase Disk (Fast)..."), 121, 1);
    EXPECT_NEAR(TheFont().GetWidth("Torchlet Settings"), 108, 1);
    // Kerning pulls a pair together; the pen keeps the fraction.
    EXPECT_LT(TheFont().GetWidth("AV"), TheFont().GetWidth("A") + TheFont().GetWidth("V") - 0.5f);
    EXPECT_EQ(TheFont().GetWidth(""), 0);
}

TEST(Font, WrappingBreaksAtBlanksAndNeverInsideACharacter)
{
    const os::Font& font = TheFont();
    using Lines = std::vector<os::String>;
    auto wrap = [&](const char* text, float width) {
        Lines lines = font.Wrap(text, width);
        std::vector<std::string> out;
        for (const os::String& line : lines) out.push_back(line.str());
        return out;
    };
    float word = font.GetWidth("word");
    // One "word" fits with a pixel to spare and two do not, so the blank becomes a break and is
    // dropped; the newline breaks regardless of width.
    EXPECT_EQ(wrap("word word\nnext", word + 1), (std::vector<std::string>{"word", "word", "next"}));
    // Narrower than any character: one whole character a line.
    EXPECT_EQ(wrap("\xc3\xa9\xe2\x82\xac", 1), (std::vector<std::string>{"\xc3\xa9", "\xe2\x82\xac"}));
    // Empty text still yields one empty line, even at a negative width.
    EXPECT_EQ(wrap("", -1), (std::vector<std::string>{""}));
}

TEST(Font, AMnemonicUnderlinesItsCharacterAndADoubleUnderscoreIsOne)
{
    const os::Font& font = TheFont();
    EXPECT_FLOAT_EQ(font.GetWidth("_Ok", os::Font::MNEMONIC), font.GetWidth("Ok"));
    EXPECT_FLOAT_EQ(font.GetWidth("a__b", os::Font::MNEMONIC), font.GetWidth("a_b"));
    EXPECT_FLOAT_EQ(font.GetWidth("_Ok"), font.GetWidth("_Ok", os::Font::PLAIN)) << "plain text keeps its underscores";
    os::Font::Layout ok = font.LayOut("_Ok", os::Font::MNEMONIC);
    // Stops the test here if there is no underline, since the next line indexes the first.
    ASSERT_EQ(ok.underlines.size(), 1u);
    const auto& line = ok.underlines[0];
    EXPECT_EQ(line.left, 0);
    // The right edge is inclusive, so with left at 0 the underline's width is right + 1.
    EXPECT_NEAR(line.right + 1, font.GetWidth("O"), 1) << "under the O alone";
    EXPECT_GT(line.top, 0) << "below the baseline";
    EXPECT_TRUE(font.LayOut("a__b", os::Font::MNEMONIC).underlines.empty());
    // An underscore with no character after it has nothing to underline.
    EXPECT_TRUE(font.LayOut("trailing_", os::Font::MNEMONIC).underlines.empty());
}

// Draws `text` black on white into a fresh bitmap.
os::Bitmap Render(const std::string& text)
{
    os::Bitmap bitmap(200, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x) bitmap.SetPixel(x, y, 0xffffffffu);
    // The point lies on the baseline: an ascender of 13 and a descender of 4 around row 16 fit in
    // the 24 rows.
    os::Painter(bitmap, bitmap.GetBounds()).DrawText(text, os::Point(2, 16), 0xff000000u);
    return bitmap;
}

// The byte count comes from `a` alone, so both bitmaps must have the same size and row length, as
// two results of Render do.
bool Same(const os::Bitmap& a, const os::Bitmap& b)
{
    return std::memcmp(a.LockRaster(), b.LockRaster(), size_t(a.GetBytesPerRow()) * a.GetHeight()) == 0;
}

TEST(Font, DrawingStaysInsideTheClipAndBadBytesLeaveInk)
{
    os::Bitmap bitmap(60, 20);
    const uint32_t white = 0xffffffffu;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) bitmap.SetPixel(x, y, white);
    // Glyphs hang off every edge of the clip and of the bitmap.
    os::Painter(bitmap, os::Rect(10, 5, 40, 12)).DrawText("WWWWWWWWWWWWWWWWW", os::Point(-3, 14), 0xff000000u);
    // Counts inked pixels within the clip, so that drawing nothing at all cannot pass.
    int inside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            bool in = x >= 10 && x <= 40 && y >= 5 && y <= 12;
            if (!in) ASSERT_EQ(bitmap.GetPixel(x, y), white) << x << "," << y;
            else inside += bitmap.GetPixel(x, y) != white;
        }
    EXPECT_GT(inside, 0);
    EXPECT_FALSE(Same(Render("\xff"), Render(""))) << "a bad byte draws the replacement glyph";
    // The byte 0xff never occurs in valid UTF-8; the three bytes beside it encode U+FFFD, the
    // replacement character.
    EXPECT_TRUE(Same(Render("\xff"), Render("\xef\xbf\xbd")));
}

// The descriptors open on a regular file whose name ends in `suffix`.
int OpenFilesEndingIn(const std::string& suffix)
{
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error code form does not throw if a descriptor has closed since it was listed; that
        // entry is skipped.
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // The length test must come first: for a target shorter than the suffix the subtraction
        // would wrap and compare would throw.
        if (!error && target.size() >= suffix.size() &&
            target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0)
            ++found;
    }
    return found;
}

TEST(Font, TheFaceHoldsNoDescriptorBetweenDraws)
{
    // Without a face no font file would be open, and the counts of zero below would prove nothing.
    ASSERT_TRUE(TheFont().HasFace()) << TheFont().GetProblem();
    EXPECT_EQ(OpenFilesEndingIn(".ttf"), 0) << "after the face is opened";
    // New glyphs (read from the file), cached ones, kerned pairs.
    os::Bitmap first = Render("AV Wa \xe2\x82\xac");
    EXPECT_EQ(OpenFilesEndingIn(".ttf"), 0) << "after new glyphs";
    EXPECT_TRUE(Same(first, Render("AV Wa \xe2\x82\xac"))) << "drawn alike from the cache";
    EXPECT_EQ(OpenFilesEndingIn(".ttf"), 0);
}

TEST(Font, ThreadsShareTheGlyphCacheAndDrawAlike)
{
    // Each thread asks for glyphs no one rendered yet, at the same time.
    const std::vector<std::string> texts = {"\u0410\u0411\u0412\u0413", "\u03b1\u03b2\u03b3\u03b4", "0123456789",
                                            "\u00e0\u00e1\u00e2\u00e3\u00e4"};
    // Sized before the threads start, so the outer vector never moves and each thread appends only
    // to its own inner one, without a lock.
    std::vector<std::vector<bool>> same(texts.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < texts.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                os::Bitmap a = Render(texts[t]);
                // The neighbour's text, wrapping from the last to the first, so two threads ask
                // for the same glyphs.
                os::Bitmap b = Render(texts[(t + 1) % texts.size()]);
                // The second condition catches drawings that agree only because both came out
                // blank.
                same[t].push_back(Same(a, Render(texts[t])) && !Same(a, b));
            }
        });
    for (std::thread& thread : threads) thread.join();
    // Checked after the joins, so a failed assertion cannot leave the test while threads still use
    // its locals.
    for (size_t t = 0; t < texts.size(); ++t)
        for (bool ok : same[t]) ASSERT_TRUE(ok) << texts[t];
}

} // namespace
