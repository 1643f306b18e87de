/*
 * Decodes a PNG file through libpng's simplified API into one word per pixel, and gives nullopt
 * when either its header or its pixel data cannot be read.
 */
#include "PngPixels.h"

#include <png.h>

#include <cstring>

namespace testsupport {

std::optional<PngPixels> ReadPng(const std::string& path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // BGRA bytes are 0xAARRGGBB words on a little-endian host.
    image.format = PNG_FORMAT_BGRA;
    PngPixels pixels;
    pixels.width = static_cast<int>(image.width);
    pixels.height = static_cast<int>(image.height);
    // The stride of 0 passed below means rows without gaps, so width * height words are enough.
    pixels.argb.resize(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.argb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return pixels;
}

} // namespace testsupport
