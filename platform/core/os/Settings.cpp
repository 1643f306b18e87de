#include "os/Settings.h"

#include "os/ByteOrder.h"
#include "os/File.h"
#include "os/SeekableIO.h"

#include <cerrno>
#include <cstring>

namespace os {

namespace {

constexpr uint32_t MAGIC = 0x54455354; // "TSET" on disk
constexpr uint32_t VERSION = 1;
constexpr size_t HEADER_SIZE = 16;
// Far beyond any real settings file; a header that claims more is damage,
// and refusing it up front keeps a bad file from costing a huge buffer.
constexpr uint32_t MAX_PAYLOAD = 1 << 20;
// What a load reads at once, on the stack: a page, where the icon's two
// entries take under a hundred bytes.
constexpr size_t ONE_READ = 4096;

// The CRC-32 of zlib and PNG (reflected, polynomial 0xEDB88320), eight
// bytes a step: table k gives the remainder of a byte followed by k zero
// bytes, so eight lookups fold in eight bytes at once where the bytewise
// loop waits on each byte's lookup before the next (a settings file's
// checksum took three times as long that way).
constexpr uint32_t CRC_POLYNOMIAL = 0xEDB88320;
constexpr int CRC_TABLES = 8;

struct CrcTables {
    uint32_t table[CRC_TABLES][256];
};

constexpr CrcTables MakeCrcTables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = c & 1 ? CRC_POLYNOMIAL ^ (c >> 1) : c >> 1;
        t.table[0][i] = c;
    }
    for (int k = 1; k < CRC_TABLES; ++k)
        for (int i = 0; i < 256; ++i) {
            uint32_t previous = t.table[k - 1][i];
            t.table[k][i] = (previous >> 8) ^ t.table[0][previous & 0xff];
        }
    return t;
}

constexpr CrcTables CRC = MakeCrcTables();

uint32_t Checksum(const uint8_t* data, size_t size)
{
    const auto& t = CRC.table;
    uint32_t c = 0xffffffff;
    for (; size >= 8; data += 8, size -= 8) {
        uint32_t low = GetU32(data) ^ c;
        uint32_t high = GetU32(data + 4);
        c = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
            t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^ t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
    }
    for (; size > 0; ++data, --size) c = t[0][(c ^ *data) & 0xff] ^ (c >> 8);
    return ~c;
}

} // namespace

Settings::Settings(SeekableIO* file) : m_File(file) {}

Settings::~Settings() { delete m_File; }

status_t Settings::Load()
{
    MakeEmpty();
    if (!m_File) return -EBADF;

    // Save cuts the file to what it wrote, so a file of any other size
    // than its header says is not what a save left behind. The usual file
    // comes whole in one read into a buffer larger than it, whose short
    // count is the file's size: no size to ask for first, no second read
    // to meet the end, nothing to allocate.
    uint8_t first[ONE_READ];
    ssize_t n = m_File->ReadPosOnce(0, first, ONE_READ);
    if (n < 0) return static_cast<status_t>(n);
    size_t got = static_cast<size_t>(n);
    if (got < HEADER_SIZE && got > 0) {
        // Not even a header from one read: read on, to be sure of the end.
        ssize_t more = m_File->ReadPos(n, first + got, static_cast<ssize_t>(HEADER_SIZE - got));
        if (more < 0) return static_cast<status_t>(more);
        got += static_cast<size_t>(more);
    }
    if (got < HEADER_SIZE) return -EBADMSG;
    if (GetU32(first) != MAGIC || GetU32(first + 4) != VERSION) return -EBADMSG;
    uint32_t length = GetU32(first + 8);
    if (length > MAX_PAYLOAD) return -EBADMSG;
    const size_t size = HEADER_SIZE + length;
    if (got > size) return -EBADMSG; // longer than its header says

    const uint8_t* bytes = first;
    std::vector<uint8_t> large;
    if (got < size || got == ONE_READ) {
        // A file larger than the buffer, or one that a single read gave
        // only in part: the rest is read on to the end, asking for one byte
        // more than the header says so that a longer file shows. A file
        // cut short while we read shows as too short.
        large.resize(size + 1);
        std::memcpy(large.data(), first, got);
        ssize_t rest =
            m_File->ReadPos(static_cast<off_t>(got), large.data() + got, static_cast<ssize_t>(size + 1 - got));
        if (rest < 0) return static_cast<status_t>(rest);
        if (got + static_cast<size_t>(rest) != size) return -EBADMSG;
        bytes = large.data();
    }
    const uint8_t* payload = bytes + HEADER_SIZE;
    if (Checksum(payload, length) != GetU32(bytes + 12)) return -EBADMSG;

    // Unflatten leaves the store empty when it refuses the payload.
    return Unflatten(payload, length) == 0 ? 0 : -EBADMSG;
}

status_t Settings::Save() const
{
    if (!m_File) return -EBADF;
    std::vector<uint8_t> payload = Flatten();
    // What Load would refuse is not written either.
    if (payload.size() > MAX_PAYLOAD) return -EFBIG;

    std::vector<uint8_t> bytes(HEADER_SIZE + payload.size());
    PutU32(bytes.data(), MAGIC);
    PutU32(bytes.data() + 4, VERSION);
    PutU32(bytes.data() + 8, static_cast<uint32_t>(payload.size()));
    PutU32(bytes.data() + 12, Checksum(payload.data(), payload.size()));
    if (!payload.empty()) std::memcpy(bytes.data() + HEADER_SIZE, payload.data(), payload.size());

    // A file is replaced whole, so that a reader never meets half a save
    // and a crash leaves the old file; another stream is written in place.
    if (auto* file = dynamic_cast<File*>(m_File)) return file->Replace(bytes.data(), bytes.size());
    ssize_t n = m_File->WritePos(0, bytes.data(), static_cast<ssize_t>(bytes.size()));
    if (n < 0) return static_cast<status_t>(n);
    if (static_cast<size_t>(n) != bytes.size()) return -EIO;
    return m_File->SetSize(static_cast<off_t>(bytes.size()));
}

String Settings::GetString(const char* name, const char* defaultValue, int index) const
{
    String value;
    if (FindString(name, &value, index) != 0) return String(defaultValue);
    return value;
}

} // namespace os
