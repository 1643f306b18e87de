// What stopping a disc job costs its owner.
//
// TerminateWhileCommandRuns: the latency of os::Thread::Terminate on a
// DiskBurnThread whose command (sleep 1) still runs, timed by hand around
// the call alone; the median is the figure (goal: under 1 ms).
//
// DiskJob/<seconds> against BareSleep: the owner's whole sequence (start,
// one second's sleep, terminate, destroy) for a job of 1 s and of 20 s,
// beside a bare sleep(1). The ratio is printed at the end (goal: at most
// 1.02): a job that outlives its thread must cost the owner no more than
// a short one. The 20 s shells run on detached; only a few are made.

#include "DiskBurnThread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double> g_Seconds; // mean wall time per iteration, by benchmark

// True once the thread sits in poll(), that is, inside system() waiting
// for its shell.
bool waits_in_poll(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (file >> number) && number == SYS_poll;
}

void TerminateWhileCommandRuns(benchmark::State& state)
{
    std::vector<double> samples;
    for (auto _ : state) {
        DiskBurnThread thread("sleep 1");
        thread.Start();
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!waits_in_poll(thread.GetThreadId()) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto start = Clock::now();
        thread.Terminate();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return;
    double median = samples[samples.size() / 2];
    state.counters["median_us"] = median * 1e6;
    state.counters["p90_us"] = samples[samples.size() * 9 / 10] * 1e6;
    state.counters["max_us"] = samples.back() * 1e6;
    g_Seconds["terminate_median"] = median;
}
BENCHMARK(TerminateWhileCommandRuns)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void BareSleep(benchmark::State& state)
{
    auto start = Clock::now();
    for (auto _ : state) sleep(1);
    g_Seconds["bare"] =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BareSleep)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void DiskJob(benchmark::State& state)
{
    std::string command = "sleep " + std::to_string(state.range(0));
    auto start = Clock::now();
    for (auto _ : state) {
        DiskBurnThread thread(command);
        thread.Start();
        sleep(1);
        thread.Terminate();
    }
    g_Seconds["job" + std::to_string(state.range(0))] =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
}
BENCHMARK(DiskJob)->Arg(1)->Arg(20)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_Seconds.count("terminate_median"))
        std::printf("Terminate while the command runs: median %.1f us (goal < 1000 us)\n",
                    g_Seconds["terminate_median"] * 1e6);
    if (g_Seconds.count("bare")) {
        for (const char* job : {"job1", "job20"}) {
            if (!g_Seconds.count(job)) continue;
            std::printf("%s: %.4f s per job vs %.4f s bare sleep(1): ratio %.4f (goal <= 1.02)\n", job, g_Seconds[job],
                        g_Seconds["bare"], g_Seconds[job] / g_Seconds["bare"]);
        }
    }
    return 0;
}
