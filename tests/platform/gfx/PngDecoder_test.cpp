#include "TestSupport.h"

#include <os/Bitmap.h>
#include <os/File.h>
#include <os/PlatformError.h>
#include <os/PngDecoder.h>
#include <os/PngEncoder.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>

namespace {

// Reading and writing meet in the drawing layer: what the encoder writes,
// the decoder gives back pixel for pixel (colour kept under zero alpha, as
// PNG keeps it) in a bitmap made with the flags asked for, with no toolkit
// in between.
TEST(PngDecoder, ReadsBackWhatTheEncoderWroteWithTheFlagsAskedFor)
{
    testsupport::TempDir dir;
    os::Bitmap written(5, 3);
    uint32_t v = 0x9e3779b9u;
    for (int y = 0; y < written.GetHeight(); ++y)
        for (int x = 0; x < written.GetWidth(); ++x) written.SetPixel(x, y, v = v * 1664525u + 1013904223u);
    written.SetPixel(0, 0, 0x00ffffffu);
    os::PngEncoder::Write(written, dir / "round.png");

    os::File file(dir / "round.png", O_RDONLY);
    std::unique_ptr<os::Bitmap> read = os::PngDecoder::Read(&file, os::Bitmap::ACCEPT_VIEWS);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetFlags(), uint32_t(os::Bitmap::ACCEPT_VIEWS));
    EXPECT_EQ(read->GetColorSpace(), os::CS_RGB32);
    ASSERT_EQ(read->GetWidth(), written.GetWidth());
    ASSERT_EQ(read->GetHeight(), written.GetHeight());
    for (int y = 0; y < written.GetHeight(); ++y)
        for (int x = 0; x < written.GetWidth(); ++x)
            ASSERT_EQ(read->GetPixel(x, y), written.GetPixel(x, y)) << x << "," << y;

    EXPECT_PLATFORM_ERROR(os::PngDecoder::Read(nullptr), EINVAL);
}

} // namespace
