// sandbox-args: --drives a
// The Dock at a terminal: what a tool writes, and every event line, can
// only be read there. A burn of an image named with a terminal's escapes
// fails with the tool quoting that name, and the terminal gets none of
// them.

#include "DockSession.h"
#include "SandboxDockTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

class Terminal : public SandboxDockTest {};

TEST_F(Terminal, AToolQuotingANameOfEscapesDrivesNothing)
{
    const std::string name = m_Work / "a\x1b]0;TAKEN\x07\x1b[?1049h";
    const std::string script = m_Work / "script";
    WriteFile(script, "right-click 12 12\npick Configure...\ndevice /dev/disk/ata/cda/raw\napply\nclose\n"
                      "double-click 12 12\nchoose " +
                          name + "\nwait-jobs 60\nquit\n");
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("HOME=", 0) != 0) env.emplace_back(*e);
    env.push_back("HOME=" + m_Home.Path());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string dock = DockBinary();
    std::vector<char*> argv = {dock.data(), const_cast<char*>("--script"), const_cast<char*>(script.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, dock.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Everything the terminal gets, until no one holds it any more: the
    // Dock, and the job's copier once the tool's words are out.
    std::string seen;
    int status = -1; // until collected
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd one = {master, POLLIN, 0};
        if (poll(&one, 1, 100) > 0) {
            char buffer[4096];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) seen.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR) break; // EIO: the last holder let go
        }
    }
    WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    // The tool's own quote of the name, and the Dock's line of the job.
    EXPECT_NE(seen.find("a^[]0;TAKEN^G^[[?1049h'"), std::string::npos) << seen;
    EXPECT_NE(seen.find("job 1 started:"), std::string::npos) << seen;
    EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
    EXPECT_EQ(seen.find('\x07'), std::string::npos) << seen;
}

} // namespace
