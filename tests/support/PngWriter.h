#pragma once
// A small PNG writer, so each image test can build the exact kind of file
// it needs (any colour type, bit depth, interlacing, tRNS) without the
// library the platform decodes with. IDAT holds stored (uncompressed)
// deflate blocks; the pixels follow a fixed pattern (Sample) that a test
// can compute again to check what was decoded.

#include <cstdint>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Appends the chunk `type` (four letters) with `data`, its length and CRC.
void PngChunk(Bytes& png, const char* type, const Bytes& data);
// `raw` as a zlib stream of stored blocks with its Adler-32.
Bytes ZlibStored(const Bytes& raw);

// The kind of file MakePng writes: a PNG colour type (0 grey, 2 RGB,
// 3 palette, 4 grey and alpha, 6 RGBA), a bit depth, Adam7 or not, and
// whether a tRNS chunk is written; optionally every row filtered (filter
// types 0 to 4 in turn, row by row) and the pixel data split over several
// IDAT chunks (some of them empty), after a text chunk.
struct PngSpec {
    const char* name;
    int colourType;
    int bitDepth;
    bool interlaced;
    bool trns;
    bool filtered = false;
    int dataChunks = 1;
};

// Samples a pixel holds for `colourType`.
int Channels(int colourType);
// Entries in the palette: seven, or fewer when the bit depth can't index
// that many.
int PaletteSize(const PngSpec& spec);
// Full-precision sample `channel` of pixel (x, y); for palette images the
// index. 16-bit samples repeat their high byte, so stripping and scaling
// to 8 bits agree.
uint32_t Sample(const PngSpec& spec, int x, int y, int channel);
// Palette entry `index`: its colour channels and, with tRNS, its alpha
// (entry 0 fully transparent).
uint8_t PaletteChannel(int index, int channel);
uint8_t PaletteAlpha(int index);
// A whole file of `spec`, `width` x `height`, the pixels from Sample; with
// tRNS outside a palette, the colour of pixel (0, 0) is the transparent one.
Bytes MakePng(const PngSpec& spec, int width, int height);

} // namespace testsupport
