// Starting the plug-in as the Dock does: load the file, Initialize; the
// Dock's looper takes DOCK_ADD_VIEW and hands the view to the strip
// window's thread in one task, which attaches it (the icon is decoded
// then), sizes it and paints it once; then all is taken down again the
// same way (Delete, DOCK_REMOVE_VIEW, one task on the strip's thread) and
// the file unloaded. The caller waits for each half to settle as the Dock
// does (os::Activity). The baseline loads and unloads an empty plug-in
// file that links the same platform library. The start's counters split
// its time into phases (microseconds per start): load, Initialize, the
// hand-off to the Dock's looper, the hand-off on to the strip window's
// thread, attach and paint there, the caller's return from its wait, and
// taking it all down.

#include <os/Activity.h>
#include <os/DockPlugin.h>
#include <os/Looper.h>
#include <os/System.h>
#include <os/View.h>
#include <os/Window.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using Entry = os::DockPlugin* (*)();
using Clock = std::chrono::steady_clock;

// The Dock's looper as far as a start goes: DOCK_ADD_VIEW becomes one task
// on the strip window's thread that attaches, sizes and paints the view;
// DOCK_REMOVE_VIEW one that detaches and deletes it. Each step of a start
// notes when it ran, for the phases.
class Sink : public os::Looper {
public:
    Sink() : os::Looper("dock") {}
    void HandleMessage(os::Message* message) override
    {
        void* pointer = nullptr;
        message->FindPointer("view", &pointer);
        auto* view = static_cast<os::View*>(pointer);
        if (!view || !strip) return;
        if (message->GetCode() == os::DOCK_ADD_VIEW) {
            marks.dock = Clock::now();
            strip->PostTask([this, view] {
                marks.strip = Clock::now();
                strip->AddChild(view);
                os::Point size = view->GetPreferredSize(false);
                view->SetFrame(os::Rect(0, 0, size.x - 1, size.y - 1));
                marks.attached = Clock::now();
                view->Paint(view->GetBounds());
                marks.painted = Clock::now();
            });
        } else if (message->GetCode() == os::DOCK_REMOVE_VIEW) {
            strip->PostTask([this, view] {
                strip->RemoveChild(view);
                delete view;
            });
        }
    }
    os::Window* strip = nullptr;
    // Written on the looper's and the strip's threads, read once the
    // process has settled (os::Activity orders the reads after them).
    struct Marks {
        Clock::time_point dock, strip, attached, painted;
    } marks;
};

// The Dock's threads, alive in every benchmark here as they are when the
// Dock loads a plug-in, so that baseline and start run in the same kind
// of process.
struct DockThreads {
    DockThreads()
    {
        dock->strip = strip;
        dock->Run();
        strip->Run();
    }
    ~DockThreads()
    {
        strip->Quit();
        dock->Quit();
    }
    Sink* dock = new Sink();
    os::Window* strip = new os::Window(os::Rect(0, 0, 23, 23), "strip", "Dock");
};

void LoadAndUnload(benchmark::State& state, const char* path)
{
    DockThreads threads;
    for (auto _ : state) {
        int image = os::load_image(path);
        benchmark::DoNotOptimize(os::get_image_symbol(image, "init_dock_plugin"));
        os::unload_image(image);
    }
}

void BM_LoadEmptyPlugin(benchmark::State& state)
{
    LoadAndUnload(state, TORCHLET_BUILD_DIR "/tests/plugins/empty-plugin.so");
}

// Loading alone, to tell the cost of the bigger file from that of starting.
void BM_LoadTorchletOnly(benchmark::State& state) { LoadAndUnload(state, TORCHLET_BUILD_DIR "/plugins/Torchlet.so"); }

// Where a start's time goes, as wall-clock microseconds per start.
struct Phases {
    double load = 0, initialize = 0, toDock = 0, toStrip = 0, attach = 0, paint = 0, back = 0, down = 0;
    static double Us(Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::micro>(to - from).count();
    }
};

constexpr std::chrono::milliseconds SETTLE_DEADLINE{10000};
constexpr std::chrono::milliseconds IDLE_BEFORE_START{2};

// Waits, as the Dock does, until what the plug-in set off has been handled.
void Settle(benchmark::State& state)
{
    if (!os::Activity::WaitForIdle(SETTLE_DEADLINE)) state.SkipWithError("the start did not settle");
}

// One start and its take-down, its phases added to `phases`.
void StartOnce(benchmark::State& state, Sink* dock, Phases& phases)
{
    Clock::time_point begin = Clock::now();
    int image = os::load_image(TORCHLET_BUILD_DIR "/plugins/Torchlet.so");
    auto entry = reinterpret_cast<Entry>(os::get_image_symbol(image, "init_dock_plugin"));
    os::DockPlugin* plugin = entry();
    plugin->SetDockInfo(dock, image);
    Clock::time_point loaded = Clock::now();
    plugin->Initialize();
    Clock::time_point initialized = Clock::now();
    Settle(state);
    Clock::time_point settled = Clock::now();
    const Sink::Marks marks = dock->marks;
    plugin->Delete();
    Settle(state);
    delete plugin;
    os::unload_image(image);
    Clock::time_point end = Clock::now();
    phases.load += Phases::Us(begin, loaded);
    phases.initialize += Phases::Us(loaded, initialized);
    phases.toDock += Phases::Us(initialized, marks.dock);
    phases.toStrip += Phases::Us(marks.dock, marks.strip);
    phases.attach += Phases::Us(marks.strip, marks.attached);
    phases.paint += Phases::Us(marks.attached, marks.painted);
    phases.back += Phases::Us(marks.painted, settled);
    phases.down += Phases::Us(settled, end);
}

void Report(benchmark::State& state, const Phases& phases)
{
    auto perStart = [&](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    state.counters["load_us"] = perStart(phases.load);
    state.counters["init_us"] = perStart(phases.initialize);
    state.counters["to_dock_us"] = perStart(phases.toDock);
    state.counters["to_strip_us"] = perStart(phases.toStrip);
    state.counters["attach_us"] = perStart(phases.attach);
    state.counters["paint_us"] = perStart(phases.paint);
    state.counters["back_us"] = perStart(phases.back);
    state.counters["down_us"] = perStart(phases.down);
}

// Starts one after another, as the Dock starts a plug-in: its looper and
// strip window have just begun and are awake.
void BM_StartTorchlet(benchmark::State& state)
{
    DockThreads threads;
    Phases phases;
    for (auto _ : state) StartOnce(state, threads.dock, phases);
    Report(state, phases);
}

// Each start after the Dock's threads have been idle long enough to sleep
// (far longer than os::LINGER): what the hand-offs cost when each has to
// wake a sleeping thread.
void BM_StartTorchletAfterIdle(benchmark::State& state)
{
    DockThreads threads;
    Phases phases;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(IDLE_BEFORE_START);
        state.ResumeTiming();
        StartOnce(state, threads.dock, phases);
    }
    Report(state, phases);
}

BENCHMARK(BM_LoadEmptyPlugin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTorchletOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartTorchlet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartTorchletAfterIdle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
