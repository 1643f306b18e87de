// Opening the file requester on a folder of many files: how long the
// opening thread (the icon's, on a double click) is held, against the
// same opening on a folder of one file; and, for what the person waits
// for meanwhile, how long the requester's own thread takes to list the
// whole folder, against reading and sorting the folder by hand.

#include <os/Activity.h>
#include <os/FileRequester.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder of `count` empty files, made once per size and removed at exit.
class Folders {
public:
    ~Folders()
    {
        for (auto& [count, path] : m_Paths) {
            std::string command = "rm -rf '" + path + "'";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
        }
    }
    const std::string& Get(int count)
    {
        auto found = m_Paths.find(count);
        if (found != m_Paths.end()) return found->second;
        char pattern[] = "/tmp/torchlet-bench-folder-XXXXXX";
        std::string path = mkdtemp(pattern);
        // Names in a scattered order, so the listing has sorting to do; the
        // product is taken wide, as it passes an int's range from 271 183 files.
        constexpr long long SCATTER = 7919;
        for (int i = 0; i < count; ++i) {
            std::string file = path + "/image" + std::to_string(i * SCATTER % count) + "-" + std::to_string(i) + ".iso";
            int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
        }
        return m_Paths[count] = path;
    }

private:
    std::map<int, std::string> m_Paths;
};

Folders& TheFolders()
{
    static Folders folders;
    return folders;
}

constexpr auto DEADLINE = std::chrono::seconds(120);
constexpr auto SETTLE = std::chrono::milliseconds(100);

// The opening thread's part: made and shown, as a double click does.
void BM_OpenRequester(benchmark::State& state)
{
    const std::string& folder = TheFolders().Get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto* requester = new os::FileRequester(os::FileRequester::LOAD_REQ, nullptr, os::String(folder));
        requester->Show(true);
        state.PauseTiming();
        if (!os::Activity::WaitForIdle(DEADLINE)) state.SkipWithError("the requester never settled");
        requester->Quit();
        // Its thread frees the list as its last act, after Quit returns:
        // that is not the next opening's cost.
        std::this_thread::sleep_for(SETTLE);
        state.ResumeTiming();
    }
}

// Until the whole folder is listed, on the requester's own thread.
void BM_RequesterListsFolder(benchmark::State& state)
{
    const std::string& folder = TheFolders().Get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto* requester = new os::FileRequester(os::FileRequester::LOAD_REQ, nullptr, os::String(folder));
        requester->Show(true);
        if (!os::Activity::WaitForIdle(DEADLINE)) state.SkipWithError("the requester never settled");
        state.PauseTiming();
        requester->Quit();
        state.ResumeTiming();
    }
}

// The baseline of the listing: the folder read and its names sorted, by
// hand, on one thread.
void BM_ReadAndSortFolder(benchmark::State& state)
{
    const std::string& folder = TheFolders().Get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
}

// Folder sizes: 1, 10 000 and 100 000 files, and TORCHLET_BENCH_FILES more
// when set (a larger folder, without making every run wait for one).
void Sizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(1)->Arg(10000)->Arg(100000);
    const char* more = getenv("TORCHLET_BENCH_FILES");
    if (more && *more) bench->Arg(std::strtol(more, nullptr, 10));
}

// A fixed count: the timed part is short, the wait for the listing between
// two is not.
BENCHMARK(BM_OpenRequester)->Apply(Sizes)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RequesterListsFolder)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndSortFolder)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
