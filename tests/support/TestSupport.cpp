/*
 * Gives tests scratch folders, scoped environment variables, child processes and counts read from
 * /proc. WaitUntil is the base of the timed checks: WaitForChild polls waitpid through it, and the
 * baseline functions poll child, descriptor and thread counts. A leak test calls TakeBaseline
 * first, does its work, then hands the same Baseline to ExpectBackAtBaseline. The descriptor and
 * thread counts cover the whole process, so what other code opens or starts in between counts too.
 */
#include "TestSupport.h"

#include <os/Activity.h>
#include <os/File.h>
#include <os/PlatformError.h>
#include <os/Settings.h>
#include <os/System.h>
#include <os/Thread.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <linux/close_range.h>
#include <spawn.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

std::optional<int> PlatformErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const os::PlatformError& error) {
        return error.GetError();
    }
    return std::nullopt;
}

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so the string must
    // be writable and holds the real path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/torchlet-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_Path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_Name(name)
{
    // Copied at once, since the setenv or unsetenv below may invalidate getenv's pointer. m_Old
    // stays empty for a variable that was unset, which keeps that case apart from one set to an
    // empty value.
    if (const char* old = getenv(name)) m_Old = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_Old) setenv(m_Name.c_str(), m_Old->c_str(), 1);
    else unsetenv(m_Name.c_str());
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Asked once more at the deadline, so a condition that came true during the last sleep
        // still counts. With a timeout of 0 a false condition is therefore evaluated twice.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WaitForIdle(std::chrono::milliseconds timeout) { return os::Activity::WaitForIdle(timeout); }

bool TerminatesInTime(os::Thread* thread, std::chrono::milliseconds timeout)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // Detached, because joining a Terminate that hangs would hang the test as well. The lambda
    // shares ownership of the promise, so a Terminate that returns after the timeout still has a
    // live promise to set.
    std::thread([thread, done] {
        thread->Terminate();
        done->set_value();
    }).detach();
    return finished.wait_for(timeout) == std::future_status::ready;
}

std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ShellOutput(const std::string& command)
{
    std::string line = command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

uint32_t Crc32(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // Bits go through lowest first, with the polynomial in its reflected form. 0u - (crc & 1)
        // is all ones when the low bit is 1 and zero otherwise, so the polynomial is mixed in only
        // when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void StoreSettings(const std::string& home, const std::optional<std::string>& device,
                   const std::optional<std::string>& speed)
{
    std::string file = home + "/Settings/Torchlet/Settings";
    std::filesystem::create_directories(home + "/Settings/Torchlet");
    // An earlier file goes first, so entries of a previous call can't show through when device or
    // speed is nullopt now.
    std::filesystem::remove(file);
    os::Settings settings(new os::File(file, O_RDWR | O_CREAT));
    if (device) settings.AddString("device", *device);
    if (speed) settings.AddString("speed", *speed);
    ASSERT_EQ(settings.Save(), 0);
}

std::vector<std::string> Environment(const std::function<bool(const std::string& entry)>& keep)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (keep(*e)) env.push_back(*e);
    return env;
}

pid_t StartProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out, int err)
{
    // Everything the child needs is made before fork: after it, in a
    // process with threads, only exec-safe calls are allowed.
    std::vector<char*> argv, envp;
    // The pointers borrow the strings' own storage, so args and env must stay unchanged until the
    // fork. The child then works on its own copy of that memory.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int given[] = {in, out, err};
        // The slots are filled in the order 0, 1, 2. Output and error may share one descriptor:
        // with in -1 and out and err both 7, the child has 0 closed and both 1 and 2 on 7.
        for (int fd = 0; fd < 3; ++fd)
            if (given[fd] < 0) close(fd);
            else dup2(given[fd], fd);
        // Only the standard three reach the program, so what it opens
        // itself is all a descriptor check there can find.
        close_range(3, ~0u, 0);
        execve(argv[0], argv.data(), envp.data());
        // _exit rather than exit: the child must not run the parent's exit handlers or flush its
        // copy of the parent's unwritten stdio buffers.
        _exit(127);
    }
    return child;
}

bool WaitForChild(pid_t pid, int& status, std::chrono::milliseconds timeout)
{
    // waitpid gives 0 while the child runs and its pid once it has been collected. WaitUntil stops
    // at the first true, so a collected child is not asked for again.
    if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) return true;
    kill(pid, SIGKILL);
    // Blocks until the killed child is collected, so no zombie stays behind to upset later child
    // counts.
    waitpid(pid, &status, 0);
    return false;
}

std::optional<std::vector<std::string>> FolderEntries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

static int CountEntries(const char* folder)
{
    auto names = FolderEntries(folder);
    return names ? static_cast<int>(names->size()) : -1;
}

int CountOpenDescriptors() { return CountEntries("/proc/self/fd") - 1; } // less opendir's own

int CountThreads() { return CountEntries("/proc/self/task"); }

void TakeBaseline(Baseline& baseline)
{
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ), 0);
    os::reap_child(pid);
    ASSERT_TRUE(WaitUntil([] { return os::count_reaped_children() == 0 && CountChildrenOf(getpid()) == 0; },
                          std::chrono::seconds(10)));
    ASSERT_TRUE(WaitForIdle(std::chrono::seconds(10)));
    // Counted last, with the reaper thread running and the spawned child gone. An earlier count
    // could miss that thread, and the final comparison asks for equality, so it would then fail
    // without a leak.
    baseline.descriptors = CountOpenDescriptors();
    baseline.threads = CountThreads();
}

void ExpectBackAtBaseline(const Baseline& baseline)
{
    auto children = [] { return CountChildrenOf(getpid()); };
    EXPECT_TRUE(WaitForIdle(std::chrono::seconds(10)));
    // Children are waited for before descriptors and threads are compared, since a job still
    // running may hold some of both.
    EXPECT_TRUE(WaitUntil([&] { return children() == 0; }, std::chrono::seconds(15))) << children() << " children left";
    EXPECT_TRUE(WaitUntil([] { return os::count_reaped_children() == 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(WaitUntil([&] { return CountOpenDescriptors() == baseline.descriptors; }, std::chrono::seconds(10)))
        << CountOpenDescriptors() << " descriptors, " << baseline.descriptors << " before";
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() == baseline.threads; }, std::chrono::seconds(10)))
        << CountThreads() << " threads, " << baseline.threads << " before";
}

std::map<int, char> ChildrenOf(int self)
{
    std::map<int, char> found;
    DIR* dir = opendir("/proc");
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        // Keeps the entries that are wholly a positive number: "self" stops strtol at its first
        // letter, so *end is not 0.
        if (*end || pid <= 0) continue;
        auto stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        // A process can end between readdir and this read; it is then passed over.
        if (!stat) continue;
        // pid (comm) state ppid ...; comm may hold blanks and parentheses.
        size_t close = stat->rfind(')');
        if (close == std::string::npos) continue;
        // Skips the parenthesis and the blank after it. For "42 (a) b) S 7 1" the last parenthesis
        // is the one after b, which leaves "S 7 1": state S, parent 7.
        std::istringstream fields(stat->substr(close + 2));
        char state;
        long ppid;
        if (fields >> state >> ppid && ppid == self) found[static_cast<int>(pid)] = state;
    }
    closedir(dir);
    return found;
}

int CountChildrenOf(int self, bool zombiesOnly)
{
    int count = 0;
    for (auto [pid, state] : ChildrenOf(self))
        if (!zombiesOnly || state == 'Z') ++count;
    return count;
}

} // namespace testsupport
