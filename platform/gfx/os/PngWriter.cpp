#include "os/PngWriter.h"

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
// libpng reports errors by longjmp: this part holds only plain C data, and
// each call into libpng is made from a function that set its own jump
// point, so no destructor is skipped and no exception crosses libpng's
// frames.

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

struct PngStream {
    png_structp png;
    png_infop info;
};

// Starts a width x height 8-bit RGBA picture on sink->file, its rows to
// come as little-endian 0xAARRGGBB words (bytes blue, green, red, alpha):
// libpng swaps blue and red itself, so no row is converted here.
bool StartPng(PngStream* stream, PngSink* sink, png_uint_32 width, png_uint_32 height)
{
    stream->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, PngEncodeError, PngEncodeWarning);
    if (!stream->png) {
        std::snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    png_structp png = stream->png;
    stream->info = png_create_info_struct(png);
    if (!stream->info || setjmp(png_jmpbuf(png))) {
        if (!sink->message[0]) std::snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    png_set_write_fn(png, sink, PngWriteData, PngFlushData);
    // A screen is large runs of flat colour, which deflate's fastest level
    // already finds as repeats: no filter pass, and no choosing among
    // filters per row, which costs more than it saves on such pictures.
    png_set_compression_level(png, FAST_DEFLATE_LEVEL);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_buffer_size(png, COMPRESSED_CHUNK_BYTES);
    png_set_IHDR(png, stream->info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, stream->info);
    png_set_bgr(png);
    return true;
}

// `rows` rows from `pixels`, `stride` bytes apart, read where they lie.
bool WritePngRows(PngStream* stream, const uint8_t* pixels, size_t stride, int rows)
{
    if (setjmp(png_jmpbuf(stream->png))) return false;
    for (int y = 0; y < rows; ++y) png_write_row(stream->png, pixels + size_t(y) * stride);
    return true;
}

bool EndPng(PngStream* stream)
{
    if (setjmp(png_jmpbuf(stream->png))) return false;
    png_write_end(stream->png, nullptr);
    return true;
}

void DestroyPng(PngStream* stream)
{
    if (stream->png) png_destroy_write_struct(&stream->png, stream->info ? &stream->info : nullptr);
    stream->png = nullptr;
    stream->info = nullptr;
}

} // namespace

// ---- C++ side ----------------------------------------------------------

struct PngWriter::State {
    PngSink sink{nullptr, 0, ""};
    PngStream stream{nullptr, nullptr};
    bool spent = false;
};

PngWriter::PngWriter(const String& path, int width, int height)
    : m_State(std::make_unique<State>()), m_Path(path), m_Width(width), m_Height(height)
{
    if (width <= 0 || height <= 0)
        throw PlatformError("PngWriter: no picture of " + std::to_string(width) + "x" + std::to_string(height), EINVAL);
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) {
        int error = errno;
        throw PlatformError("PngWriter: cannot create " + path.str() + ": " + std::strerror(error), error);
    }
    m_State->sink.file = file;
    if (!StartPng(&m_State->stream, &m_State->sink, png_uint_32(width), png_uint_32(height)))
        Fail(m_State->sink.error, m_State->sink.message);
}

PngWriter::~PngWriter()
{
    if (!m_State) return;
    DestroyPng(&m_State->stream);
    if (m_State->sink.file) {
        std::fclose(m_State->sink.file);
        ::unlink(m_Path.c_str());
    }
}

void PngWriter::Fail(int error, const std::string& why)
{
    m_State->spent = true;
    DestroyPng(&m_State->stream);
    if (m_State->sink.file) {
        std::fclose(m_State->sink.file);
        m_State->sink.file = nullptr;
        ::unlink(m_Path.c_str());
    }
    throw PlatformError("PngWriter: cannot write " + m_Path.str() + ": " + why, error ? error : EIO);
}

void PngWriter::WriteRows(const Bitmap& band, int rows)
{
    if (m_State->spent) throw PlatformError("PngWriter: " + m_Path.str() + " is no longer being written", EINVAL);
    if (rows < 0 || rows > band.GetHeight() || rows > m_Height - m_Written || band.GetWidth() < m_Width)
        Fail(EINVAL, "the rows do not fit the picture");
    if (!WritePngRows(&m_State->stream, band.LockRaster(), size_t(band.GetBytesPerRow()), rows))
        Fail(m_State->sink.error, m_State->sink.message);
    m_Written += rows;
}

void PngWriter::Finish()
{
    if (m_State->spent) throw PlatformError("PngWriter: " + m_Path.str() + " is no longer being written", EINVAL);
    if (m_Written != m_Height) Fail(EINVAL, "rows missing");
    if (!EndPng(&m_State->stream)) Fail(m_State->sink.error, m_State->sink.message);
    DestroyPng(&m_State->stream);
    m_State->spent = true;
    FILE* file = m_State->sink.file;
    m_State->sink.file = nullptr;
    if (std::fclose(file) != 0) {
        int error = errno;
        ::unlink(m_Path.c_str());
        throw PlatformError("PngWriter: cannot write " + m_Path.str() + ": " + std::strerror(error), error);
    }
}

} // namespace os
