#pragma once
// Runs the real Dock with the real plug-in file on a script, as a user
// would, and hands back its events and exit status. Inside the sandbox
// it also reads the records of the stand-in programs.

#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <sys/types.h>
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

// The Dock running with a pipe for its script, so a test can act, look
// at what happened and at the Dock process, and act again.
class LiveDock {
public:
    explicit LiveDock(const DockOptions& options = {});
    // Ends the script and waits for the Dock (it fails the test after two
    // minutes).
    ~LiveDock();
    LiveDock(const LiveDock&) = delete;
    LiveDock& operator=(const LiveDock&) = delete;

    void Send(const std::string& lines);
    // All events so far (read on from where the last call stopped).
    const std::vector<nlohmann::json>& Events();
    // How many events named `name` have arrived so far.
    size_t Count(const std::string& name);
    // The last event named `name`, or null.
    nlohmann::json Last(const std::string& name);
    // Waits until at least `count` events named `name` have arrived.
    bool WaitForEvents(const std::string& name, size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Ends the script; returns the Dock's exit status.
    int Finish();
    // Ends the script without waiting for the Dock.
    void EndScript();
    // What the Dock wrote to standard output and error so far.
    std::string Output() const;
    pid_t Pid() const { return m_Pid; }

private:
    TempDir m_Folder;
    std::string m_Events;
    std::vector<nlohmann::json> m_Parsed;
    std::map<std::string, size_t> m_Counts;
    std::map<std::string, nlohmann::json> m_Last;
    off_t m_Offset = 0;
    int m_Input = -1;
    pid_t m_Pid = -1;
    int m_Status = -1;
};

// What a process holds: threads, descriptors, resident memory (KiB) and
// children that ended without being collected.
struct ProcessCounts {
    int threads = 0;
    int descriptors = 0;
    long residentKiB = 0;
    int zombies = 0;
};
ProcessCounts CountProcess(pid_t pid);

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
