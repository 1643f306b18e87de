/*
 * Runs one Dock process from start to end inside the constructor and keeps what it left behind.
 * The script becomes the process's standard input, while its output and errors are gathered
 * through two pipes until both close or the deadline passes. The process is then reaped, and its
 * event file and call log are read before the local temporary folder goes out of scope. The
 * remaining methods only filter those stored results.
 */
#include "DockRun.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string BuildDir()
{
    const char* dir = std::getenv("TORCHLET_BUILD_DIR");
    // The environment wins over the compiled-in folder, and an empty variable counts as unset.
    return dir && *dir ? dir : TORCHLET_BUILD_DIR;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    // A file that cannot be read gives no lines, so a Dock that wrote nothing leaves an empty
    // list.
    std::istringstream in(testsupport::ReadFile(path).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

std::string DockRun::DockBinary() { return BuildDir() + "/bin/torchlet-dock"; }

std::string DockRun::TestPlugin(const std::string& file) { return BuildDir() + "/tests/plugins/" + file; }

DockRun::DockRun(const std::string& script, const Options& options)
{
    testsupport::TempDir dir;
    std::string scriptPath = dir / "script", eventsPath = dir / "events.jsonl", logPath = dir / "calls.log";
    testsupport::WriteFile(scriptPath, script);

    std::vector<std::string> args = {options.dock.empty() ? DockBinary() : options.dock};
    if (options.standard) {
        args.insert(args.end(), {"--plugin", options.plugin.empty() ? TestPlugin() : options.plugin});
        args.insert(args.end(), {"--events", eventsPath});
    }
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> env =
        testsupport::Environment([](const std::string& entry) { return entry.rfind("TORCHLET_TEST_", 0) != 0; });
    env.push_back("TORCHLET_TEST_LOG=" + logPath);
    env.push_back("TORCHLET_TEST_PLUGIN=" + options.modes);
    env.insert(env.end(), options.environment.begin(), options.environment.end());

    int input = open(scriptPath.c_str(), O_RDONLY | O_CLOEXEC);
    int outPipe[2], errPipe[2];
    if (input < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot set up the Dock's process");
    pid_t pid = testsupport::StartProcess(args, env, input, outPipe[1], errPipe[1]);
    close(input);
    // The parent must give up its write ends, or the pipes would never report their end after the
    // child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) throw std::runtime_error("fork failed");

    auto end = std::chrono::steady_clock::now() + options.deadline;
    // Both pipes are drained in one loop, so a child that fills one cannot block while the other
    // is being waited on. The order matches sinks.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int pending = 2;
    while (pending > 0) {
        // Worked out anew each round, so steady output cannot push the deadline back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is reported though only POLLIN was asked for, and the read below then
            // returns 0 and ends that pipe.
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll passes over negative descriptors, so the finished pipe can keep its slot.
                fds[i].fd = -1;
                --pending;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    // An exit code of 3 gives 3; death by a signal, as after the deadline's SIGKILL, gives -1.
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;

    for (const std::string& line : ReadLines(eventsPath)) {
        // With exceptions off, a broken line gives a discarded value. It is kept as a string, so
        // events still has one entry for each line.
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        events.push_back(event.is_discarded() ? nlohmann::json("unparsable: " + line) : event);
    }
    log = ReadLines(logPath);
}

std::vector<std::string> DockRun::Names() const
{
    std::vector<std::string> names;
    for (const nlohmann::json& event : events)
        names.push_back(event.is_object() && event.contains("event") ? event["event"].get<std::string>() : "?");
    return names;
}

std::vector<nlohmann::json> DockRun::Named(const std::string& name) const
{
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& event : events)
        if (event.is_object() && event.value("event", "") == name) found.push_back(event);
    return found;
}

std::vector<std::string> DockRun::Logged(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}
