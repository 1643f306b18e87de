/*
 * Checks PNG writing by a round trip: a generated picture is written to a temporary directory,
 * read back as bytes, decoded through BitmapImage and compared pixel by pixel. PngEncoder takes a
 * whole bitmap in one call, while PngWriter is fed bands of rows and must be finished once all
 * rows are in. The failure cases check the error code that is thrown. Around the encoder the count
 * of open descriptors must not change, and after an unfinished writer no file may remain.
 */
#include "TestSupport.h"

#include <os/Bitmap.h>
#include <os/BitmapImage.h>
#include <os/MemFile.h>
#include <os/PlatformError.h>
#include <os/PngEncoder.h>
#include <os/PngWriter.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <string>

namespace {

// Every byte value in every channel, alpha 0 with colour included: a PNG
// keeps colour under zero alpha, so the round trip must be exact.
os::Bitmap MakePattern(int width, int height)
{
    os::Bitmap bitmap(width, height);
    // A fixed start value makes each run draw the same picture; the unsigned arithmetic wraps at
    // 32 bits by definition.
    uint32_t v = 0x12345678u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            v = v * 1664525u + 1013904223u;
            bitmap.SetPixel(x, y, v);
        }
    }
    // White under zero alpha: an encoder that multiplied colour by alpha, or cleared unseen
    // pixels, would lose it.
    bitmap.SetPixel(0, 0, 0x00ffffffu);
    bitmap.SetPixel(1, 0, 0xff000000u);
    return bitmap;
}

TEST(PngEncoder, WritesRgbaPngThatDecodesToTheSamePixels)
{
    testsupport::TempDir dir;
    const int sizes[][2] = {{1, 1}, {7, 5}, {300, 2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        os::Bitmap bitmap = MakePattern(size[0], size[1]);
        const std::string path = dir / "snapshot.png"; // rewritten each round
        // Counted before the write and compared right after it, before the file is opened again
        // for reading.
        int descriptors = testsupport::CountOpenDescriptors();
        os::PngEncoder::Write(bitmap, path);
        EXPECT_EQ(testsupport::CountOpenDescriptors(), descriptors);

        auto bytes = testsupport::ReadFile(path);
        // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so a longer file surely
        // holds the two bytes read next. They follow the signature, the chunk's length and type,
        // and the 4-byte width and height: 8 + 8 + 8 = 24.
        ASSERT_TRUE(bytes && bytes->size() > 33);
        EXPECT_EQ(uint8_t((*bytes)[24]), 8); // bit depth
        EXPECT_EQ(uint8_t((*bytes)[25]), 6); // RGBA
        os::MemFile file(bytes->data(), bytes->size());
        os::BitmapImage image(&file);
        os::Bitmap* decoded = image.LockBitmap();
        // The sizes must stop the test when they differ, as the loop reads both pictures at the
        // same coordinates.
        ASSERT_EQ(decoded->GetWidth(), bitmap.GetWidth());
        ASSERT_EQ(decoded->GetHeight(), bitmap.GetHeight());
        for (int y = 0; y < bitmap.GetHeight(); ++y)
            for (int x = 0; x < bitmap.GetWidth(); ++x)
                ASSERT_EQ(decoded->GetPixel(x, y), bitmap.GetPixel(x, y)) << x << "," << y;
    }
}

TEST(PngEncoder, UnwritablePathThrowsWithCauseAndLeavesNothing)
{
    testsupport::TempDir dir;
    // A plain file used as a directory in the second case, which gives ENOTDIR rather than ENOENT.
    testsupport::WriteFile(dir / "file", "x");
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir / "missing/snapshot.png", ENOENT},
        {dir / "file/snapshot.png", ENOTDIR},
        {dir.Path(), EISDIR},
    };
    os::Bitmap bitmap = MakePattern(4, 4);
    int descriptors = testsupport::CountOpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_PLATFORM_ERROR(os::PngEncoder::Write(bitmap, c.path), c.error);
    }
    // Compared once after all three failures, so a descriptor lost in any of them shows here.
    EXPECT_EQ(testsupport::CountOpenDescriptors(), descriptors);
}

// A picture handed over in bands of any height (a band's spare rows and
// columns left out) decodes to the same pixels; a writer left unfinished,
// given rows past the picture or finished short leaves no file behind.
TEST(PngWriter, BandsMakeOnePictureAndAnUnfinishedFileIsRemoved)
{
    testsupport::TempDir dir;
    const std::string path = dir / "bands.png";
    os::Bitmap whole = MakePattern(7, 10);
    {
        os::PngWriter writer(path, 7, 10);
        os::Bitmap band(9, 4); // wider than the picture, its spare column never written
        int top = 0;
        // The rows add up to 10, the full height, and top runs 0, 3, 3, 7, 8. The 0 checks that an
        // empty band is accepted and moves nothing on.
        for (int rows : {3, 0, 4, 1, 2}) {
            // The band is 9 pixels wide and the picture 7, so each side steps by its own bytes per
            // row, and only 7 pixels of 4 bytes are copied.
            for (int y = 0; y < rows; ++y)
                std::memcpy(band.LockRaster() + y * band.GetBytesPerRow(),
                            whole.LockRaster() + (top + y) * whole.GetBytesPerRow(), 7 * 4);
            // The count, not the band's height of 4, says how many rows are valid; rows left from
            // an earlier band must not be written.
            writer.WriteRows(band, rows);
            top += rows;
        }
        writer.Finish();
    }
    auto bytes = testsupport::ReadFile(path);
    ASSERT_TRUE(bytes);
    os::MemFile file(bytes->data(), bytes->size());
    os::BitmapImage image(&file);
    os::Bitmap* decoded = image.LockBitmap();
    ASSERT_EQ(decoded->GetWidth(), 7);
    ASSERT_EQ(decoded->GetHeight(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(decoded->GetPixel(x, y), whole.GetPixel(x, y)) << x << "," << y;

    // The lambdas capture nothing, which lets them convert to plain function pointers.
    const struct {
        const char* what;
        void (*use)(os::PngWriter&, const os::Bitmap&);
    } unfinished[] = {{"dropped", [](os::PngWriter& w, const os::Bitmap& b) { w.WriteRows(b, 4); }},
                      {"rows past the end",
                       [](os::PngWriter& w, const os::Bitmap& b) {
                           // Eight rows fit into the ten; the second eight would make 16 and must
                           // be refused.
                           w.WriteRows(b, 8);
                           EXPECT_PLATFORM_ERROR(w.WriteRows(b, 8), EINVAL);
                       }},
                      {"finished short",
                       [](os::PngWriter& w, const os::Bitmap& b) {
                           w.WriteRows(b, 8);
                           // Two rows are still owed, so finishing is an error.
                           EXPECT_PLATFORM_ERROR(w.Finish(), EINVAL);
                       }},
                      {"a narrower band", [](os::PngWriter& w, const os::Bitmap&) {
                           EXPECT_PLATFORM_ERROR(w.WriteRows(MakePattern(6, 10), 1), EINVAL);
                       }}};
    for (const auto& c : unfinished) {
        SCOPED_TRACE(c.what);
        {
            // The path is the one used above, so the finished picture still lies there when the
            // first case starts; it must be gone afterwards too.
            os::PngWriter writer(path, 7, 10);
            c.use(writer, whole);
        }
        // Checked only after the block has destroyed the writer, since the dropped case makes no
        // further call that could remove the file.
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "a partly written file is left";
    }
}

} // namespace
