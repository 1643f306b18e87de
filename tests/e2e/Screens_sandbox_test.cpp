// sandbox-args: --drives abc
// The screen a person sees, through the real Dock's screenshot: the strip
// with the icon, the open menu, the settings window and every alert, each
// text found by drawing it through the platform's font and searching the
// picture for it (no reading of pixels as letters). Also the screen's
// size from the command line and a machine without any font.

#include "DockSession.h"
#include "TestSupport.h"
#include "TextFinder.h"

#include <os/ControlLook.h>
#include <os/DefaultColors.h>
#include <os/Raster.h>
#include <os/WindowDecor.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace testsupport;
using nlohmann::json;

namespace {

const TextLook kLabel{os::ControlLook::Text(), os::ControlLook::Background()};
const TextLook kField{os::ControlLook::Text(), os::ControlLook::Field()};
const TextLook kButton{os::ControlLook::Text(), os::ControlLook::ButtonFace(false), true};
const TextLook kMenu{os::get_default_color(os::COL_MENU_TEXT), os::get_default_color(os::COL_MENU_BACKGROUND)};
const TextLook kFocusedTitle{os::get_default_color(os::COL_SEL_MENU_TEXT), os::ControlLook::Accent()};
const TextLook kTitle{os::get_default_color(os::COL_LISTVIEW_TAB_TEXT), os::get_default_color(os::COL_LISTVIEW_TAB)};

// A state frame [left, top, right, bottom) as a Rect with edges included.
os::Rect FrameOf(const json& frame)
{
    return os::Rect(frame[0].get<float>(), frame[1].get<float>(), frame[2].get<float>() - 1, frame[3].get<float>() - 1);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InSandbox()) << "run this inside build/bin/torchlet-sandbox"; }
    std::string Shot(const std::string& name) { return m_Folder.Path() + "/" + name + ".png"; }

    // Expects `texts` drawn in `look` inside `area` of `picture`.
    static void ExpectTexts(const os::Bitmap& picture, const os::Rect& area, const std::vector<std::string>& texts,
                            const TextLook& look)
    {
        for (const std::string& text : texts)
            EXPECT_TRUE(FindText(picture, area, text, look)) << "\"" << text << "\" is not shown";
    }
    // Expects an alert's title, every line of its text and its buttons.
    static void ExpectAlert(const os::Bitmap& picture, const json& alert)
    {
        SCOPED_TRACE(alert.dump());
        os::Rect frame = FrameOf(alert["frame"]);
        // An alert raised by a thread or a waiting window need not have the
        // focus: its title is in either look.
        os::Rect bar = os::WindowDecor::TitleBar(frame);
        std::string title = alert["title"];
        EXPECT_TRUE(FindText(picture, bar, title, kFocusedTitle) || FindText(picture, bar, title, kTitle))
            << "\"" << title << "\" is not shown";
        ExpectTexts(picture, frame, Lines(alert["text"]), kLabel);
        ExpectTexts(picture, frame, alert["buttons"].get<std::vector<std::string>>(), kButton);
        // The picture: the flame beside the text, not the background.
        EXPECT_NE(picture.GetPixel(int(frame.left) + 28, int(frame.top) + 24),
                  os::Raster::Pack(os::ControlLook::Background()));
    }

    TempDir m_Folder;
};

TEST_F(Screens, TheStripShowsTheIconAsPaintedAndTheMenuEveryLabel)
{
    DockRun run = RunDock("snapshot " + Shot("icon") + "\nscreenshot " + Shot("strip") +
                          "\nright-click 12 12\nscreenshot " + Shot("screen") + "\nstate\nquit\n");
    ASSERT_EQ(run.status, 0) << run.output;
    auto icon = ReadPng(Shot("icon"));
    auto strip = ReadPng(Shot("strip"));
    auto screen = ReadPng(Shot("screen"));
    ASSERT_TRUE(icon && strip && screen);
    EXPECT_EQ(screen->GetWidth(), 1024);
    EXPECT_EQ(screen->GetHeight(), 768);
    for (int y = 0; y < icon->GetHeight(); ++y)
        for (int x = 0; x < icon->GetWidth(); ++x)
            ASSERT_EQ(strip->GetPixel(x, y), icon->GetPixel(x, y)) << "icon pixel " << x << "," << y;
    json state = run.Of("state").at(0);
    os::Rect menu = FrameOf(state["menu_frame"]);
    std::vector<std::string> labels;
    for (const json& item : state["menu"])
        if (item != "-") labels.push_back(item);
    ASSERT_EQ(labels.size(), 6u);
    ExpectTexts(*screen, menu, labels, kMenu);
}

TEST_F(Screens, TheSettingsWindowShowsEveryPart)
{
    DockRun run =
        RunDock("right-click 12 12\npick \"Configure...\"\nstate\nscreenshot " + Shot("settings") + "\nquit\n");
    ASSERT_EQ(run.status, 0) << run.output;
    auto screen = ReadPng(Shot("settings"));
    ASSERT_TRUE(screen);
    json window = run.Of("state").at(0)["windows"].at(0);
    os::Rect frame = FrameOf(window["frame"]);
    ExpectTexts(*screen, os::WindowDecor::TitleBar(frame), {"Torchlet Settings"}, kFocusedTitle);
    ExpectTexts(*screen, frame, {"Settings", "Write Device:", "Write Speed:", "1x", "50x"}, kLabel);
    ExpectTexts(*screen, frame, {"Automatic Speed-selection..."}, kLabel);
    ExpectTexts(*screen, frame, {"Choose Drive..."}, kField);
    ExpectTexts(*screen, frame, {"Apply", "Undo"}, kButton);
}

TEST_F(Screens, EveryAlertShowsItsTitleTextAndButtons)
{
    // About and Help from the menu; with no device stored, a disc command
    // (the settings open behind the alert); Apply with no device chosen;
    // a burn that fails.
    const std::string script = "right-click 12 12\npick \"About...\"\nstate\nscreenshot " + Shot("about") +
                               "\nok\n"
                               "right-click 12 12\npick \"Help...\"\nstate\nscreenshot " +
                               Shot("help") +
                               "\nok\n"
                               "right-click 12 12\npick \"Erase Disk (Fast)...\"\nstate\nscreenshot " +
                               Shot("no-device") +
                               "\nok\n"
                               "apply\nstate\nscreenshot " +
                               Shot("validation") +
                               "\nok\n"
                               "device /dev/disk/ata/cdb/raw\napply\nclose\n"
                               "double-click 12 12\nchoose /no/such/image.iso\nstate\nscreenshot " +
                               Shot("failure") + "\nok\nquit\n";
    DockRun run = RunDock(script);
    ASSERT_EQ(run.status, 0) << run.output;
    auto states = run.Of("state");
    ASSERT_EQ(states.size(), 5u);
    const char* names[] = {"about", "help", "no-device", "validation", "failure"};
    const char* texts[] = {"Version:", "Double-click on the Dock Plugin icon.", "No default write-device",
                           "Please select a device, for writing...", "Could not burn the disk..."};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        auto screen = ReadPng(Shot(names[i]));
        ASSERT_TRUE(screen);
        const json& alerts = states[i]["alerts"];
        ASSERT_EQ(alerts.size(), 1u) << states[i].dump();
        EXPECT_NE(alerts[0]["text"].get<std::string>().find(texts[i]), std::string::npos);
        ExpectAlert(*screen, alerts[0]);
    }
    // Behind the no-device alert the settings window stands, unfocused.
    auto screen = ReadPng(Shot("no-device"));
    json window = states[2]["windows"].at(0);
    ExpectTexts(*screen, os::WindowDecor::TitleBar(FrameOf(window["frame"])), {"Torchlet Settings"}, kTitle);
}

TEST_F(Screens, TheScreenTakesItsSizeFromTheCommandLine)
{
    DockRun run = RunDock("right-click 12 12\npick \"Configure...\"\nstate\nscreenshot " + Shot("small") + "\nquit\n",
                          DockOptions{{"--screen", "320x200"}, {}});
    ASSERT_EQ(run.status, 0) << run.output;
    auto screen = ReadPng(Shot("small"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->GetWidth(), 320);
    EXPECT_EQ(screen->GetHeight(), 200);
    // The window is taller than the screen: it hangs off the bottom, its
    // title bar on the screen at the top.
    os::Rect frame = FrameOf(run.Of("state").at(0)["windows"].at(0)["frame"]);
    os::Rect outer = os::WindowDecor::OuterFrame(frame);
    EXPECT_GE(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_GT(outer.bottom, 199);
    EXPECT_TRUE(FindText(*screen, os::WindowDecor::TitleBar(frame), "Torchlet Settings", kFocusedTitle));
    EXPECT_TRUE(FindText(*screen, frame, "Write Speed:", kLabel));

    for (const char* bad : {"100x100", "320x", "x200", "abc", "0x0", "99999x200", "320x200x3", "-320x200", ""}) {
        DockRun refused = RunDock("quit\n", DockOptions{{std::string("--screen=") + bad}, {}});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.output.find("--screen"), std::string::npos) << bad << ": " << refused.output;
    }
}

TEST_F(Screens, WithoutAnyFontTheDockSaysSoOnceAndDrawsTheRest)
{
    std::string config = m_Folder.Path() + "/fonts.conf";
    WriteFile(config, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    DockRun run = RunDock("right-click 12 12\npick \"About...\"\nscreenshot " + Shot("nofont") + "\nok\nquit\n",
                          DockOptions{{}, {{"FONTCONFIG_FILE", config}, {"FONTCONFIG_PATH", m_Folder.Path()}}});
    EXPECT_EQ(run.status, 0) << run.output;
    size_t first = run.output.find("texts are not drawn");
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("texts are not drawn", first + 1), std::string::npos) << "said once";
    auto screen = ReadPng(Shot("nofont"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(run.Of("alert").size(), 1u);
}

} // namespace
