/*
 * Runs Xvfb as a child process and learns its display number through a pipe. Start forks and then
 * reads from the pipe until a line break, the deadline or end of file, and sets m_Name after a
 * complete line alone. A positive m_Pid means a child still to be reaped; the destructor, Kill and
 * Pause act on nothing else.
 */
#include "XServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

XServer::XServer(int width, int height, std::chrono::milliseconds timeout) { Start(width, height, timeout, {}); }

XServer::XServer(const std::vector<std::string>& arguments) { Start(1024, 768, std::chrono::seconds(20), arguments); }

void XServer::Start(int width, int height, std::chrono::milliseconds timeout, const std::vector<std::string>& arguments)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    pid_t parent = getpid();
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fd = std::to_string(ready[1]);
    std::vector<const char*> argv = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                                     screen.c_str(), "-nolisten",  "tcp",      "-noreset"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    m_Pid = fork();
    if (m_Pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that case.
        if (getppid() != parent) _exit(127);
        fcntl(ready[1], F_SETFD, 0); // the one descriptor Xvfb keeps
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        execvp("Xvfb", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // While this copy of the write end is open, the read below could not see end of file when Xvfb
    // exits early.
    close(ready[1]);
    if (m_Pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(ready[0]);
        return;
    }
    // Xvfb writes the display number and a line break once it listens.
    std::string number;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (number.empty() || number.back() != '\n') {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd one = {ready[0], POLLIN, 0};
        if (left <= 0 || poll(&one, 1, left) <= 0) break;
        char c;
        if (read(ready[0], &c, 1) != 1) break;
        number += c;
    }
    close(ready[0]);
    if (number.empty() || number.back() != '\n') {
        ADD_FAILURE() << "Xvfb did not start (is the xvfb package installed?)";
        Kill();
        return;
    }
    // "99" and a line break become ":99".
    number.pop_back();
    m_Name = ":" + number;
}

XServer::~XServer()
{
    // Asked first, so that it removes its socket and lock file.
    if (m_Pid > 0 && kill(m_Pid, SIGTERM) == 0) {
        int status;
        // A server stopped by Pause leaves SIGTERM pending, so it uses up the five seconds and
        // then gets SIGKILL.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return;
            }
            usleep(2000);
        }
    }
    Kill();
}

void XServer::Kill()
{
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGKILL);
    int status;
    // A signal can interrupt the wait, and giving up then would leave a zombie.
    while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_Pid = -1;
}

void XServer::Pause(bool pause)
{
    if (m_Pid > 0) kill(m_Pid, pause ? SIGSTOP : SIGCONT);
}

} // namespace testsupport
