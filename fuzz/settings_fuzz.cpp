// Feeds arbitrary bytes to the settings store as its file, twice: as they
// are, and as the payload of a file with a correct header and checksum
// (without that, the checksum keeps almost every input away from the
// message parser). Anything may be refused; nothing may crash or read out
// of bounds, a refused file must leave the store empty, and a file that
// loads must save and load back to the same entries.

#include <os/MemFile.h>
#include <os/Settings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

uint32_t Crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xffffffff;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

void Check(std::vector<uint8_t> bytes)
{
    auto* file = new os::MemFile(std::move(bytes));
    os::Settings settings(file);
    settings.AddString("stale", "from before the load");
    if (settings.Load() != 0) {
        if (settings.CountNames() != 0) std::abort();
        return;
    }
    settings.GetString("device", "", 0);
    settings.GetString("speed", nullptr, 3);

    if (settings.Save() != 0) std::abort();
    os::Settings again(new os::MemFile(file->GetBuffer()));
    if (again.Load() != 0) std::abort();
    // Compared as bytes: a NaN that came in must go out, though it never
    // equals itself.
    if (again.Flatten() != settings.Flatten()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Check(std::vector<uint8_t>(data, data + size));

    std::vector<uint8_t> wrapped{'T', 'S', 'E', 'T'};
    PutU32(wrapped, 1);
    PutU32(wrapped, uint32_t(size));
    PutU32(wrapped, Crc32(data, size));
    wrapped.insert(wrapped.end(), data, data + size);
    Check(std::move(wrapped));
    return 0;
}
