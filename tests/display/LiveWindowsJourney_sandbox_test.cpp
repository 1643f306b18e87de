// sandbox-args: --drives ac
// A person burns among their own windows (--display --windows): the real
// Dock with the real plug-in under a real window manager on a private X
// server, the flame's double click and the requester's path by the real
// pointer and keys (XTest), the stand-in recorder showing what reached
// cdrecord.

#include "DockSession.h"
#include "SandboxDockTest.h"
#include "TestSupport.h"
#include "WindowManager.h"
#include "XClient.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kDriveC = "/dev/disk/ata/cdc/raw";
// A moment past the flame's double-click interval, for the manual clock.
constexpr int PAST_DOUBLE_CLICK_US = 500001;

class LiveWindowsJourney : public SandboxDockTest {
protected:
    void TearDown() override
    {
        if (m_Dock) {
            m_Dock->Send("quit\n");
            m_Dock->Finish();
        }
        SandboxDockTest::TearDown();
    }

    XServer m_Server;
    std::unique_ptr<LiveDock> m_Dock;
};

TEST_F(LiveWindowsJourney, TheFlamesDoubleClickByHandOpensTheRequesterAsADialogAndATypedPathBurns)
{
    ASSERT_FALSE(m_Server.Name().empty());
    WindowManager desktop(m_Server.Name());
    ASSERT_TRUE(desktop.IsRunning());
    std::string image = m_Work / "windows.iso";
    {
        TempDir content;
        WriteFile(content / "hello.txt", "Burnt among the desktop's windows.\n");
        std::string command = "xorriso -as mkisofs -quiet -o '" + image + "' '" + content.Path() + "' 2>/dev/null";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // The platform's clock moves only when told: the two presses by hand
    // are a double click however long they take to arrive, so each is
    // waited for.
    m_Dock = std::make_unique<LiveDock>(DockOptions{{"--display", "--windows", "--manual-clock"},
                                                    {{"DISPLAY", m_Server.Name()}, {"HOME", m_Home.Path()}}});
    ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
    ASSERT_TRUE(WaitUntil([&] {
        std::string strip = desktop.FindClient(WindowManager::OursOfType("DOCK"));
        return !strip.empty() && desktop.IsViewable(strip);
    }));
    // Drive c chosen by the script, the window closed again.
    Act(*m_Dock, "right-click 12 12\npick Configure...\ndevice " + kDriveC + "\napply\nclose\n");
    ASSERT_TRUE(WaitUntil([&] { return Act(*m_Dock, "")["windows"].empty(); }));

    XClient hand(m_Server.Name());
    ASSERT_TRUE(hand.IsOpen());
    Act(*m_Dock, "advance " + std::to_string(PAST_DOUBLE_CLICK_US) + "\n");
    hand.MoveTo(12, 12);
    hand.MoveTo(13, 12);
    std::string strip = desktop.FindClient(WindowManager::OursOfType("DOCK"));
    ASSERT_TRUE(desktop.ClickTaken(hand, strip));
    ASSERT_TRUE(desktop.ClickTaken(hand, strip));
    ASSERT_TRUE(m_Dock->WaitForEvents("requester.open", 1)) << m_Dock->Output();
    // A dialog of the desktop's, shown by its window manager.
    std::string requester;
    ASSERT_TRUE(WaitUntil([&] {
        requester = desktop.FindClient(WindowManager::OursOfType("DIALOG"));
        return !requester.empty() && desktop.IsViewable(requester);
    }));
    hand.Type(image);
    hand.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return Act(*m_Dock, "")["requesters"].empty(); })) << Act(*m_Dock, "").dump();

    auto burns = [&] {
        std::vector<Call> all = RecordedCalls(), found;
        for (size_t i = m_CallsBefore; i < all.size(); ++i)
            if (all[i].program == "cdrecord") found.push_back(all[i]);
        return found;
    };
    ASSERT_TRUE(WaitUntil([&] { return burns().size() == 1; }, std::chrono::seconds(30))) << m_Dock->Output();
    ASSERT_TRUE(WaitForCallsToEnd());
    std::vector<Call> calls = burns();
    ASSERT_EQ(calls.size(), 1u);
    const Call& burn = calls[0];
    EXPECT_EQ(burn.argv.back(), image);
    EXPECT_NE(std::find(burn.argv.begin(), burn.argv.end(), "dev=" + kDriveC), burn.argv.end());
    EXPECT_EQ(burn.status, 0);
    EXPECT_EQ(ReadFile(kDriveC), ReadFile(image));
}

} // namespace
