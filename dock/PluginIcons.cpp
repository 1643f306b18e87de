/*
 * Turns a plug-in's picture resources into window icons. Read decodes what the file holds, then
 * picks the largest square picture and hands it to Shrink for each wanted side that is missing,
 * and sorts the lot by area. Shrink is a plain function of its input: it averages areas of source
 * pixels and keeps no state. Neither method reports an error; a failure shows as an empty result.
 */
#include "PluginIcons.h"

#include <os/BitmapImage.h>
#include <os/File.h>
#include <os/Resources.h>
#include <os/StreamableIO.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>

std::vector<X11Display::Icon> PluginIcons::Read(const std::string& file)
{
    std::vector<X11Display::Icon> icons;
    try {
        os::File plugin(file, O_RDONLY);
        os::Resources resources(&plugin);
        for (int i = 0; i < resources.GetResourceCount(); ++i) {
            std::unique_ptr<os::StreamableIO> stream(resources.GetResourceStream(resources.GetResourceName(i)));
            // A resource without a stream is passed over; the remaining ones are still tried.
            if (!stream) continue;
            try {
                os::BitmapImage image(stream.get());
                os::Bitmap* bitmap = image.LockBitmap();
                // Checked before the pixels are copied, so an oversized picture costs no second
                // buffer. One side over the limit is enough to drop it.
                if (!bitmap || bitmap->GetWidth() > MAX_SIDE || bitmap->GetHeight() > MAX_SIDE) continue;
                X11Display::Icon icon;
                icon.width = bitmap->GetWidth();
                icon.height = bitmap->GetHeight();
                icon.argb.resize(static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height));
                // The bitmap's words are 0xAARRGGBB in the host's order,
                // as the icon's are.
                std::memcpy(icon.argb.data(), bitmap->LockRaster(), icon.argb.size() * sizeof(uint32_t));
                icons.push_back(std::move(icon));
            } catch (const std::exception&) {
                // Not a picture: some other resource.
            }
        }
    } catch (const std::exception&) {
        // Reached when opening the file or walking its resources throws, not when one picture
        // fails to decode. Icons already collected are dropped too.
        return {};
    }
    // The comparison is strict, so the first of several equally large squares wins. It stays null
    // when no picture is square, and then nothing is scaled.
    const X11Display::Icon* largest = nullptr;
    for (const X11Display::Icon& icon : icons)
        if (icon.width == icon.height && (!largest || icon.width > largest->width)) largest = &icon;
    // Scaled icons gather in their own vector because `largest` points into `icons`, and a
    // push_back there could move the elements under it.
    std::vector<X11Display::Icon> made;
    for (int side : WANTED_SIDES) {
        bool have = std::any_of(icons.begin(), icons.end(), [side](const X11Display::Icon& icon) {
            return icon.width == side && icon.height == side;
        });
        // Only ever scales down. With squares of 32 and 64 in the file, 16, 24 and 48 are made
        // from the 64; with a lone 20, only 16 is.
        if (!have && largest && largest->width > side) made.push_back(Shrink(*largest, side, side));
    }
    for (X11Display::Icon& icon : made) icons.push_back(std::move(icon));
    std::stable_sort(icons.begin(), icons.end(), [](const X11Display::Icon& a, const X11Display::Icon& b) {
        return a.width * a.height < b.width * b.height;
    });
    return icons;
}

X11Display::Icon PluginIcons::Shrink(const X11Display::Icon& picture, int width, int height)
{
    X11Display::Icon out;
    // An unusable size, any enlargement, or a pixel count that doesn't match the sides gives an
    // icon without pixels.
    if (width <= 0 || height <= 0 || picture.width < width || picture.height < height ||
        picture.argb.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
        return out;
    out.width = width;
    out.height = height;
    out.argb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Source pixels per target pixel, seldom whole. From 48 to 32 it is 1.5: target column 1
    // covers [1.5, 3), so source column 1 counts half and column 2 fully.
    const double sx = static_cast<double>(picture.width) / width, sy = static_cast<double>(picture.height) / height;
    for (int ty = 0; ty < height; ++ty)
        for (int tx = 0; tx < width; ++tx) {
            // The source area [x0, x1) x [y0, y1) this pixel covers, and
            // each source pixel's share of it.
            double x0 = tx * sx, x1 = x0 + sx, y0 = ty * sy, y1 = y0 + sy;
            double alpha = 0, red = 0, green = 0, blue = 0;
            // The test against the picture's height, like the one on its width below, keeps a
            // rounded-up y1 from reading past the last row.
            for (int y = static_cast<int>(y0); y < picture.height && y < y1; ++y) {
                double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                for (int x = static_cast<int>(x0); x < picture.width && x < x1; ++x) {
                    double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
                    uint32_t p =
                        picture
                            .argb[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)];
                    double a = w * ((p >> 24) & 0xff);
                    alpha += a;
                    red += a * ((p >> 16) & 0xff);
                    green += a * ((p >> 8) & 0xff);
                    blue += a * (p & 0xff);
                }
            }
            uint32_t pixel = 0;
            // A wholly clear area stays 0, which also avoids dividing by a zero alpha.
            if (alpha > 0) {
                auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
                // Alpha is averaged over the whole area, colour only over the summed alpha. One
                // opaque red pixel among three clear ones, halved in size, gives alpha 255 / 4,
                // rounded to 64, and red still 255.
                pixel = byte(alpha / (sx * sy)) << 24 | byte(red / alpha) << 16 | byte(green / alpha) << 8 |
                        byte(blue / alpha);
            }
            out.argb[static_cast<size_t>(ty) * static_cast<size_t>(width) + static_cast<size_t>(tx)] = pixel;
        }
    return out;
}
