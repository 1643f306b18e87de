/*
 * Checks os::File and os::MemFile as seekable streams, then os::Settings, which keeps an
 * os::Message in such a stream. A saved file is a 16-byte header, made up of "TSET", a version,
 * the payload length and the payload's CRC-32, followed by the flattened message. The
 * SettingsStore fixture saves through one Settings object and loads through another, so the two
 * share nothing but the file. Its tests damage, shorten, link or share that file in between. A
 * load has to give one whole save, or else an error and an empty store.
 */
#include <os/File.h>
#include <os/MemFile.h>
#include <os/PlatformError.h>
#include <os/Settings.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::Crc32;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string U32Bytes(uint32_t v)
{
    std::string out;
    testsupport::PutNumber(out, v, 4);
    return out;
}

// ---- the file objects ---------------------------------------------------

TEST(File, FolderOrMissingPathThrowsWithErrno)
{
    TempDir dir;
    // The system lets a folder be opened for reading, so EISDIR in the first case has to come from
    // a check by File itself. O_CREAT makes the last part of a path but not the folders above it,
    // hence ENOENT in the last case.
    struct Case {
        std::string path;
        int flags;
        int error;
    } cases[] = {
        {dir.Path(), O_RDONLY, EISDIR},
        {dir.Path(), O_RDWR, EISDIR},
        {dir / "missing", O_RDONLY, ENOENT},
        {dir / "no/such/folder", O_CREAT | O_RDWR, ENOENT},
    };
    for (const Case& c : cases) {
        EXPECT_PLATFORM_ERROR(os::File file(c.path, c.flags), c.error) << c.path;
    }
}

TEST(File, AnythingButARegularFileIsRefusedWithoutBlocking)
{
    TempDir dir;
    // The test holds both ends of the FIFO, so that even an open that
    // waits for a partner returns here: it must still be refused.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // On Linux, opening a FIFO for reading and writing at once doesn't wait for a partner, and
    // this one descriptor then serves as both ends.
    int holder = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "link").c_str()), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = dir / "socket";
    // sun_path is a fixed array. Strictly less leaves room for the ending zero, which the copy
    // below takes along.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // The link leads to the FIFO, so what counts is the file behind the path. Every path exists
    // already, so O_CREAT has nothing to create and must not get round the refusal.
    for (const std::string& path : {dir / "fifo", dir / "link", std::string("/dev/null"), socketPath})
        for (int flags : {O_RDONLY, O_RDWR, O_CREAT | O_RDWR}) {
            SCOPED_TRACE(path + " flags " + std::to_string(flags));
            EXPECT_THROW(os::File(path, flags), os::PlatformError);
        }
    close(listener);
    close(holder);
}

TEST(File, DescriptorIsCloseOnExecAndCreatedModeIs0666LessUmask)
{
    TempDir dir;
    // The umask belongs to the whole process, so it is put back below. 0666 without the bits of
    // 027 leaves 0640, the mode checked at the end.
    mode_t old = umask(027);
    {
        os::File file(dir / "created", O_CREAT | O_RDWR);
        int flags = fcntl(file.GetFileDescriptor(), F_GETFD);
        EXPECT_TRUE(flags & FD_CLOEXEC);
        EXPECT_EQ(file.GetPath(), dir / "created");
    }
    umask(old);
    struct stat info;
    ASSERT_EQ(stat((dir / "created").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(File, WriteOnAReadOnlyFileReportsErrno)
{
    TempDir dir;
    WriteFile(dir / "f", "abc");
    os::File file(dir / "f", O_RDONLY);
    // On an open file errors come back as negative errno values, not as exceptions. Neither failed
    // call may spoil the file, so the read at the end still gets its byte.
    EXPECT_EQ(file.Write("x", 1), -EBADF);
    EXPECT_EQ(file.SetSize(0), -EINVAL);
    char c;
    EXPECT_EQ(file.Read(&c, 1), 1);
}

// File and MemFile keep one contract, so the store and the resource reader
// see the same thing over either.
class SeekableContract : public testing::TestWithParam<const char*> {
protected:
    std::unique_ptr<os::SeekableIO> Make()
    {
        // The parameter is a C string; comparing it directly would compare pointers and not
        // characters.
        if (std::string(GetParam()) == "MemFile") return std::make_unique<os::MemFile>();
        return std::make_unique<os::File>(m_Dir / "f", O_CREAT | O_RDWR);
    }
    TempDir m_Dir;
};

TEST_P(SeekableContract, ReadsWritesSeeksAndSizes)
{
    std::unique_ptr<os::SeekableIO> io = Make();
    EXPECT_EQ(io->Write("hello", 5), 5);
    EXPECT_EQ(io->GetSize(), 5);
    char buffer[16] = {};
    EXPECT_EQ(io->Read(buffer, sizeof buffer), 0) << "position is at the end";
    EXPECT_EQ(io->Seek(1, SEEK_SET), 1);
    EXPECT_EQ(io->Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "ell");
    // Reading three bytes from offset 1 left the position at 4, so one back is 3. Two before the
    // end of five bytes is 3 as well.
    EXPECT_EQ(io->Seek(-1, SEEK_CUR), 3);
    EXPECT_EQ(io->Seek(-2, SEEK_END), 3);
    // A refused seek must not move the position either: it is still 3 when asked for after the
    // positional calls.
    EXPECT_LT(io->Seek(-10, SEEK_SET), 0);

    // Positional access leaves the position alone; a write past the end
    // fills the gap with zeros.
    EXPECT_EQ(io->WritePos(8, "!", 1), 1);
    EXPECT_EQ(io->GetSize(), 9);
    EXPECT_EQ(io->ReadPos(0, buffer, sizeof buffer), 9);
    // "hello" fills offsets 0 to 4, the gap 5 to 7, and "!" stands at 8. The length is explicit
    // because the literal has zero bytes inside.
    EXPECT_EQ(std::string(buffer, 9), std::string("hello\0\0\0!", 9));
    EXPECT_EQ(io->ReadPos(9, buffer, 1), 0);
    EXPECT_EQ(io->Seek(0, SEEK_CUR), 3);

    EXPECT_EQ(io->SetSize(2), 0);
    EXPECT_EQ(io->GetSize(), 2);
    EXPECT_EQ(io->ReadPos(0, buffer, sizeof buffer), 2);
    // Negative sizes and offsets are refused by a negative result, in both classes.
    EXPECT_LT(io->SetSize(-1), 0);
    EXPECT_LT(io->ReadPos(-1, buffer, 1), 0);
}

// The parameter becomes part of the test's name, where gtest takes only letters, digits and
// underscores, so a new value has to keep to these.
INSTANTIATE_TEST_SUITE_P(Both, SeekableContract, testing::Values("File", "MemFile"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- the store ----------------------------------------------------------

class SettingsStore : public testing::Test {
protected:
    std::string Path() const { return m_Dir / "Settings"; }

    // Opens the file afresh for each operation, as the plug-in does.
    os::status_t Save(const std::function<void(os::Settings&)>& fill)
    {
        // Nothing here deletes the File, which is left to the Settings. O_CREAT lets the first
        // save start without a file; Load opens without it, so there a missing file throws.
        os::Settings settings(new os::File(Path(), O_CREAT | O_RDWR));
        fill(settings);
        return settings.Save();
    }
    std::unique_ptr<os::Settings> Load(os::status_t* status)
    {
        auto settings = std::make_unique<os::Settings>(new os::File(Path(), O_RDONLY));
        // An entry from before the load. A good load has to replace it and a failed one has to
        // clear it, which the tests see in the comparison or in CountNames().
        settings->AddString("stale", "must go");
        *status = settings->Load();
        return settings;
    }

    TempDir m_Dir;
};

TEST_F(SettingsStore, RoundTripKeepsEveryEntry)
{
    // Copied inside the callback because the store is gone once Save returns. The assignment keeps
    // only the os::Message part of it.
    os::Message expected;
    ASSERT_EQ(Save([&](os::Settings& s) {
                  s.AddString("device", "/dev/disk/ata/cda/raw");
                  s.AddString("speed", "51");
                  s.AddInt32("count", 3);
                  s.AddInt32("count", 4);
                  s.AddBool("flag", true);
                  expected = s;
              }),
              0);
    os::status_t status;
    auto settings = Load(&status);
    ASSERT_EQ(status, 0);
    // Compares whole messages, so it also covers both values of "count" and the flag, which the
    // getters below don't ask for.
    EXPECT_EQ(static_cast<os::Message&>(*settings), expected);
    EXPECT_EQ(settings->GetString("device", ""), "/dev/disk/ata/cda/raw");
    EXPECT_EQ(settings->GetString("speed", "", 0), "51");
}

TEST_F(SettingsStore, FileIsHeaderThenFlattenedMessage)
{
    // Payloads of every remainder by eight and longer than a page: the
    // checksum folds in several bytes a step, and each length must come
    // out as the plain bytewise checksum computes it.
    for (size_t length : {0, 1, 6, 7, 8, 9, 300, 5003}) {
        SCOPED_TRACE(length);
        os::Message message;
        ASSERT_EQ(Save([&](os::Settings& s) {
                      s.AddString("device", std::string(length, 'x') + "/dev/x");
                      message = s;
                  }),
                  0);
        // The expected file is put together without the store's own code. A change of format
        // therefore fails here even if Save and Load still agree with each other.
        std::vector<uint8_t> flat = message.Flatten();
        std::string payload(flat.begin(), flat.end());
        std::string expected = "TSET" + U32Bytes(1) + U32Bytes(uint32_t(payload.size())) +
                               U32Bytes(Crc32(payload.data(), payload.size())) + payload;
        EXPECT_EQ(ReadFile(Path()), expected);
    }
}

// A load reads a small file in one go and a larger one on to its end; at
// every size around and beyond what it reads at once, a file whole loads
// and the same file a byte shorter or longer is refused.
TEST_F(SettingsStore, FilesOfAnySizeLoadOnlyWhole)
{
    auto saveDevice = [&](size_t length) {
        return Save([&](os::Settings& s) { s.AddString("device", std::string(length, 'd')); });
    };
    ASSERT_EQ(saveDevice(0), 0);
    // The size of a file whose device is the empty string. A device of fileSize - overhead
    // characters should then give a file of exactly fileSize bytes.
    const size_t overhead = ReadFile(Path())->size();
    for (size_t fileSize : {4095, 4096, 4097, 8192, 20000}) {
        SCOPED_TRACE(fileSize);
        ASSERT_EQ(saveDevice(fileSize - overhead), 0);
        const std::string good = *ReadFile(Path());
        // Holds only as long as each character adds exactly one byte to the file; if padding came
        // in, the sizes below would miss their marks.
        ASSERT_EQ(good.size(), fileSize);

        os::status_t status;
        EXPECT_EQ(Load(&status)->GetString("device", ""), std::string(fileSize - overhead, 'd'));
        EXPECT_EQ(status, 0);
        // The first has one byte less than the length in its header promises, the second one more.
        for (const std::string& bad : {good.substr(0, fileSize - 1), good + "x"}) {
            WriteFile(Path(), bad);
            auto settings = Load(&status);
            EXPECT_LT(status, 0) << bad.size() << " bytes";
            EXPECT_EQ(settings->CountNames(), 0) << bad.size() << " bytes";
        }
    }
}

TEST_F(SettingsStore, MissingShortOrOtherTypeEntryGivesTheDefault)
{
    ASSERT_EQ(Save([](os::Settings& s) {
                  s.AddString("device", "/dev/x");
                  s.AddInt32("speed", 51);
              }),
              0);
    os::status_t status;
    auto settings = Load(&status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(settings->GetString("absent", "fallback"), "fallback");
    // "device" has a single value, at index 0, so index 1 finds nothing and gives the default,
    // just as an absent name does.
    EXPECT_EQ(settings->GetString("device", "fallback", 1), "fallback");
    EXPECT_EQ(settings->GetString("speed", "fallback"), "fallback");
    // A null default is allowed and gives an empty string.
    EXPECT_EQ(settings->GetString("absent", nullptr), "");
}

TEST_F(SettingsStore, UnreadableFilesLoadAsEmptyWithAnError)
{
    ASSERT_EQ(Save([](os::Settings& s) { s.AddString("device", "/dev/x"); }), 0);
    const std::string good = *ReadFile(Path());
    // Overwrites bytes in place, so the file keeps its length. The magic is at 0, the version at
    // 4, the payload length at 8 and the checksum at 12; the payload starts at 16.
    auto with = [&](size_t at, const std::string& bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // A payload with a right checksum that is still not a message.
    std::string notMessage = "\x01\x02\x03";
    std::string badPayload =
        "TSET" + U32Bytes(1) + U32Bytes(3) + U32Bytes(Crc32(notMessage.data(), notMessage.size())) + notMessage;

    // "length past the end" states the whole file's size, 16 bytes more than the payload has.
    // "length just over the limit" states 2^20 + 1 and really is that long: the filler makes up
    // what the good.size() - 16 payload bytes lack. In the last case length and checksum are
    // right, so only the step that unpacks the message can refuse it.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"garbage", std::string("\x93\x11\xfe\x00garbage that goes on for a while", 36)},
        {"truncated header", good.substr(0, 10)},
        {"header only", good.substr(0, 16)},
        {"truncated payload", good.substr(0, good.size() - 1)},
        {"trailing byte", good + "x"},
        {"other format", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(16, '\0')},
        {"wrong magic", with(0, "TSEX")},
        {"wrong version", with(4, U32Bytes(2))},
        {"bad checksum", with(good.size() - 1, "~")},
        {"length past the end", with(8, U32Bytes(uint32_t(good.size())))},
        {"huge length", with(8, U32Bytes(0xffffffff))},
        {"length just over the limit",
         with(8, U32Bytes((1u << 20) + 1)) + std::string((1u << 20) + 1 - (good.size() - 16), 'z')},
        {"payload not a message", badPayload},
    };
    for (const Case& c : cases) {
        WriteFile(Path(), c.bytes);
        os::status_t status;
        auto settings = Load(&status);
        EXPECT_LT(status, 0) << c.what;
        // Load() put a "stale" entry in first, so a count of 0 shows that the failed load emptied
        // the store.
        EXPECT_EQ(settings->CountNames(), 0) << c.what;
        EXPECT_EQ(settings->GetString("device", "none"), "none") << c.what;
    }
}

TEST_F(SettingsStore, ShorterSaveLeavesNoOldTail)
{
    ASSERT_EQ(Save([](os::Settings& s) {
                  s.AddString("device", std::string(500, 'd'));
                  s.AddString("extra", "gone next time");
              }),
              0);
    size_t longSize = ReadFile(Path())->size();
    ASSERT_EQ(Save([](os::Settings& s) { s.AddString("device", "/dev/x"); }), 0);
    // A save that only wrote over the start would leave the file at its old length, and the load
    // below would refuse it for the bytes behind the payload.
    EXPECT_LT(ReadFile(Path())->size(), longSize);

    os::status_t status;
    auto settings = Load(&status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(settings->CountNames(), 1);
    EXPECT_EQ(settings->GetString("device", ""), "/dev/x");
}

TEST_F(SettingsStore, TwoSavesInARowLeaveOnlyTheLatest)
{
    {
        // The same store saved twice, then a second store over the same file.
        os::Settings settings(new os::File(Path(), O_CREAT | O_RDWR));
        settings.AddString("device", "/dev/a");
        ASSERT_EQ(settings.Save(), 0);
        // This save goes through the same File as the one before, so it must not depend on where
        // that one left the position.
        ASSERT_EQ(settings.Save(), 0);
    }
    ASSERT_EQ(Save([](os::Settings& s) { s.AddString("device", "/dev/b"); }), 0);
    os::status_t status;
    auto settings = Load(&status);
    ASSERT_EQ(status, 0);
    // AddString puts a further value beside those a name already has, so a save that piled up on
    // an earlier one would show as more than one value here.
    int count = 0;
    settings->GetNameInfo("device", nullptr, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(settings->GetString("device", ""), "/dev/b");
}

TEST_F(SettingsStore, SaveThroughAReadOnlyFileFails)
{
    WriteFile(Path(), "");
    os::Settings settings(new os::File(Path(), O_RDONLY));
    settings.AddString("device", "/dev/x");
    // The folder can be written to, but the File was opened for reading only, and that must be
    // enough to refuse. The file has to stay as it was, here empty.
    EXPECT_LT(settings.Save(), 0);
    EXPECT_EQ(ReadFile(Path()), "");
}

TEST_F(SettingsStore, SaveReplacesTheFileKeepingItsModeAndALinkToIt)
{
    std::string real = m_Dir / "real";
    WriteFile(real, "old");
    // An uncommon mode, so that a file newly made with default permissions would hardly have it by
    // chance.
    ASSERT_EQ(chmod(real.c_str(), 0604), 0);
    ASSERT_EQ(symlink(real.c_str(), Path().c_str()), 0);
    ASSERT_EQ(Save([](os::Settings& s) { s.AddString("device", "/dev/x"); }), 0);

    struct stat info;
    // lstat describes the link itself, the stat below the file behind it.
    ASSERT_EQ(lstat(Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    os::status_t status;
    EXPECT_EQ(Load(&status)->GetString("device", ""), "/dev/x");
    // The two entries are "real" and the link "Settings"; anything more is a leftover of the save.
    EXPECT_EQ(testsupport::FolderEntries(m_Dir.Path())->size(), 2u) << "a temporary file was left";
}

// Two store users on one file, the way the icon and a settings window
// share it: one saving over and over, long and short settings in turn,
// the other loading all the while. Every load finds one whole save.
TEST_F(SettingsStore, AReaderMeetsTheOldSaveOrTheNewNeverAPart)
{
    constexpr int kSaves = 5000;
    constexpr int kLoads = 5000;
    // The values differ in length and content, so a mixture of two saves matches neither of them.
    const std::string devices[] = {std::string(300, 'l'), "/dev/s"};
    // Saved before the writer starts, so that the very first load already finds a whole file.
    ASSERT_EQ(Save([&](os::Settings& s) { s.AddString("device", devices[0]); }), 0);

    std::atomic<bool> done{false};
    std::atomic<int> failedSaves{0};
    std::thread writer([&] {
        for (int i = 0; i < kSaves; ++i) {
            // An exception that left the thread would end the whole process, so it is counted as a
            // failed save instead.
            try {
                // As the settings window's Apply opens it.
                os::File created(Path(), O_CREAT | O_RDWR);
                os::Settings settings(new os::File(Path(), O_RDWR));
                settings.AddString("device", devices[i % 2]);
                settings.AddString("speed", "51");
                if (settings.Save() != 0) ++failedSaves;
            } catch (...) {
                ++failedSaves;
            }
        }
        // Set only after the last save, which keeps the reader loading for as long as files are
        // being written.
        done = true;
    });
    int loads = 0, bad = 0;
    // Goes on until the writer is done and at least kLoads loads were made, so a quick writer
    // doesn't cut the reader short. `loads` and `bad` can be plain integers because only this
    // thread uses them.
    while (!done || loads < kLoads) {
        ++loads;
        try {
            os::Settings settings(new os::File(Path(), O_RDONLY));
            // A failed load becomes an empty string, which matches neither value and so counts as
            // bad.
            os::String device = settings.Load() == 0 ? settings.GetString("device", "") : os::String();
            if (device != devices[0] && device != devices[1]) ++bad;
        } catch (...) {
            ++bad;
        }
    }
    // The thread works on local variables of this test by reference, so it has to end before they
    // do.
    writer.join();
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(bad, 0) << "of " << loads << " loads";
}

TEST(SettingsOverMemory, RoundTripAndEmptyStream)
{
    // The store gets the stream, and this pointer is kept only to look at the buffer later. It is
    // used while `settings` is still alive.
    auto* memory = new os::MemFile;
    os::Settings settings(memory);
    // An empty stream is an error and not an empty store. The failed load must still leave the
    // store fit to be filled and saved.
    EXPECT_LT(settings.Load(), 0);
    settings.AddString("speed", "12");
    ASSERT_EQ(settings.Save(), 0);

    os::Settings again(new os::MemFile(memory->GetBuffer()));
    ASSERT_EQ(again.Load(), 0);
    EXPECT_EQ(again.GetString("speed", ""), "12");
}

} // namespace
