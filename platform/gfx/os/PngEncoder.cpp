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

namespace os {

namespace {

constexpr int FAST_DEFLATE_LEVEL = 1;
// What libpng gathers before each write to the file.
constexpr size_t COMPRESSED_CHUNK_BYTES = 64 * 1024;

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

// Writes width x height pixels, each a little-endian 0xAARRGGBB word (bytes
// blue, green, red, alpha), `stride` bytes a row, top row first, to
// sink->file as 8-bit RGBA. libpng reads the rows where they lie and swaps
// blue and red itself, so no second picture is ever made.
bool EncodePng(PngSink* sink, png_uint_32 width, png_uint_32 height, const uint8_t* pixels, size_t stride)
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
    // A screen is large runs of flat colour, which deflate's fastest level
    // already finds as repeats: no filter pass, and no choosing among
    // filters per row, which costs more than it saves on such pictures.
    png_set_compression_level(png, FAST_DEFLATE_LEVEL);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_buffer_size(png, COMPRESSED_CHUNK_BYTES);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, pixels + size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// ---- C++ side ----------------------------------------------------------

void PngEncoder::Write(const Bitmap& bitmap, const String& path)
{
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) {
        int error = errno;
        throw PlatformError("PngEncoder: cannot create " + path.str() + ": " + std::strerror(error), error);
    }
    PngSink sink{file, 0, ""};
    bool written =
        EncodePng(&sink, png_uint_32(width), png_uint_32(height), bitmap.LockRaster(), size_t(bitmap.GetBytesPerRow()));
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
