// sandbox-args: --drives ac
// A person at a live Dock: the real Dock with the real plug-in on a
// private X server, driven by the real pointer and keyboard (XTest), with
// the stand-in recorder showing what reached cdrecord.

#include "DockSession.h"
#include "TestSupport.h"
#include "XClient.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kCdrecord = "/usr/cdrtools/bin/cdrecord";
const std::string kDriveC = "/dev/disk/ata/cdc/raw";

class LiveJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InSandbox()) << "run this inside build/bin/torchlet-sandbox";
        ASSERT_EQ(mkdir((m_Home / "Settings").c_str(), 0777), 0);
        ASSERT_FALSE(m_Server.Name().empty());
        m_CallsBefore = RecordedCalls().size();
        m_Control = std::string(getenv("TORCHLET_SANDBOX_STATE")) + "/control";
        std::filesystem::create_directories(m_Control);
    }

    void TearDown() override
    {
        std::filesystem::remove(m_Control + "/delay");
        if (m_Dock) {
            m_Dock->Send("quit\n");
            m_Dock->Finish();
        }
        WaitForCallsToEnd();
    }

    void StartDock()
    {
        m_Dock = std::make_unique<LiveDock>(
            DockOptions{{"--display"}, {{"DISPLAY", m_Server.Name()}, {"HOME", m_Home.Path()}}});
        ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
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

    TempDir m_Home;
    TempDir m_Work;
    XServer m_Server;
    std::string m_Control;
    std::unique_ptr<LiveDock> m_Dock;
    size_t m_CallsBefore = 0;
};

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
