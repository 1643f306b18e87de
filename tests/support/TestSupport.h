#pragma once
// Small helpers shared by the tests: a temporary folder that cleans up
// after itself, an environment variable set for one scope, and waits
// that give up at a deadline instead of hanging.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace os {
class Thread;
}

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

// Sets (or, with nullopt, unsets) an environment variable until the end
// of the scope, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_Name;
    std::optional<std::string> m_Old;
};

// Polls `condition` until it holds or `timeout` passes; returns its last value.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits until no message, task or thread is in flight (os::Activity).
bool WaitForIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Terminates `thread` with a deadline: a Terminate that hangs fails the
// test, and the thread object is then left alone (leaked) rather than
// destroyed under the hanging call.
bool TerminatesInTime(os::Thread* thread, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// The same for a thread the test owns: on a hang `thread` lets go of it.
template <class T>
bool TerminatesInTime(std::unique_ptr<T>& thread, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    if (TerminatesInTime(thread.get(), timeout)) return true;
    thread.release();
    return false;
}

// Whole file as bytes; nullopt when it can't be read.
std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// What the shell prints running `command` (its errors dropped), "" when
// it cannot be run.
std::string ShellOutput(const std::string& command);

// Byte order of a number PutNumber writes.
enum class ByteOrder { Little, Big };
inline constexpr size_t kAppend = static_cast<size_t>(-1);

// Writes the low `width` bytes of `value` into `bytes` (a std::string or a
// vector of bytes) in `order`: from `at` on, or at the end by default,
// growing `bytes` as needed. The one writer of numbers into hand-made
// files and buffers.
template <class Buffer>
void PutNumber(Buffer& bytes, uint64_t value, int width, ByteOrder order = ByteOrder::Little, size_t at = kAppend)
{
    if (at == kAppend) at = bytes.size();
    if (bytes.size() < at + size_t(width)) bytes.resize(at + size_t(width));
    for (int i = 0; i < width; ++i) {
        int shift = 8 * (order == ByteOrder::Little ? i : width - 1 - i);
        bytes[at + size_t(i)] = static_cast<typename Buffer::value_type>(uint8_t(value >> shift));
    }
}

// The code (an errno value) of the os::PlatformError that `action`
// throws; nullopt when it throws none. Any other exception goes through.
std::optional<int> PlatformErrorOf(const std::function<void()>& action);

// Expects `statement` to throw an os::PlatformError whose code is `code`;
// more text may be streamed in as with EXPECT_EQ.
#define EXPECT_PLATFORM_ERROR(statement, code)                                                                         \
    EXPECT_EQ(::testsupport::PlatformErrorOf([&] { statement; }), std::optional<int>(code))                            \
        << "os::PlatformError from: " #statement

// Plain bitwise CRC-32 (the zlib/PNG one), kept apart from the
// platform's so that tests check the formats rather than repeat the code.
uint32_t Crc32(const void* data, size_t size);

// Writes a fresh settings file of the plug-in under `home`
// (Settings/Torchlet/Settings, folders made as needed), with a "device"
// and a "speed" entry for each value given; fails the test when it can't
// be saved.
void StoreSettings(const std::string& home, const std::optional<std::string>& device,
                   const std::optional<std::string>& speed);

// The entries (NAME=VALUE) of this process's environment that `keep`
// accepts, in order.
std::vector<std::string> Environment(const std::function<bool(const std::string& entry)>& keep);

// Starts the program `args[0]` with `args` and exactly `env`, its standard
// input, output and error on `in`, `out` and `err` (each closed where
// it is negative), and no other descriptor open. The caller still owns (and closes) the three. The
// child's pid, or -1 when it can't be forked; a program that can't be run
// ends with status 127.
pid_t StartProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out, int err);

// Waits up to `timeout` for child `pid` to end and collects it, its wait
// status in `status`. A child still running then is killed and collected:
// false.
bool WaitForChild(pid_t pid, int& status, std::chrono::milliseconds timeout);

// The names in `folder` but those starting with a dot, in the order the
// folder gives them; nullopt when it can't be read.
std::optional<std::vector<std::string>> FolderEntries(const std::string& folder);

// Open descriptors of this process, and its threads.
int CountOpenDescriptors();
int CountThreads();
// This process's descriptors and threads while no job of it runs: what a
// check for leaks compares with.
struct Baseline {
    int descriptors = 0;
    int threads = 0;
};
// Starts the platform's reaper thread (it starts on first need and then
// stays, so it must run before the count), waits until no child of this
// process is left, running, ended or with the reaper, and until nothing is
// in flight, then counts. A fatal failure when it can't.
void TakeBaseline(Baseline& baseline);
// Expects, each within a deadline, nothing in flight, no child left, none
// with the reaper, and the descriptors and threads back at `baseline`.
void ExpectBackAtBaseline(const Baseline& baseline);

// Children of `pid` with their state letter from /proc ('Z' for ended).
std::map<int, char> ChildrenOf(int pid);
// Children of `pid`, running or ended (or only the ended ones).
int CountChildrenOf(int pid, bool zombiesOnly = false);

} // namespace testsupport
