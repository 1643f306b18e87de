// sandbox-args: --drives ac
// What a user can get wrong, through the real Dock: a broken settings
// file, a home folder that is missing, unset or read-only, and a plug-in
// file whose icons are missing or damaged. Each has one defined outcome:
// no crash, nothing lost, the Dock goes on.

#include "DockSession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kDriveC = "/dev/disk/ata/cdc/raw";

std::string RunAndStateScript()
{
    // A disc command, then the window's view of the file, then Apply.
    return "right-click 12 12\npick \"Erase Disk (Fast)...\"\nok\nstate\n"
           "device " +
           kDriveC + "\napply\nclose\nquit\n";
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InSandbox()) << "run this inside build/bin/torchlet-sandbox"; }

    // The no-device path was taken and the Dock ended cleanly.
    static void ExpectNoDevice(const DockRun& run)
    {
        EXPECT_EQ(run.status, 0) << run.output;
        auto alerts = run.Of("alert");
        ASSERT_EQ(alerts.size(), 1u) << run.output;
        EXPECT_EQ(alerts[0]["text"],
                  "No default write-device has been selected...\nPlase select a write-device, and try again.");
        auto state = run.Of("state");
        ASSERT_EQ(state.size(), 1u);
        ASSERT_FALSE(state[0]["settings"].is_null());
        EXPECT_EQ(state[0]["settings"]["selected"], "Choose Drive...");
        EXPECT_EQ(state[0]["settings"]["auto"], true);
    }
};

TEST_F(BadInput, ABrokenSettingsFileReadsAsNoSettingsAndApplyReplacesIt)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"garbage", "\x01\x02garbage that is no settings file at all"},
        {"empty", ""},
        {"truncated header", "TSE"},
        {"huge", std::string(8 << 20, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        std::filesystem::create_directories(home / "Settings/Torchlet");
        WriteFile(home / "Settings/Torchlet/Settings", c.bytes);
        DockRun run = RunDock(RunAndStateScript(), {{}, {{"HOME", home.Path()}}});
        ExpectNoDevice(run);
        // Apply wrote a good file in its place.
        DockRun again = RunDock("right-click 12 12\npick Configure...\nstate\nquit\n", {{}, {{"HOME", home.Path()}}});
        ASSERT_EQ(again.Of("state").size(), 1u);
        EXPECT_EQ(again.Of("state")[0]["settings"]["selected"], kDriveC);
    }
}

TEST_F(BadInput, ASettingsPathThatIsAFolderIsLeftAlone)
{
    TempDir home;
    std::filesystem::create_directories(home / "Settings/Torchlet/Settings/keep");
    WriteFile(home / "Settings/Torchlet/Settings/keep/file", "mine");
    DockRun run = RunDock(RunAndStateScript(), {{}, {{"HOME", home.Path()}}});
    ExpectNoDevice(run);
    EXPECT_EQ(ReadFile(home / "Settings/Torchlet/Settings/keep/file"), "mine");
}

TEST_F(BadInput, ASettingsPathThatIsAFifoReadsAsNoFileAndIsNotWritten)
{
    // Nobody holds the other end, so a reader that opens it as a file
    // waits for ever; the Dock's own deadline makes that an error quickly.
    TempDir home;
    std::filesystem::create_directories(home / "Settings/Torchlet");
    ASSERT_EQ(mkfifo((home / "Settings/Torchlet/Settings").c_str(), 0600), 0);
    DockRun run = RunDock("right-click 12 12\npick Configure...\nstate\ndevice " + kDriveC +
                              "\napply\nclose\ndouble-click 12 12\nchoose /nowhere.iso\nquit\n",
                          {{}, {{"HOME", home.Path()}, {"TORCHLET_DOCK_DEADLINE_MS", "10000"}}});
    EXPECT_EQ(run.status, 0) << run.output;
    auto state = run.Of("state");
    ASSERT_EQ(state.size(), 1u) << run.output;
    EXPECT_EQ(state[0]["settings"]["selected"], "Choose Drive...");
    // The save failed, so the burn still finds no device.
    auto alerts = run.Of("alert");
    ASSERT_EQ(alerts.size(), 1u) << run.output;
    EXPECT_EQ(alerts[0]["text"],
              "No default write-device has been selected...\nPlase select a write-device, and try again.");
    struct stat info;
    ASSERT_EQ(lstat((home / "Settings/Torchlet/Settings").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

TEST_F(BadInput, AMissingOrUnsetHomeMeansNoSettingsAndNothingWritten)
{
    TempDir cwd;
    const std::optional<std::string> homes[] = {std::nullopt, std::string(""), cwd / "nowhere"};
    for (const auto& home : homes) {
        SCOPED_TRACE(home ? "HOME=" + *home : "HOME unset");
        DockRun run = RunDock(RunAndStateScript(), {{}, {{"HOME", home}}});
        ExpectNoDevice(run);
        EXPECT_FALSE(Exists(cwd / "nowhere")) << "a missing home was created";
        EXPECT_FALSE(Exists("/Settings/Torchlet")) << "the settings went to the root folder";
    }
}

TEST_F(BadInput, AReadOnlyHomeWritesNothingAndShowsNothing)
{
    TempDir home;
    ASSERT_EQ(mount("torchlet-test", home.Path().c_str(), "tmpfs", 0, "size=64k"), 0) << "mount a tmpfs";
    ASSERT_EQ(mkdir((home / "Settings").c_str(), 0777), 0);
    ASSERT_EQ(mount(nullptr, home.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    DockRun run = RunDock(RunAndStateScript(), {{}, {{"HOME", home.Path()}}});
    ExpectNoDevice(run);
    EXPECT_FALSE(Exists(home / "Settings/Torchlet"));
    umount(home.Path().c_str());
}

TEST_F(BadInput, APluginFileWithoutItsIconsStillRuns)
{
    TempDir work;
    const std::string plugin = std::string(TORCHLET_BUILD_DIR) + "/plugins/Torchlet.so";
    struct Case {
        const char* name;
        std::string objcopy;
    };
    WriteFile(work / "garbage", "not an archive at all");
    const Case cases[] = {
        {"section removed", "--remove-section .aresources"},
        {"section damaged", "--update-section .aresources=" + (work / "garbage")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Dock finds the platform library beside the plug-in file.
        std::string copy = std::string(TORCHLET_BUILD_DIR) + "/plugins/Broken-" + std::to_string(&c - cases) + ".so";
        ASSERT_EQ(system(("objcopy " + c.objcopy + " '" + plugin + "' '" + copy + "'").c_str()), 0);
        TempDir home;
        DockRun run =
            RunDock("enter\nmove 5 5\nsnapshot " + (work / "strip.png") + "\nright-click 12 12\npick Help...\nquit\n",
                    {{"--plugin", copy}, {{"HOME", home.Path()}}});
        std::filesystem::remove(copy);
        EXPECT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(run.Of("dock.add_view").size(), 1u);
        EXPECT_EQ(run.Of("dock.add_view")[0]["width"], 24);
        EXPECT_EQ(run.Of("alert").size(), 1u) << "the view still works without its icon";
        EXPECT_EQ(run.Of("dock.remove_view").size(), 1u);
    }
}

} // namespace
