/*
 * Finds text in a picture by drawing it afresh with the default font and looking for the same
 * pixels. FindText draws the sample, has InkBox cut it down to its inked part, then slides that
 * box over the area. The match is exact, so the look's ink and background must be the colours in
 * the picture.
 */
#include "TextFinder.h"

#include <os/BitmapImage.h>
#include <os/Font.h>
#include <os/Painter.h>
#include <os/MemFile.h>
#include <os/Raster.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {

std::optional<os::Point> FindText(const os::Bitmap& picture, const os::Rect& area, const os::String& text,
                                  const TextLook& look)
{
    const os::Font& font = os::Font::GetDefault();
    os::Font::Metrics m = font.GetMetrics();
    // Rounded up, plus 4 for a margin of two pixels at either side: a width of 30.2 gives 31 + 4 =
    // 35.
    int width = static_cast<int>(std::ceil(
                    font.GetWidth(text, look.mnemonic ? uint32_t(os::Font::MNEMONIC) : uint32_t(os::Font::PLAIN)))) +
                4;
    int height = static_cast<int>(m.ascender + m.descender) + 4;
    os::Bitmap sample(std::max(width, 1), std::max(height, 1));
    const uint32_t background = os::Raster::Pack(look.background);
    for (int y = 0; y < sample.GetHeight(); ++y)
        for (int x = 0; x < sample.GetWidth(); ++x) sample.SetPixel(x, y, background);
    os::Painter(sample, sample.GetBounds())
        .DrawText(text, os::Point(2, 2 + m.ascender), os::Raster::Pack(look.ink),
                  look.mnemonic ? uint32_t(os::Font::MNEMONIC) : uint32_t(os::Font::PLAIN));
    // Only the inked pixels are compared: the ink's box, every pixel in it.
    os::Rect ink = InkBox(sample, sample.GetBounds(), look.background);
    // Text that leaves no ink, such as an empty string, can't be found.
    if (!ink.IsValid()) return std::nullopt;
    // The box's edges are inclusive, hence the + 1: columns 2 to 11 make 10.
    const int il = int(ink.left), it = int(ink.top), iw = int(ink.Width()) + 1, ih = int(ink.Height()) + 1;
    os::Rect inside = area & picture.GetBounds();
    if (!inside.IsValid()) return std::nullopt;
    for (int y = int(inside.top); y + ih - 1 <= int(inside.bottom); ++y) {
        for (int x = int(inside.left); x + iw - 1 <= int(inside.right); ++x) {
            bool same = true;
            for (int dy = 0; dy < ih && same; ++dy)
                for (int dx = 0; dx < iw && same; ++dx)
                    same = picture.GetPixel(x + dx, y + dy) == sample.GetPixel(il + dx, it + dy);
            // The top left corner of the ink, not the baseline; the scan goes row by row, so the
            // topmost match wins, then the leftmost.
            if (same) return os::Point(float(x), float(y));
        }
    }
    return std::nullopt;
}

os::Rect InkBox(const os::Bitmap& picture, const os::Rect& area, const os::Color32_s& background)
{
    const uint32_t plain = os::Raster::Pack(background);
    os::Rect inside = area & picture.GetBounds();
    os::Rect box;
    if (!inside.IsValid()) return box;
    for (int y = int(inside.top); y <= int(inside.bottom); ++y)
        for (int x = int(inside.left); x <= int(inside.right); ++x)
            if (picture.GetPixel(x, y) != plain) {
                os::Rect pixel{float(x), float(y), float(x), float(y)};
                // The first differing pixel starts the box and later ones widen it; without any,
                // the box stays invalid, which FindText tests for.
                box = box.IsValid() ? (box | pixel) : pixel;
            }
    return box;
}

std::unique_ptr<os::Bitmap> ReadPng(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << path;
    // EXPECT_FALSE records the failure but carries on, so the return is needed as well.
    if (bytes.empty()) return nullptr;
    os::MemFile file(bytes.data(), bytes.size());
    os::BitmapImage image(&file);
    // The caller gets a Bitmap of its own, as image, file and bytes end with this function.
    return std::make_unique<os::Bitmap>(*image.LockBitmap());
}

} // namespace testsupport
