// Feeds arbitrary bytes to the PNG decoder. Anything may be refused with
// os::PlatformError; nothing may crash, leak or read out of bounds, and an
// image that decodes must be whole and drawable-sized.

#include <os/Bitmap.h>
#include <os/MemFile.h>
#include <os/PlatformError.h>
#include <os/PngDecoder.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::MemFile file(data, size);
    try {
        std::unique_ptr<os::Bitmap> bitmap = os::PngDecoder::Read(&file);
        if (!bitmap || bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1 ||
            bitmap->GetWidth() > os::PngDecoder::MAX_SIDE || bitmap->GetHeight() > os::PngDecoder::MAX_SIDE)
            std::abort();
        // Touch every pixel, so a short buffer shows up under the sanitizer.
        uint32_t sum = 0;
        const uint8_t* raster = bitmap->LockRaster();
        for (size_t i = 0, n = size_t(bitmap->GetBytesPerRow()) * bitmap->GetHeight(); i < n; ++i) sum += raster[i];
        bitmap->UnlockRaster();
        volatile uint32_t sink = sum;
        (void)sink;
    } catch (const os::PlatformError&) {
    }
    return 0;
}
