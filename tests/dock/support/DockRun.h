#pragma once
// DockRun: runs the built torchlet-dock as a separate process, the way a
// user or a script does, and collects what it left: its exit status, its
// standard output and error, its events (from --events) and the test
// plug-in's call log. Every run has a deadline; a Dock that does not end
// in time is killed and the run says so.

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

class DockRun {
public:
    struct Options {
        // The Dock binary; empty: the one built.
        std::string dock;
        // Plug-in file; empty: the test plug-in.
        std::string plugin;
        // TORCHLET_TEST_PLUGIN for the test plug-in.
        std::string modes;
        // Further arguments, after --plugin and --events.
        std::vector<std::string> arguments;
        // Further environment entries, NAME=VALUE.
        std::vector<std::string> environment;
        // When false no --plugin and no --events are added.
        bool standard = true;
        std::chrono::seconds deadline{90};
    };

    // Runs the Dock with `script` on standard input.
    DockRun(const std::string& script, const Options& options);
    explicit DockRun(const std::string& script) : DockRun(script, Options()) {}

    int status = -1;     // the exit status, or -1 when killed or signalled
    bool timedOut = false;
    std::string out;
    std::string err;
    std::vector<nlohmann::json> events;
    std::vector<std::string> log; // the test plug-in's call log

    // The events' names in order.
    std::vector<std::string> Names() const;
    // The events called `name`, in order.
    std::vector<nlohmann::json> Named(const std::string& name) const;
    // The log lines that start with `prefix`.
    std::vector<std::string> Logged(const std::string& prefix) const;

    static std::string DockBinary();
    // A plug-in built for the Dock's tests: test-plugin.so, empty-plugin.so,
    // no-entry-plugin.so.
    static std::string TestPlugin(const std::string& file = "test-plugin.so");
};
