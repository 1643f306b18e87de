#include "os/PngEncoder.h"

#include "os/Bitmap.h"
#include "os/PlatformError.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace os {

namespace {

// ---- libpng side -------------------------------------------------------
// libpng reports errors by longjmp: this part holds only plain C data, so
// no destructor is skipped and no exception crosses libpng's frames.

struct PngSink {
    FILE* file;
    int error; // errno of a failed write, 0 otherwise
    char message[160];
};

extern "C" void PngWriteData(png_structp png, png_bytep data, size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->file) != length) {
        sink->error = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

extern "C" void PngFlushData(png_structp png)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0) {
        sink->error = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

extern "C" void PngEncodeError(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "cannot encode");
    png_longjmp(png, 1);
}

extern "C" void PngEncodeWarning(png_structp, png_const_charp) {}

// Writes width x height 8-bit RGBA pixels (rows top first) to sink->file.
bool EncodePng(PngSink* sink, png_uint_32 width, png_uint_32 height, const uint8_t* rgba)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, PngEncodeError, PngEncodeWarning);
    if (!png) {
        std::snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!sink->message[0]) std::snprintf(sink->message, sizeof sink->message, "out of memory");
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, sink, PngWriteData, PngFlushData);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, rgba + size_t(y) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// ---- C++ side ----------------------------------------------------------

void PngEncoder::Write(const Bitmap& bitmap, const String& path)
{
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    uint8_t* p = rgba.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4) {
            uint32_t argb = bitmap.GetPixel(x, y);
            p[0] = uint8_t(argb >> 16);
            p[1] = uint8_t(argb >> 8);
            p[2] = uint8_t(argb);
            p[3] = uint8_t(argb >> 24);
        }
    }

    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) {
        int error = errno;
        throw PlatformError("PngEncoder: cannot create " + path.str() + ": " + std::strerror(error), error);
    }
    PngSink sink{file, 0, ""};
    bool written = EncodePng(&sink, png_uint_32(width), png_uint_32(height), rgba.data());
    if (std::fclose(file) != 0 && written) {
        written = false;
        sink.error = errno;
        std::snprintf(sink.message, sizeof sink.message, "%s", std::strerror(errno));
    }
    if (!written) {
        ::unlink(path.c_str());
        throw PlatformError("PngEncoder: cannot write " + path.str() + ": " + sink.message,
                            sink.error ? sink.error : EIO);
    }
}

} // namespace os
