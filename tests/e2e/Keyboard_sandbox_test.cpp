// sandbox-args: --drives ac
// The keyboard as on any desktop, through the Dock's one input path (the
// `key` and `type` commands travel as a person's keys do): after one
// click on the icon, a whole burn by keys alone; the focus passing to the
// window left in front; Escape and a button's marked letter; and a double
// click that puts up an alert giving one alert, not two.

#include "DockSession.h"
#include "SandboxDockTest.h"
#include "StateFrames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kCdrecord = "/usr/cdrtools/bin/cdrecord";
const std::string kDriveC = "/dev/disk/ata/cdc/raw";
constexpr int DOUBLE_CLICK_US = 500000; // the icon's double-click interval

class Keyboard : public SandboxDockTest {
protected:
    // The name of the view with the focus in `window` (as state lists it),
    // or "" when none has it.
    static std::string FocusedView(const json& window)
    {
        for (const json& view : window["views"])
            if (view.value("focused", false)) return view["name"].get<std::string>();
        return "";
    }

    // The keys that pick `label` from the open menu `items`, from none
    // highlighted: one Down a choosable item up to it, then Return.
    static std::string PickByKeys(const json& items, const std::string& label)
    {
        std::string keys;
        for (const json& item : items) {
            std::string text = item.get<std::string>();
            if (text.empty() || text == "-") continue;
            keys += "key Down\n";
            if (text == label) return keys + "key Return\n";
        }
        ADD_FAILURE() << label << " is not in the menu " << items.dump();
        return "";
    }
};

TEST_F(Keyboard, AfterTheFirstClickTheKeysAloneConfigureAndBurn)
{
    TempDir content;
    WriteFile(content / "hello.txt", "Burnt by keys alone.\n");
    std::string image = m_Work / "keys.iso";
    ASSERT_EQ(system(("xorriso -as mkisofs -quiet -o '" + image + "' '" + content.Path() + "' 2>/dev/null").c_str()),
              0);
    m_Options.arguments.push_back("--manual-clock");
    LiveDock dock(m_Options);

    // One click gives the strip the focus; the Menu key is a right click
    // on the icon, and the menu's own keys choose Configure.
    json state = Act(dock, "screen-click 12 12\nkey Menu\n");
    ASSERT_TRUE(state["menu"].is_array()) << "the Menu key opened no menu: " << state.dump();
    state = Act(dock, PickByKeys(state["menu"], "Configure..."));
    ASSERT_EQ(state["windows"].size(), 1u) << state.dump();
    ASSERT_EQ(state["windows"][0]["focused"], true);

    // Tab goes round every control and Shift+Tab comes back the same way.
    std::vector<std::string> forward, backward;
    for (int i = 0; i < 12; ++i) {
        std::string name = FocusedView(Act(dock, "key Tab\n")["windows"][0]);
        if (!forward.empty() && name == forward.front()) break;
        forward.push_back(name);
    }
    for (const char* control : {"DeviceDropdown", "SpeedAuto", "SpeedSlider", "ButtonApply"})
        EXPECT_NE(std::find(forward.begin(), forward.end(), control), forward.end())
            << control << " is not on Tab's way: " << json(forward).dump();
    for (size_t i = 0; i < forward.size(); ++i)
        backward.push_back(FocusedView(Act(dock, "key Shift+Tab\n")["windows"][0]));
    EXPECT_EQ(backward, std::vector<std::string>(forward.rbegin(), forward.rend())) << "Shift+Tab does not go back";

    // Tab to a control by name.
    auto focus = [&](const std::string& control) {
        for (size_t i = 0; i <= forward.size(); ++i) {
            json window = Act(dock, "")["windows"][0];
            if (FocusedView(window) == control) return;
            Act(dock, "key Tab\n");
        }
        ADD_FAILURE() << "Tab never reaches " << control;
    };

    // Drive c from the device list, opened and chosen by keys.
    focus("DeviceDropdown");
    state = Act(dock, "key Space\n");
    json devices = state["settings"]["devices"];
    ASSERT_EQ(state["menu"], devices) << "Space opened no list: " << state.dump();
    auto from = std::find(devices.begin(), devices.end(), state["settings"]["selected"]);
    auto to = std::find(devices.begin(), devices.end(), kDriveC);
    ASSERT_NE(to, devices.end());
    std::string keys;
    for (auto at = from; at < to; ++at) keys += "key Down\n";
    state = Act(dock, keys + "key Return\n");
    EXPECT_EQ(state["settings"]["selected"], kDriveC);

    // Space clears the automatic box; the arrows move the slider.
    focus("SpeedAuto");
    state = Act(dock, "key Space\n");
    EXPECT_EQ(state["settings"]["auto"], false);
    focus("SpeedSlider");
    double before = state["settings"]["speed"].get<double>();
    state = Act(dock, "key Right\nkey Right\nkey Right\nkey Right\nkey Left\n");
    double speed = state["settings"]["speed"].get<double>();
    EXPECT_GT(speed, before) << "the arrows did not move the slider";

    // Apply by Space, then Escape closes the window as its close box does:
    // the strip, in front now, has the focus again.
    focus("ButtonApply");
    state = Act(dock, "key Space\n");
    EXPECT_TRUE(state["alerts"].empty()) << state.dump();
    state = Act(dock, "key Escape\n");
    EXPECT_TRUE(state["windows"].empty()) << "Escape did not close the settings window";

    // Return on the icon is its double click: the requester, with the
    // keyboard in its field; the path typed and Return burn it.
    state = Act(dock, "advance " + std::to_string(DOUBLE_CLICK_US + 1) + "\nkey Return\n");
    ASSERT_EQ(state["requesters"].size(), 1u) << "Return on the icon opened no requester: " << state.dump();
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

// The icon has the keys of a desktop's icon, made into presses on it: Return
// or Space a double click, the Menu key or Shift+F10 a right click. Keys
// that are neither do nothing.
TEST_F(Keyboard, TheIconsKeysAreItsDoubleClickAndItsRightClick)
{
    m_Options.arguments.push_back("--manual-clock");
    LiveDock dock(m_Options);
    Act(dock, "screen-click 12 12\n");
    const struct {
        const char* key;
        bool requester, menu;
    } cases[] = {
        {"Space", true, false}, {"Return", true, false},        {"Shift+F10", false, true}, {"Menu", false, true},
        {"F10", false, false},  {"Shift+Return", false, false}, {"x", false, false},
    };
    for (const auto& c : cases) {
        json state = Act(dock, "advance " + std::to_string(DOUBLE_CLICK_US + 1) + "\nkey " + c.key + "\n");
        EXPECT_EQ(state["requesters"].size(), c.requester ? 1u : 0u) << c.key << ": " << state.dump();
        EXPECT_EQ(state["menu"].is_array(), c.menu) << c.key;
        // Escape closes the requester or the menu, and the strip in front
        // has the focus again.
        state = Act(dock, "key Escape\n");
        EXPECT_TRUE(state["requesters"].empty() && state["menu"].is_null()) << c.key << ": " << state.dump();
    }
    EXPECT_EQ(dock.Count("error"), 0u) << dock.Last("error").dump();
    EXPECT_EQ(dock.Finish(), 0);
}

TEST_F(Keyboard, TheWindowLeftInFrontHasTheFocusAndTakesTheKeys)
{
    m_Options.arguments.push_back("--manual-clock");
    LiveDock dock(m_Options);
    // Two settings windows: closing the front one leaves the other focused,
    // and Tab works in it at once.
    Act(dock, "right-click 12 12\npick Configure...\n");
    json state = Act(dock, "right-click 12 12\npick Configure...\n");
    ASSERT_EQ(state["windows"].size(), 2u);
    state = Act(dock, "key Escape\n");
    ASSERT_EQ(state["windows"].size(), 1u) << state.dump();
    EXPECT_EQ(state["windows"][0]["focused"], true) << "the window left is not focused";
    state = Act(dock, "key Tab\n");
    EXPECT_NE(FocusedView(state["windows"][0]), "") << "Tab did nothing in the window left";

    // The Help alert over it: Escape answers it (one button), and the window
    // behind has the focus back.
    state = Act(dock, "right-click 12 12\npick Help...\n");
    ASSERT_EQ(state["alerts"].size(), 1u);
    EXPECT_EQ(state["windows"][0]["focused"], false);
    state = Act(dock, "key Escape\n");
    EXPECT_TRUE(state["alerts"].empty()) << "Escape did not answer the Help alert";
    EXPECT_EQ(state["windows"][0]["focused"], true);

    // Three requesters: Escape closes the front one, and the keys go to the
    // one now in front.
    for (int i = 0; i < 3; ++i)
        state = Act(dock, "advance " + std::to_string(DOUBLE_CLICK_US + 1) + "\ndouble-click 12 12\n");
    ASSERT_EQ(state["requesters"].size(), 3u) << state.dump();
    state = Act(dock, "key Escape\ntype abc\n");
    ASSERT_EQ(state["requesters"].size(), 2u) << state.dump();
    EXPECT_EQ(state["requesters"][1]["field"], "abc") << "the keys did not go to the requester now in front";
    EXPECT_EQ(dock.Count("error"), 0u) << dock.Last("error").dump();
    EXPECT_EQ(dock.Finish(), 0);
}

TEST_F(Keyboard, EscapeAndTheMarkedLetterAnswerAnAlert)
{
    // Each way of answering the Help alert ("_Ok") by a key.
    LiveDock dock(m_Options);
    for (const char* key : {"Escape", "o", "O", "Alt+o", "Return"}) {
        json state = Act(dock, "right-click 12 12\npick Help...\n");
        ASSERT_EQ(state["alerts"].size(), 1u) << key;
        state = Act(dock, std::string("key ") + key + "\n");
        EXPECT_TRUE(state["alerts"].empty()) << key << " did not answer the alert";
    }
    // Keys that are no answer leave it up.
    json state = Act(dock, "right-click 12 12\npick Help...\n");
    state = Act(dock, "key x\nkey Ctrl+o\nkey Shift+Escape\n");
    EXPECT_EQ(state["alerts"].size(), 1u) << "a key that is no answer closed the alert";
    Act(dock, "ok\n");
    EXPECT_EQ(dock.Finish(), 0);
}

// The first click of a double click on Apply with no device puts up the
// alert; the second was queued to the window before it showed, and is
// dropped as a modal dialog drops it: one Return leaves no alert.
TEST_F(Keyboard, ADoubleClickOnApplyThatRaisesAnAlertGivesOneAlert)
{
    m_Options.env["TORCHLET_DOCK_DEADLINE_MS"] = "3000";
    LiveDock dock(m_Options);
    json window = Act(dock, "right-click 12 12\npick Configure...\n")["windows"][0];
    json state = Act(dock, "screen-double-click " + Centre(View(window, "ButtonApply")["frame"]) + "\n");
    ASSERT_EQ(state["alerts"].size(), 1u) << state.dump();
    EXPECT_EQ(state["alerts"][0]["waits"], true);
    state = Act(dock, "key Return\n");
    EXPECT_TRUE(state["alerts"].empty()) << "a second alert followed the first: " << state.dump();
    EXPECT_EQ(dock.Count("alert"), 1u);
    // What is posted to the window still runs: the script's Apply gives its
    // alert.
    state = Act(dock, "apply\n");
    EXPECT_EQ(state["alerts"].size(), 1u) << dock.Last("error").dump();
    Act(dock, "ok\n");
    EXPECT_EQ(dock.Count("error"), 0u) << dock.Last("error").dump();
    EXPECT_EQ(dock.Finish(), 0);
}

} // namespace
