// Feeds arbitrary bytes to the resource reader as a plug-in file. Anything
// may be refused with os::PlatformError; nothing may crash or read out of
// bounds, and every entry of an archive that is accepted must read back
// whole, at the size it claims.

#include <os/MemFile.h>
#include <os/PlatformError.h>
#include <os/Resources.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::MemFile file(data, size);
    try {
        os::Resources resources(&file);
        for (int i = 0; i < resources.GetResourceCount(); ++i) {
            std::unique_ptr<os::StreamableIO> stream(resources.GetResourceStream(resources.GetResourceName(i)));
            if (!stream) std::abort();
            resources.GetResourceType(i);
            ssize_t total = 0;
            uint8_t buffer[256];
            ssize_t n;
            uint32_t sum = 0;
            while ((n = stream->Read(buffer, sizeof buffer)) > 0) {
                for (ssize_t b = 0; b < n; ++b) sum += buffer[b];
                total += n;
            }
            volatile uint32_t sink = sum;
            (void)sink;
            if (n != 0) std::abort();
            // Names may repeat; the stream is of the first entry so named.
            int first = 0;
            while (resources.GetResourceName(first) != resources.GetResourceName(i)) ++first;
            if (total != resources.GetResourceSize(first)) std::abort();
        }
    } catch (const os::PlatformError&) {
    }
    return 0;
}
