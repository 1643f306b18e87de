// sandbox-args: --drives a
// Disc jobs as the user follows them through the real Dock and the real
// plug-in: job.start and job.end with the recorder's status, wait-jobs,
// and a burn that runs to its end when the Dock is interrupted or killed.

#include "DockSession.h"
#include "SandboxDockTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kDriveA = "/dev/disk/ata/cda/raw";

class Jobs : public SandboxDockTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InSandbox()) << "run this inside build/bin/torchlet-sandbox";
        ASSERT_TRUE(WaitForCallsToEnd());
        SandboxDockTest::SetUp();
        if (HasFatalFailure()) return;
        // Bytes that fill no whole sector: the disc must still equal them.
        std::string image;
        for (int i = 0; i < 70000; ++i) image += static_cast<char>((i * 7919) >> 3);
        m_Image = m_Work / "image.iso";
        WriteFile(m_Image, image);
        WriteFile(m_State + "/discs/cda", "");
    }

    void TearDown() override
    {
        SandboxDockTest::TearDown();
        ResetControls();
    }

    // Sets drive a in the settings window, then burns the image.
    std::string Burn() const
    {
        return "right-click 12 12\npick Configure...\ndevice " + kDriveA +
               "\napply\nclose\n"
               "double-click 12 12\nchoose " +
               m_Image + "\n";
    }

    std::vector<Call> NewCalls() const
    {
        std::vector<Call> calls = RecordedCalls();
        return std::vector<Call>(calls.begin() + static_cast<long>(std::min(m_CallsBefore, calls.size())), calls.end());
    }

    bool DiscIsImage() const { return ReadFile(m_State + "/discs/cda") == ReadFile(m_Image); }

    std::string m_Image;
};

TEST_F(Jobs, EachBurnReportsItsStartAndEndWithTheRecordersStatus)
{
    struct Case {
        const char* what;
        const char* fail;  // control/fail
        const char* delay; // control/delay, ms
        int status;
        bool alert; // the plug-in's failure alert: only within its first second
    };
    const Case cases[] = {
        {"a burn that succeeds", "", "0", 0, false},
        {"a failure within the first second", "3\n", "0", 3, true},
        {"a failure after it", "5\n", "2000", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Control("fail", c.fail);
        Control("delay", std::string(c.delay) + "\n");
        DockRun run = RunDock(Burn() + "wait-jobs 60\nstate\n", m_Options);
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<json> starts = run.Of("job.start"), ends = run.Of("job.end");
        ASSERT_EQ(starts.size(), 1u) << run.output;
        ASSERT_EQ(ends.size(), 1u) << run.output;
        EXPECT_EQ(starts[0]["id"], 1);
        EXPECT_EQ(starts[0]["command"],
                  "/usr/cdrtools/bin/cdrecord gracetime=0 speed='51' dev='" + kDriveA + "' '" + m_Image + "'");
        EXPECT_EQ(ends[0]["id"], 1);
        EXPECT_EQ(ends[0]["status"], c.status);
        if (std::string(c.delay) != "0") {
            EXPECT_GE(ends[0]["seconds"].get<double>(), 2.0);
        }
        EXPECT_EQ(run.Of("alert").size(), c.alert ? 1u : 0u) << run.output;
        // The job's end came before wait-jobs returned, so before `state`.
        std::vector<std::string> names = run.Names();
        EXPECT_LT(std::find(names.begin(), names.end(), "job.end"), std::find(names.begin(), names.end(), "state"));
        std::vector<Call> calls = NewCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].status, c.status);
        EXPECT_EQ(DiscIsImage(), c.status == 0);
        EXPECT_NE(run.output.find("job 1 ended: status " + std::to_string(c.status) + " after "), std::string::npos)
            << run.output;
        m_CallsBefore += calls.size();
        WriteFile(m_State + "/discs/cda", "");
    }
}

TEST_F(Jobs, WaitJobsIsRefusedWhenItsTimePassesFirst)
{
    Control("delay", "2500\n");
    DockRun run = RunDock(Burn() + "wait-jobs 0.2\nwait-jobs\n", m_Options);
    EXPECT_EQ(run.status, 1);
    std::vector<json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 1u) << run.output;
    EXPECT_EQ(errors[0]["line"], 8);
    EXPECT_EQ(errors[0]["message"], "a job still runs after 0.2 s");
    EXPECT_EQ(run.Of("job.end").size(), 1u);
    EXPECT_TRUE(DiscIsImage());
}

TEST_F(Jobs, QuittingWhileABurnRunsSaysItGoesOnAndWhereItsEndIsRecorded)
{
    Control("delay", "1500\n");
    DockRun run = RunDock(Burn() + "quit\n", m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<json> notices = run.Of("notice");
    ASSERT_EQ(notices.size(), 1u) << run.output;
    EXPECT_EQ(notices[0]["text"],
              "The disc job goes on after the Dock closes; its end is recorded in " + m_State + "/calls.log");
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<Call> calls = NewCalls();
        return calls.size() == 1 && calls[0].status.has_value();
    }));
    m_CallsBefore += 1;
    EXPECT_TRUE(DiscIsImage());
    WriteFile(m_State + "/discs/cda", "");
}

// The Dock in a process group and session of its own, as a terminal's
// foreground job is, reading `script`; its events go to `events`.
pid_t StartDockAlone(const std::string& script, const std::string& events, const std::string& output,
                     const DockOptions& options)
{
    std::vector<std::string> env =
        Environment([&](const std::string& entry) { return !options.env.count(entry.substr(0, entry.find('='))); });
    for (const auto& [name, value] : options.env)
        if (value) env.push_back(name + "=" + *value);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // setsid(1) runs the Dock itself (no fork): our child leads no group.
    pid_t child = StartProcess({"/usr/bin/setsid", std::string(TORCHLET_BUILD_DIR) + "/bin/torchlet-dock", "--script",
                                script, "--events", events},
                               env, in, out, out);
    close(in);
    close(out);
    return child;
}

TEST_F(Jobs, ABurnRunsToItsEndWhenTheDockIsInterruptedOrKilled)
{
    struct Case {
        const char* what;
        int signal;
        bool group; // to the Dock's whole process group, as Ctrl-C at its terminal
    };
    const Case cases[] = {{"SIGINT to the process group", SIGINT, true}, {"SIGKILL to the Dock", SIGKILL, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Control("delay", "3000\n");
        // Fresh files for each case: the last case's job.start must not count.
        TempDir folder;
        std::string script = folder / "script", events = folder / "events.jsonl", output = folder / "output";
        WriteFile(script, Burn() + "wait 60000\n");
        pid_t dock = StartDockAlone(script, events, output, m_Options);
        ASSERT_GT(dock, 0);
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(events).value_or("").find("\"job.start\"") != std::string::npos; },
                              std::chrono::seconds(30)))
            << ReadFile(output).value_or("");
        ASSERT_EQ(kill(c.group ? -dock : dock, c.signal), 0);
        int status = 0;
        ASSERT_TRUE(WaitForChild(dock, status, std::chrono::seconds(30)));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "wait status " << status;
        // The recorder goes on without the Dock and ends as it would have.
        // The signal may come before the shell has even started it.
        std::vector<Call> calls;
        ASSERT_TRUE(WaitUntil(
            [&] {
                calls = NewCalls();
                return !calls.empty() && std::all_of(calls.begin(), calls.end(),
                                                     [](const Call& call) { return call.status.has_value(); });
            },
            std::chrono::seconds(30)));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].status, 0);
        EXPECT_TRUE(DiscIsImage());
        // What the tool wrote on standard error after the Dock had gone
        // still reached the Dock's terminal.
        EXPECT_TRUE(WaitUntil(
            [&] { return ReadFile(output).value_or("").find("cdrskin: beginning to burn disc") != std::string::npos; },
            std::chrono::seconds(10)))
            << ReadFile(output).value_or("");
        m_CallsBefore += calls.size();
        WriteFile(m_State + "/discs/cda", "");
    }
}

} // namespace
