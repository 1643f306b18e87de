// Feeds arbitrary bytes to the PNG decoder. Anything may be refused with
// os::PlatformError; nothing may crash, leak or read out of bounds, and an
// image that decodes must be whole and drawable-sized.

#include <os/Bitmap.h>
#include <os/BitmapImage.h>
#include <os/MemFile.h>
#include <os/PlatformError.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::MemFile file(data, size);
    try {
        os::BitmapImage image(&file);
        os::Bitmap* bitmap = image.LockBitmap();
        if (!bitmap || bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1 || bitmap->GetWidth() > 16384 ||
            bitmap->GetHeight() > 16384)
            std::abort();
        // Touch every pixel, so a short buffer shows up under the sanitizer.
        uint32_t sum = 0;
        const uint8_t* raster = bitmap->LockRaster();
        for (size_t i = 0, n = size_t(bitmap->GetBytesPerRow()) * bitmap->GetHeight(); i < n; ++i) sum += raster[i];
        bitmap->UnlockRaster();
        image.UnlockBitmap();
        volatile uint32_t sink = sum;
        (void)sink;
    } catch (const os::PlatformError&) {
    }
    return 0;
}
