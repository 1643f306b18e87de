// sandbox-args: --drives a
// The Dock's word on the screen when a disc job ends, through the real
// Dock and the real plug-in: a late failure says so with its status and
// the recorder's last line on standard error, and no alert of the
// plug-in's; a finished job's notice goes after its time on the
// platform's clock; a failure's stays until clicked, and the click reaches
// no window; notices keep off the title bars; the strip's busy mark.

#include "DockSession.h"
#include "SandboxDockTest.h"
#include "TestSupport.h"
#include "TextFinder.h"

#include <os/ControlLook.h>
#include <os/Raster.h>
#include <os/Screen.h>
#include <os/WindowDecor.h>

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kDriveA = "/dev/disk/ata/cda/raw";
// A notice's text on its face.
const TextLook kNotice{os::ControlLook::Text(), os::Color32_s(0xfb, 0xfb, 0xf8)};

// A state frame [left, top, right, bottom) as a Rect with edges included.
os::Rect FrameOf(const json& frame)
{
    return os::Rect(frame[0].get<float>(), frame[1].get<float>(), frame[2].get<float>() - 1, frame[3].get<float>() - 1);
}

// The middle of a frame [left, top, right, bottom) as a script's "X Y".
std::string Centre(const json& frame)
{
    os::Rect r = FrameOf(frame);
    return std::to_string(static_cast<int>((r.left + r.right) / 2)) + " " +
           std::to_string(static_cast<int>((r.top + r.bottom) / 2));
}

// Pixels of the strip's band near the screen's right end that are not the
// band's own colour: the busy mark.
int BusyPixels(const os::Bitmap& screen)
{
    int count = 0;
    uint32_t band = os::Raster::Pack(os::Screen::STRIP);
    for (int y = 0; y < 24; ++y)
        for (int x = screen.GetWidth() - 60; x < screen.GetWidth(); ++x) count += screen.GetPixel(x, y) != band;
    return count;
}

class Notices : public SandboxDockTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InSandbox()) << "run this inside build/bin/torchlet-sandbox";
        ASSERT_TRUE(WaitForCallsToEnd());
        SandboxDockTest::SetUp();
        if (HasFatalFailure()) return;
        m_Options.arguments = {"--manual-clock"};
        m_Image = m_Work / "image.iso";
        WriteFile(m_Image, std::string(40000, 'x'));
        WriteFile(m_State + "/discs/cda", "");
    }

    void TearDown() override
    {
        SandboxDockTest::TearDown();
        ResetControls();
    }

    std::string Shot(const std::string& name) const { return m_Work / (name + ".png"); }

    // Sets drive a in the settings window.
    static std::string Configure()
    {
        return "right-click 12 12\npick Configure...\ndevice " + kDriveA + "\napply\nclose\n";
    }
    std::string Burn() const { return "double-click 12 12\nchoose " + m_Image + "\n"; }

    std::string m_Image;
};

TEST_F(Notices, ALateFailureShowsItsStatusAndTheToolsLastLineAndNoAlert)
{
    Control("delay", "2000\n");
    Control("fail", "5 cdrecord: No disk / Wrong disk!\n");
    DockRun run = RunDock(Configure() + Burn() + "state\nscreenshot " + Shot("running") + "\nwait-jobs 60\nstate\n" +
                              "screenshot " + Shot("failed") + "\nadvance 600000000\nstate\n",
                          m_Options);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Of("alert").empty()) << run.output;
    std::vector<json> notices = run.Of("notice");
    ASSERT_EQ(notices.size(), 1u) << run.output;
    std::string text = notices[0]["text"];
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"(Burn of image\.iso on drive a failed \(status 5\) after [2-9]\.\d s: )"
                                          R"(cdrecord: No disk / Wrong disk!)")))
        << text;
    EXPECT_EQ(notices[0]["until_clicked"], true);
    // The recorder's words still reached the Dock's standard error as written.
    EXPECT_NE(run.output.find("cdrecord: No disk / Wrong disk!\n"), std::string::npos) << run.output;

    std::vector<json> states = run.Of("state");
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0]["jobs"], 1);
    EXPECT_EQ(states[0]["notices"], json::array());
    for (const json& state : {states[1], states[2]}) {
        EXPECT_EQ(state["jobs"], 0);
        EXPECT_EQ(state["alerts"], json::array());
        EXPECT_EQ(state["windows"], json::array());
        ASSERT_EQ(state["notices"].size(), 1u) << state.dump();
        EXPECT_EQ(state["notices"][0]["text"], text);
    }
    // At the screen's lower right.
    os::Rect frame = FrameOf(states[1]["notices"][0]["frame"]);
    EXPECT_GT(frame.right, 1024 - 40);
    EXPECT_GT(frame.bottom, 768 - 40);

    auto running = ReadPng(Shot("running"));
    auto failed = ReadPng(Shot("failed"));
    ASSERT_TRUE(running && failed);
    EXPECT_GT(BusyPixels(*running), 20);
    EXPECT_EQ(BusyPixels(*failed), 0);
    // What happened, and on a line of its own why.
    EXPECT_TRUE(FindText(*failed, frame, "Burn of image.iso on drive a failed", kNotice));
    EXPECT_TRUE(FindText(*failed, frame, "cdrecord: No disk / Wrong disk!", kNotice));
}

TEST_F(Notices, AFinishedJobsNoticeGoesAfterItsTimeOnThePlatformsClockAFailuresStays)
{
    // The first burn finishes, the second fails at once (the plug-in's
    // own alert says so too), then the clock runs on.
    Control("fail", "0\n3 cdrecord: a second call fails\n");
    DockRun run = RunDock(Configure() + Burn() + "wait-jobs 60\nstate\n" + Burn() + "wait-jobs 60\nok\nstate\n" +
                              "advance 5999999\nstate\nadvance 1\nstate\n",
                          m_Options);
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<json> states = run.Of("state");
    ASSERT_EQ(states.size(), 4u);
    auto texts = [](const json& state) {
        std::vector<std::string> out;
        for (const json& notice : state["notices"]) out.push_back(notice["text"]);
        return out;
    };
    ASSERT_EQ(texts(states[0]).size(), 1u);
    EXPECT_TRUE(
        std::regex_match(texts(states[0])[0], std::regex(R"(Burn of image\.iso on drive a finished after \d+\.\d s)")))
        << texts(states[0])[0];
    // Newest lowest.
    ASSERT_EQ(texts(states[1]).size(), 2u);
    EXPECT_TRUE(texts(states[1])[0].starts_with("Burn of image.iso on drive a failed (status 3) after "))
        << texts(states[1])[0];
    EXPECT_TRUE(texts(states[1])[0].ends_with(" s: cdrecord: a second call fails")) << texts(states[1])[0];
    EXPECT_EQ(texts(states[1])[1], texts(states[0])[0]);
    EXPECT_LT(FrameOf(states[1]["notices"][1]["frame"]).bottom, FrameOf(states[1]["notices"][0]["frame"]).top);
    EXPECT_EQ(texts(states[2]), texts(states[1])) << "gone before its time";
    ASSERT_EQ(texts(states[3]).size(), 1u) << "the finished job's notice outstayed its time";
    EXPECT_EQ(texts(states[3])[0], texts(states[1])[0]);
}

TEST_F(Notices, KeepOffTitleBarsAndTakeAClickThatNoWindowGets)
{
    Control("fail", "4 cdrecord: failing\n");
    LiveDock dock(m_Options);
    json state = Act(dock, Configure() + Burn() + "wait-jobs 60\nok\nright-click 12 12\npick Configure...\n");
    ASSERT_EQ(state["windows"].size(), 1u) << state.dump();
    ASSERT_EQ(state["notices"].size(), 1u) << state.dump();
    os::Rect notice = FrameOf(state["notices"][0]["frame"]);
    os::Rect window = FrameOf(state["windows"][0]["frame"]);

    // The settings window dragged by its title bar until the bar lies
    // where the notice stands: the notice moves up past it.
    os::Rect bar = os::WindowDecor::TitleBar(window);
    int grabX = static_cast<int>(bar.left) + 40, grabY = static_cast<int>((bar.top + bar.bottom) / 2);
    float dx = notice.right - window.right, dy = (notice.top + notice.bottom) / 2 - (bar.top + bar.bottom) / 2;
    state = Act(dock, "screen-drag " + std::to_string(grabX) + " " + std::to_string(grabY) + " " +
                          std::to_string(grabX + static_cast<int>(dx)) + " " +
                          std::to_string(grabY + static_cast<int>(dy)) + "\n");
    ASSERT_EQ(state["notices"].size(), 1u) << state.dump();
    window = FrameOf(state["windows"][0]["frame"]);
    os::Rect moved = FrameOf(state["notices"][0]["frame"]);
    ASSERT_TRUE(os::WindowDecor::TitleBar(window).DoIntersect(notice)) << "the drag did not reach the notice";
    os::Rect outer = os::WindowDecor::OuterFrame(window);
    EXPECT_LT(moved.bottom, outer.top) << state.dump();

    // Dragged on down until the window's contents lie under the notice's
    // corner, behind a requester that has the focus: a click on the notice
    // takes it away, and the window under it is neither raised nor focused.
    float down = 767 - window.bottom;
    grabY = static_cast<int>((os::WindowDecor::TitleBar(window).top + os::WindowDecor::TitleBar(window).bottom) / 2);
    grabX = static_cast<int>(window.left) + 40;
    state =
        Act(dock, "screen-drag " + std::to_string(grabX) + " " + std::to_string(grabY) + " " + std::to_string(grabX) +
                      " " + std::to_string(grabY + static_cast<int>(down)) + "\nadvance 1000000\ndouble-click 12 12\n");
    ASSERT_EQ(state["notices"].size(), 1u) << state.dump();
    ASSERT_EQ(state["requesters"].size(), 1u) << state.dump();
    window = FrameOf(state["windows"][0]["frame"]);
    notice = FrameOf(state["notices"][0]["frame"]);
    ASSERT_TRUE(window.DoIntersect(notice)) << state.dump();
    EXPECT_EQ(state["windows"][0]["focused"], false);
    state = Act(dock, "screen-click " + Centre(state["notices"][0]["frame"]) + "\n");
    EXPECT_EQ(state["notices"], json::array()) << state.dump();
    EXPECT_EQ(state["windows"][0]["focused"], false) << "the click went through the notice";
    EXPECT_EQ(dock.Finish(), 0);
}

} // namespace
