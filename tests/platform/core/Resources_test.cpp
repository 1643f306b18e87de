/*
 * Builds small ELF images and resource archives in memory and checks that os::Resources reads the
 * good ones exactly and throws an os::PlatformError for the rest. Archive() makes the bytes of one
 * archive, ElfImage wraps them in a section called .aresources, and an os::MemFile hands the image
 * to the reader. ExpectResources compares the result with the list the archive was made from,
 * while ErrorReading gives the code of a refusal. That code is ENOEXEC where the ELF headers don't
 * hold up, ENOENT where the section can't be found and EBADMSG where the section or its archive is
 * damaged. The last tests use real files on disk.
 */
#include <os/File.h>
#include <os/MemFile.h>
#include <os/PlatformError.h>
#include <os/Resources.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program; RunProgram passes it on so that the child gets our
// environment.
extern char** environ;

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr uint32_t kMagic = 0x3020c49b;
constexpr char kOctetStream[] = "application/octet-stream";

// Patches bytes that are already there, least significant first. ElfImage gives its image the
// final size before it calls this, so no offset moves while the headers are filled in.
void Put(std::string& bytes, size_t at, uint64_t value, int width)
{
    testsupport::PutNumber(bytes, value, width, testsupport::ByteOrder::Little, at);
}

std::string U32(uint32_t v)
{
    std::string out;
    testsupport::PutNumber(out, v, 4);
    return out;
}

// One entry as a test wants it. The data may hold zero bytes, but name and type are stored behind
// one-byte lengths, so at most 255 characters of each fit.
struct Resource {
    std::string name;
    std::string type;
    std::string data;
};

// The archive as the packer writes it; `total` overrides the size word.
std::string Archive(const std::vector<Resource>& resources, std::optional<uint32_t> total = std::nullopt)
{
    // An entry is the data length in four bytes, the name and the type, each behind its length
    // byte, and then the data. {"n", "t", "d"} takes 4 + 2 + 2 + 1 = 9 bytes.
    std::string body;
    for (const Resource& r : resources)
        body += U32(uint32_t(r.data.size())) + char(r.name.size()) + r.name + char(r.type.size()) + r.type + r.data;
    // The header is five words of four bytes, at offsets 0, 4, 8, 12 and 16, so the entries start
    // at 20. The two icons take 59 and 343 bytes, which makes the size word 422.
    // RefusesDamagedArchives patches these words by offset.
    uint32_t size = uint32_t(20 + body.size());
    return U32(kMagic) + U32(1) + U32(total.value_or(size)) + U32(0) + U32(uint32_t(resources.size())) + body;
}

// The first icon has a zero byte in its middle, so its length is given explicitly; a plain literal
// would end at that byte, and so would a reader that took the data for a C string.
const std::vector<Resource> kTwoIcons = {
    {"icon24x24.png", kOctetStream, std::string("\x89PNG small\0flame", 16)},
    {"icon48x48.png", kOctetStream, std::string(300, '\x42')},
};

// A minimal relocatable ELF file: the null section, ".shstrtab" (index 1),
// then the given sections in order (index 2 on). Field setters reach into
// the headers so tests can bend exactly one thing.
class ElfImage {
public:
    struct Section {
        std::string name;
        std::string data;
        uint32_t type = 1; // SHT_PROGBITS
    };

    // Lays out the ELF header, the name table, the section data and last the section table. The
    // table's place depends on the length of all that comes before it, so the headers are filled
    // in only once the sizes are known.
    ElfImage(bool is64, const std::vector<Section>& sections, bool extendedNumbering = false)
        : m_Is64(is64), m_EntrySize(is64 ? 64 : 40)
    {
        size_t headerSize = is64 ? 64 : 52;
        // Offset 0 is the empty name, which the zeroed null section refers to.
        std::string names(1, '\0');
        std::vector<size_t> nameOffsets;
        // The name table's own name goes first, so nameOffsets[0] belongs to section 1 and
        // nameOffsets[1 + i] to sections[i]. With .aresources as the only given section the
        // offsets are 1 and 11.
        for (const std::string& n : [&] {
                 std::vector<std::string> all{".shstrtab"};
                 for (const Section& s : sections) all.push_back(s.name);
                 return all;
             }()) {
            nameOffsets.push_back(names.size());
            names += n + '\0';
        }
        m_Bytes.assign(headerSize, '\0');
        std::vector<size_t> dataOffsets;
        dataOffsets.push_back(m_Bytes.size());
        m_Bytes += names;
        for (const Section& s : sections) {
            dataOffsets.push_back(m_Bytes.size());
            if (s.type != 8) m_Bytes += s.data; // SHT_NOBITS takes no room
        }
        // Rounds up so that the section table starts on a multiple of eight: 93 bytes become 96,
        // and 96 stay 96.
        m_Bytes.resize((m_Bytes.size() + 7) / 8 * 8, '\0');
        m_Table = m_Bytes.size();
        // The two extra entries are the null section and ".shstrtab". The table starts out as
        // zeros, so a field that isn't set below reads as zero.
        size_t count = 2 + sections.size();
        m_Bytes.resize(m_Table + count * m_EntrySize, '\0');

        // The literal is split because E is a hex digit: in one piece, the escape would take it in
        // as part of the number.
        m_Bytes.replace(0, 4,
                        "\x7f"
                        "ELF");
        m_Bytes[4] = is64 ? 2 : 1;
        m_Bytes[5] = 1; // little-endian
        m_Bytes[6] = 1;
        Put(m_Bytes, 16, 1, 2);             // ET_REL
        Put(m_Bytes, 18, is64 ? 62 : 3, 2); // x86-64 / i386
        Put(m_Bytes, 20, 1, 4);
        SetTableOffset(m_Table);
        Put(m_Bytes, is64 ? 0x34 : 0x28, headerSize, 2);
        Put(m_Bytes, is64 ? 0x3a : 0x2e, m_EntrySize, 2);
        // A count of 0 and an index of 0xffff send the reader to section 0, whose size field then
        // holds the real count and whose link field the real index. ELF does this for numbers too
        // large for the two-byte header fields.
        SetCount(extendedNumbering ? 0 : count);
        SetNamesIndex(extendedNumbering ? 0xffff : 1);
        if (extendedNumbering) {
            SetSectionSize(0, count);
            SetSectionField(0, is64 ? 40 : 24, 1, 4); // sh_link: the name table
        }

        SetSectionName(1, nameOffsets[0]);
        SetSectionType(1, 3); // SHT_STRTAB
        SetSectionOffset(1, dataOffsets[0]);
        SetSectionSize(1, names.size());
        for (size_t i = 0; i < sections.size(); ++i) {
            SetSectionName(2 + i, nameOffsets[1 + i]);
            SetSectionType(2 + i, sections[i].type);
            SetSectionOffset(2 + i, dataOffsets[1 + i]);
            // The header states the full size even for SHT_NOBITS, whose data was left out above.
            // RefusesDamagedArchives uses this for a section that claims bytes the file doesn't
            // hold.
            SetSectionSize(2 + i, sections[i].data.size());
        }
    }

    const std::string& Bytes() const { return m_Bytes; }
    // Shrink the image last: the setters work out their offsets from the first layout and may then
    // point past its end.
    std::string& MutableBytes() { return m_Bytes; }

    // This and the next three setters change only the ELF header. m_Table keeps the true place of
    // the table, so section fields still land correctly after a false offset has been set.
    void SetTableOffset(uint64_t v) { Put(m_Bytes, m_Is64 ? 0x28 : 0x20, v, m_Is64 ? 8 : 4); }
    void SetEntrySize(uint64_t v) { Put(m_Bytes, m_Is64 ? 0x3a : 0x2e, v, 2); }
    void SetCount(uint64_t v) { Put(m_Bytes, m_Is64 ? 0x3c : 0x30, v, 2); }
    void SetNamesIndex(uint64_t v) { Put(m_Bytes, m_Is64 ? 0x3e : 0x32, v, 2); }
    void SetSectionName(size_t i, uint64_t v) { SetSectionField(i, 0, v, 4); }
    void SetSectionType(size_t i, uint64_t v) { SetSectionField(i, 4, v, 4); }
    // The flags and address fields before this one are eight bytes each in ELF64 and four in
    // ELF32, so from here on the field offsets differ by class.
    void SetSectionOffset(size_t i, uint64_t v) { SetSectionField(i, m_Is64 ? 24 : 16, v, m_Is64 ? 8 : 4); }
    void SetSectionSize(size_t i, uint64_t v) { SetSectionField(i, m_Is64 ? 32 : 20, v, m_Is64 ? 8 : 4); }
    void SetSectionField(size_t i, size_t field, uint64_t v, int width)
    {
        Put(m_Bytes, m_Table + i * m_EntrySize + field, v, width);
    }

private:
    bool m_Is64;
    size_t m_EntrySize;
    size_t m_Table = 0;
    std::string m_Bytes;
};

// Reads to the end in small steps. The 300-byte icon needs at least five reads, 4 * 64 + 44, so
// the stream has to keep its position from one to the next.
std::string ReadAll(os::StreamableIO* stream)
{
    std::string out;
    char buffer[64]; // smaller than an icon, so reads go in several steps
    ssize_t n;
    while ((n = stream->Read(buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    // The loop ends on 0 at the end of the data and on a negative result alike; this tells the two
    // apart.
    EXPECT_EQ(n, 0);
    return out;
}

// Every entry must read back exactly, by index and by name.
void ExpectResources(const os::Resources& resources, const std::vector<Resource>& expected)
{
    // A failed ASSERT leaves only this function and the calling test goes on. The count comes
    // first so that the indexes used below are in range.
    ASSERT_EQ(resources.GetResourceCount(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        int index = int(i);
        EXPECT_EQ(resources.GetResourceName(index), expected[i].name);
        EXPECT_EQ(resources.GetResourceType(index), expected[i].type);
        EXPECT_EQ(resources.GetResourceSize(index), ssize_t(expected[i].data.size()));
        // The stream belongs to the caller, so the unique_ptr deletes it on every way out of the
        // loop.
        std::unique_ptr<os::StreamableIO> stream(resources.GetResourceStream(expected[i].name));
        ASSERT_NE(stream, nullptr) << expected[i].name;
        EXPECT_EQ(ReadAll(stream.get()), expected[i].data) << expected[i].name;
    }
}

// The code of the os::PlatformError that `action` throws, 0 for none.
int ErrorOf(const std::function<void()>& action) { return testsupport::PlatformErrorOf(action).value_or(0); }

// Only constructs the reader and calls none of its getters, so a bad file has to be refused by the
// constructor.
int ErrorReading(const std::string& bytes)
{
    return ErrorOf([&] {
        os::MemFile file(bytes.data(), bytes.size());
        os::Resources resources(&file);
    });
}

// Runs a program to its end; -1 when it can't start or outlives a minute.
int RunProgram(const std::vector<std::string>& command)
{
    // The pointers lead into the strings of `command`, which therefore has to stay unchanged until
    // the program is started. The list must end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // A name without a slash, such as objcopy, is looked up in PATH; one with a slash is used as
    // it stands.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (!testsupport::WaitForChild(pid, status, std::chrono::seconds(60))) return -1;
    // A program ended by a signal also gives -1, so a caller that expects an orderly failure asks
    // for a code above 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- well-formed files --------------------------------------------------

TEST(Resources, ReadsTheArchiveOfElf64AndElf32Files)
{
    // In the last case the empty entry is just its three lengths, 4 + 1 + 1 = 6 bytes, so the
    // second entry starts at offset 26. It reads back right only if the reader steps over empty
    // fields correctly.
    struct Case {
        const char* what;
        bool is64;
        bool extended;
        std::vector<Resource> resources;
    } cases[] = {
        {"ELF64", true, false, kTwoIcons},
        {"ELF32", false, false, kTwoIcons},
        {"ELF64 with extended numbering", true, true, kTwoIcons},
        {"empty archive", true, false, {}},
        {"empty name, type and data", false, false, {{"", "", ""}, {"x", "t", "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The archive stands between two other sections, so it has to be found by its name and not
        // by its place.
        ElfImage elf(c.is64, {{".text", "code"}, {".aresources", Archive(c.resources)}, {".data", "more"}}, c.extended);
        os::MemFile file(elf.Bytes().data(), elf.Bytes().size());
        os::Resources resources(&file);
        ExpectResources(resources, c.resources);
    }
}

TEST(Resources, MissingNameGivesNullAndBadIndexGivesNothing)
{
    ElfImage elf(true, {{".aresources", Archive(kTwoIcons)}});
    os::MemFile file(elf.Bytes().data(), elf.Bytes().size());
    os::Resources resources(&file);
    // Only a whole name matches, and "icon24x24" is just the start of one. The empty name finds
    // nothing here because no entry has it; in the test above one does.
    EXPECT_EQ(resources.GetResourceStream("icon32x32.png"), nullptr);
    EXPECT_EQ(resources.GetResourceStream("icon24x24"), nullptr);
    EXPECT_EQ(resources.GetResourceStream(""), nullptr);
    // With two entries the valid indexes are 0 and 1, and these are their nearest neighbours.
    for (int index : {-1, 2}) {
        EXPECT_EQ(resources.GetResourceName(index), "");
        EXPECT_EQ(resources.GetResourceType(index), "");
        EXPECT_EQ(resources.GetResourceSize(index), -1);
    }
}

TEST(Resources, StreamsOutliveTheFileAndTheReader)
{
    // Declared outside the block, so that the image, the file and the reader are all gone when the
    // stream is read.
    std::unique_ptr<os::StreamableIO> stream;
    {
        ElfImage elf(true, {{".aresources", Archive(kTwoIcons)}});
        auto file = std::make_unique<os::MemFile>(elf.Bytes().data(), elf.Bytes().size());
        os::Resources resources(file.get());
        // The file goes before the stream is asked for, so the reader must have taken what it
        // needs in its constructor.
        file.reset();
        stream.reset(resources.GetResourceStream("icon48x48.png"));
    }
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream.get()), kTwoIcons[1].data);
}

// ---- files that are refused -----------------------------------------------

TEST(Resources, RefusesFilesThatAreNotElfOrHaveNoResources)
{
    // Spoils a sound image in one way and returns its bytes. Its sections are 0 null, 1 .shstrtab,
    // 2 .text and 3 .aresources.
    auto bent = [](const std::function<void(ElfImage&)>& bend) {
        ElfImage elf(true, {{".text", "code"}, {".aresources", Archive(kTwoIcons)}});
        bend(elf);
        return elf.Bytes();
    };
    // The offset that wraps is 2^64 - 11: adding the table's 4 * 64 bytes gives 245, which lies
    // inside the file, so a check of the sum alone would accept it. The cut name table keeps 22
    // bytes, and as ".aresources" starts at 17, only ".ares" is left of it, without an ending
    // zero.
    struct Case {
        const char* what;
        std::string bytes;
        int error;
    } cases[] = {
        {"empty", "", ENOEXEC},
        {"text", "just some text, long enough to hold an ELF header if it were one..........", ENOEXEC},
        {"PNG", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(80, '\0'), ENOEXEC},
        {"bare archive", Archive(kTwoIcons), ENOEXEC},
        {"big-endian", bent([](ElfImage& e) { e.MutableBytes()[5] = 2; }), ENOEXEC},
        {"unknown class", bent([](ElfImage& e) { e.MutableBytes()[4] = 3; }), ENOEXEC},
        {"header cut short", bent([](ElfImage& e) { e.MutableBytes().resize(40); }), ENOEXEC},
        {"no section table", bent([](ElfImage& e) { e.SetTableOffset(0); }), ENOENT},
        {"section table past the end", bent([](ElfImage& e) { e.SetTableOffset(1u << 30); }), ENOEXEC},
        {"section table overflowing the end", bent([](ElfImage& e) { e.SetCount(200); }), ENOEXEC},
        {"section table offset wraps around", bent([](ElfImage& e) { e.SetTableOffset(~uint64_t(0) - 10); }), ENOEXEC},
        {"section headers too small", bent([](ElfImage& e) { e.SetEntrySize(16); }), ENOEXEC},
        {"no name table", bent([](ElfImage& e) { e.SetNamesIndex(0); }), ENOENT},
        {"name table index out of range", bent([](ElfImage& e) { e.SetNamesIndex(9); }), ENOEXEC},
        {"name table past the end", bent([](ElfImage& e) { e.SetSectionOffset(1, 1u << 30); }), ENOEXEC},
        {"name table huge", bent([](ElfImage& e) { e.SetSectionSize(1, ~uint64_t(0)); }), ENOEXEC},
        {"section name past the name table", bent([](ElfImage& e) { e.SetSectionName(3, 5000); }), ENOENT},
        {"name table cut before the name's end", bent([](ElfImage& e) { e.SetSectionSize(1, 1 + 10 + 6 + 5); }),
         ENOENT},
        {"no resource section", ElfImage(true, {{".text", "code"}, {".aresourcesx", Archive(kTwoIcons)}}).Bytes(),
         ENOENT},
        {"prefix of the name only", ElfImage(false, {{".aresource", Archive(kTwoIcons)}}).Bytes(), ENOENT},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorReading(c.bytes), c.error) << c.what;
}

TEST(Resources, RefusesDamagedArchives)
{
    const std::string good = Archive(kTwoIcons);
    // Replaces one four-byte word and leaves the archive's length as it was.
    auto with = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        Put(bytes, at, value, 4);
        return bytes;
    };
    const size_t firstLength = 20;
    // One entry {"n", "t", "d"}: its name length byte at 24, type length at 26.
    const std::string single = Archive({{"n", "t", "d"}});
    auto singleWith = [&](size_t at, char value) {
        std::string bytes = single;
        bytes[at] = value;
        return bytes;
    };
    // With trailing bytes, the size word and the section both say 425, so only the walk over the
    // entries can notice the three left over. The data length 0xfffffff0 added to offset 24 would
    // wrap round to 8 in 32 bits.
    struct Case {
        const char* what;
        std::string archive;
    } cases[] = {
        {"empty section", ""},
        {"header cut short", good.substr(0, 19)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"wrong magic", with(0, kMagic ^ 1)},
        {"wrong version", with(4, 2)},
        {"total size too big", with(8, uint32_t(good.size() + 1))},
        {"total size too small", with(8, uint32_t(good.size() - 1))},
        {"trailing bytes after the entries", Archive(kTwoIcons, uint32_t(good.size() + 3)) + "abc"},
        {"more entries than there is room for", with(16, 0xffffffff)},
        {"one entry more than present", with(16, 3)},
        {"one entry fewer than present", with(16, 1)},
        {"data length past the end", with(firstLength, 0xfffffff0)},
        {"name past the end", singleWith(24, char(200))},
        {"type past the end", singleWith(26, char(200))},
    };
    for (const Case& c : cases) {
        ElfImage elf(true, {{".aresources", c.archive}});
        EXPECT_EQ(ErrorReading(elf.Bytes()), EBADMSG) << c.what;
    }

    // The section itself in the wrong place.
    ElfImage noBits(true, {{".aresources", good, 8}});
    EXPECT_EQ(ErrorReading(noBits.Bytes()), EBADMSG) << "section without file bytes";
    ElfImage pastEnd(true, {{".aresources", good}});
    // The size is that of the whole file, but the section starts behind the header, so its end
    // must lie past the file's.
    pastEnd.SetSectionSize(2, pastEnd.Bytes().size());
    EXPECT_EQ(ErrorReading(pastEnd.Bytes()), EBADMSG) << "section past the end";
    ElfImage truncated(true, {{".aresources", good}});
    // The section table is at the end of the image, so half the file is without it. Which code
    // this gives is left open.
    std::string cut = truncated.Bytes().substr(0, truncated.Bytes().size() / 2);
    EXPECT_NE(ErrorReading(cut), 0) << "file truncated";
}

// ---- real files -----------------------------------------------------------

TEST(Resources, ReadsTheSectionObjcopyAddsToARealExecutable)
{
    TempDir dir;
    // This is the running test program itself, so a linked executable is at hand.
    std::filesystem::copy_file("/proc/self/exe", dir / "program");
    WriteFile(dir / "archive", Archive(kTwoIcons));
    // No output file is named, so objcopy rewrites the program in place.
    ASSERT_EQ(RunProgram({"objcopy", "--add-section", ".aresources=" + (dir / "archive"), "--set-section-flags",
                          ".aresources=noload,readonly", dir / "program"}),
              0);

    auto file = std::make_unique<os::File>(dir / "program", O_RDONLY);
    auto resources = std::make_unique<os::Resources>(file.get());
    ExpectResources(*resources, kTwoIcons);

    // The unchanged copy has no such section.
    std::filesystem::copy_file("/proc/self/exe", dir / "plain");
    os::File plain(dir / "plain", O_RDONLY);
    EXPECT_EQ(ErrorOf([&] { os::Resources none(&plain); }), ENOENT);

    // Cut short, the file no longer holds its section table.
    std::string bytes = *ReadFile(dir / "program");
    WriteFile(dir / "cut", bytes.substr(0, bytes.size() / 2));
    os::File cut(dir / "cut", O_RDONLY);
    EXPECT_NE(ErrorOf([&] { os::Resources none(&cut); }), 0);
}

TEST(Resources, PackerWritesTheArchiveLayout)
{
    std::string packer = std::string(TORCHLET_BUILD_DIR) + "/bin/torchlet-respack";
    // The skip returns from the test, so a build without the packer doesn't count as a failure.
    if (!testsupport::Exists(packer)) GTEST_SKIP() << "torchlet-respack is not built";
    TempDir dir;
    WriteFile(dir / "a", kTwoIcons[0].data);
    WriteFile(dir / "b", kTwoIcons[1].data);
    ASSERT_EQ(RunProgram({packer, dir / "out", "icon24x24.png=" + (dir / "a"), "icon48x48.png=" + (dir / "b")}), 0);
    // Ties Archive(), on which the tests above rest, to the bytes the packer really writes.
    EXPECT_EQ(ReadFile(dir / "out"), Archive(kTwoIcons));

    // Failures leave no archive behind.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    } failures[] = {
        {"missing input", {"x=" + (dir / "missing")}},
        {"no equals sign", {dir / "a"}},
        {"empty name", {"=" + (dir / "a")}},
        {"name twice", {"x=" + (dir / "a"), "x=" + (dir / "b")}},
        {"name too long", {std::string(256, 'n') + "=" + (dir / "a")}},
    };
    for (const Case& c : failures) {
        std::vector<std::string> command{packer, dir / "failed"};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        // Zero would mean success, and -1 a crash, a timeout or a failed start; the packer has to
        // exit with an error code of its own.
        EXPECT_GT(RunProgram(command), 0) << c.what;
        EXPECT_FALSE(testsupport::Exists(dir / "failed")) << c.what;
        EXPECT_FALSE(testsupport::Exists(dir / "failed.tmp")) << c.what;
    }
}

TEST(Resources, BuiltPluginCarriesBothIcons)
{
    std::string plugin = std::string(TORCHLET_BUILD_DIR) + "/plugins/Torchlet.so";
    if (!testsupport::Exists(plugin)) GTEST_SKIP() << "Torchlet.so is not built";
    os::File file(plugin, O_RDONLY);
    os::Resources resources(&file);
    // The order must be that of the archive, as ExpectResources compares by index.
    std::vector<Resource> expected;
    for (const char* name : {"icon24x24.png", "icon48x48.png"})
        expected.push_back({name, kOctetStream, *ReadFile(std::string(TORCHLET_SOURCE_DIR) + "/resources/" + name)});
    ExpectResources(resources, expected);
}

} // namespace
