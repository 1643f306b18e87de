#pragma once
// Runs the real Dock with the real plug-in file on a script, as a user
// would, and hands back its events and exit status. Inside the sandbox
// it also reads the records of the stand-in programs.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct DockRun {
    int status = -1;
    std::vector<nlohmann::json> events;
    std::string output; // standard output and error together
    // The events named `name`, in order.
    std::vector<nlohmann::json> Of(const std::string& name) const;
    // The names of all events, in order.
    std::vector<std::string> Names() const;
};

struct DockOptions {
    std::vector<std::string> arguments;                      // more Dock arguments
    std::map<std::string, std::optional<std::string>> env;   // nullopt unsets
};

// Runs `build/bin/torchlet-dock --script <script> --events <file>`; gives
// up (and fails the test) after two minutes.
DockRun RunDock(const std::string& script, const DockOptions& options = {});

// One call of a stand-in program recorded by the sandbox.
struct Call {
    std::string program;
    std::vector<std::string> argv;
    std::optional<int> status;
    std::vector<int> fds;
};

// Whether this process runs inside the sandbox.
bool InSandbox();
// The calls recorded so far, in order.
std::vector<Call> RecordedCalls();
// Waits until every recorded call has its exit status (deadline).
bool WaitForCallsToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace testsupport
