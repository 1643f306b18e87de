/*
 * Runs SettingsFile::Read and SettingsFile::Write against real files under a temporary HOME and
 * checks the outcome from outside, through os::Settings or the file system. The fixture sets HOME
 * before a test body starts; Store plants a file with chosen entries and Stored loads what is
 * there afterwards, so a mistake shared by Read and Write can't hide itself. Folders are not made
 * in advance: each test creates just as much of Settings/Torchlet as its case calls for.
 */
#include "SettingsFile.h"

#include <os/File.h>
#include <os/Settings.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using testsupport::Exists;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Every test gets a home folder of its own.
class SettingsFileTest : public testing::Test {
protected:
    SettingsFileTest() : m_Home(), m_Env("HOME", m_Home.Path()) {}

    std::string Folder() const { return m_Home / "Settings/Torchlet"; }
    std::string FilePath() const { return Folder() + "/Settings"; }

    void MakeFolders() { std::filesystem::create_directories(Folder()); }

    // Writes the file through the store itself, as another writer would.
    void Store(const std::function<void(os::Settings&)>& fill)
    {
        MakeFolders();
        os::Settings settings(new os::File(FilePath(), O_CREAT | O_RDWR));
        fill(settings);
        // A failure here leaves only Store, not the test that called it.
        ASSERT_EQ(settings.Save(), 0);
    }

    // What the file holds now, or null when it can't be loaded.
    std::unique_ptr<os::Settings> Stored() const
    {
        if (!Exists(FilePath())) return nullptr;
        // Opened without O_CREAT, so looking at the file can't bring it into being.
        auto settings = std::make_unique<os::Settings>(new os::File(FilePath(), O_RDONLY));
        if (settings->Load() != 0) return nullptr;
        return settings;
    }

    // Declared before m_Env, whose initializer uses its path; members are built in this order and
    // destroyed in reverse.
    TempDir m_Home;
    ScopedEnv m_Env;
};

// Two outcomes are told apart: with no file to open, both strings keep their old values; with a
// file, both are overwritten, and an entry that is absent, of another type or unreadable comes
// back empty.
TEST_F(SettingsFileTest, ReadGivesWhatTheFileHolds)
{
    struct Case {
        const char* what;
        std::function<void()> setup;
        const char* device; // after reading into "old device" / "old speed"
        const char* speed;
    } cases[] = {
        {"no file: untouched", [] {}, "old device", "old speed"},
        {"folder but no file: untouched", [this] { MakeFolders(); }, "old device", "old speed"},
        {"no folder Settings/Torchlet: untouched", [this] { std::filesystem::create_directories(m_Home / "Settings"); },
         "old device", "old speed"},
        {"a folder in place of the file: untouched", [this] { std::filesystem::create_directories(FilePath()); },
         "old device", "old speed"},
        {"both entries",
         [this] {
             Store([](os::Settings& s) {
                 s.AddString("device", "/dev/disk/ata/cdb/raw");
                 s.AddString("speed", "51");
             });
         },
         "/dev/disk/ata/cdb/raw", "51"},
        {"device but no speed",
         [this] { Store([](os::Settings& s) { s.AddString("device", "/dev/disk/ata/cda/raw"); }); },
         "/dev/disk/ata/cda/raw", ""},
        {"speed of another type",
         [this] {
             Store([](os::Settings& s) {
                 s.AddString("device", "/dev/d");
                 s.AddInt32("speed", 12);
             });
         },
         "/dev/d", ""},
        {"empty file",
         [this] {
             MakeFolders();
             WriteFile(FilePath(), "");
         },
         "", ""},
        {"garbage file",
         [this] {
             MakeFolders();
             WriteFile(FilePath(), "device=/dev/x\nspeed=4\n");
         },
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one home folder; without this, the folder planted at the file's path
        // would block the "both entries" case that follows it.
        std::filesystem::remove_all(m_Home / "Settings");
        c.setup();
        const bool existed = Exists(FilePath());
        os::String device("old device"), speed("old speed");
        SettingsFile::Read(device, speed);
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(Exists(FilePath()), existed) << "reading created the file";
    }
}

TEST_F(SettingsFileTest, FirstWriteCreatesTheFolderAndExactlyTwoEntries)
{
    ASSERT_EQ(mkdir((m_Home / "Settings").c_str(), 0755), 0);
    // With no mask the folder's mode is exactly the one asked for.
    const mode_t oldMask = umask(0);
    SettingsFile::Write("/dev/disk/ata/cda/raw", "51");
    // The mask belongs to the whole process, so it is put back before an ASSERT can leave the
    // test.
    umask(oldMask);

    struct stat info;
    ASSERT_EQ(stat(Folder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // 07777 strips the file type and keeps the permission bits; under a common mask of 022 the
    // same request would show as 0755.
    EXPECT_EQ(info.st_mode & 07777, 0777u);
    auto stored = Stored();
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->CountNames(), 2);
    EXPECT_EQ(stored->GetName(0), "device");
    EXPECT_EQ(stored->GetName(1), "speed");
    EXPECT_EQ(stored->GetString("device", "?"), "/dev/disk/ata/cda/raw");
    EXPECT_EQ(stored->GetString("speed", "?"), "51");

    os::String device, speed;
    SettingsFile::Read(device, speed);
    EXPECT_EQ(device, "/dev/disk/ata/cda/raw");
    EXPECT_EQ(speed, "51");
}

// Write makes the last folder, Torchlet, but not its parent: with Settings absent the home folder
// stays entirely empty.
TEST_F(SettingsFileTest, WriteWithoutTheSettingsFolderWritesNothing)
{
    SettingsFile::Write("/dev/disk/ata/cda/raw", "8");
    EXPECT_TRUE(std::filesystem::is_empty(m_Home.Path()));
}

TEST_F(SettingsFileTest, TwoWritesLeaveOneValuePerEntry)
{
    MakeFolders();
    SettingsFile::Write("/dev/disk/ata/cda/raw", "4");
    SettingsFile::Write("/dev/disk/ata/cdb/raw", "16");
    auto stored = Stored();
    ASSERT_NE(stored, nullptr);
    for (const char* name : {"device", "speed"}) {
        int count = 0;
        // A name can hold several values, so counting them shows whether the second Write replaced
        // the first or added to it.
        EXPECT_EQ(stored->GetNameInfo(name, nullptr, &count), 0);
        EXPECT_EQ(count, 1) << name;
    }
    EXPECT_EQ(stored->GetString("device", "?"), "/dev/disk/ata/cdb/raw");
    EXPECT_EQ(stored->GetString("speed", "?"), "16");
}

TEST_F(SettingsFileTest, WriteDropsOtherEntriesAndAnyOldTail)
{
    Store([](os::Settings& s) {
        // 400 characters make the old file longer than the new one, so a Write that did not cut
        // the file short would leave a tail.
        s.AddString("device", std::string(400, 'd'));
        s.AddString("speed", "1");
        s.AddString("speed", "2");
        s.AddString("window", "100,100");
        s.AddInt32("count", 7);
    });
    SettingsFile::Write("/dev/disk/ata/cdc/raw", "1");
    auto stored = Stored();
    ASSERT_NE(stored, nullptr) << "a longer old file left bytes behind";
    EXPECT_EQ(stored->CountNames(), 2);
    EXPECT_FALSE(stored->HasName("window"));
    EXPECT_FALSE(stored->HasName("count"));
    // Index 1 is the second value under the name; getting the default back shows that the planted
    // "2" is gone.
    EXPECT_EQ(stored->GetString("speed", "?", 1), "?");
}

TEST_F(SettingsFileTest, WithoutHomeReadReadsNothingAndWriteWritesNothing)
{
    MakeFolders();
    SettingsFile::Write("/dev/disk/ata/cda/raw", "4");
    ASSERT_NE(Stored(), nullptr);
    std::string before = *testsupport::ReadFile(FilePath());

    // The machine may have such a folder of its own, so the test compares before and after and
    // does not demand that it be absent.
    bool rootHadSettings = Exists("/Settings/Torchlet");
    TempDir cwd;
    std::string oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(cwd.Path());
    // Unset and empty alike: an empty HOME must not mean the root folder.
    for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv noHome("HOME", home);
        os::String device("old device"), speed("old speed");
        SettingsFile::Read(device, speed);
        EXPECT_EQ(device, "old device");
        EXPECT_EQ(speed, "old speed");
        // Device and speed differ from the stored cda and 4, so a write that reached the fixture's
        // file would change its bytes.
        SettingsFile::Write("/dev/disk/ata/cdz/raw", "9");
    }
    // Leaves the temporary folder before its TempDir is destroyed at the end of the test.
    std::filesystem::current_path(oldCwd);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path())) << "wrote relative to the working folder";
    EXPECT_EQ(Exists("/Settings/Torchlet"), rootHadSettings) << "wrote under the root folder";
    EXPECT_EQ(testsupport::ReadFile(FilePath()), before);
}

} // namespace
