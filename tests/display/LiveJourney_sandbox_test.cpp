// sandbox-args: --drives ac
// A person at a live Dock: the real Dock with the real plug-in on a
// private X server, driven by the real pointer and keyboard (XTest), with
// the stand-in recorder showing what reached cdrecord.

#include "DockSession.h"
#include "PngPixels.h"
#include "SandboxDockTest.h"
#include "StateFrames.h"
#include "TestSupport.h"
#include "XClient.h"
#include "XServer.h"

#include <os/Rect.h>
#include <os/WindowDecor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kCdrecord = "/usr/cdrtools/bin/cdrecord";
const std::string kDriveC = "/dev/disk/ata/cdc/raw";
constexpr int ICON = 24;                // the icon view's side, at screen (0, 0)
constexpr int DOUBLE_CLICK_US = 500000; // the icon's double-click interval
constexpr int X_PRIMARY = 1, X_SECONDARY = 3;

// A screen point.
using At = ScreenPoint;

// A picture's pixels as the X server gives them, 0xRRGGBB; empty when the
// file is not a PNG image.
std::vector<uint32_t> Rgb(const std::string& file)
{
    std::vector<uint32_t> rgb;
    if (std::optional<PngPixels> png = ReadPng(file))
        for (uint32_t pixel : png->argb) rgb.push_back(pixel & 0xffffff);
    return rgb;
}

class LiveJourney : public SandboxDockTest {
protected:
    void SetUp() override
    {
        SandboxDockTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(m_Server.Name().empty());
        m_Control = m_State + "/control";
        std::filesystem::create_directories(m_Control);
    }

    void TearDown() override
    {
        std::filesystem::remove(m_Control + "/delay");
        if (m_Dock) {
            m_Dock->Send("quit\n");
            m_Dock->Finish();
        }
        SandboxDockTest::TearDown();
    }

    void StartDock(std::vector<std::string> more = {})
    {
        more.insert(more.begin(), "--display");
        m_Dock = std::make_unique<LiveDock>(DockOptions{more, {{"DISPLAY", m_Server.Name()}, {"HOME", m_Home.Path()}}});
        ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
        m_Hand = std::make_unique<XClient>(m_Server.Name());
        ASSERT_TRUE(m_Hand->IsOpen());
    }

    // Sends `lines`, then `state`, and gives that state.
    json Act(const std::string& lines = "") { return SandboxDockTest::Act(*m_Dock, lines); }

    // Asks for `state` until `done` holds for it (real input is taken
    // while the script runs, so its effect is looked for, not awaited);
    // fails the test after a deadline.
    json Until(const std::string& what, const std::function<bool(const json&)>& done)
    {
        json state;
        bool ok = WaitUntil([&] { return done(state = Act()); }, std::chrono::seconds(20));
        EXPECT_TRUE(ok) << what << "; last state: " << state.dump();
        return state;
    }

    void ClickAt(At at, int button = X_PRIMARY)
    {
        m_Hand->MoveTo(at.x, at.y);
        m_Hand->Click(button);
    }

    // The X server's pixels of a frame [left, top, right, bottom) equal
    // those of the Dock's own picture of the screen there, once presented.
    bool ShowsAsComposed(const json& frame)
    {
        int left = frame[0].get<int>(), top = frame[1].get<int>();
        int width = frame[2].get<int>() - left, height = frame[3].get<int>() - top;
        std::string file = m_Work / ("screen" + std::to_string(++m_Pictures) + ".png");
        Act("screenshot " + file + "\n");
        std::optional<PngPixels> png = ReadPng(file);
        if (!png) return false;
        std::vector<uint32_t> composed;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                composed.push_back(png->argb[static_cast<size_t>(y) * png->width + x] & 0xffffff);
        return WaitUntil([&] { return m_Hand->Pixels(left, top, width, height) == composed; },
                         std::chrono::seconds(10));
    }

    // A small ISO image at `path`.
    static void MakeImage(const std::string& path)
    {
        TempDir content;
        WriteFile(content / "hello.txt", "Burnt by a test.\n");
        std::string command = "xorriso -as mkisofs -quiet -o '" + path + "' '" + content.Path() + "' 2>/dev/null";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    std::vector<Call> NewCalls(const std::string& program)
    {
        std::vector<Call> calls = RecordedCalls(), found;
        for (size_t i = m_CallsBefore; i < calls.size(); ++i)
            if (calls[i].program == program) found.push_back(calls[i]);
        return found;
    }

    XServer m_Server;
    std::string m_Control;
    std::unique_ptr<LiveDock> m_Dock;
    std::unique_ptr<XClient> m_Hand;
    int m_Pictures = 0;
};

TEST_F(LiveJourney, APersonConfiguresBurnsAndDragsTheIconOutWithTheRealPointerAndKeys)
{
    std::string image = m_Work / "journey.iso";
    MakeImage(image);
    // The platform's clock moves only when told, so that two presses are a
    // double click exactly when the script says no time passed.
    StartDock({"--manual-clock"});

    // Hovered: the highlighted icon is what the server shows.
    std::string plain = m_Work / "plain.png", lit = m_Work / "lit.png";
    Act("snapshot " + plain + "\n");
    m_Hand->MoveTo(10, 10);
    m_Hand->MoveTo(12, 12);
    ASSERT_EQ(Rgb(plain).size(), static_cast<size_t>(ICON * ICON));
    ASSERT_TRUE(WaitUntil([&] { return m_Hand->Pixels(0, 0, ICON, ICON) != Rgb(plain); }, std::chrono::seconds(10)));
    json state = Act("snapshot " + lit + "\n");
    EXPECT_NE(Rgb(lit), Rgb(plain)) << "the icon is not highlighted";
    EXPECT_TRUE(WaitUntil([&] { return m_Hand->Pixels(0, 0, ICON, ICON) == Rgb(lit); }, std::chrono::seconds(10)));

    // The context menu by the secondary button, seen on the display, and
    // Configure clicked where it is drawn.
    ClickAt({12, 12}, X_SECONDARY);
    state = Until("the menu opens", [](const json& s) { return s["menu"].is_array(); });
    ASSERT_TRUE(state["menu"].is_array());
    EXPECT_TRUE(ShowsAsComposed(state["menu_frame"])) << "the menu is not on the display";
    json items = state["menu"];
    auto configure = std::find(items.begin(), items.end(), "Configure...");
    ASSERT_NE(configure, items.end());
    ClickAt(Middle(state["menu_item_frames"][configure - items.begin()]));
    state = Until("the settings window opens", [](const json& s) { return s["windows"].size() == 1; });
    ASSERT_EQ(state["windows"].size(), 1u);
    EXPECT_TRUE(ShowsAsComposed(state["windows"][0]["frame"]));

    // Drive c from the opened list, then Apply.
    json window = state["windows"][0];
    ClickAt(Middle(View(window, "DeviceDropdown")["frame"]));
    state = Until("the device list opens", [](const json& s) { return s["menu"] == s["settings"]["devices"]; });
    json devices = state["settings"]["devices"];
    auto driveC = std::find(devices.begin(), devices.end(), kDriveC);
    ASSERT_NE(driveC, devices.end()) << devices.dump();
    // The open list is the open menu.
    ClickAt(Middle(state["menu_item_frames"][driveC - devices.begin()]));
    state = Until("drive c is selected", [](const json& s) { return s["settings"]["selected"] == kDriveC; });
    ClickAt(Middle(View(window, "ButtonApply")["frame"]));
    Act(); // the press and release are taken before the close box's

    // The window's close box.
    json frame = window["frame"];
    os::Rect contents(frame[0].get<float>(), frame[1].get<float>(), frame[2].get<float>() - 1,
                      frame[3].get<float>() - 1);
    os::Rect box = os::WindowDecor::CloseBox(contents);
    ClickAt({static_cast<int>((box.left + box.right) / 2), static_cast<int>((box.top + box.bottom) / 2)});
    state = Until("the close box closes the window", [](const json& s) { return s["windows"].empty(); });
    EXPECT_TRUE(state["alerts"].empty()) << state.dump();

    // The icon's double click, the image's path typed into the requester
    // and Return: the burn goes to drive c. The clock is moved on before
    // the first press (waited for), never between the two presses.
    m_Dock->Send("advance " + std::to_string(DOUBLE_CLICK_US + 1) + "\n");
    Act();
    ClickAt({12, 12});
    m_Hand->Click(X_PRIMARY);
    state = Until("the requester opens", [](const json& s) { return s["requesters"].size() == 1; });
    m_Hand->Type(image);
    m_Hand->Key("Return");
    state = Until("Return chooses", [](const json& s) { return s["requesters"].empty(); });
    EXPECT_TRUE(state["alerts"].empty()) << state.dump();
    ASSERT_TRUE(WaitUntil([&] { return NewCalls("cdrecord").size() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    EXPECT_EQ(calls[0].argv.back(), image);
    EXPECT_NE(std::find(calls[0].argv.begin(), calls[0].argv.end(), "dev=" + kDriveC), calls[0].argv.end())
        << "the burn did not go to drive c";
    EXPECT_EQ(calls[0].status, 0);
    EXPECT_EQ(ReadFile(kDriveC), ReadFile(image));

    // Dragged out of the strip: the plug-in asks to be removed.
    m_Dock->Send("advance " + std::to_string(DOUBLE_CLICK_US + 1) + "\n");
    Act();
    m_Hand->MoveTo(12, 12);
    m_Hand->Press(X_PRIMARY);
    for (int y = 14; y <= 300; y += 40) m_Hand->MoveTo(12 + y / 2, y);
    m_Hand->Release(X_PRIMARY);
    EXPECT_TRUE(m_Dock->WaitForEvents("dock.remove_plugin", 1)) << m_Dock->Output();
    m_Dock->Send("quit\n");
    EXPECT_EQ(m_Dock->Finish(), 0) << m_Dock->Output();
    m_Dock.reset();
}

// The name of the view with its window's focus (as state lists it), or "".
std::string FocusedView(const json& window)
{
    for (const json& view : window["views"])
        if (view.value("focused", false)) return view["name"].get<std::string>();
    return "";
}

// One click on the icon, then the real keyboard alone: the menu by the Menu
// key, the settings window through Tab and Shift+Tab, Space and the arrows,
// Escape, the requester by Return on the icon, a path typed and Return; and
// an alert answered by Alt and its marked letter.
TEST_F(LiveJourney, APersonBurnsWithTheKeysAloneAfterTheFirstClick)
{
    std::string image = m_Work / "keys.iso";
    MakeImage(image);
    StartDock({"--manual-clock"});
    auto downsTo = [](const json& items, const std::string& label) {
        int downs = 0;
        for (const json& item : items) {
            if (item == "-" || item == "") continue;
            ++downs;
            if (item == label) return downs;
        }
        ADD_FAILURE() << label << " is not in " << items.dump();
        return 0;
    };
    auto keys = [&](const std::string& key, int times = 1) {
        for (int i = 0; i < times; ++i) m_Hand->Key(key);
    };

    ClickAt({12, 12});
    keys("Menu");
    json state = Until("the Menu key opens the menu", [](const json& s) { return s["menu"].is_array(); });
    keys("Down", downsTo(state["menu"], "Configure..."));
    keys("Return");
    state = Until("the settings window opens", [](const json& s) { return s["windows"].size() == 1; });

    // Round every control and back to the first: the device list.
    keys("Tab", 5);
    keys("Shift+Tab", 4);
    state = Until("Shift+Tab comes back to the device list",
                  [](const json& s) { return FocusedView(s["windows"][0]) == "DeviceDropdown"; });
    keys("space");
    state = Until("Space opens the list", [](const json& s) { return s["menu"] == s["settings"]["devices"]; });
    json devices = state["settings"]["devices"];
    auto from = std::find(devices.begin(), devices.end(), state["settings"]["selected"]);
    auto to = std::find(devices.begin(), devices.end(), kDriveC);
    ASSERT_NE(to, devices.end()) << devices.dump();
    keys("Down", static_cast<int>(to - from));
    keys("Return");
    Until("drive c is chosen", [](const json& s) { return s["settings"]["selected"] == kDriveC; });
    keys("Tab", 2);
    keys("space");
    Until("Space clears the automatic box", [](const json& s) { return s["settings"]["auto"] == false; });
    keys("Shift+Tab");
    keys("Right", 3);
    state = Until("the arrows move the slider", [](const json& s) { return s["settings"]["speed"] > 0; });
    keys("Tab", 2);
    keys("space");
    keys("Escape");
    state = Until("Escape closes the settings window", [](const json& s) { return s["windows"].empty(); });
    EXPECT_TRUE(state["alerts"].empty()) << state.dump();

    // The clock moved on, so the two presses Return makes are the double
    // click, not the first click's second.
    m_Dock->Send("advance " + std::to_string(DOUBLE_CLICK_US + 1) + "\n");
    Act();
    keys("Return");
    Until("Return on the icon opens the requester", [](const json& s) { return s["requesters"].size() == 1; });
    m_Hand->Type(image);
    keys("Return");
    Until("Return chooses", [](const json& s) { return s["requesters"].empty(); });
    ASSERT_TRUE(WaitUntil([&] { return NewCalls("cdrecord").size() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    EXPECT_EQ(calls[0].argv.back(), image);
    EXPECT_NE(std::find(calls[0].argv.begin(), calls[0].argv.end(), "dev=" + kDriveC), calls[0].argv.end());
    EXPECT_EQ(calls[0].status, 0);
    EXPECT_EQ(ReadFile(kDriveC), ReadFile(image));

    // The Help alert's "_Ok" by Alt and its letter.
    keys("Menu");
    state = Until("the menu opens again", [](const json& s) { return s["menu"].is_array(); });
    keys("Down", downsTo(state["menu"], "Help..."));
    keys("Return");
    Until("the Help alert shows", [](const json& s) { return s["alerts"].size() == 1; });
    keys("Alt+o");
    Until("Alt+o answers it", [](const json& s) { return s["alerts"].empty(); });
}

// A person's act is settled and reported as a command is: nothing is sent
// to the Dock between an act and what the test waits for.
TEST_F(LiveJourney, APersonsActIsReportedAndCarriedOutWithNoCommandAfterIt)
{
    // Each outcome comes within a second or two, or never (the act
    // waiting for a next command that does not come).
    const auto prompt = std::chrono::seconds(3);
    StartDock();
    auto uniform = [](const std::vector<uint32_t>& pixels) {
        return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p == pixels[0]; });
    };
    ASSERT_FALSE(uniform(m_Hand->Pixels(0, 0, ICON, ICON))) << "no flame to begin with";

    ClickAt({12, 12}, X_SECONDARY);
    json state = Until("the menu opens", [](const json& s) { return s["menu"].is_array(); });
    json items = state["menu"];
    auto configure = std::find(items.begin(), items.end(), "Configure...");
    ASSERT_NE(configure, items.end());
    ClickAt(Middle(state["menu_item_frames"][configure - items.begin()]));
    EXPECT_TRUE(m_Dock->WaitForEvents("window.open", 1, prompt)) << "a click on Configure... gave no window.open";

    state = Until("the settings window is listed", [](const json& s) { return s["windows"].size() == 1; });
    json frame = state["windows"][0]["frame"];
    os::Rect box = os::WindowDecor::CloseBox(
        os::Rect(frame[0].get<float>(), frame[1].get<float>(), frame[2].get<float>() - 1, frame[3].get<float>() - 1));
    ClickAt({static_cast<int>((box.left + box.right) / 2), static_cast<int>((box.top + box.bottom) / 2)});
    EXPECT_TRUE(m_Dock->WaitForEvents("window.close", 1, prompt)) << "the close box gave no window.close";

    // Dragged out by hand: the plug-in asks to go, and goes.
    m_Hand->MoveTo(12, 12);
    m_Hand->Press(X_PRIMARY);
    for (int y = 14; y <= 300; y += 40) m_Hand->MoveTo(12 + y / 2, y);
    m_Hand->Release(X_PRIMARY);
    EXPECT_TRUE(m_Dock->WaitForEvents("dock.remove_plugin", 1, prompt)) << m_Dock->Output();
    EXPECT_TRUE(m_Dock->WaitForEvents("dock.remove_view", 1, prompt)) << "the removal waited for a command";
    EXPECT_TRUE(WaitUntil([&] { return uniform(m_Hand->Pixels(0, 0, ICON, ICON)); }, std::chrono::seconds(10)))
        << "the strip still shows the flame";

    // Nothing answers in the strip any more.
    size_t menus = m_Dock->Count("menu.open");
    ClickAt({12, 12}, X_SECONDARY);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(m_Dock->Count("menu.open"), menus);
    EXPECT_TRUE(Act()["menu"].is_null());
    EXPECT_EQ(m_Dock->Count("error"), 0u) << m_Dock->Last("error").dump();
}

TEST_F(LiveJourney, ABurnGoesOnToItsDiscWhenTheDisplayGoesAway)
{
    StoreSettings(m_Home.Path(), kDriveC, std::nullopt);
    std::string image = m_Work / "image.iso";
    MakeImage(image);
    // The recorder waits before it writes, so the burn is under way when
    // the X server dies.
    WriteFile(m_Control + "/delay", "1500");
    StartDock();
    m_Dock->Send("double-click 12 12\nchoose " + image + "\n");
    ASSERT_TRUE(WaitUntil([&] { return NewCalls("cdrecord").size() == 1; }, std::chrono::seconds(30)))
        << m_Dock->Output();

    m_Hand.reset(); // the test's own connection would end with the server
    m_Server.Kill();
    EXPECT_EQ(m_Dock->Finish(), 1) << m_Dock->Output();
    EXPECT_NE(m_Dock->Output().find("torchlet-dock: the display went away"), std::string::npos) << m_Dock->Output();
    m_Dock.reset();

    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv.back(), image);
    EXPECT_EQ(calls[0].status, 0);
    EXPECT_EQ(ReadFile(kDriveC), ReadFile(image)) << "the disc holds the image byte for byte";
}

} // namespace

namespace {

// The real wheel (X's buttons 4 and 5, as a mouse's notches come) scrolls
// the requester's list under the pointer, three rows a notch, and back.
TEST_F(LiveJourney, TheWheelScrollsARequestersListOfSixtyFiles)
{
    constexpr int X_WHEEL_UP = 4, X_WHEEL_DOWN = 5, ROWS_A_NOTCH = 3;
    for (int i = 0; i < 60; ++i) WriteFile(m_Work / ("file" + std::to_string(100 + i) + ".iso"), "");
    StartDock();
    json state = Act("screen-double-click 12 12\ntype " + m_Work.Path() + "\nkey Return\n");
    ASSERT_EQ(state["requesters"].size(), 1u) << state.dump();
    json requester = state["requesters"][0];
    ASSERT_EQ(requester["entry_count"], 61);
    ASSERT_EQ(requester["top"], 0);
    At list = Middle(View(requester, "requester_list")["frame"]);

    m_Hand->MoveTo(list.x, list.y);
    m_Hand->Click(X_WHEEL_DOWN);
    m_Hand->Click(X_WHEEL_DOWN);
    Until("two notches down scroll the list",
          [&](const json& s) { return s["requesters"][0]["top"] == 2 * ROWS_A_NOTCH; });
    m_Hand->Click(X_WHEEL_UP);
    state =
        Until("a notch up scrolls it back", [&](const json& s) { return s["requesters"][0]["top"] == ROWS_A_NOTCH; });
    EXPECT_EQ(state["requesters"][0]["shown"][0], "file102.iso");
    EXPECT_TRUE(ShowsAsComposed(requester["frame"])) << "the scrolled list is not on the display";
}

} // namespace
