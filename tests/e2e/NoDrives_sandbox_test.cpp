// sandbox-args: --drives=
// A machine with no drive at all, through the real Dock: the settings
// window lists only its placeholder, Apply asks for a device and writes
// nothing, and a disc command takes the no-device path.

#include "DockSession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;
using nlohmann::json;

TEST(NoDrives, TheListHoldsOnlyThePlaceholderAndNothingCanBeStored)
{
    ASSERT_TRUE(InSandbox()) << "run this inside build/bin/torchlet-sandbox --drives=";
    ASSERT_FALSE(Exists("/dev/disk/ata/cda/raw")) << "the sandbox should have no drive";
    TempDir home;
    std::filesystem::create_directories(home / "Settings");
    DockRun run = RunDock("right-click 12 12\npick Configure...\nstate\napply\nok\nclose\n"
                          "double-click 12 12\nchoose /tmp/image.iso\nok\nquit\n",
                          {{}, {{"HOME", home.Path()}}});
    EXPECT_EQ(run.status, 0) << run.output;
    auto states = run.Of("state");
    ASSERT_EQ(states.size(), 1u) << run.output;
    EXPECT_EQ(states[0]["settings"]["devices"], json::array({"Choose Drive..."}));
    EXPECT_EQ(states[0]["settings"]["selected"], "Choose Drive...");

    auto alerts = run.Of("alert");
    ASSERT_EQ(alerts.size(), 2u) << run.output;
    EXPECT_EQ(alerts[0]["text"], "Please select a device, for writing...");
    EXPECT_EQ(alerts[1]["text"],
              "No default write-device has been selected...\nPlase select a write-device, and try again.");
    EXPECT_FALSE(Exists(home / "Settings/Torchlet/Settings"));
    EXPECT_TRUE(RecordedCalls().empty()) << "no tool may run without a device";
}
