// Starting the plug-in as the Dock does: load the file, Initialize; the
// strip window, which is also the Dock's looper, takes DOCK_ADD_VIEW on
// its own thread and attaches the view there (the icon is decoded then),
// sizes it and paints it once; then all is taken down again the same way
// (Delete, DOCK_REMOVE_VIEW, detached and deleted on the strip's thread)
// and the file unloaded. The caller waits for each half to settle as the
// Dock does (os::Activity). The baseline loads and unloads an empty
// plug-in file that links the same platform library. For comparison,
// BM_StartTorchletThroughALooper has a looper of its own take the DOCK_*
// messages and hand each view on to the strip as a task: one hand-off
// more each way. The start's counters split its time into phases
// (microseconds per start): load, Initialize, the hand-off to the strip
// window's thread (through the looper, where there is one) that is left
// once Initialize has returned, attach and paint there, the caller's
// return from its wait, and taking it all down; taken_in_init is the share
// of starts whose strip took the view before Initialize returned.

#include <os/Activity.h>
#include <os/DockPlugin.h>
#include <os/Looper.h>
#include <os/System.h>
#include <os/View.h>
#include <os/Window.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using Entry = os::DockPlugin* (*)();
using Clock = std::chrono::steady_clock;

// When each step of a start ran, for the phases. Written on the Dock's
// threads, read once the process has settled (os::Activity orders the
// reads after them).
struct Marks {
    Clock::time_point dock, strip, attached, painted;
};

// What the Dock does with a DOCK_* message on the strip window's thread:
// DOCK_ADD_VIEW attaches, sizes and paints the view; DOCK_REMOVE_VIEW
// detaches and deletes it.
void Handle(os::Window* strip, Marks& marks, int32_t code, os::View* view)
{
    if (!view) return;
    if (code == os::DOCK_ADD_VIEW) {
        marks.strip = Clock::now();
        strip->AddChild(view);
        os::Point size = view->GetPreferredSize(false);
        view->SetFrame(os::Rect(0, 0, size.x - 1, size.y - 1));
        marks.attached = Clock::now();
        view->Paint(view->GetBounds());
        marks.painted = Clock::now();
    } else if (code == os::DOCK_REMOVE_VIEW) {
        strip->RemoveChild(view);
        delete view;
    }
}

os::View* ViewOf(os::Message* message)
{
    void* pointer = nullptr;
    message->FindPointer("view", &pointer);
    return static_cast<os::View*>(pointer);
}

// The strip window as the Dock has it: also the Dock's looper.
class Strip : public os::Window {
public:
    Strip() : os::Window(os::Rect(0, 0, 23, 23), "strip", "Dock") {}
    void HandleMessage(os::Message* message) override
    {
        marks.dock = Clock::now();
        Handle(this, marks, message->GetCode(), ViewOf(message));
    }
    Marks marks;
};

// A looper of its own between the plug-in and the strip, for comparison:
// each DOCK_* message becomes a task on the strip window's thread.
class Relay : public os::Looper {
public:
    explicit Relay(Strip* strip) : os::Looper("dock"), m_Strip(strip) {}
    void HandleMessage(os::Message* message) override
    {
        m_Strip->marks.dock = Clock::now();
        m_Strip->PostTask(
            [this, code = message->GetCode(), view = ViewOf(message)] { Handle(m_Strip, m_Strip->marks, code, view); });
    }

private:
    Strip* m_Strip;
};

// The Dock's threads, alive in every benchmark here as they are when the
// Dock loads a plug-in, so that baseline and start run in the same kind
// of process; with `relay`, the looper of the comparison besides.
struct DockThreads {
    explicit DockThreads(bool relay = false)
    {
        strip->Run();
        if (relay) {
            looper = new Relay(strip);
            looper->Run();
        }
    }
    ~DockThreads()
    {
        if (looper) looper->Quit();
        strip->Quit();
    }
    // Where the plug-in posts its DOCK_* messages.
    os::Looper* Dock() const { return looper ? looper : strip; }
    Strip* strip = new Strip();
    os::Looper* looper = nullptr;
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
    double load = 0, initialize = 0, toStrip = 0, attach = 0, paint = 0, back = 0, down = 0;
    // Starts whose strip took DOCK_ADD_VIEW while Initialize was still
    // running (the plug-in posts it from there).
    double takenInInitialize = 0;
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
void StartOnce(benchmark::State& state, const DockThreads& threads, Phases& phases)
{
    Clock::time_point begin = Clock::now();
    int image = os::load_image(TORCHLET_BUILD_DIR "/plugins/Torchlet.so");
    auto entry = reinterpret_cast<Entry>(os::get_image_symbol(image, "init_dock_plugin"));
    os::DockPlugin* plugin = entry();
    plugin->SetDockInfo(threads.Dock(), image);
    Clock::time_point loaded = Clock::now();
    plugin->Initialize();
    Clock::time_point initialized = Clock::now();
    Settle(state);
    Clock::time_point settled = Clock::now();
    const Marks marks = threads.strip->marks;
    plugin->Delete();
    Settle(state);
    delete plugin;
    os::unload_image(image);
    Clock::time_point end = Clock::now();
    phases.load += Phases::Us(begin, loaded);
    phases.initialize += Phases::Us(loaded, initialized);
    // The hand-off is what the caller still waits after Initialize: none
    // when the strip took the message before Initialize returned, as the
    // two then overlap and the time is Initialize's already.
    phases.toStrip += Phases::Us(initialized, std::max(initialized, marks.strip));
    if (marks.strip < initialized) phases.takenInInitialize += 1;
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
    state.counters["to_strip_us"] = perStart(phases.toStrip);
    state.counters["taken_in_init"] = perStart(phases.takenInInitialize);
    state.counters["attach_us"] = perStart(phases.attach);
    state.counters["paint_us"] = perStart(phases.paint);
    state.counters["back_us"] = perStart(phases.back);
    state.counters["down_us"] = perStart(phases.down);
}

// Starts one after another, as the Dock starts a plug-in: its strip
// window has just begun and is awake.
void BM_StartTorchlet(benchmark::State& state)
{
    DockThreads threads;
    Phases phases;
    for (auto _ : state) StartOnce(state, threads, phases);
    Report(state, phases);
}

// The same with a looper of its own between the plug-in and the strip.
void BM_StartTorchletThroughALooper(benchmark::State& state)
{
    DockThreads threads(true);
    Phases phases;
    for (auto _ : state) StartOnce(state, threads, phases);
    Report(state, phases);
}

// Each start after the Dock's thread has been idle long enough to sleep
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
        StartOnce(state, threads, phases);
    }
    Report(state, phases);
}

BENCHMARK(BM_LoadEmptyPlugin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTorchletOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartTorchlet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartTorchletThroughALooper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartTorchletAfterIdle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
