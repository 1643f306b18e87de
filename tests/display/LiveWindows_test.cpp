// The Dock among a person's own windows (--display --windows) under a real
// window manager: the strip a dock window whose band is reserved, the menu
// a popup, settings a framed top-level window with its alerts as dialogs,
// closes through the window manager, and the ways it ends. Each test runs
// its own X server and openbox, and reads the server with xprop and
// xwininfo as any desktop tool would.

#include "DockSession.h"
#include "PngPixels.h"
#include "SelectionOwner.h"
#include "StateFrames.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "X11Windows.h"
#include "XClient.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using nlohmann::json;

namespace {

// A moment past the flame's double-click interval, for the manual clock.
constexpr int PAST_DOUBLE_CLICK_US = 500001;

class LiveWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Server.Name().empty());
        m_Desktop = std::make_unique<WindowManager>(m_Server.Name());
        ASSERT_TRUE(m_Desktop->IsRunning());
        m_Hand = std::make_unique<XClient>(m_Server.Name());
        ASSERT_TRUE(m_Hand->IsOpen());
    }

    void TearDown() override
    {
        if (m_Dock) {
            m_Dock->Send("quit\n");
            m_Dock->Finish();
        }
        m_Hand.reset();
        m_Desktop.reset();
    }

    void Start(std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments = {"--display", "--windows"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        // No session bus: the notices are windows of the Dock's own.
        m_Dock = std::make_unique<LiveDock>(DockOptions{arguments,
                                                        {{"DISPLAY", m_Server.Name()},
                                                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                         {"XDG_RUNTIME_DIR", std::nullopt}}});
        ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
        // The hand acts once the window manager has the strip up.
        ASSERT_TRUE(WaitUntil([&] {
            std::string strip = FindClient(OursOfType("DOCK"));
            return !strip.empty() && m_Desktop->IsViewable(strip);
        }));
    }

    // Runs `line` and the state after it; returns that state.
    json Run(const std::string& line)
    {
        size_t states = m_Dock->Count("state");
        m_Dock->Send(line + "\nstate\n");
        EXPECT_TRUE(m_Dock->WaitForEvents("state", states + 1));
        return m_Dock->Last("state");
    }

    std::string X(const std::string& command) { return m_Desktop->Shell(command); }
    std::string FindClient(const std::string& pattern) { return m_Desktop->FindClient(pattern); }
    static std::string OursOfType(const std::string& type) { return WindowManager::OursOfType(type); }

    // Waits until the Dock's frame of the window `entry` picks out of a
    // state is where the X window `id` lies; gives that last state.
    json UntilPlaced(const std::string& id, const std::function<json(const json&)>& entry)
    {
        json state;
        bool placed = WaitUntil([&] {
            state = Run("");
            json frame = entry(state);
            return frame.is_array() &&
                   m_Desktop->LeftTop(id) == std::make_pair(frame[0].get<int>(), frame[1].get<int>());
        });
        EXPECT_TRUE(placed) << X("xwininfo -id " + id) << state.dump();
        return state;
    }

    // The X focus on `id` (a tool's, as a window manager gives it).
    void FocusX(const std::string& id)
    {
        X("xdotool windowfocus --sync " + id);
        ASSERT_TRUE(WaitUntil([&] {
            return X("xdotool getwindowfocus -f").find(std::to_string(std::stoul(id, nullptr, 16))) == 0;
        })) << X("xdotool getwindowfocus -f");
    }

    XServer m_Server;
    std::unique_ptr<WindowManager> m_Desktop;
    std::unique_ptr<XClient> m_Hand;
    std::unique_ptr<LiveDock> m_Dock;
};

TEST_F(LiveWindows, TheStripIsADockWindowAlongTheTopWhoseBandAMaximisedWindowLeavesFree)
{
    Start();
    std::string strip;
    ASSERT_TRUE(WaitUntil([&] { return !(strip = FindClient(OursOfType("DOCK"))).empty(); }));
    std::string props = X("xprop -id " + strip);
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"torchlet\", \"Torchlet\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(m_Dock->Pid())), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_ICON(CARDINAL)"), std::string::npos);
    EXPECT_NE(props.find("WM_TAKE_FOCUS"), std::string::npos) << props;
    EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
    std::smatch strut;
    ASSERT_TRUE(std::regex_search(props, strut, std::regex(R"(_NET_WM_STRUT_PARTIAL\(CARDINAL\) = 0, 0, (\d+), 0)")))
        << props;
    int band = std::stoi(strut[1]);
    EXPECT_GE(band, 24) << "the icon's height at least";
    EXPECT_NE(X("xwininfo -id " + strip).find("Absolute upper-left Y:  0"), std::string::npos);
    // The window manager's work area begins below the band, and a
    // maximised xterm keeps out of it, its frame too.
    std::smatch area;
    ASSERT_TRUE(WaitUntil([&] {
        std::string root = X("xprop -root _NET_WORKAREA");
        return std::regex_search(root, area, std::regex(R"(= 0, (\d+), )")) && std::stoi(area[1]) >= band;
    })) << X("xprop -root _NET_WORKAREA");
    std::vector<std::string> env = Environment([](const std::string&) { return true; });
    env.push_back("DISPLAY=" + m_Server.Name());
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t xterm = StartProcess({"/usr/bin/xterm", "-title", "beside"}, env, null, null, null);
    close(null);
    ASSERT_GT(xterm, 0);
    std::string beside;
    ASSERT_TRUE(WaitUntil([&] { return !(beside = FindClient("WM_NAME.*\"beside\"")).empty(); }));
    // Asked again until it holds: an ask before the window manager took
    // the window on is not heard.
    EXPECT_TRUE(WaitUntil([&] {
        m_Hand->AskManagerToMaximise(std::stoul(beside, nullptr, 16));
        return X("xprop -id " + beside + " _NET_WM_STATE").find("MAXIMIZED_VERT") != std::string::npos;
    })) << "the xterm is not maximised";
    std::smatch frame;
    std::string extents = X("xprop -id " + beside + " _NET_FRAME_EXTENTS");
    ASSERT_TRUE(std::regex_search(extents, frame, std::regex(R"(= \d+, \d+, (\d+), \d+)"))) << extents;
    EXPECT_TRUE(WaitUntil([&] { return m_Desktop->LeftTop(beside).second - std::stoi(frame[1]) >= band; }))
        << X("xwininfo -id " + beside) << extents;
    kill(xterm, SIGTERM);
    int status;
    WaitForChild(xterm, status, std::chrono::seconds(10));
}

TEST_F(LiveWindows, TheMenuSettingsAndTheirAlertAreWindowsOfTheDesktop)
{
    Start();
    // A right click by hand on the flame: an override-redirect popup.
    m_Hand->MoveTo(12, 12);
    m_Hand->MoveTo(13, 12);
    m_Hand->Click(3);
    ASSERT_TRUE(m_Dock->WaitForEvents("menu.open", 1)) << m_Dock->Output();
    std::string menu;
    ASSERT_TRUE(WaitUntil([&] { return !(menu = FindClient(OursOfType("POPUP_MENU"))).empty(); }));
    EXPECT_NE(X("xwininfo -id " + menu).find("Override Redirect State: yes"), std::string::npos);

    // Configure... picked by hand, on the popup.
    json state = Run("");
    json item = state["menu_item_frames"][3];
    int x = (item[0].get<int>() + item[2].get<int>()) / 2, y = (item[1].get<int>() + item[3].get<int>()) / 2;
    m_Hand->MoveTo(x, y);
    m_Hand->MoveTo(x + 1, y);
    m_Hand->Click(1);
    ASSERT_TRUE(m_Dock->WaitForEvents("window.open", 1)) << m_Dock->Output();
    std::string settings;
    ASSERT_TRUE(WaitUntil([&] { return !(settings = FindClient("WM_NAME.*\"Torchlet Settings\"")).empty(); }));
    // Framed by the window manager, and where the desktop says it is.
    std::string tree = X("xwininfo -tree -id " + settings);
    std::string root = X("xwininfo -root | grep 'Window id'");
    std::smatch parent, rootId;
    ASSERT_TRUE(std::regex_search(tree, parent, std::regex(R"(Parent window id: (0x[0-9a-f]+))")));
    ASSERT_TRUE(std::regex_search(root, rootId, std::regex(R"(0x[0-9a-f]+)")));
    EXPECT_NE(parent[1].str(), rootId.str()) << tree;
    ASSERT_TRUE(WaitUntil([&] {
        std::string info = X("xwininfo -id " + settings);
        json frame = Run("")["windows"][0]["frame"];
        return info.find("Absolute upper-left X:  " + std::to_string(frame[0].get<int>())) != std::string::npos &&
               info.find("Absolute upper-left Y:  " + std::to_string(frame[1].get<int>())) != std::string::npos;
    })) << X("xwininfo -id " + settings)
        << Run("").dump();

    // A screenshot is what the X screen shows: the window manager's frame
    // round the window too, not the Dock's own decoration.
    TempDir pictures;
    Run("screenshot " + pictures / "screen.png");
    std::optional<PngPixels> png = ReadPng(pictures / "screen.png");
    ASSERT_TRUE(png && png->width == 1024 && png->height == 768);
    json frame = Run("")["windows"][0]["frame"];
    // The window and a margin round it for the frame, kept on the screen.
    int left = std::max(0, frame[0].get<int>() - 10), top = std::max(0, frame[1].get<int>() - 30);
    int width = std::min(1024, frame[2].get<int>() + 10) - left, height = std::min(768, frame[3].get<int>() + 10) - top;
    ASSERT_GT(width, 0) << frame.dump();
    ASSERT_GT(height, 0) << frame.dump();
    std::vector<uint32_t> shot;
    for (int row = top; row < top + height; ++row)
        for (int column = left; column < left + width; ++column)
            shot.push_back(png->argb[static_cast<size_t>(row) * 1024 + static_cast<size_t>(column)] & 0xffffff);
    EXPECT_TRUE(shot == m_Hand->Pixels(left, top, width, height));

    // Apply with no device: an alert, a dialog transient for the window.
    Run("apply");
    ASSERT_TRUE(m_Dock->WaitForEvents("alert", 1)) << m_Dock->Output();
    std::string alert;
    ASSERT_TRUE(WaitUntil([&] { return !(alert = FindClient(OursOfType("DIALOG"))).empty(); }));
    std::string props = X("xprop -id " + alert);
    EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id # " + settings), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos) << props;
    // Return by hand answers it: the window manager gave it the keys.
    ASSERT_TRUE(WaitUntil([&] {
        return X("xdotool getwindowfocus -f").find(std::to_string(std::stoul(alert, nullptr, 16))) == 0;
    })) << X("xdotool getwindowfocus -f");
    m_Hand->Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return Run("")["alerts"].empty(); })) << Run("").dump();

    // Closed through the window manager: the window's own close.
    m_Hand->AskManagerToClose(std::stoul(settings, nullptr, 16));
    EXPECT_TRUE(m_Dock->WaitForEvents("window.close", 1)) << m_Dock->Output();
}

TEST_F(LiveWindows, ADragOfTheFlameShowsItsPictureUnderThePointerAndOutOfTheStripRemovesIt)
{
    Start();
    m_Hand->MoveTo(12, 12);
    m_Hand->MoveTo(13, 12);
    m_Hand->Press(1);
    for (int y = 14; y <= 200; y += 6) m_Hand->MoveTo(13, y);
    // The flame's picture is a window of ours under the pointer that the
    // window manager leaves alone, and it follows the pointer.
    std::string picture;
    ASSERT_TRUE(WaitUntil([&] { return !(picture = FindClient(OursOfType("DND"))).empty(); }));
    EXPECT_NE(X("xwininfo -id " + picture).find("Override Redirect State: yes"), std::string::npos);
    auto placeOf = [&] { return m_Desktop->LeftTop(picture); };
    std::pair<int, int> first = placeOf();
    EXPECT_TRUE(first.first <= 13 && 13 < first.first + 24 && first.second <= 200 && 200 < first.second + 24)
        << first.first << ", " << first.second;
    for (int x = 19; x <= 61; x += 6) m_Hand->MoveTo(x, 200 + (x - 13));
    EXPECT_TRUE(WaitUntil([&] { return placeOf() == std::make_pair(first.first + 48, first.second + 48); }))
        << placeOf().first << ", " << placeOf().second;
    // Released past the strip's band: the flame's own rule (more than 30
    // px below its top) takes it out, which a drop clamped to the strip
    // could never meet.
    m_Hand->Release(1);
    EXPECT_TRUE(WaitUntil([&] { return FindClient(OursOfType("DND")).empty(); })) << "the picture stays";
    ASSERT_TRUE(m_Dock->WaitForEvents("dock.remove_view", 1)) << m_Dock->Output();
    // The notice says how to have it back; clicked away, the Dock ends,
    // and with its strip went its reserved band.
    std::string notice;
    ASSERT_TRUE(WaitUntil([&] { return !(notice = FindClient(OursOfType("NOTIFICATION"))).empty(); }));
    std::smatch at;
    std::string info = X("xwininfo -id " + notice);
    ASSERT_TRUE(
        std::regex_search(info, at, std::regex(R"(Absolute upper-left X:\s+(\d+)\s+Absolute upper-left Y:\s+(\d+))")))
        << info;
    m_Hand->MoveTo(std::stoi(at[1]) + 10, std::stoi(at[2]) + 10);
    m_Hand->Click(1);
    EXPECT_EQ(m_Dock->Finish(), 0) << m_Dock->Output();
    EXPECT_NE(X("xprop -root _NET_WORKAREA").find("= 0, 0, 1024, 768"), std::string::npos);
    m_Dock.reset();
}

TEST_F(LiveWindows, APressOutsideTheMenuClosesItAndTheButtonIsUpAfter)
{
    // The press outside goes to the menu, which holds the pointer, and
    // closes it; the release comes where the pointer is, on no window of
    // ours. The next press by hand on the flame still starts a drag.
    Start();
    m_Hand->MoveTo(12, 12);
    m_Hand->MoveTo(13, 12);
    m_Hand->Click(3);
    ASSERT_TRUE(WaitUntil([&] {
        std::string menu = FindClient(OursOfType("POPUP_MENU"));
        return !menu.empty() && m_Desktop->IsViewable(menu);
    }));
    m_Hand->MoveTo(600, 600);
    m_Hand->Press(1);
    ASSERT_TRUE(WaitUntil([&] { return FindClient(OursOfType("POPUP_MENU")).empty(); }));
    m_Hand->Release(1);
    ASSERT_TRUE(WaitUntil([&] { return Run("")["menu"].is_null(); }));
    m_Hand->MoveTo(12, 12);
    m_Hand->MoveTo(13, 12);
    ASSERT_TRUE(m_Desktop->PressTaken(FindClient(OursOfType("DOCK")), [&] { m_Hand->Press(1); }));
    for (int y = 14; y <= 200; y += 6) m_Hand->MoveTo(13, y);
    m_Hand->Release(1);
    EXPECT_TRUE(m_Dock->WaitForEvents("dock.remove_view", 1)) << m_Dock->Output();
}

TEST_F(LiveWindows, ClosingTheStripEndsTheDock)
{
    Start();
    // A dock window has no close box: a tool's WM_DELETE_WINDOW.
    std::string strip;
    ASSERT_TRUE(WaitUntil([&] { return !(strip = FindClient(OursOfType("DOCK"))).empty(); }));
    m_Hand->CloseWindow(std::stoul(strip, nullptr, 16));
    EXPECT_EQ(m_Dock->Finish(), 0) << m_Dock->Output();
    EXPECT_EQ(m_Dock->Count("dock.remove_view"), 1u);
    m_Dock.reset();
}

TEST_F(LiveWindows, TheLauncherPutsTheStripUpAsADockWindowUnderAWindowManager)
{
    // As a person starts it from the menu: the launcher, through the
    // sandbox, on no drive.
    TempDir drives;
    m_Dock = std::make_unique<LiveDock>(
        DockOptions{{},
                    {{"DISPLAY", m_Server.Name()}, {"TORCHLET_SANDBOX_DEVICES", drives.Path()}},
                    {},
                    std::string(TORCHLET_BUILD_DIR) + "/bin/torchlet"});
    ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
    EXPECT_TRUE(WaitUntil([&] { return !FindClient(OursOfType("DOCK")).empty(); }));
    m_Dock->Send("quit\n");
    EXPECT_EQ(m_Dock->Finish(), 0) << m_Dock->Output();

    // Asked for, the whole screen in one window, also here.
    m_Dock = std::make_unique<LiveDock>(
        DockOptions{{"--one-window"},
                    {{"DISPLAY", m_Server.Name()}, {"TORCHLET_SANDBOX_DEVICES", drives.Path()}},
                    {},
                    std::string(TORCHLET_BUILD_DIR) + "/bin/torchlet"});
    ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
    EXPECT_TRUE(WaitUntil([&] { return !FindClient("WM_NAME.*\"Torchlet Dock\"").empty(); }));
    EXPECT_EQ(FindClient(OursOfType("DOCK")), "");
}

TEST_F(LiveWindows, WithoutANotificationServerANoticeIsAWindowThatTakesNoFocus)
{
    Start({"--notice", "Drives are simulated"});
    std::string notice;
    ASSERT_TRUE(WaitUntil([&] { return !(notice = FindClient(OursOfType("NOTIFICATION"))).empty(); }));
    std::string props = X("xprop -id " + notice);
    EXPECT_NE(props.find("_NET_WM_USER_TIME(CARDINAL) = 0"), std::string::npos) << props;
    EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << "a task bar would list it: " << props;
    usleep(200000);
    EXPECT_NE(X("xdotool getwindowfocus -f").find(std::to_string(std::stoul(notice, nullptr, 16))), 0u);
}

TEST_F(LiveWindows, TheFlamesDoubleClickIsTwoPressesOnItAndOpensTheRequesterAsADialog)
{
    // The platform's clock moves only when told: every press below falls
    // within the double-click interval of the one before.
    Start({"--manual-clock"});
    Run("right-click 12 12\npick Configure...");
    ASSERT_TRUE(m_Dock->WaitForEvents("window.open", 1)) << m_Dock->Output();
    std::string settings;
    ASSERT_TRUE(WaitUntil([&] { return !(settings = FindClient("WM_NAME.*\"Torchlet Settings\"")).empty(); }));
    json state = UntilPlaced(settings, [](const json& s) { return s["windows"][0]["frame"]; });
    ScreenPoint inSettings = Middle(state["windows"][0]["frame"]);

    // A press on the settings window, then one on the flame: two windows,
    // so no double click, as the platform's own rule has it.
    std::string strip = FindClient(OursOfType("DOCK"));
    Run("advance " + std::to_string(PAST_DOUBLE_CLICK_US));
    m_Hand->MoveTo(inSettings.x, inSettings.y);
    ASSERT_TRUE(m_Desktop->ClickTaken(*m_Hand, settings));
    m_Hand->MoveTo(12, 12);
    m_Hand->MoveTo(13, 12);
    ASSERT_TRUE(m_Desktop->ClickTaken(*m_Hand, strip));
    // A command after them is taken once they have settled.
    Run("");
    EXPECT_EQ(m_Dock->Count("requester.open"), 0u) << m_Dock->Output();

    // Two presses on the flame are one.
    Run("advance " + std::to_string(PAST_DOUBLE_CLICK_US));
    ASSERT_TRUE(m_Desktop->ClickTaken(*m_Hand, strip));
    ASSERT_TRUE(m_Desktop->ClickTaken(*m_Hand, strip));
    ASSERT_TRUE(m_Dock->WaitForEvents("requester.open", 1)) << m_Dock->Output();
    std::string requester;
    ASSERT_TRUE(WaitUntil([&] { return !(requester = FindClient(OursOfType("DIALOG"))).empty(); }));
    EXPECT_NE(X("xprop -id " + requester).find("WM_NAME"), std::string::npos);
}

TEST_F(LiveWindows, KeysAndPastesGoToTheWindowThatHasTheXFocus)
{
    Start();
    Run("right-click 12 12\npick Configure...");
    ASSERT_TRUE(m_Dock->WaitForEvents("window.open", 1)) << m_Dock->Output();
    Run("double-click 12 12");
    ASSERT_TRUE(m_Dock->WaitForEvents("requester.open", 1)) << m_Dock->Output();
    std::string settings, requester;
    ASSERT_TRUE(WaitUntil([&] { return !(settings = FindClient("WM_NAME.*\"Torchlet Settings\"")).empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return !(requester = FindClient(OursOfType("DIALOG"))).empty(); }));
    auto field = [&] { return Run("")["requesters"][0]["field"].get<std::string>(); };

    // Typed with the X focus on the requester, the keys are its field's.
    FocusX(requester);
    m_Hand->Key("Control+a");
    m_Hand->Type("ab");
    EXPECT_TRUE(WaitUntil([&] { return field() == "ab"; })) << field();
    // With the X focus on the settings window they are not.
    FocusX(settings);
    EXPECT_TRUE(WaitUntil([&] { return Run("")["windows"][0]["focused"] == true; })) << Run("").dump();
    m_Hand->Type("c");
    FocusX(requester);
    m_Hand->Type("d");
    EXPECT_TRUE(WaitUntil([&] { return field() == "abd"; })) << field();

    // The middle button pastes the primary selection where it is pressed,
    // and Ctrl+V the clipboard, a large one in pieces too.
    json state = UntilPlaced(requester, [](const json& s) { return s["requesters"][0]["frame"]; });
    ScreenPoint inField = Middle(View(state["requesters"][0], "requester_field")["frame"]);
    {
        SelectionOwner primary(m_Server.Name(), "/media/disc one.iso", 1 << 20);
        m_Hand->MoveTo(inField.x, inField.y);
        m_Hand->Click(2);
        EXPECT_TRUE(WaitUntil([&] { return field().find("/media/disc one.iso") != std::string::npos; })) << field();
    }
    const std::string large(100000, 'x');
    SelectionOwner clipboard(m_Server.Name(), large, 4096, "CLIPBOARD");
    m_Hand->Key("Control+a");
    m_Hand->Key("Control+v");
    EXPECT_TRUE(WaitUntil([&] { return field() == std::string(64 * 1024, 'x'); })) << field().size();
    EXPECT_TRUE(WaitUntil([&] { return clipboard.GetFinished() == 1 && clipboard.GetWaiting() == 0; }))
        << "the owner still waits";
}

} // namespace
