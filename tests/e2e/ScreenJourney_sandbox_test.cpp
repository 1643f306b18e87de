// sandbox-args: --drives ac
// A person's whole journey through the screen alone: every place to click
// is found in the Dock's `state` (the frames of windows, menus and views)
// and the drawn decoration, and the acts are screen commands and keys,
// never the named commands. The recorder shows what the burn got.

#include "DockSession.h"
#include "SandboxDockTest.h"
#include "StateFrames.h"
#include "TestSupport.h"

#include <os/Rect.h>
#include <os/WindowDecor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kCdrecord = "/usr/cdrtools/bin/cdrecord";
const std::string kDriveC = "/dev/disk/ata/cdc/raw";

class ScreenJourney : public SandboxDockTest {};

TEST_F(ScreenJourney, ConfigureThroughTheScreenThenBurnAnImageTypedIntoTheRequester)
{
    TempDir content;
    WriteFile(content / "hello.txt", "Burnt through the screen.\n");
    std::string image = m_Work / "screen.iso";
    ASSERT_EQ(system(("xorriso -as mkisofs -quiet -o '" + image + "' '" + content.Path() + "' 2>/dev/null").c_str()),
              0);

    LiveDock dock(m_Options);
    // The icon's context menu, and in it "Configure...".
    json state = Act(dock, "screen-right-click 12 12\n");
    ASSERT_TRUE(state["menu"].is_array()) << state.dump();
    json items = state["menu"];
    auto configure = std::find(items.begin(), items.end(), "Configure...");
    ASSERT_NE(configure, items.end());
    json itemFrame = state["menu_item_frames"][configure - items.begin()];
    state = Act(dock, "screen-move " + Centre(itemFrame) + "\nscreen-click " + Centre(itemFrame) + "\n");
    ASSERT_EQ(state["windows"].size(), 1u) << state.dump();
    EXPECT_TRUE(state["menu"].is_null()) << "choosing closed the menu";

    // The device list opens on a click; drive c is chosen by a click on it.
    json window = state["windows"][0];
    state = Act(dock, "screen-click " + Centre(View(window, "DeviceDropdown")["frame"]) + "\n");
    json devices = state["settings"]["devices"];
    auto driveC = std::find(devices.begin(), devices.end(), kDriveC);
    ASSERT_NE(driveC, devices.end()) << devices.dump();
    // The open list is the open menu.
    ASSERT_EQ(state["menu"], devices) << "the list did not open: " << state.dump();
    json itemFrames = state["menu_item_frames"];
    state = Act(dock, "screen-click " + Centre(itemFrames[driveC - devices.begin()]) + "\n");
    EXPECT_EQ(state["settings"]["selected"], kDriveC);
    EXPECT_TRUE(state["menu"].is_null()) << "the list stayed open";

    // The automatic box is cleared by a click, and the knob dragged along
    // the track to the right.
    ASSERT_EQ(state["settings"]["auto"], true);
    state = Act(dock, "screen-click " + Centre(View(window, "SpeedAuto")["frame"]) + "\n");
    EXPECT_EQ(state["settings"]["auto"], false);
    json knob = View(state["windows"][0], "SpeedSlider")["knob_frame"];
    json slider = View(state["windows"][0], "SpeedSlider")["frame"];
    int knobX = (knob[0].get<int>() + knob[2].get<int>()) / 2, knobY = (knob[1].get<int>() + knob[3].get<int>()) / 2;
    int toX = knobX + (slider[2].get<int>() - knobX) / 2;
    state = Act(dock, "screen-drag " + std::to_string(knobX) + " " + std::to_string(knobY) + " " + std::to_string(toX) +
                          " " + std::to_string(knobY) + "\n");
    double speed = state["settings"]["speed"].get<double>();
    EXPECT_GT(speed, 10) << "the knob did not follow the pointer";
    EXPECT_LT(speed, 45);
    json movedKnob = View(state["windows"][0], "SpeedSlider")["knob_frame"];
    EXPECT_NEAR((movedKnob[0].get<double>() + movedKnob[2].get<double>()) / 2, toX, 1.5)
        << "the knob is not under the pointer";

    // Apply, then the close box of the window's title bar.
    state = Act(dock, "screen-click " + Centre(View(window, "ButtonApply")["frame"]) + "\n");
    EXPECT_TRUE(state["alerts"].empty()) << state.dump();
    json frame = state["windows"][0]["frame"];
    os::Rect contents(frame[0].get<float>(), frame[1].get<float>(), frame[2].get<float>() - 1,
                      frame[3].get<float>() - 1);
    os::Rect box = os::WindowDecor::CloseBox(contents);
    state = Act(dock, "screen-click " + std::to_string(static_cast<int>((box.left + box.right) / 2)) + " " +
                          std::to_string(static_cast<int>((box.top + box.bottom) / 2)) + "\n");
    EXPECT_TRUE(state["windows"].empty()) << "the close box did not close the window";

    // The icon's double click opens the requester with the keyboard in its
    // field: the image's path typed there and Return burn it.
    state = Act(dock, "screen-double-click 12 12\n");
    ASSERT_EQ(state["requesters"].size(), 1u) << state.dump();
    state = Act(dock, "type " + image + "\nkey Return\n");
    EXPECT_TRUE(state["requesters"].empty()) << "Return did not choose";
    EXPECT_TRUE(state["alerts"].empty()) << state.dump();
    EXPECT_EQ(dock.Finish(), 0);

    ASSERT_TRUE(WaitForCallsToEnd());
    std::vector<Call> all = RecordedCalls(), calls;
    for (size_t i = m_CallsBefore; i < all.size(); ++i)
        if (all[i].program == "cdrecord") calls.push_back(all[i]);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv,
              (std::vector<std::string>{kCdrecord, "gracetime=0", "speed=" + std::to_string(static_cast<int>(speed)),
                                        "dev=" + kDriveC, image}));
    EXPECT_EQ(calls[0].status, 0);
}

TEST_F(ScreenJourney, AWindowWaitingOnItsAlertTakesNoInputUntilTheAlertIsAnswered)
{
    // A command that queued input to a window blocked in its alert would
    // not settle: the short deadline makes that an error at once.
    m_Options.env["TORCHLET_DOCK_DEADLINE_MS"] = "3000";
    LiveDock dock(m_Options);
    json state = Act(dock, "right-click 12 12\npick Configure...\n");
    json window = state["windows"][0];
    // Apply with no device chosen: the window waits on its alert.
    state = Act(dock, "screen-click " + Centre(View(window, "ButtonApply")["frame"]) + "\n");
    ASSERT_EQ(state["alerts"].size(), 1u) << state.dump();
    ASSERT_EQ(state["alerts"][0]["waits"], true);
    json alert = state["alerts"][0];
    state = Act(dock, "screen-click " + Centre(View(window, "SpeedAuto")["frame"]) + "\nkey Space\n");
    EXPECT_EQ(state["settings"]["auto"], true) << "the waiting window took a click";
    EXPECT_EQ(dock.Count("error"), 0u) << dock.Last("error").dump();

    // Answered by a click on its button, the window takes input again.
    state = Act(dock, "screen-click " + Centre(View(alert, "alert_button")["frame"]) + "\n");
    EXPECT_TRUE(state["alerts"].empty());
    state = Act(dock, "screen-click " + Centre(View(window, "SpeedAuto")["frame"]) + "\n");
    EXPECT_EQ(state["settings"]["auto"], false);
    EXPECT_EQ(dock.Finish(), 0);
}

// The first click of a double click on Apply with no device puts up the
// alert; the second came before it was seen, so it is queued to the
// waiting window, or dropped if the window was already marked. Either way
// every command settles, and each Apply that got through has its alert.
TEST_F(ScreenJourney, ADoubleClickOnApplyThatRaisesAnAlertSettles)
{
    m_Options.env["TORCHLET_DOCK_DEADLINE_MS"] = "3000";
    LiveDock dock(m_Options);
    json window = Act(dock, "right-click 12 12\npick Configure...\n")["windows"][0];
    json state = Act(dock, "screen-double-click " + Centre(View(window, "ButtonApply")["frame"]) + "\n");
    ASSERT_EQ(state["alerts"].size(), 1u) << state.dump();
    EXPECT_EQ(state["alerts"][0]["waits"], true);
    int answered = 0;
    while (!state["alerts"].empty() && answered < 3) {
        state = Act(dock, "ok\n");
        ++answered;
    }
    EXPECT_TRUE(state["alerts"].empty()) << state.dump();
    EXPECT_LE(answered, 2);
    EXPECT_EQ(dock.Count("alert"), static_cast<size_t>(answered));
    EXPECT_EQ(dock.Count("error"), 0u) << dock.Last("error").dump();
    EXPECT_EQ(dock.Finish(), 0);
}

} // namespace
