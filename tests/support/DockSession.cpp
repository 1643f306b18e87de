/*
 * Starts the Dock in one of two ways, both through StartDock. RunDock writes the whole script
 * first, waits for the process to end and then reads its files into a DockRun. LiveDock instead
 * holds the writing end of a FIFO, so the script stays open between Send calls, and parses the
 * growing events file a piece at a time. The remaining functions read process figures from /proc
 * and the sandbox's call folders.
 */
#include "DockSession.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// A non-empty environment variable wins over the path compiled in under the same name.
std::string BuildDir()
{
    const char* dir = std::getenv("TORCHLET_BUILD_DIR");
    return dir && *dir ? dir : TORCHLET_BUILD_DIR;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The files a run of the Dock reads and writes.
struct DockFiles {
    std::string script, events, log, output, errors;
};

// Starts the Dock as `options` say on `files`, with no descriptor but
// its standard three: input from the script or /dev/null, output (and
// error, unless split) into files.output.
pid_t StartDock(const DockOptions& options, const DockFiles& files)
{
    std::vector<std::string> args = {options.dock.empty() ? DockBinary() : options.dock};
    if (!options.plugin.empty()) args.insert(args.end(), {"--plugin", options.plugin});
    if (!options.scriptOnInput) args.insert(args.end(), {"--script", files.script});
    if (options.events) args.insert(args.end(), {"--events", files.events});
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    // Names in options.env are dropped from the inherited entries, compared up to the equals sign,
    // so "PATH=/bin" is looked up as "PATH". The loop below adds back those with a value; a
    // nullopt entry is not added back and so ends up unset.
    std::vector<std::string> env = Environment([&](const std::string& entry) {
        return entry.rfind("TORCHLET_TEST_", 0) != 0 && !options.env.count(entry.substr(0, entry.find('=')));
    });
    env.push_back("TORCHLET_TEST_LOG=" + files.log);
    for (const auto& [name, value] : options.env)
        if (value) env.push_back(name + "=" + *value);

    int in = open(options.scriptOnInput ? files.script.c_str() : "/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(files.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Unsplit, error reuses the output descriptor itself. Sharing one file offset keeps the two
    // streams in written order, where a second open of the file would let them overwrite each
    // other.
    int err = options.splitOutput ? open(files.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : out;
    pid_t child = StartProcess(args, env, in, out, err);
    for (int fd : {in, out})
        if (fd >= 0) close(fd);
    // Closed only when it is a descriptor of its own; otherwise the loop above has already closed
    // it as `out`.
    if (options.splitOutput && err >= 0) close(err);
    return child;
}

// The Dock's exit status, or 128 and the signal that ended it.
int ExitStatus(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus); }

// The events in `lines`, one JSON object a line; a line that is not one
// fails the test.
std::vector<nlohmann::json> ParseEvents(const std::string& lines)
{
    std::vector<nlohmann::json> events;
    for (const std::string& line : SplitLines(lines)) {
        if (line.empty()) continue;
        // With exceptions turned off, malformed text yields a discarded value, which is not an
        // object, so it takes the same failure path as valid JSON of another kind.
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object()) events.push_back(std::move(event));
        else ADD_FAILURE() << "not a JSON object line: " << line.substr(0, 200);
    }
    return events;
}

} // namespace

std::string DockBinary() { return BuildDir() + "/bin/torchlet-dock"; }

std::string TestPlugin(const std::string& file) { return BuildDir() + "/tests/plugins/" + file; }

DockOptions TestPluginOptions()
{
    DockOptions options;
    options.plugin = TestPlugin();
    options.scriptOnInput = true;
    options.splitOutput = true;
    return options;
}

std::vector<nlohmann::json> DockRun::Of(const std::string& name) const
{
    std::vector<nlohmann::json> found;
    // An event without an "event" key counts as having an empty name.
    for (const auto& e : events)
        if (e.value("event", "") == name) found.push_back(e);
    return found;
}

std::vector<std::string> DockRun::Names() const
{
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.value("event", ""));
    return names;
}

std::vector<std::string> DockRun::Logged(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

DockRun RunDock(const std::string& script, const DockOptions& options)
{
    TempDir work;
    DockFiles files{work / "script", work / "events.jsonl", work / "calls.log", work / "output", work / "errors"};
    // The script must be complete before the start, because the Dock may read it as soon as it
    // runs.
    WriteFile(files.script, script);
    DockRun run;
    pid_t child = StartDock(options, files);
    if (child < 0) {
        ADD_FAILURE() << "the Dock could not be started";
        return run;
    }
    int status = 0;
    // After a timeout the function carries on, so the result still holds the output, events and
    // log written up to then.
    if (!WaitForChild(child, status, options.deadline)) {
        run.timedOut = true;
        ADD_FAILURE() << "the Dock did not finish within " << options.deadline.count() << " ms";
    }
    // A Dock killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    run.status = ExitStatus(status);
    run.output = ReadFile(files.output).value_or("");
    if (options.splitOutput) run.errors = ReadFile(files.errors).value_or("");
    if (options.events) run.events = ParseEvents(ReadFile(files.events).value_or(""));
    run.log = SplitLines(ReadFile(files.log).value_or(""));
    return run;
}

LiveDock::LiveDock(const DockOptions& options)
{
    DockFiles files{m_Folder / "script", m_Folder / "events.jsonl", m_Folder / "calls.log", m_Folder / "output",
                    m_Folder / "errors"};
    m_Events = files.events;
    // The FIFO has to exist before the Dock starts, since its path is passed as --script.
    mkfifo(files.script.c_str(), 0600);

    DockOptions live = options;
    // These two override the caller's options: the script has to come through the FIFO's path, and
    // Events() has nothing to read without an events file.
    live.scriptOnInput = false;
    live.events = true;
    m_Pid = StartDock(live, files);
    // Opening a FIFO for writing blocks until some process opens it for reading, so this line also
    // waits for the Dock to open its script.
    m_Input = open(files.script.c_str(), O_WRONLY | O_CLOEXEC);
}

LiveDock::~LiveDock() { Finish(); }

void LiveDock::Send(const std::string& lines)
{
    size_t done = 0;
    // One write may take only part of the text, so the loop resumes at `done`. Nothing is added to
    // the text: callers supply their own newlines. After EndScript the descriptor is -1 and
    // nothing is sent.
    while (m_Input >= 0 && done < lines.size()) {
        ssize_t n = write(m_Input, lines.data() + done, lines.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

const std::vector<nlohmann::json>& LiveDock::Events()
{
    // Only whole lines are taken; a line still being written waits for the
    // next call.
    int fd = open(m_Events.c_str(), O_RDONLY | O_CLOEXEC);
    // The Dock may not have created the file yet; the events parsed so far, perhaps none, are
    // returned.
    if (fd < 0) return m_Parsed;
    std::string fresh;
    char buffer[65536];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof buffer, m_Offset + static_cast<off_t>(fresh.size()))) > 0)
        fresh.append(buffer, static_cast<size_t>(n));
    close(fd);
    size_t end = fresh.rfind('\n');
    if (end == std::string::npos) return m_Parsed;
    // Advances past the last newline only. If "a\nb" was read, `end` is 1 and the offset grows by
    // 2, so the next call starts again at "b".
    m_Offset += static_cast<off_t>(end + 1);
    for (nlohmann::json& event : ParseEvents(fresh.substr(0, end + 1))) {
        std::string name = event.value("event", "");
        ++m_Counts[name];
        // Copied before the move below, which empties `event`.
        m_Last[name] = event;
        m_Parsed.push_back(std::move(event));
    }
    return m_Parsed;
}

size_t LiveDock::Count(const std::string& name)
{
    Events();
    // A name not seen yet gets a fresh entry of 0.
    return m_Counts[name];
}

nlohmann::json LiveDock::Last(const std::string& name)
{
    Events();
    auto it = m_Last.find(name);
    return it == m_Last.end() ? nlohmann::json() : it->second;
}

bool LiveDock::WaitForEvents(const std::string& name, size_t count, std::chrono::milliseconds timeout)
{
    return WaitUntil([&] { return Count(name) >= count; }, timeout);
}

void LiveDock::EndScript()
{
    if (m_Input >= 0) {
        close(m_Input);
        m_Input = -1;
    }
}

std::string LiveDock::Output() const { return ReadFile(m_Folder / "output").value_or(""); }

int LiveDock::Finish()
{
    // Closing the writing end comes first: it gives the Dock end of file on its script, without
    // which the wait below could last until its deadline.
    EndScript();
    if (m_Pid > 0) {
        int status = 0;
        if (!WaitForChild(m_Pid, status, std::chrono::minutes(2)))
            ADD_FAILURE() << "the Dock did not finish within two minutes";
        m_Status = ExitStatus(status);
        // Marks the process as collected, so a later call, such as the destructor's after an
        // explicit Finish, returns the stored status without waiting again.
        m_Pid = -1;
    }
    return m_Status;
}

ProcessCounts CountProcess(pid_t pid)
{
    ProcessCounts counts;
    auto entries = [](const std::string& folder) {
        // A folder that can't be listed, as when the process is gone, counts as 0.
        return static_cast<int>(FolderEntries(folder).value_or(std::vector<std::string>()).size());
    };
    std::string base = "/proc/" + std::to_string(pid);
    counts.threads = entries(base + "/task");
    counts.descriptors = entries(base + "/fd");
    std::istringstream status(ReadFile(base + "/status").value_or(""));
    // The prefix is 6 characters long; atol skips the blanks after it and stops at the unit, so
    // "VmRSS:  5120 kB" gives 5120.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) counts.residentKiB = std::atol(line.c_str() + 6);
    counts.zombies = CountChildrenOf(pid, true);
    return counts;
}

static std::string StateFolder()
{
    const char* state = getenv("TORCHLET_SANDBOX_STATE");
    return state ? state : "";
}

bool InSandbox() { return !StateFolder().empty() && Exists("/usr/cdrtools/bin/cdrecord"); }

std::vector<Call> RecordedCalls()
{
    std::vector<Call> calls;
    std::string folder = StateFolder() + "/calls";
    std::vector<std::string> names = FolderEntries(folder).value_or(std::vector<std::string>());
    // The order of calls is the text order of the folder names, so their leading parts must sort
    // as text.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Call call;
        size_t dash = name.find('-');
        // Cuts at the first dash only: "0007-foo-bar" gives "foo-bar". A name without a dash is
        // kept whole.
        call.program = dash == std::string::npos ? name : name.substr(dash + 1);
        std::string argv = ReadFile(folder + "/" + name + "/argv").value_or("");
        size_t start = 0;
        // Each argument ends with a NUL. In "cdrecord\0-v\0" the NULs are at 8 and 11, so `start`
        // goes 0, 9, 12 and two arguments result. Empty arguments are kept; a last piece without
        // its NUL is left out.
        for (size_t end; (end = argv.find('\0', start)) != std::string::npos; start = end + 1)
            call.argv.push_back(argv.substr(start, end - start));
        // A missing or empty status file leaves the status unset, which WaitForCallsToEnd takes as
        // a call still running.
        if (auto status = ReadFile(folder + "/" + name + "/status"); status && !status->empty())
            call.status = std::atoi(status->c_str());
        std::istringstream fds(ReadFile(folder + "/" + name + "/fds").value_or(""));
        for (int fd; fds >> fd;) call.fds.push_back(fd);
        calls.push_back(std::move(call));
    }
    return calls;
}

bool WaitForCallsToEnd(std::chrono::milliseconds timeout)
{
    return WaitUntil(
        [] {
            // The records are read afresh on each check, so calls that begin during the wait are
            // waited for too. With no calls recorded the condition holds at once.
            for (const Call& call : RecordedCalls())
                if (!call.status) return false;
            return true;
        },
        timeout);
}

} // namespace testsupport
