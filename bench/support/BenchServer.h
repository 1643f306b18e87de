#pragma once
// A private Xvfb for one bench run, started with -displayfd so that it
// picks a free display, and killed when the object goes.

#include <string>
#include <sys/types.h>
#include <vector>

class BenchServer {
public:
    // Starts Xvfb with one 1024x768x24 screen, no TCP and no reset,
    // `more` added after the screen; throws when it does not start.
    explicit BenchServer(const std::vector<std::string>& more = {});
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // The display name, ":N".
    const std::string& Name() const { return m_Name; }

private:
    pid_t m_Pid;
    std::string m_Name;
};
