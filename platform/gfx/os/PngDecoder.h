#pragma once
// os::PngDecoder: reads a PNG stream into a bitmap, the other half of
// os::PngEncoder. It reads every kind of PNG libpng reads; the common
// plain kind (8 bits a sample, not interlaced) is inflated in one pass,
// which is most of what decoding an icon costs, and gives the same pixels
// and refuses the same files as libpng does.

#include "os/Bitmap.h"

#include <cstdint>
#include <memory>

namespace os {

class StreamableIO;

class PngDecoder {
public:
    // The largest side, in pixels, of an image decoded or held.
    static constexpr int MAX_SIDE = 16384;

    // Reads `stream` (not owned) to its end and decodes it as a PNG of any
    // kind libpng reads (palette, grey, 16-bit, interlaced, with or without
    // alpha; a tRNS chunk gives transparency) into a new CS_RGB32 bitmap
    // made with `bitmapFlags`. Throws PlatformError when the stream is
    // null or fails (with its errno), the data is not a complete, intact
    // PNG (EBADMSG), or the image is larger than MAX_SIDE on a side.
    static std::unique_ptr<Bitmap> Read(StreamableIO* stream, uint32_t bitmapFlags = Bitmap::SHARE_FRAMEBUFFER);
};

} // namespace os
