/*
 * Builds a PNG in memory, byte by byte. MakePng writes the header and any palette or transparency
 * chunk, then packs the rows into one raw buffer, one pass at a time when interlaced. ZlibStored
 * wraps that buffer, and the result is cut into data chunks. Pixel values come from Sample and the
 * palette functions, which depend on nothing but their arguments, so a test calling them again
 * gets the values that went into the file.
 */
#include "PngWriter.h"

#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

void PngChunk(Bytes& png, const char* type, const Bytes& data)
{
    PutNumber(png, uint32_t(data.size()), 4, ByteOrder::Big);
    // The checksum covers the type and the data but not the length, so those two are gathered
    // first.
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutNumber(png, Crc32(body.data(), body.size()), 4, ByteOrder::Big);
}

Bytes ZlibStored(const Bytes& raw)
{
    Bytes z{0x78, 0x01};
    size_t offset = 0;
    // The body runs at least once, so empty input still gives one final block of length 0.
    do {
        // A stored block's length field has 16 bits. 70000 bytes become a block of 65535 and a
        // last one of 4465.
        size_t n = std::min<size_t>(65535, raw.size() - offset);
        bool last = offset + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        // The length is repeated with its bits inverted, low byte first like the length itself.
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + offset, raw.begin() + offset + n);
        offset += n;
    } while (offset < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutNumber(z, (b << 16) | a, 4, ByteOrder::Big);
    return z;
}

int Channels(int colourType)
{
    switch (colourType) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 3: return 1;  // palette
    case 4: return 2;  // grey + alpha
    default: return 4; // RGBA
    }
}

int PaletteSize(const PngSpec& spec) { return std::min(7, 1 << spec.bitDepth); }

uint32_t Sample(const PngSpec& spec, int x, int y, int channel)
{
    // Neighbours differ along both axes: with 4 entries, pixel (2, 1) gets 5 % 4 = 1.
    if (spec.colourType == 3) return uint32_t(x + 3 * y) % PaletteSize(spec);
    uint32_t v = uint32_t(x * 37 + y * 61 + channel * 101 + 13);
    // Multiplying by 257 puts the same byte in both halves: 13 at pixel (0, 0), channel 0, becomes
    // 0x0d0d.
    if (spec.bitDepth == 16) return (v & 0xff) * 257;
    return v & ((1u << spec.bitDepth) - 1);
}

// Sums above 255 wrap: entry 6, channel 2 gives 385, stored as 129. Alpha doesn't wrap, as its
// largest value is 6 * 42 = 252.
uint8_t PaletteChannel(int index, int channel) { return uint8_t(index * 40 + channel * 70 + 5); }
uint8_t PaletteAlpha(int index) { return uint8_t(index * 42); }

namespace {
// Writes into `out` row `row` filtered with PNG filter `type`; `prior` is
// the row above, unfiltered; `step` the bytes of a pixel (at least 1).
void Filter(int type, uint8_t* out, const Bytes& row, const Bytes& prior, size_t step)
{
    for (size_t i = 0; i < row.size(); ++i) {
        // The neighbours are the bytes to the left, above and above left, a whole pixel apart;
        // those outside the image count as 0.
        int a = i >= step ? row[i - step] : 0, b = prior[i], c = i >= step ? prior[i - step] : 0;
        int predictor = 0;
        switch (type) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Ties go to left, then above, then above left, and a decoder relies on that order.
            // With a = 10, b = 20, c = 15, p is 15 and c wins at distance 0.
            predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            break;
        }
        default: break;
        }
        // The difference wraps modulo 256, which the decoder undoes by adding.
        out[i] = uint8_t(row[i] - predictor);
    }
}
} // namespace

Bytes MakePng(const PngSpec& spec, int width, int height)
{
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    PutNumber(ihdr, uint32_t(width), 4, ByteOrder::Big);
    PutNumber(ihdr, uint32_t(height), 4, ByteOrder::Big);
    ihdr.insert(ihdr.end(), {uint8_t(spec.bitDepth), uint8_t(spec.colourType), 0, 0, uint8_t(spec.interlaced)});
    PngChunk(png, "IHDR", ihdr);
    if (spec.colourType == 3) {
        Bytes plte, trns;
        for (int i = 0; i < PaletteSize(spec); ++i) {
            for (int c = 0; c < 3; ++c) plte.push_back(PaletteChannel(i, c));
            trns.push_back(PaletteAlpha(i));
        }
        PngChunk(png, "PLTE", plte);
        if (spec.trns) PngChunk(png, "tRNS", trns);
    } else if (spec.trns) {
        // The colour of pixel (0, 0) is the transparent one.
        Bytes trns;
        for (int c = 0; c < Channels(spec.colourType); ++c) {
            uint32_t v = Sample(spec, 0, 0, c);
            trns.push_back(uint8_t(v >> 8));
            trns.push_back(uint8_t(v));
        }
        PngChunk(png, "tRNS", trns);
    }

    const int channels = Channels(spec.colourType);
    // Below 8 bits a pixel is smaller than a byte and the division gives 0, so filters step by one
    // byte. 16-bit RGB steps by 6.
    const size_t step = std::max(1, channels * spec.bitDepth / 8);
    auto appendRows = [&](Bytes& raw, int x0, int y0, int dx, int dy) {
        // Rounds up, as a partly covered step still holds a pixel: width 10 from column 0 in steps
        // of 8 gives 2.
        int cols = (width - x0 + dx - 1) / dx;
        // A pass without pixels must add nothing, not even filter bytes.
        if (x0 >= width || y0 >= height) return;
        Bytes prior; // the pass's row above, unfiltered
        int filter = 0;
        for (int y = y0; y < height; y += dy) {
            Bytes row;
            uint32_t acc = 0;
            int bits = 0;
            for (int i = 0; i < cols; ++i) {
                for (int c = 0; c < channels; ++c) {
                    uint32_t v = Sample(spec, x0 + i * dx, y, c);
                    if (spec.bitDepth == 16) {
                        row.push_back(uint8_t(v >> 8));
                        row.push_back(uint8_t(v));
                        continue;
                    }
                    acc = (acc << spec.bitDepth) | v;
                    bits += spec.bitDepth;
                    // Samples packed here are 1, 2, 4 or 8 bits wide, so they fill a byte exactly.
                    if (bits == 8) {
                        row.push_back(uint8_t(acc));
                        acc = 0;
                        bits = 0;
                    }
                }
            }
            // Leftover bits move to the high end: three 1-bit pixels are shifted left by 5.
            if (bits) row.push_back(uint8_t(acc << (8 - bits)));
            prior.resize(row.size(), 0);
            raw.push_back(uint8_t(filter));
            raw.insert(raw.end(), row.begin(), row.end());
            // Overwrites just the copy in the buffer; the row itself stays unfiltered for the next
            // row to predict from.
            Filter(filter, &raw[raw.size() - row.size()], row, prior, step);
            prior = row;
            if (spec.filtered) filter = (filter + 1) % 5;
        }
    };
    Bytes raw;
    if (spec.interlaced) {
        static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) appendRows(raw, p[0], p[1], p[2], p[3]);
    } else {
        appendRows(raw, 0, 0, 1, 1);
    }
    Bytes z = ZlibStored(raw);
    if (spec.dataChunks > 1) PngChunk(png, "tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
    // The first piece empty, the rest in equal parts.
    size_t pieces = size_t(std::max(1, spec.dataChunks - 1)), offset = 0;
    if (spec.dataChunks > 1) PngChunk(png, "IDAT", {});
    for (size_t i = 0; i < pieces; ++i) {
        // Cuts ignore block limits, since a reader joins the pieces. With dataChunks 3, 101 bytes
        // are split into 50 and 51.
        size_t end = i + 1 == pieces ? z.size() : z.size() * (i + 1) / pieces;
        PngChunk(png, "IDAT", Bytes(z.begin() + offset, z.begin() + end));
        offset = end;
    }
    PngChunk(png, "IEND", {});
    return png;
}

} // namespace testsupport
