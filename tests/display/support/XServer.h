#pragma once
// XServer: a private X server (Xvfb) for one test. It picks a free display
// number itself (-displayfd) and is stopped when the object goes, and also
// when the test process dies first (it gets SIGKILL with its parent).

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class XServer {
public:
    // Starts Xvfb with one screen of width x height at 24 bits. Fails the
    // test (Name() is then empty) when it is not ready within `timeout`.
    explicit XServer(int width = 1024, int height = 768, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The same at the default size, with Xvfb's `arguments` besides (such
    // as {"-extension", "MIT-SHM"} for a server without shared memory).
    explicit XServer(const std::vector<std::string>& arguments);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", for DISPLAY; empty when the server did not start.
    const std::string& Name() const { return m_Name; }
    // Kills the server at once, as a crash would.
    void Kill();
    // Stops the server where it is (true), as one that hangs, so that it
    // reads and answers nothing; or has it go on.
    void Pause(bool pause);

private:
    void Start(int width, int height, std::chrono::milliseconds timeout, const std::vector<std::string>& arguments);

    pid_t m_Pid = -1;
    std::string m_Name;
};

} // namespace testsupport
