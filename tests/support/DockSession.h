#pragma once
// Runs the built Dock as a separate process, the way a user or a script
// does, and hands back what it left: its exit status, its output, its
// events and the test plug-in's call log. Every run has a deadline; a
// Dock that does not end in time is killed and fails the test. Inside the
// sandbox it also reads the records of the stand-in programs.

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
    // The exit status; 128 and the signal's number when a signal ended it
    // (128 + SIGKILL after the deadline).
    int status = -1;
    bool timedOut = false;
    // One JSON object a line of the events file; a line that is not one
    // fails the test and is left out.
    std::vector<nlohmann::json> events;
    // Standard output and error together, in the order written; with
    // DockOptions::splitOutput, standard output alone.
    std::string output;
    // Standard error, with DockOptions::splitOutput; empty otherwise.
    std::string errors;
    // The lines the test plug-in logged (TORCHLET_TEST_LOG).
    std::vector<std::string> log;

    // The events named `name`, in order.
    std::vector<nlohmann::json> Of(const std::string& name) const;
    // The names of all events, in order.
    std::vector<std::string> Names() const;
    // The log lines that start with `prefix`.
    std::vector<std::string> Logged(const std::string& prefix) const;
};

struct DockOptions {
    std::vector<std::string> arguments;                    // more Dock arguments
    std::map<std::string, std::optional<std::string>> env; // nullopt unsets
    // Given with --plugin; empty: none, so the Dock loads the Torchlet.so
    // built beside it.
    std::string plugin = {};
    // The Dock program; empty: the one built.
    std::string dock = {};
    // The script on standard input instead of --script (standard input is
    // /dev/null otherwise).
    bool scriptOnInput = false;
    // Adds --events with a file of the run's and reads it back.
    bool events = true;
    // Keeps standard error apart from standard output (DockRun::errors).
    bool splitOutput = false;
    std::chrono::milliseconds deadline = std::chrono::minutes(2);
};

// What the Dock's own tests run: the test plug-in, the script on
// standard input, standard error apart.
DockOptions TestPluginOptions();

// Runs the Dock with `script`: by default `<build>/bin/torchlet-dock
// --script <script> --events <file>` and the options' further arguments.
// The environment is this process's without TORCHLET_TEST_* and the
// names in `env`, then TORCHLET_TEST_LOG (a file of the run's) and the
// values in `env`.
DockRun RunDock(const std::string& script, const DockOptions& options = {});

// The built Dock and a plug-in built for the Dock's tests (test-plugin.so,
// empty-plugin.so, no-entry-plugin.so).
std::string DockBinary();
std::string TestPlugin(const std::string& file = "test-plugin.so");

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
