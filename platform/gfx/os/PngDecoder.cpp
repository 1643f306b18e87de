#include "os/PngDecoder.h"

#include "os/Bitmap.h"
#include "os/PlatformError.h"
#include "os/Raster.h"
#include "os/StreamableIO.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace os {

namespace {

constexpr int MAX_SIDE = PngDecoder::MAX_SIDE;
// No PNG worth showing is this large; a stream that goes on past it is
// refused instead of filling memory.
constexpr size_t MAX_STREAM_BYTES = size_t(64) << 20;

// A PNG's numbers are big-endian.
uint32_t Big32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t Big16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | uint32_t(p[1]); }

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
    // libpng allocates the length a chunk claims before it reads the chunk:
    // a few bytes claiming a chunk of two gigabytes would cost that much
    // memory on the way to failing. A chunk that runs past the end of the
    // file is refused here, before libpng sees it.
    for (size_t at = 8;;) {
        size_t left = source->size - at;
        if (left < 8) break; // no chunk header: libpng finds the file cut short
        size_t length = Big32(source->data + at);
        if (left < 12 || left - 12 < length) {
            std::snprintf(result->message, sizeof result->message, "truncated image data");
            return false;
        }
        if (std::memcmp(source->data + at + 4, "IEND", 4) == 0) break;
        at += 12 + length;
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

// ---- the plain case ----------------------------------------------------
// Most images shipped with a program are 8 bits a sample and not
// interlaced. libpng inflates such an image a row at a time, into a buffer
// a row long, where zlib cannot use its fast loop: for a small icon that is
// most of the decode. An image whose every chunk is plain is decoded here
// with one inflate over all its pixel data instead. Anything else (other
// depths, interlacing, a chunk out of order or unknown and critical, a CRC
// that does not match, data that is short or too long, a palette index
// past the palette) is left to libpng, which decides what to make of it,
// so both ways give the same pixels and refuse the same files.

struct PlainChunks {
    uint32_t width = 0, height = 0;
    int colourType = -1;
    const uint8_t* palette = nullptr; // PLTE: 3 bytes an entry
    int paletteSize = 0;
    const uint8_t* trns = nullptr;
    size_t trnsSize = 0;
    // The IDAT chunks' data, in order; they are consecutive in the file.
    std::vector<std::pair<const uint8_t*, size_t>> data;
};

// Walks the chunks of a plain image; false if any is not plain.
bool ReadPlainChunks(const uint8_t* png, size_t size, PlainChunks* chunks)
{
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(png, SIGNATURE, 8) != 0) return false;
    size_t at = 8;
    bool header = false, ended = false, dataDone = false;
    while (!ended) {
        if (size - at < 12) return false;
        uint32_t length = Big32(png + at);
        const uint8_t* type = png + at + 4;
        if (length > 0x7fffffffu || size - at - 12 < length) return false;
        const uint8_t* body = type + 4;
        if (uint32_t(crc32(0, type, length + 4)) != Big32(body + length)) return false;
        for (int i = 0; i < 4; ++i)
            if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
        at += 12 + size_t(length);
        bool isData = std::memcmp(type, "IDAT", 4) == 0;
        if (!chunks->data.empty() && !isData) dataDone = true;
        if (!header) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
            chunks->width = Big32(body);
            chunks->height = Big32(body + 4);
            chunks->colourType = body[9];
            bool knownType = chunks->colourType == 0 || chunks->colourType == 2 || chunks->colourType == 3 ||
                             chunks->colourType == 4 || chunks->colourType == 6;
            if (body[8] != 8 || !knownType || body[10] != 0 || body[11] != 0 || body[12] != 0) return false;
            header = true;
        } else if (isData) {
            if (dataDone) return false;
            if (chunks->colourType == 3 && !chunks->palette) return false;
            chunks->data.emplace_back(body, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            if (length != 0 || chunks->data.empty()) return false;
            ended = true;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            if (chunks->palette || chunks->trns || dataDone || !chunks->data.empty()) return false;
            if (chunks->colourType == 0 || chunks->colourType == 4) return false;
            if (length == 0 || length % 3 != 0 || length > 256 * 3) return false;
            chunks->palette = body;
            chunks->paletteSize = int(length / 3);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (chunks->trns || !chunks->data.empty()) return false;
            switch (chunks->colourType) {
            case 0:
                if (length != 2 || Big16(body) > 255) return false;
                break;
            case 2:
                if (length != 6 || Big16(body) > 255 || Big16(body + 2) > 255 || Big16(body + 4) > 255) return false;
                break;
            case 3:
                if (!chunks->palette || length == 0 || length > size_t(chunks->paletteSize)) return false;
                break;
            default: return false;
            }
            chunks->trns = body;
            chunks->trnsSize = length;
        } else if (!(type[0] & 0x20)) {
            return false; // a critical chunk this path does not know
        }
        // Any other chunk is ancillary, and skipped (after the pixel data
        // it ends that data: an IDAT after it is not plain).
    }
    return chunks->width > 0 && chunks->height > 0 && chunks->width <= uint32_t(MAX_SIDE) &&
           chunks->height <= uint32_t(MAX_SIDE);
}

int PlainChannels(int colourType)
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1; // grey, palette
    }
}

// Undoes row `y`'s filter in place; `prior` is the row above, unfiltered
// (zeros for the first). False for an unknown filter.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, size_t step)
{
    switch (filter) {
    case 0: return true;
    case 1:
        for (size_t i = step; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - step]);
        return true;
    case 2:
        for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < bytes; ++i) {
            unsigned left = i >= step ? row[i - step] : 0;
            row[i] = uint8_t(row[i] + ((left + prior[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < bytes; ++i) {
            int a = i >= step ? row[i - step] : 0, b = prior[i], c = i >= step ? prior[i - step] : 0;
            int p = a + b - c;
            int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            row[i] = uint8_t(row[i] + predictor);
        }
        return true;
    default: return false;
    }
}

// Decodes a plain image into result->rgba. False (nothing allocated) if
// the image is not plain; libpng then has it.
bool DecodePlainPng(const PngSource* source, PngDecode* result)
{
    PlainChunks chunks;
    if (!ReadPlainChunks(source->data, source->size, &chunks)) return false;
    const size_t channels = size_t(PlainChannels(chunks.colourType));
    const size_t rowBytes = size_t(chunks.width) * channels;
    const size_t filtered = (rowBytes + 1) * chunks.height;
    // The same plausibility check as libpng's way: refuse there.
    if (filtered / 1032 > source->size) return false;

    // One byte more than the image needs, so data that goes on past the
    // image shows as output, not as an unread rest.
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[filtered + 1]);
    if (!raw) return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_out = raw.get();
    z.avail_out = uInt(filtered + 1);
    int status = Z_OK;
    for (size_t i = 0; i < chunks.data.size() && status == Z_OK; ++i) {
        z.next_in = const_cast<Bytef*>(chunks.data[i].first);
        z.avail_in = uInt(chunks.data[i].second);
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_in == 0) status = Z_OK; // an empty IDAT
        if (status == Z_STREAM_END && (z.avail_in != 0 || i + 1 != chunks.data.size())) status = Z_DATA_ERROR;
    }
    bool whole = status == Z_STREAM_END && z.total_out == filtered;
    inflateEnd(&z);
    if (!whole) return false;

    uint8_t* rgba = static_cast<uint8_t*>(std::malloc(size_t(chunks.width) * chunks.height * 4));
    if (!rgba) return false;
    std::vector<uint8_t> zeros(rowBytes, 0);
    const uint8_t* prior = zeros.data();
    uint8_t* out = rgba;
    for (uint32_t y = 0; y < chunks.height; ++y) {
        uint8_t* row = raw.get() + y * (rowBytes + 1);
        if (!Unfilter(row[0], row + 1, prior, rowBytes, channels)) {
            std::free(rgba);
            return false;
        }
        const uint8_t* p = row + 1;
        prior = p;
        for (uint32_t x = 0; x < chunks.width; ++x, out += 4) {
            switch (chunks.colourType) {
            case 0:
                out[0] = out[1] = out[2] = p[0];
                out[3] = chunks.trns && p[0] == chunks.trns[1] ? 0 : 255;
                p += 1;
                break;
            case 2:
                out[0] = p[0], out[1] = p[1], out[2] = p[2];
                out[3] =
                    chunks.trns && p[0] == chunks.trns[1] && p[1] == chunks.trns[3] && p[2] == chunks.trns[5] ? 0 : 255;
                p += 3;
                break;
            case 3: {
                int index = p[0];
                if (index >= chunks.paletteSize) {
                    std::free(rgba);
                    return false;
                }
                std::memcpy(out, chunks.palette + 3 * index, 3);
                out[3] = size_t(index) < chunks.trnsSize ? chunks.trns[index] : 255;
                p += 1;
                break;
            }
            case 4:
                out[0] = out[1] = out[2] = p[0];
                out[3] = p[1];
                p += 2;
                break;
            default:
                std::memcpy(out, p, 4);
                p += 4;
                break;
            }
        }
    }
    result->rgba = rgba;
    result->rows = nullptr;
    result->width = int(chunks.width);
    result->height = int(chunks.height);
    result->message[0] = '\0';
    return true;
}

// ---- C++ side ----------------------------------------------------------

std::vector<uint8_t> ReadAll(StreamableIO* stream)
{
    if (!stream) throw PlatformError("PngDecoder: no stream", EINVAL);
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    for (;;) {
        ssize_t n = stream->Read(chunk, sizeof chunk);
        if (n < 0)
            throw PlatformError("PngDecoder: cannot read the image: " + std::string(std::strerror(int(-n))), int(-n));
        if (n == 0) break;
        if (bytes.size() + size_t(n) > MAX_STREAM_BYTES)
            throw PlatformError("PngDecoder: image stream too large", EFBIG);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

} // namespace

std::unique_ptr<Bitmap> PngDecoder::Read(StreamableIO* stream, uint32_t bitmapFlags)
{
    std::vector<uint8_t> bytes = ReadAll(stream);
    PngSource source{bytes.data(), bytes.size(), 0};
    PngDecode result;
    if (!DecodePlainPng(&source, &result) && !DecodePng(&source, &result)) {
        int error = std::strcmp(result.message, "out of memory") == 0 ? ENOMEM : EBADMSG;
        throw PlatformError(std::string("PngDecoder: cannot decode PNG: ") + result.message, error);
    }
    std::unique_ptr<uint8_t, decltype(&std::free)> rgba(result.rgba, &std::free);
    auto bitmap = std::make_unique<Bitmap>(result.width, result.height, CS_RGB32, bitmapFlags);
    uint8_t* raster = bitmap->LockRaster();
    for (int y = 0; y < bitmap->GetHeight(); ++y)
        Raster::PackRgbaRun(rgba.get() + size_t(y) * size_t(result.width) * 4,
                            Raster::Row(raster, bitmap->GetBytesPerRow(), y), result.width);
    bitmap->UnlockRaster();
    return bitmap;
}

} // namespace os
