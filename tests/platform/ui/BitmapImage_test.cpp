/*
 * Checks that os::BitmapImage turns PNG streams and raw rasters into the right pixels, filters
 * them, and draws them into a view. Decoding tests build a PNG from a PngSpec, load it through an
 * in-memory stream and compare each pixel with ExpectedArgb, which works the answer out from the
 * same samples the file was written with. Damaged, cut or failing streams must end in
 * os::PlatformError. Filter tests take the pixels before and after ApplyFilter and compare them by
 * index. Drawing tests paint into a window that is never shown and read its raster back.
 */
#include "PngWriter.h"
#include "TestSupport.h"

#include <os/Bitmap.h>
#include <os/BitmapImage.h>
#include <os/ControlLook.h>
#include <os/MemFile.h>
#include <os/Message.h>
#include <os/PlatformError.h>
#include <os/Raster.h>
#include <os/View.h>
#include <os/Window.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::Bytes;
using testsupport::Channels;
using testsupport::Crc32;
using testsupport::MakePng;
using testsupport::PaletteAlpha;
using testsupport::PaletteChannel;
using testsupport::PngChunk;
using testsupport::PngSpec;
using testsupport::Sample;
using testsupport::ZlibStored;

// What the decoder must make of pixel (x, y): 8-bit channels, alpha from
// the alpha channel, the palette's tRNS or the tRNS colour.
uint32_t ExpectedArgb(const PngSpec& spec, int x, int y)
{
    // Scales a sample to 8 bits. At 16 bits the high byte is kept, so 0x12ff gives 0x12 with no
    // rounding. Below that the largest sample maps to 255: at 4 bits 7 gives 7 * 255 / 15 = 119,
    // at 1 bit 1 gives 255, and at 8 bits the value stays the same. The division is exact because
    // 1, 3, 15 and 255 all divide 255.
    auto to8 = [&](uint32_t v) -> uint32_t {
        if (spec.bitDepth == 16) return v >> 8;
        return v * 255 / ((1u << spec.bitDepth) - 1);
    };
    uint32_t r, g, b, a = 255;
    switch (spec.colourType) {
    case 3: {
        // A palette sample is an index, not a brightness, so it must not go through to8.
        int i = int(Sample(spec, x, y, 0));
        r = PaletteChannel(i, 0), g = PaletteChannel(i, 1), b = PaletteChannel(i, 2);
        if (spec.trns) a = PaletteAlpha(i);
        break;
    }
    case 0:
    case 4:
        r = g = b = to8(Sample(spec, x, y, 0));
        if (spec.colourType == 4) a = to8(Sample(spec, x, y, 1));
        break;
    // Colour types 2 and 6 share this branch; type 6 has a fourth sample for alpha.
    default:
        r = to8(Sample(spec, x, y, 0)), g = to8(Sample(spec, x, y, 1)), b = to8(Sample(spec, x, y, 2));
        if (spec.colourType == 6) a = to8(Sample(spec, x, y, 3));
        break;
    }
    // The colour made transparent is that of pixel (0, 0), so that pixel comes out clear in each
    // such image. Raw samples are compared, not the 8-bit results: at 16 bits, 0x1234 and 0x1235
    // both become 0x12, yet only an exact match with the first pixel is clear.
    if (spec.trns && (spec.colourType == 0 || spec.colourType == 2)) {
        bool same = true;
        for (int c = 0; c < Channels(spec.colourType); ++c)
            same = same && Sample(spec, x, y, c) == Sample(spec, 0, 0, c);
        if (same) a = 0;
    }
    // A clear pixel keeps its red, green and blue here, so a decoder that zeroed them would fail
    // the comparison.
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A stream that hands out its bytes in small pieces, then fails with
// `error` instead of reporting the end (0 for a clean end).
class PieceStream : public os::StreamableIO {
public:
    PieceStream(Bytes bytes, int error = 0) : m_Bytes(std::move(bytes)), m_Error(error) {}
    // Gives at most 100 bytes a call: 250 bytes asked for in one go arrive as 100, 100 and 50.
    // After that each call returns 0, or the error code negated, which is how a stream reports
    // failure here.
    ssize_t Read(void* buffer, ssize_t size) override
    {
        size_t n = std::min<size_t>({size_t(size), 100, m_Bytes.size() - m_Offset});
        if (n == 0) return m_Error ? -m_Error : 0;
        std::memcpy(buffer, m_Bytes.data() + m_Offset, n);
        m_Offset += n;
        return ssize_t(n);
    }
    ssize_t Write(const void*, ssize_t) override { return -EBADF; }

private:
    Bytes m_Bytes;
    size_t m_Offset = 0;
    int m_Error;
};

// A file that can't be read is recorded as a test failure, but the caller still gets an empty
// buffer and runs on. Callers that index into the bytes must check the size first.
Bytes ReadIcon(const std::string& name)
{
    auto bytes = testsupport::ReadFile(std::string(TORCHLET_SOURCE_DIR) + "/resources/" + name);
    if (!bytes) ADD_FAILURE() << "cannot read " << name;
    return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes();
}

// The caller owns the returned image. The stream is a local that is gone on return, so the
// constructor has to finish reading before it returns. A decoding error leaves here as an
// exception.
os::BitmapImage* Decode(const Bytes& bytes, uint32_t flags = os::Bitmap::SHARE_FRAMEBUFFER)
{
    os::MemFile file(bytes.data(), bytes.size());
    return new os::BitmapImage(&file, flags);
}

// Lists the pixels row by row, so pixel (x, y) is at index y * width + x and two lists from images
// of one size can be compared index by index. The image must have a bitmap: an empty one gives
// null from LockBitmap, which this does not check.
std::vector<uint32_t> Pixels(os::BitmapImage& image)
{
    std::vector<uint32_t> out;
    os::Bitmap* bitmap = image.LockBitmap();
    for (int y = 0; y < bitmap->GetHeight(); ++y)
        for (int x = 0; x < bitmap->GetWidth(); ++x) out.push_back(bitmap->GetPixel(x, y));
    image.UnlockBitmap();
    return out;
}

// Odd sizes: partial bytes at row ends, empty interlace passes.
// Each decodes to exactly the pixels `spec` was written with.
void ExpectEachSizeDecodesToItsPixels(const PngSpec& spec)
{
    // A row 11 wide takes 11 bits at 1 bit per pixel, so 5 bits of its second byte are padding.
    // The 1x1 image has pixels in just the first of the seven interlace passes, and a width of 3
    // leaves the second pass empty, since that pass starts at column 4.
    const int sizes[][2] = {{11, 7}, {1, 1}, {3, 10}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::string(spec.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
        std::unique_ptr<os::BitmapImage> image;
        // A fatal assertion returns from this helper alone, so the remaining sizes of this spec
        // are skipped while the caller goes on to its next spec.
        ASSERT_NO_THROW(image.reset(Decode(MakePng(spec, size[0], size[1]))));
        ASSERT_EQ(image->GetSize(), os::Point(float(size[0]), float(size[1])));
        os::Bitmap* bitmap = image->LockBitmap();
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x)
                ASSERT_EQ(bitmap->GetPixel(x, y), ExpectedArgb(spec, x, y)) << std::hex << "at " << x << "," << y;
    }
}

// ---- the shipped icons ------------------------------------------------

TEST(BitmapImageIcons, DecodeWithBlackTransparentAndWarmOpaqueFlame)
{
    const struct {
        const char* file;
        int size;
    } icons[] = {{"icon24x24.png", 24}, {"icon48x48.png", 48}};
    for (const auto& icon : icons) {
        SCOPED_TRACE(icon.file);
        Bytes bytes = ReadIcon(icon.file);
        // 8-bit RGB without an alpha channel: transparency comes from tRNS.
        ASSERT_GT(bytes.size(), 33u);
        // Offsets into the file: 8 bytes of signature, 4 of chunk length, 4 of chunk type and 4
        // each for width and height put the bit depth at 24 and the colour type at 25.
        EXPECT_EQ(bytes[24], 8);
        EXPECT_EQ(bytes[25], 2);
        std::unique_ptr<os::BitmapImage> image(Decode(bytes, os::Bitmap::ACCEPT_VIEWS));
        EXPECT_EQ(image->GetSize(), os::Point(float(icon.size), float(icon.size)));
        // Bounds include their last pixel, so a 24-pixel icon runs from 0 to 23, while GetSize
        // gives 24.
        EXPECT_EQ(image->GetBounds(), os::Rect(0, 0, float(icon.size - 1), float(icon.size - 1)));
        EXPECT_EQ(image->LockBitmap()->GetFlags(), uint32_t(os::Bitmap::ACCEPT_VIEWS));
        EXPECT_EQ(image->LockBitmap()->GetColorSpace(), os::CS_RGB32);
        int transparent = 0, opaque = 0;
        for (uint32_t p : Pixels(*image)) {
            uint32_t a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // The transparent colour in these icons is black, so a clear pixel must be exactly 0.
            // A tRNS colour makes a pixel either clear or opaque, which is why whatever is left
            // must have alpha 255.
            if (p == 0) {
                ++transparent;
                continue;
            }
            ASSERT_EQ(a, 255u) << std::hex << p;
            ++opaque;
            // Flame colours: red leads, then green, then blue.
            EXPECT_TRUE(r >= g && g >= b) << std::hex << p;
        }
        // These bounds catch a decode that comes out blank or solid. For the 24-pixel icon, 576 /
        // 5 = 115 and 576 / 3 = 192, so it needs at least 116 opaque and 193 clear pixels.
        EXPECT_GT(opaque, icon.size * icon.size / 5);
        EXPECT_GT(transparent, icon.size * icon.size / 3);
    }
}

// ---- decoding every kind of PNG ----------------------------------------

TEST(BitmapImageDecode, EveryColourTypeDepthAndInterlaceGivesTheSamePixels)
{
    // The fields are name, colour type, bit depth, interlaced and tRNS. The filter and chunk
    // fields are left at their defaults here; the next test sets them.
    const PngSpec specs[] = {
        {"grey 1-bit", 0, 1, false, false},
        {"grey 4-bit interlaced", 0, 4, true, false},
        {"grey 8-bit tRNS", 0, 8, false, true},
        {"grey 16-bit tRNS", 0, 16, false, true},
        {"RGB 8-bit tRNS", 2, 8, false, true},
        {"RGB 16-bit", 2, 16, false, false},
        {"RGB 16-bit tRNS interlaced", 2, 16, true, true},
        {"palette 2-bit", 3, 2, false, false},
        {"palette 4-bit tRNS interlaced", 3, 4, true, true},
        {"palette 8-bit tRNS", 3, 8, false, true},
        {"grey+alpha 8-bit", 4, 8, false, false},
        {"grey+alpha 16-bit", 4, 16, false, false},
        {"RGBA 8-bit", 6, 8, false, false},
        {"RGBA 8-bit interlaced", 6, 8, true, false},
        {"RGBA 16-bit", 6, 16, false, false},
    };
    for (const PngSpec& spec : specs) ExpectEachSizeDecodesToItsPixels(spec);
}

// Filters of every type, pixel data over several IDAT chunks (one empty)
// after an ancillary chunk: 8-bit images take the decoder's own way, the
// others libpng's, and both must undo every filter.
TEST(BitmapImageDecode, EveryFilterAndSplitPixelDataGiveTheSamePixels)
{
    // The last two fields turn the row filters on and give the number of IDAT chunks. RGBA appears
    // with both four chunks and one, so a failure in just the first points at the joining of
    // chunks rather than at the filters.
    const PngSpec specs[] = {
        {"grey 8-bit tRNS", 0, 8, false, true, true, 4},       {"RGB 8-bit tRNS", 2, 8, false, true, true, 4},
        {"palette 8-bit tRNS", 3, 8, false, true, true, 4},    {"grey+alpha 8-bit", 4, 8, false, false, true, 4},
        {"RGBA 8-bit", 6, 8, false, false, true, 4},           {"RGBA 8-bit, one chunk", 6, 8, false, false, true, 1},
        {"RGBA 8-bit interlaced", 6, 8, true, false, true, 4}, {"RGB 16-bit", 2, 16, false, false, true, 4},
        {"palette 2-bit", 3, 2, false, false, true, 4},
    };
    for (const PngSpec& spec : specs) ExpectEachSizeDecodesToItsPixels(spec);
}

// Files that are not quite plain go to libpng, which takes what it can
// and refuses the rest, the same as for any other image.
TEST(BitmapImageDecode, FilesNotQuitePlainAreJudgedAsBefore)
{
    const PngSpec spec{"RGBA", 6, 8, false, false, true, 3};
    const Bytes good = MakePng(spec, 5, 4);
    // Returns where the first IDAT chunk begins. The type tag follows a 4-byte length, hence the 4
    // taken off. The search stops at tag + 4 to leave out the string's closing zero byte.
    auto idat = [&](const Bytes& png) {
        const char tag[] = "IDAT";
        return size_t(std::search(png.begin(), png.end(), tag, tag + 4) - png.begin()) - 4;
    };
    // Works on a fresh copy of the good file each time, so the cases don't add up. The position
    // must be a chunk boundary: 12 past the start of an IDAT is one when that chunk has no data,
    // as length, type and CRC take 4 bytes each. A chunk ends with its CRC, so flipping a bit of
    // its last byte spoils the CRC and leaves the data alone.
    auto insertAt = [&](size_t at, const char* type, const Bytes& data, bool crcWrong) {
        Bytes chunk;
        PngChunk(chunk, type, data);
        if (crcWrong) chunk.back() ^= 1;
        Bytes png = good;
        png.insert(png.begin() + ptrdiff_t(at), chunk.begin(), chunk.end());
        return png;
    };
    // A damaged comment is dropped; the image is whole.
    Bytes badComment = insertAt(idat(good), "tEXt", Bytes{'a', 0, 'b'}, true);
    // A chunk between two IDAT chunks: pixel data no longer in one run.
    Bytes interrupted = insertAt(idat(good) + 12, "tIME", Bytes(7, 1), false);
    // Pixel data with more after the image.
    Bytes extra = good;
    {
        PngSpec taller = spec;
        taller.dataChunks = 1;
        // Same width, one more row: the row length stays the same, so the first four rows still
        // match a 5x4 header and the fifth is the surplus.
        Bytes tall = MakePng(taller, 5, 5);
        // The taller image's data under the shorter image's header.
        Bytes header(good.begin(), good.begin() + 33);
        size_t at = idat(tall);
        extra = header;
        extra.insert(extra.end(), tall.begin() + ptrdiff_t(at), tall.end());
    }
    {
        SCOPED_TRACE("damaged comment");
        std::unique_ptr<os::BitmapImage> image;
        ASSERT_NO_THROW(image.reset(Decode(badComment)));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(image->LockBitmap()->GetPixel(x, y), ExpectedArgb(spec, x, y));
    }
    // Either outcome passes: a PlatformError, or an image with the right pixels. What fails is an
    // image taken with wrong pixels, or an exception of another type.
    for (const auto& [name, bytes] : {std::pair{"interrupted data", interrupted}, std::pair{"too much data", extra}}) {
        SCOPED_TRACE(name);
        std::unique_ptr<os::BitmapImage> image;
        try {
            image.reset(Decode(bytes));
        } catch (const os::PlatformError&) {
            continue; // refused: fine
        }
        // Taken: then the pixels there are must be the image's.
        ASSERT_EQ(image->GetSize(), os::Point(5, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(image->LockBitmap()->GetPixel(x, y), ExpectedArgb(spec, x, y));
    }
}

TEST(BitmapImageDecode, DamagedOrForeignInputThrowsPlatformError)
{
    const Bytes icon = ReadIcon("icon24x24.png");
    // The slices and offsets below assume at least this much; with a shorter file they would run
    // outside the buffer.
    ASSERT_GT(icon.size(), 100u);
    auto damaged = [&](size_t offset) {
        Bytes b = icon;
        b[offset] ^= 0x40;
        return b;
    };
    // A well-formed header that promises far more pixels than follow.
    Bytes huge;
    {
        huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        Bytes ihdr;
        // At 4 bytes a pixel, 16384 x 16384 comes to 1 GiB, while the IDAT below carries 100 bytes
        // of pixel data.
        testsupport::PutNumber(ihdr, 16384, 4, testsupport::ByteOrder::Big);
        testsupport::PutNumber(ihdr, 16384, 4, testsupport::ByteOrder::Big);
        ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
        PngChunk(huge, "IHDR", ihdr);
        PngChunk(huge, "IDAT", ZlibStored(Bytes(100, 0)));
        PngChunk(huge, "IEND", {});
    }
    // A comment chunk that claims 1.5 GB in a file of a few hundred bytes.
    Bytes longChunk(icon.begin(), icon.begin() + 33);
    // The false chunk goes right after the signature and IHDR, which take 33 bytes. It has a
    // length, a type and three bytes of data but no CRC, and the rest of the icon follows, which
    // the claimed length would swallow.
    testsupport::PutNumber(longChunk, 0x60000000u, 4, testsupport::ByteOrder::Big);
    longChunk.insert(longChunk.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
    longChunk.insert(longChunk.end(), icon.begin() + 33, icon.end());
    const PngSpec rgba{"RGBA", 6, 8, false, false};
    Bytes tooWide = MakePng(rgba, 1, 1);
    {
        // Width 16385, with the header's CRC made right again.
        tooWide[16] = 0, tooWide[17] = 0, tooWide[18] = 0x40, tooWide[19] = 0x01;
        // The CRC covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and is
        // stored at 29 with the high byte first. Without this step the file could be refused for
        // its CRC and the width would go untested.
        uint32_t crc = Crc32(&tooWide[12], 17);
        for (int i = 0; i < 4; ++i) tooWide[29 + i] = uint8_t(crc >> (24 - 8 * i));
    }
    // The offsets count from the file's layout. The end chunk is the last 12 bytes and the IDAT's
    // CRC the 4 before it, so size - 14 falls in that CRC and size - 20 in the data ahead of it.
    // Byte 29 is the first of the header's CRC. A cut at 41 is 33 + 8, just after the false
    // chunk's length and type.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
        {"signature only", Bytes(icon.begin(), icon.begin() + 8)},
        {"cut inside the header", Bytes(icon.begin(), icon.begin() + 20)},
        {"cut inside the pixel data", Bytes(icon.begin(), icon.begin() + icon.size() / 2)},
        {"cut before the end chunk", Bytes(icon.begin(), icon.end() - 12)},
        {"header CRC wrong", damaged(29)},
        {"pixel data damaged", damaged(icon.size() - 20)},
        {"pixel data CRC wrong", damaged(icon.size() - 14)},
        {"huge size, little data", huge},
        {"a chunk claiming more bytes than the file has", longChunk},
        {"the file ends after such a chunk's header", Bytes(longChunk.begin(), longChunk.begin() + 41)},
        {"wider than 16384", tooWide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        os::MemFile file(c.bytes.data(), c.bytes.size());
        // The exception must be a PlatformError; another type, such as one from a failed
        // allocation, fails the case.
        EXPECT_THROW(os::BitmapImage image(&file), os::PlatformError);
    }
}

TEST(BitmapImageDecode, StreamFailureIsReportedWithItsCause)
{
    // The whole icon arrives before the error does. The image must therefore read on to the end of
    // the stream and report EIO, even though it already has enough bytes to decode.
    PieceStream failing(ReadIcon("icon24x24.png"), EIO);
    EXPECT_PLATFORM_ERROR(os::BitmapImage image(&failing), EIO);
    EXPECT_THROW(os::BitmapImage(static_cast<os::StreamableIO*>(nullptr)), os::PlatformError);

    // The same bytes in small pieces with a clean end decode.
    PieceStream pieces(ReadIcon("icon24x24.png"));
    // A read that returns fewer bytes than asked for must not be taken for the end of the stream.
    EXPECT_EQ(os::BitmapImage(&pieces).GetSize(), os::Point(24, 24));
}

// ---- filters -----------------------------------------------------------

class BitmapImageFilter : public ::testing::Test {
protected:
    // Runs before each test, so a filter applied in one test never reaches the next. m_Before is
    // the reference the tests compare with by index.
    void SetUp() override
    {
        m_Icon.reset(Decode(ReadIcon("icon24x24.png"), os::Bitmap::ACCEPT_VIEWS));
        m_Before = Pixels(*m_Icon);
    }
    std::unique_ptr<os::BitmapImage> m_Icon;
    std::vector<uint32_t> m_Before;
};

TEST_F(BitmapImageFilter, HighlightBrightensEveryOpaquePixelAndKeepsAlpha)
{
    os::Message highlight(os::BitmapImage::FILTER_HIGHLIGHT);
    ASSERT_EQ(m_Icon->ApplyFilter(&highlight), 0);
    EXPECT_EQ(m_Icon->GetSize(), os::Point(24, 24));
    std::vector<uint32_t> after = Pixels(*m_Icon);
    int opaque = 0, brighter = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        uint32_t was = m_Before[i], now = after[i];
        ASSERT_EQ(now >> 24, was >> 24) << i;
        // The colour under zero alpha must stay as well, not just the alpha.
        if ((was >> 24) == 0) {
            EXPECT_EQ(now, was) << i;
            continue;
        }
        ++opaque;
        bool strictly = false;
        for (int shift : {16, 8, 0}) {
            uint32_t c0 = (was >> shift) & 0xff, c1 = (now >> shift) & 0xff;
            // Each channel moves at least a quarter of the way to 255.
            EXPECT_GE(c1, c0 + (255 - c0) / 4) << std::hex << was << " -> " << now;
            // One channel that rises is enough, since a channel already at 255 can't.
            strictly = strictly || c1 > c0;
        }
        brighter += strictly;
    }
    ASSERT_GT(opaque, 0);
    // Pixels that are already white can't get brighter, so up to a tenth may stay the same; with
    // 200 opaque pixels, at least 181 must change.
    EXPECT_GT(brighter, opaque * 9 / 10);
}

TEST(BitmapImageFilterPixels, HighlightKeepsPartialAlphaAndLeavesClearAndWhitePixels)
{
    const struct {
        uint32_t before;
        // Zero can serve as the marker because none of the cases expects a pixel of value 0.
        uint32_t expected; // 0: must be strictly brighter in every channel below 255
    } cases[] = {
        {0x00336699u, 0x00336699u}, // fully transparent: left as it is
        {0xffffffffu, 0xffffffffu}, // white can't get brighter
        {0x80204060u, 0},           {0x01000000u, 0}, {0xffff0000u, 0},
    };
    std::vector<uint32_t> raster;
    for (const auto& c : cases) raster.push_back(c.before);
    // The words are handed over as bytes in the machine's own order, which is how CS_RGB32 holds a
    // pixel. The image is one row, so pixel i belongs to case i.
    os::BitmapImage image(reinterpret_cast<const uint8_t*>(raster.data()), os::IPoint(int(raster.size()), 1),
                          os::CS_RGB32, 0);
    os::Message highlight(os::BitmapImage::FILTER_HIGHLIGHT);
    ASSERT_EQ(image.ApplyFilter(&highlight), 0);
    std::vector<uint32_t> after = Pixels(image);
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        if (cases[i].expected) {
            EXPECT_EQ(after[i], cases[i].expected);
            continue;
        }
        EXPECT_EQ(after[i] >> 24, cases[i].before >> 24);
        for (int shift : {16, 8, 0}) {
            uint32_t c0 = (cases[i].before >> shift) & 0xff, c1 = (after[i] >> shift) & 0xff;
            // A channel at 255 has no room to rise. For 0xffff0000 red is passed over, while green
            // and blue must climb from 0.
            if (c0 < 255) {
                EXPECT_GT(c1, c0) << std::hex << after[i];
            }
        }
    }
}

TEST_F(BitmapImageFilter, GreyKeepsAlphaAndLightnessOrder)
{
    os::Message grey(os::BitmapImage::FILTER_GREY);
    ASSERT_EQ(m_Icon->ApplyFilter(&grey), 0);
    std::vector<uint32_t> after = Pixels(*m_Icon);
    for (size_t i = 0; i < after.size(); ++i) {
        uint32_t p = after[i];
        ASSERT_EQ(p >> 24, m_Before[i] >> 24);
        // Red and green are each compared with blue, so all three are equal when both checks hold.
        // Clear pixels are not skipped.
        EXPECT_EQ((p >> 16) & 0xff, p & 0xff) << std::hex << p;
        EXPECT_EQ((p >> 8) & 0xff, p & 0xff) << std::hex << p;
    }
    // The white core stays lighter than the red rim.
    auto level = [](uint32_t p) { return p & 0xff; };
    // In the flame red is at least green and green at least blue, so the pixel with the most blue
    // is the one nearest to white.
    auto core = std::max_element(m_Before.begin(), m_Before.end(),
                                 [](uint32_t a, uint32_t b) { return (a & 0xff) < (b & 0xff); });
    // The alpha test is needed because clear pixels are black: with a blue of 0 they would
    // otherwise be found first.
    auto rim = std::find_if(m_Before.begin(), m_Before.end(), [](uint32_t p) { return (p >> 24) && (p & 0xff) < 40; });
    ASSERT_NE(rim, m_Before.end());
    // Both positions were found in the unfiltered pixels; filtering keeps the size, so the same
    // index is the same pixel afterwards.
    EXPECT_GT(level(after[core - m_Before.begin()]), level(after[rim - m_Before.begin()]));
}

TEST_F(BitmapImageFilter, UnknownCodeOrNoFilterChangesNothing)
{
    for (int code : {1, 3, -1, 1000}) {
        os::Message filter(code);
        EXPECT_EQ(m_Icon->ApplyFilter(&filter), -1) << code;
    }
    EXPECT_EQ(m_Icon->ApplyFilter(nullptr), -1);
    // Checked once after all five refused calls, so a change made by one of them shows up here.
    EXPECT_EQ(Pixels(*m_Icon), m_Before);
}

// ---- construction from pixels, and the empty image ---------------------

TEST(BitmapImagePixels, CopyConstructorCopiesPixelsAndOwnsThem)
{
    std::unique_ptr<os::BitmapImage> icon(Decode(ReadIcon("icon24x24.png"), os::Bitmap::ACCEPT_VIEWS));
    os::Bitmap* source = icon->LockBitmap();
    // The raster stays locked until the constructor has returned, as it reads straight from the
    // source's memory.
    os::BitmapImage copy(source->LockRaster(), os::IPoint(icon->GetSize()), source->GetColorSpace(),
                         os::Bitmap::ACCEPT_VIEWS);
    source->UnlockRaster();
    copy.UnlockBitmap(); // unbalanced release is harmless
    const std::vector<uint32_t> original = Pixels(*icon);
    EXPECT_EQ(Pixels(copy), original);
    EXPECT_NE(copy.LockBitmap(), source);
    EXPECT_EQ(copy.LockBitmap()->GetFlags(), uint32_t(os::Bitmap::ACCEPT_VIEWS));

    os::Message highlight(os::BitmapImage::FILTER_HIGHLIGHT);
    // If the two images shared memory, brightening the copy would change the icon too; the next
    // two checks tell these cases apart.
    copy.ApplyFilter(&highlight);
    EXPECT_EQ(Pixels(*icon), original);
    EXPECT_NE(Pixels(copy), original);
}

TEST(BitmapImagePixels, ByteOrderRasterIsConverted)
{
    // Bytes in memory run red, green, blue, alpha, while a pixel word has alpha on top: 11 22 33
    // 44 becomes 0x44112233.
    const uint8_t rgba[] = {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0xdd};
    os::BitmapImage image(rgba, os::IPoint(2, 1), os::CS_RGBA32, 0);
    EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0x44112233u, 0xddaabbccu}));
}

TEST(BitmapImagePixels, BadArgumentsThrow)
{
    // Sixteen bytes hold 2 x 2 pixels of 4 bytes, so in the last case the size fits and the colour
    // space is the one thing wrong.
    const uint8_t raster[16] = {};
    EXPECT_THROW(os::BitmapImage(nullptr, os::IPoint(1, 1), os::CS_RGB32, 0), os::PlatformError);
    EXPECT_THROW(os::BitmapImage(raster, os::IPoint(0, 4), os::CS_RGB32, 0), os::PlatformError);
    EXPECT_THROW(os::BitmapImage(raster, os::IPoint(2, -1), os::CS_RGB32, 0), os::PlatformError);
    EXPECT_THROW(os::BitmapImage(raster, os::IPoint(2, 2), os::CS_NO_COLOR_SPACE, 0), os::PlatformError);
}

TEST(BitmapImagePixels, EmptyImageHasNoSizeAndDrawsNothing)
{
    os::BitmapImage empty;
    EXPECT_EQ(empty.GetSize(), os::Point(0, 0));
    EXPECT_FALSE(empty.GetBounds().IsValid());
    EXPECT_EQ(empty.LockBitmap(), nullptr);
    os::Message highlight(os::BitmapImage::FILTER_HIGHLIGHT);
    // With no pixels to change, a known filter still reports success, unlike the -1 for an unknown
    // code.
    EXPECT_EQ(empty.ApplyFilter(&highlight), 0);
    // The view is null, so an empty image must return before it touches the view.
    empty.Draw(os::Point(0, 0), nullptr);
}

// ---- drawing into a window ---------------------------------------------

// A 40x40 window with a 32x32 view at (4, 4), painted one colour; never
// shown, so the test thread draws into it directly.
class BitmapImageDraw : public ::testing::Test {
protected:
    // Must stay equal to the colour SetUp fills the view with, at full alpha.
    static constexpr uint32_t kBackground = 0xff1478c8u;
    // What a window's raster holds where no view painted.
    const uint32_t kWindowBackground = os::Raster::Pack(os::ControlLook::Background());
    void SetUp() override
    {
        // Rectangles include their last pixel: 100 to 139 is 40 pixels, and the view's 4 to 35 is
        // 32. The view is added to the window before it is painted, because its drawing lands in
        // the window's raster.
        m_Window = new os::Window(os::Rect(100, 100, 139, 139), "draw", "Draw");
        m_View = new os::View(os::Rect(4, 4, 35, 35), "canvas");
        m_Window->AddChild(m_View);
        m_View->FillRect(m_View->GetBounds(), os::Color32_s(0x14, 0x78, 0xc8));
        m_Icon.reset(Decode(ReadIcon("icon24x24.png"), os::Bitmap::ACCEPT_VIEWS));
    }
    void TearDown() override { m_Window->Quit(); }

    os::Window* m_Window = nullptr;
    os::View* m_View = nullptr;
    std::unique_ptr<os::BitmapImage> m_Icon;
};

TEST_F(BitmapImageDraw, BlendShowsBackgroundThroughTransparentPixels)
{
    const os::Point at(2, 3);
    m_View->SetDrawingMode(os::DM_BLEND);
    m_Icon->Draw(at, m_View);
    os::Bitmap* raster = m_Window->GetRaster();
    os::Bitmap* icon = m_Icon->LockBitmap();
    // The raster uses window coordinates, so the view's offset of 4 is added to the drawing
    // position. The icon covers 6 to 29 across and 7 to 30 down, wholly inside the view.
    const int ox = 4 + 2, oy = 4 + 3;
    int seen = 0;
    // The loop takes in the whole window, not just the icon, so paint that lands outside it is
    // caught.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint32_t got = raster->GetPixel(x, y);
            bool inView = x >= 4 && x <= 35 && y >= 4 && y <= 35;
            bool inIcon = x >= ox && x < ox + 24 && y >= oy && y < oy + 24;
            if (!inView) {
                ASSERT_EQ(got, kWindowBackground) << x << "," << y;
            } else if (!inIcon) {
                ASSERT_EQ(got, kBackground) << x << "," << y;
            } else {
                uint32_t src = icon->GetPixel(x - ox, y - oy);
                // The icon's pixels are either clear or opaque, so blending gives exactly the
                // source or exactly the background and needs no rounding allowance.
                ASSERT_EQ(got, (src >> 24) ? src : kBackground) << x << "," << y;
                seen += (src >> 24) != 0;
            }
        }
    }
    EXPECT_GT(seen, 0);
}

TEST_F(BitmapImageDraw, CopyModeReplacesBackgroundAndViewClips)
{
    // Placed so that the icon hangs over the view's right and bottom edges.
    m_View->SetDrawingMode(os::DM_COPY);
    m_Icon->Draw(os::Point(20, 20), m_View);
    os::Bitmap* raster = m_Window->GetRaster();
    os::Bitmap* icon = m_Icon->LockBitmap();
    for (int y = 24; y < 40; ++y) {
        for (int x = 24; x < 40; ++x) {
            // The icon starts at 20 + 4 = 24 and would reach 47, but the view ends at 35, so 12 x
            // 12 pixels of it show. Clear pixels are copied as they are, so the view's colour must
            // not show through; the 4 columns and rows beyond keep the window's background.
            uint32_t expected = (x <= 35 && y <= 35) ? icon->GetPixel(x - 24, y - 24) : kWindowBackground;
            ASSERT_EQ(raster->GetPixel(x, y), expected) << x << "," << y;
        }
    }
}

} // namespace
