#pragma once
// os::PngEncoder: writes a bitmap out as a PNG file, which is how a host
// keeps a picture of what a window painted.

#include "os/String.h"

namespace os {

class Bitmap;

class PngEncoder {
public:
    // Writes `bitmap`'s pixels (0xAARRGGBB words) to `path` as an 8-bit
    // RGBA PNG, replacing any file there. Throws PlatformError when the
    // file can't be created or written; a partly written file is removed.
    static void Write(const Bitmap& bitmap, const String& path);
};

} // namespace os
