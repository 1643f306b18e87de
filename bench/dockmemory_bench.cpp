// The Dock's peak memory with Torchlet, against the Dock with an empty
// plug-in: each run starts the real Dock, lets the plug-in load, attach,
// paint and open its menu, quits, and reads the child's peak resident size.

#include "DockPeak.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Run(benchmark::State& state, const std::string& plugin, const std::string& script)
{
    long peak = 0;
    for (auto _ : state) {
        long kib = DockPeakKiB({"--plugin", plugin}, script);
        if (kib < 0) {
            state.SkipWithError("the Dock did not run cleanly");
            return;
        }
        peak = std::max(peak, kib);
    }
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

void BM_DockWithEmptyPlugin(benchmark::State& state)
{
    Run(state, TORCHLET_BUILD_DIR "/tests/plugins/empty-plugin.so", "quit\n");
}

void BM_DockWithTorchlet(benchmark::State& state)
{
    // The menu opened and closed: everything the icon makes at rest.
    Run(state, TORCHLET_BUILD_DIR "/plugins/Torchlet.so", "enter\nmove 5 5\nright-click 12 12\nleave\nquit\n");
}

BENCHMARK(BM_DockWithEmptyPlugin)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DockWithTorchlet)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
