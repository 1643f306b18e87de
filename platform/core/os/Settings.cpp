#include "os/Settings.h"

#include "os/ByteOrder.h"
#include "os/File.h"
#include "os/SeekableIO.h"

#include <cerrno>
#include <cstring>
#include <zlib.h>

namespace os {

namespace {

constexpr uint32_t MAGIC = 0x54455354; // "TSET" on disk
constexpr uint32_t VERSION = 1;
constexpr size_t HEADER_SIZE = 16;
// Far beyond any real settings file; a header that claims more is damage,
// and refusing it up front keeps a bad file from costing a huge buffer.
constexpr uint32_t MAX_PAYLOAD = 1 << 20;

uint32_t Checksum(const uint8_t* data, size_t size)
{
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

} // namespace

Settings::Settings(SeekableIO* file) : m_File(file) {}

Settings::~Settings() { delete m_File; }

status_t Settings::Load()
{
    MakeEmpty();
    if (!m_File) return -EBADF;

    // The whole file in one read, its size known first: Save cuts the file
    // to what it wrote, so a file of any other size than its header says
    // is not what a save left behind.
    off_t size = m_File->GetSize();
    if (size < 0) return static_cast<status_t>(size);
    if (static_cast<uint64_t>(size) < HEADER_SIZE) return -EBADMSG;
    if (static_cast<uint64_t>(size) > HEADER_SIZE + MAX_PAYLOAD) return -EBADMSG;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    ssize_t n = m_File->ReadPos(0, bytes.data(), static_cast<ssize_t>(size));
    if (n < 0) return static_cast<status_t>(n);
    if (n != size) return -EBADMSG; // cut short while we read
    const uint8_t* header = bytes.data();
    if (GetU32(header) != MAGIC || GetU32(header + 4) != VERSION) return -EBADMSG;
    uint32_t length = GetU32(header + 8);
    if (length > MAX_PAYLOAD || size != static_cast<off_t>(HEADER_SIZE + length)) return -EBADMSG;
    const uint8_t* payload = bytes.data() + HEADER_SIZE;
    if (Checksum(payload, length) != GetU32(header + 12)) return -EBADMSG;

    Message loaded;
    if (loaded.Unflatten(payload, length) != 0) return -EBADMSG;
    static_cast<Message&>(*this) = std::move(loaded);
    return 0;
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
