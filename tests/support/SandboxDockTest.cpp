/*
 * Prepares a private home folder and drives the Dock by script lines. SetUp stops at the first
 * failed check, and the call count is taken last, so a test can tell its own calls from earlier
 * ones.
 */
#include "SandboxDockTest.h"

#include <cstdlib>
#include <sys/stat.h>

namespace testsupport {

void SandboxDockTest::SetUp()
{
    ASSERT_TRUE(InSandbox()) << "run this inside build/bin/torchlet-sandbox";
    if (const char* state = std::getenv("TORCHLET_SANDBOX_STATE")) m_State = state;
    ASSERT_EQ(mkdir((m_Home / "Settings").c_str(), 0777), 0);
    m_Options.env["HOME"] = m_Home.Path();
    m_CallsBefore = RecordedCalls().size();
}

void SandboxDockTest::TearDown() { WaitForCallsToEnd(); }

nlohmann::json SandboxDockTest::Act(LiveDock& dock, const std::string& lines)
{
    // Counted before sending, so that an older state can't be taken for the answer.
    size_t states = dock.Count("state");
    dock.Send(lines + "state\n");
    EXPECT_TRUE(dock.WaitForEvents("state", states + 1)) << "no state after " << lines;
    return dock.Last("state");
}

void SandboxDockTest::Control(const std::string& name, const std::string& text) const
{
    WriteFile(m_State + "/control/" + name, text);
}

void SandboxDockTest::ResetControls() const
{
    Control("delay", "0\n");
    Control("fail", "");
}

} // namespace testsupport
