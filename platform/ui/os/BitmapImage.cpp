#include "os/BitmapImage.h"

#include "os/PlatformError.h"
#include "os/Raster.h"
#include "os/StreamableIO.h"
#include "os/View.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace os {

namespace {

constexpr int MAX_SIDE = 16384;
// No PNG worth showing is this large; a stream that goes on past it is
// refused instead of filling memory.
constexpr size_t MAX_STREAM_BYTES = size_t(64) << 20;

// ---- libpng side -------------------------------------------------------
// libpng reports errors by longjmp. Everything from here to DecodePng's
// end is plain C data: no object with a destructor lives in a frame that
// a longjmp can skip, and no C++ exception crosses libpng's frames.

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

struct PngDecode {
    int width;
    int height;
    uint8_t* rgba;   // malloc'd, width * height * 4 bytes, rows top first
    png_bytep* rows; // malloc'd while decoding; kept here, not in a local,
                     // so its value survives the longjmp
    char message[160];
};

extern "C" void PngReadData(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) png_error(png, "truncated image data");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

extern "C" void PngError(png_structp png, png_const_charp message)
{
    auto* result = static_cast<PngDecode*>(png_get_error_ptr(png));
    std::snprintf(result->message, sizeof result->message, "%s", message ? message : "damaged image");
    png_longjmp(png, 1);
}

// Warnings (unknown chunks, odd colour profiles) don't stop decoding and
// are nobody's business at run time.
extern "C" void PngWarning(png_structp, png_const_charp) {}

// Decodes the PNG in source into result->rgba as 8-bit RGBA. Returns false
// with result->message set (and nothing allocated) on any failure.
bool DecodePng(PngSource* source, PngDecode* result)
{
    result->width = result->height = 0;
    result->rgba = nullptr;
    result->rows = nullptr;
    result->message[0] = '\0';

    if (source->size < 8 || png_sig_cmp(source->data, 0, 8) != 0) {
        std::snprintf(result->message, sizeof result->message, "not a PNG image");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, result, PngError, PngWarning);
    if (!png) {
        std::snprintf(result->message, sizeof result->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        std::free(result->rows);
        result->rows = nullptr;
        std::free(result->rgba);
        result->rgba = nullptr;
        if (!result->message[0]) std::snprintf(result->message, sizeof result->message, "out of memory");
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }

    png_set_read_fn(png, source, PngReadData);
    png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) png_error(png, "image size out of range");
    // Deflate packs at most about 1032 bytes into one, so a header that
    // promises more pixel data than the stream could possibly hold is a
    // lie; refusing it here saves allocating for it.
    {
        size_t channels = png_get_channels(png, info);
        size_t rawRow = (size_t(width) * channels * size_t(bitDepth) + 7) / 8 + 1;
        if (rawRow * height / 1032 > source->size) png_error(png, "truncated image data");
    }

    png_set_expand(png); // palette to RGB, grey below 8 bits to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected pixel layout");

    result->rgba = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4));
    result->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!result->rgba || !result->rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) result->rows[y] = result->rgba + size_t(y) * width * 4;
    png_read_image(png, result->rows);
    png_read_end(png, nullptr);

    std::free(result->rows);
    result->rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    result->width = static_cast<int>(width);
    result->height = static_cast<int>(height);
    return true;
}

// ---- C++ side ----------------------------------------------------------

std::vector<uint8_t> ReadAll(StreamableIO* stream)
{
    if (!stream) throw PlatformError("BitmapImage: no stream", EINVAL);
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    for (;;) {
        ssize_t n = stream->Read(chunk, sizeof chunk);
        if (n < 0)
            throw PlatformError("BitmapImage: cannot read the image: " + std::string(std::strerror(int(-n))), int(-n));
        if (n == 0) break;
        if (bytes.size() + size_t(n) > MAX_STREAM_BYTES)
            throw PlatformError("BitmapImage: image stream too large", EFBIG);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

// Fills all of `bitmap` from `rgba`: red, green, blue, alpha bytes a pixel,
// rows packed top first, as many as the bitmap holds.
void CopyRgba(const uint8_t* rgba, Bitmap* bitmap)
{
    const uint8_t* p = rgba;
    uint8_t* raster = bitmap->LockRaster();
    for (int y = 0; y < bitmap->GetHeight(); ++y) {
        uint32_t* row = Raster::Row(raster, bitmap->GetBytesPerRow(), y);
        for (int x = 0; x < bitmap->GetWidth(); ++x, p += 4) row[x] = Raster::Pack(p[0], p[1], p[2], p[3]);
    }
    bitmap->UnlockRaster();
}

void CheckSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE)
        throw PlatformError("BitmapImage: image size out of range", EINVAL);
}

} // namespace

BitmapImage::BitmapImage(uint32_t) {}

BitmapImage::BitmapImage(StreamableIO* stream, uint32_t bitmapFlags)
{
    std::vector<uint8_t> bytes = ReadAll(stream);
    PngSource source{bytes.data(), bytes.size(), 0};
    PngDecode result;
    if (!DecodePng(&source, &result)) {
        int error = std::strcmp(result.message, "out of memory") == 0 ? ENOMEM : EBADMSG;
        throw PlatformError(std::string("BitmapImage: cannot decode PNG: ") + result.message, error);
    }
    std::unique_ptr<uint8_t, decltype(&std::free)> rgba(result.rgba, &std::free);
    m_Bitmap = std::make_unique<Bitmap>(result.width, result.height, CS_RGB32, bitmapFlags);
    CopyRgba(rgba.get(), m_Bitmap.get());
}

BitmapImage::BitmapImage(const uint8_t* raster, const IPoint& size, color_space colorSpace, uint32_t bitmapFlags)
{
    if (!raster) throw PlatformError("BitmapImage: no raster", EINVAL);
    CheckSize(size.x, size.y);
    if (colorSpace != CS_RGB32 && colorSpace != CS_RGBA32)
        throw PlatformError("BitmapImage: unsupported colour space", EINVAL);
    m_Bitmap = std::make_unique<Bitmap>(size.x, size.y, CS_RGB32, bitmapFlags);
    if (colorSpace == CS_RGB32) {
        std::memcpy(m_Bitmap->LockRaster(), raster, size_t(size.x) * size.y * 4);
        m_Bitmap->UnlockRaster();
        return;
    }
    CopyRgba(raster, m_Bitmap.get());
}

BitmapImage::~BitmapImage() = default;

Bitmap* BitmapImage::LockBitmap() { return m_Bitmap.get(); }

void BitmapImage::UnlockBitmap() {}

Point BitmapImage::GetSize() const
{
    if (!m_Bitmap) return Point(0, 0);
    return Point(static_cast<float>(m_Bitmap->GetWidth()), static_cast<float>(m_Bitmap->GetHeight()));
}

Rect BitmapImage::GetBounds() const
{
    if (!m_Bitmap) return Rect(0, 0, -1, -1);
    return m_Bitmap->GetBounds();
}

void BitmapImage::Draw(const Point& position, View* view)
{
    if (!m_Bitmap || !view) return;
    Rect bounds = m_Bitmap->GetBounds();
    view->DrawBitmap(m_Bitmap.get(), bounds, bounds + position);
}

status_t BitmapImage::ApplyFilter(Message* filter)
{
    if (!filter) return -1;
    int32_t code = filter->GetCode();
    if (code != FILTER_GREY && code != FILTER_HIGHLIGHT) return -1;
    if (!m_Bitmap) return 0;
    for (int y = 0; y < m_Bitmap->GetHeight(); ++y) {
        for (int x = 0; x < m_Bitmap->GetWidth(); ++x) {
            uint32_t argb = m_Bitmap->GetPixel(x, y);
            uint32_t a = argb >> 24;
            if (a == 0) continue;
            uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
            if (code == FILTER_HIGHLIGHT) {
                // Two fifths of the way to white: clearly lit, yet the
                // flame's colours still tell apart.
                auto lift = [](uint32_t c) { return c + ((255 - c) * 2 + 4) / 5; };
                r = lift(r);
                g = lift(g);
                b = lift(b);
            } else {
                uint32_t luma = (r * 77 + g * 150 + b * 29 + 128) >> 8;
                r = g = b = luma;
            }
            m_Bitmap->SetPixel(x, y, Raster::Pack(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)));
        }
    }
    return 0;
}

} // namespace os
