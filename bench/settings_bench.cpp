// The icon's settings read before every disc job, against the bare cost
// of opening, reading and closing the same file.

#include "DockTorchlet.h"
#include "SettingsFile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary HOME holding one settings file, written through SettingsFile. HOME is changed before
// the write, so that the file lands where `file` points and both benchmarks read the same one.
struct Home {
    Home()
    {
        char pattern[] = "/tmp/torchlet-bench-XXXXXX";
        path = mkdtemp(pattern);
        setenv("HOME", path.c_str(), 1);
        mkdir((path + "/Settings").c_str(), 0777);
        SettingsFile::Write("/dev/disk/ata/cda/raw", "24");
        file = path + "/Settings/Torchlet/Settings";
    }
    ~Home()
    {
        // From the inside out, since rmdir takes only empty folders.
        unlink(file.c_str());
        rmdir((path + "/Settings/Torchlet").c_str());
        rmdir((path + "/Settings").c_str());
        rmdir(path.c_str());
    }
    std::string path, file;
};

Home& TheHome()
{
    // Built by whichever benchmark asks first, removed at exit.
    static Home home;
    return home;
}

void BM_OpenReadClose(benchmark::State& state)
{
    const std::string& file = TheHome().file;
    char buffer[4096];
    for (auto _ : state) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = read(fd, buffer, sizeof buffer);
        benchmark::DoNotOptimize(n);
        close(fd);
    }
}

void BM_LoadSettings(benchmark::State& state)
{
    // Called for its effect: HOME has to name the temporary folder before the view loads.
    TheHome();
    DockTorchlet view(nullptr, nullptr);
    for (auto _ : state) {
        view.LoadSettings();
        benchmark::DoNotOptimize(view.GetDevice());
    }
    // Checked once, after the timed loop: a load that found nothing would otherwise pass for a
    // fast one.
    if (view.GetDevice() != "/dev/disk/ata/cda/raw") state.SkipWithError("the settings did not read back");
}

BENCHMARK(BM_OpenReadClose);
BENCHMARK(BM_LoadSettings);

} // namespace

BENCHMARK_MAIN();
