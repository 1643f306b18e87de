/*
 * Finds the ".aresources" section of an ELF file and turns its bytes into a list of named entries,
 * all while the object is being built. Control runs from the ELF header to the section table, then
 * the section name table, then the archive, and each step checks the ranges that the next one
 * reads. A failed check throws through Fail, so no half-read object reaches a caller. The getters
 * afterwards work only on m_Archive, which holds the raw bytes, and m_Entries, which holds offsets
 * into it.
 */
#include "os/Resources.h"

#include "os/ByteOrder.h"
#include "os/MemFile.h"
#include "os/PlatformError.h"
#include "os/SeekableIO.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace os {

namespace {

constexpr uint32_t ARCHIVE_MAGIC = 0x3020c49b;
constexpr uint32_t ARCHIVE_VERSION = 1;
constexpr size_t ARCHIVE_HEADER_SIZE = 20;
// Smallest entry: data length, name length and type length, all else empty.
constexpr size_t MIN_ENTRY_SIZE = 6;
// The archive is read into memory whole; anything this big is not one.
constexpr uint64_t MAX_ARCHIVE_SIZE = 64u << 20;

constexpr char SECTION_NAME[] = ".aresources"; // compared with its NUL
constexpr uint32_t SECTION_NO_BITS = 8;        // SHT_NOBITS: no bytes in the file
constexpr uint16_t EXTENDED_INDEX = 0xffff;    // SHN_XINDEX

// Callers rely on this never returning: the code after a failed check goes on as if the check had
// passed.
[[noreturn]] void Fail(const std::string& what, int error) { throw PlatformError("resources: " + what, error); }

// True when [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    // Subtracting avoids a sum that could wrap: with offset 100, size 2^64 - 1 and a file of 200
    // bytes, offset + size would come to 99 and seem to fit, while here size is compared with 100
    // and refused.
    return offset <= fileSize && size <= fileSize - offset;
}

// Every range is checked against the file's size before it is read, so a
// short read here means the file changed under us.
void ReadExact(SeekableIO* file, uint64_t offset, void* buffer, size_t size)
{
    // The cast keeps the value, since checked offsets never exceed the file's size, itself an
    // off_t.
    ssize_t n = file->ReadPos(static_cast<off_t>(offset), buffer, static_cast<ssize_t>(size));
    if (n < 0) Fail(std::string("can't read the file: ") + std::strerror(int(-n)), int(-n));
    if (static_cast<size_t>(n) != size) Fail("the file ended early", EIO);
}

struct ElfLayout {
    bool is64;
    uint64_t fileSize;
    uint64_t tableOffset;
    uint64_t entrySize;
    uint64_t count;
    uint64_t namesIndex;
};

// The fields of a section header used here, widened so that both ELF classes share the code that
// follows.
struct Section {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

// Name and type lie at the same place in both classes; the later fields shift because flags,
// address, offset and size are 8 bytes wide in a 64-bit file and 4 in a 32-bit one. `raw` must
// hold a full header of its class.
Section ParseSection(const uint8_t* raw, bool is64)
{
    Section s;
    s.name = GetU32(raw);
    s.type = GetU32(raw + 4);
    if (is64) {
        s.offset = GetU64(raw + 24);
        s.size = GetU64(raw + 32);
        s.link = GetU32(raw + 40);
    } else {
        s.offset = GetU32(raw + 16);
        s.size = GetU32(raw + 20);
        s.link = GetU32(raw + 24);
    }
    return s;
}

Section ReadSection(SeekableIO* file, const ElfLayout& elf, uint64_t index)
{
    uint8_t raw[64];
    // entrySize is only the stride between headers and may exceed the 64 or 40 bytes read, so the
    // read is sized by class to fit `raw`.
    ReadExact(file, elf.tableOffset + index * elf.entrySize, raw, elf.is64 ? 64 : 40);
    return ParseSection(raw, elf.is64);
}

// Tables read whole at most this big: a real plug-in file's are a few KiB.
constexpr uint64_t MAX_TABLE_SIZE = 16u << 20;

ElfLayout ReadElfLayout(SeekableIO* file)
{
    off_t size = file->GetSize();
    if (size < 0) Fail(std::string("can't size the file: ") + std::strerror(int(-size)), int(-size));

    ElfLayout elf{};
    elf.fileSize = static_cast<uint64_t>(size);
    uint8_t header[64] = {};
    // A 32-bit header is only 52 bytes, so a file shorter than 64 bytes can still be valid; the
    // exact length is tested once the class is known.
    size_t headerSize = elf.fileSize < sizeof header ? size_t(elf.fileSize) : sizeof header;
    ReadExact(file, 0, header, headerSize);
    // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
    // escape.
    if (headerSize < 16 || std::memcmp(header,
                                       "\x7f"
                                       "ELF",
                                       4) != 0)
        Fail("not an ELF file", ENOEXEC);
    if (header[4] != 1 && header[4] != 2) Fail("unknown ELF class", ENOEXEC);
    if (header[5] != 1) Fail("not a little-endian ELF file", ENOEXEC);
    elf.is64 = header[4] == 2;
    if (headerSize < (elf.is64 ? 64u : 52u)) Fail("the ELF header is cut short", ENOEXEC);

    uint16_t count, namesIndex;
    if (elf.is64) {
        elf.tableOffset = GetU64(header + 0x28);
        elf.entrySize = GetU16(header + 0x3a);
        count = GetU16(header + 0x3c);
        namesIndex = GetU16(header + 0x3e);
    } else {
        elf.tableOffset = GetU32(header + 0x20);
        elf.entrySize = GetU16(header + 0x2e);
        count = GetU16(header + 0x30);
        namesIndex = GetU16(header + 0x32);
    }
    if (elf.tableOffset == 0) Fail("the file has no sections", ENOENT);
    if (elf.entrySize < (elf.is64 ? 64u : 40u)) Fail("bad section header size", ENOEXEC);
    // Only the first header is checked here, enough for the read of section 0 below; the whole
    // table is checked once the true count is known.
    if (!Inside(elf.tableOffset, elf.entrySize, elf.fileSize)) Fail("the section table lies past the end", ENOEXEC);

    // Files with very many sections keep the true count and the index of
    // the name table in the first section header.
    elf.count = count;
    elf.namesIndex = namesIndex;
    if (count == 0 || namesIndex == EXTENDED_INDEX) {
        elf.count = 1;
        Section first = ReadSection(file, elf, 0);
        elf.count = count == 0 ? first.size : count;
        if (namesIndex == EXTENDED_INDEX) elf.namesIndex = first.link;
    }
    // Dividing keeps a huge count from wrapping a product. With 640 bytes after tableOffset and
    // 64-byte entries, 10 sections pass and 11 fail. It also means count * entrySize can't
    // overflow later.
    if (elf.count > (elf.fileSize - elf.tableOffset) / elf.entrySize)
        Fail("the section table lies past the end", ENOEXEC);
    if (elf.namesIndex == 0) Fail("the file has no section names", ENOENT);
    if (elf.namesIndex >= elf.count) Fail("bad section name table index", ENOEXEC);
    return elf;
}

} // namespace

Resources::Resources(SeekableIO* file)
{
    if (!file) Fail("no file", EBADF);
    ElfLayout elf = ReadElfLayout(file);

    // The section table and the name table are each read in one go: the
    // Dock reads them every time the icon is attached.
    if (elf.count * elf.entrySize > MAX_TABLE_SIZE) Fail("the section table is too big", ENOEXEC);
    std::vector<uint8_t> table(static_cast<size_t>(elf.count * elf.entrySize));
    ReadExact(file, elf.tableOffset, table.data(), table.size());
    auto sectionAt = [&](uint64_t i) { return ParseSection(table.data() + i * elf.entrySize, elf.is64); };

    Section names = sectionAt(elf.namesIndex);
    if (names.type == SECTION_NO_BITS || !Inside(names.offset, names.size, elf.fileSize))
        Fail("the section name table lies past the end", ENOEXEC);
    if (names.size > MAX_TABLE_SIZE) Fail("the section name table is too big", ENOEXEC);
    std::vector<char> nameBytes(static_cast<size_t>(names.size));
    ReadExact(file, names.offset, nameBytes.data(), nameBytes.size());

    for (uint64_t i = 0; i < elf.count; ++i) {
        Section section = sectionAt(i);
        // The first test keeps the subtraction from wrapping. The name takes 12 bytes with its
        // NUL, so in a 100-byte table a name at 88 is compared and one at 89 is skipped.
        if (section.name >= names.size || names.size - section.name < sizeof SECTION_NAME) continue;
        if (std::memcmp(nameBytes.data() + section.name, SECTION_NAME, sizeof SECTION_NAME) != 0) continue;

        if (section.type == SECTION_NO_BITS) Fail("the resource section holds no bytes", EBADMSG);
        if (!Inside(section.offset, section.size, elf.fileSize))
            Fail("the resource section lies past the end", EBADMSG);
        ReadArchive(file, section.offset, section.size);
        // The first section of that name decides; later ones are not looked at.
        return;
    }
    Fail("the file has no resource section", ENOENT);
}

// The caller has checked that the range lies in the file. The size limits come before the resize,
// so a damaged section size can't ask for a huge buffer.
void Resources::ReadArchive(SeekableIO* file, uint64_t offset, uint64_t size)
{
    if (size < ARCHIVE_HEADER_SIZE) Fail("the archive is cut short", EBADMSG);
    if (size > MAX_ARCHIVE_SIZE) Fail("the archive is too big", EBADMSG);
    m_Archive.resize(static_cast<size_t>(size));
    ReadExact(file, offset, m_Archive.data(), m_Archive.size());

    const uint8_t* bytes = m_Archive.data();
    if (GetU32(bytes) != ARCHIVE_MAGIC) Fail("bad archive magic", EBADMSG);
    if (GetU32(bytes + 4) != ARCHIVE_VERSION) Fail("unknown archive version", EBADMSG);
    if (GetU32(bytes + 8) != size) Fail("the archive's size disagrees with its section", EBADMSG);
    uint32_t count = GetU32(bytes + 16);
    // Bounds the count before reserve uses it: an 80-byte archive has 60 bytes after its header,
    // room for at most 10 entries of 6 bytes.
    if (count > (size - ARCHIVE_HEADER_SIZE) / MIN_ENTRY_SIZE) Fail("too many archive entries", EBADMSG);

    size_t position = ARCHIVE_HEADER_SIZE;
    size_t end = m_Archive.size();
    // Claims the next `n` bytes and returns where they start. position never passes end, so the
    // subtraction can't wrap, and a claim of 0 bytes at the very end is allowed.
    auto take = [&](size_t n) {
        if (n > end - position) Fail("an archive entry runs past the end", EBADMSG);
        size_t at = position;
        position += n;
        return at;
    };
    m_Entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        // The takes must stay in archive order, as each moves the position. For a first entry with
        // 3 data bytes, name "ab" and type "x", the data length is at 20, the name at 25, the type
        // at 28 and the data at 29, and the next entry starts at 32.
        entry.size = GetU32(bytes + take(4));
        size_t nameLength = bytes[take(1)];
        entry.name = String(reinterpret_cast<const char*>(bytes + take(nameLength)), nameLength);
        size_t typeLength = bytes[take(1)];
        entry.type = String(reinterpret_cast<const char*>(bytes + take(typeLength)), typeLength);
        // An offset, unlike a pointer, stays right when the object and its buffer are copied.
        entry.offset = take(entry.size);
        m_Entries.push_back(std::move(entry));
    }
    if (position != end) Fail("the archive's size disagrees with its entries", EBADMSG);
}

// The one range check behind the index getters, which turn null into their own out-of-range
// answer.
const Resources::Entry* Resources::GetEntry(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Entries.size()) return nullptr;
    return &m_Entries[static_cast<size_t>(index)];
}

String Resources::GetResourceName(int index) const
{
    const Entry* entry = GetEntry(index);
    return entry ? entry->name : String();
}

String Resources::GetResourceType(int index) const
{
    const Entry* entry = GetEntry(index);
    return entry ? entry->type : String();
}

ssize_t Resources::GetResourceSize(int index) const
{
    const Entry* entry = GetEntry(index);
    // An entry without data gives 0, so -1 stays distinct.
    return entry ? static_cast<ssize_t>(entry->size) : -1;
}

StreamableIO* Resources::GetResourceStream(const String& name) const
{
    // Names are not checked for duplicates on reading; a later entry of the same name is reached
    // only by index, and its data not through here.
    for (const Entry& entry : m_Entries)
        if (entry.name == name) return new MemFile(m_Archive.data() + entry.offset, entry.size);
    return nullptr;
}

} // namespace os
