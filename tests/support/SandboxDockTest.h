#pragma once
// The common ground of the tests that run the real Dock inside the
// sandbox: a fresh HOME for the Dock, the recorder's calls counted from
// the test's start, the sandbox's control files, and acts that end in a
// `state` to read their effect from.

#include "DockSession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace testsupport {

class SandboxDockTest : public ::testing::Test {
protected:
    // Fails unless run inside the sandbox; gives the Dock a HOME holding
    // an empty Settings folder, and notes how many calls the recorder
    // already holds.
    void SetUp() override;
    // Lets the jobs the test started run to their end.
    void TearDown() override;

    // Sends `lines`, then `state`, and gives that state.
    static nlohmann::json Act(LiveDock& dock, const std::string& lines);

    // Writes the sandbox's control file `name` (how the stand-in tools
    // behave: "delay", "fail").
    void Control(const std::string& name, const std::string& text) const;
    // Puts "delay" and "fail" back to a tool that ends at once, well.
    void ResetControls() const;

    std::string m_State; // the sandbox's state folder
    TempDir m_Home;
    TempDir m_Work;
    DockOptions m_Options;
    size_t m_CallsBefore = 0;
};

} // namespace testsupport
