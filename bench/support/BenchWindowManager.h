#pragma once
// A window manager (openbox) on a bench's private X server, for the
// figures of the Dock among a person's own windows (--windows): started
// on the server, waited for until it manages windows, and ended when the
// object goes.

#include <string>
#include <sys/types.h>

class BenchWindowManager {
public:
    // Starts openbox on the X server `display` and returns once it has
    // named itself on the root window and had a moment to take map
    // requests; throws when it does not.
    explicit BenchWindowManager(const std::string& display);
    ~BenchWindowManager();
    BenchWindowManager(const BenchWindowManager&) = delete;
    BenchWindowManager& operator=(const BenchWindowManager&) = delete;

private:
    pid_t m_Pid;
};
