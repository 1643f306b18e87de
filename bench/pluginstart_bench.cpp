// Starting the plug-in as the Dock does: load the file, Initialize, attach
// the view (which decodes the icon) and paint it once, then take it all
// down again. The baseline loads and unloads an empty plug-in file that
// links the same platform library. The start's counters split its time
// into phases (microseconds per start): load, Initialize, the hand-off to
// the Dock's looper, attach (the icon read and decoded) and paint on the
// strip window's thread, the two hops to that thread and back, and taking
// it all down.

#include <os/DockPlugin.h>
#include <os/Looper.h>
#include <os/System.h>
#include <os/View.h>
#include <os/Window.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using Entry = os::DockPlugin* (*)();

// Swallows the DOCK_* messages.
class Sink : public os::Looper {
public:
    Sink() : os::Looper("dock") {}
    void HandleMessage(os::Message* message) override
    {
        void* view = nullptr;
        if (message->GetCode() == os::DOCK_ADD_VIEW) message->FindPointer("view", &view);
        if (view) added = static_cast<os::View*>(view);
    }
    std::atomic<os::View*> added{nullptr};
};

void RunOn(os::Window* window, std::function<void()> work)
{
    std::promise<void> done;
    window->PostTask([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// The Dock's threads, alive in every benchmark here as they are when the
// Dock loads a plug-in, so that baseline and start run in the same kind
// of process.
struct DockThreads {
    DockThreads()
    {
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
    using Clock = std::chrono::steady_clock;
    double load = 0, initialize = 0, toDock = 0, attach = 0, paint = 0, toWindow = 0, down = 0;
    static double Since(Clock::time_point& mark)
    {
        Clock::time_point now = Clock::now();
        double us = std::chrono::duration<double, std::micro>(now - mark).count();
        mark = now;
        return us;
    }
};

void BM_StartTorchlet(benchmark::State& state)
{
    DockThreads threads;
    Sink* dock = threads.dock;
    os::Window* strip = threads.strip;
    Phases phases;
    for (auto _ : state) {
        Phases::Clock::time_point mark = Phases::Clock::now();
        int image = os::load_image(TORCHLET_BUILD_DIR "/plugins/Torchlet.so");
        auto entry = reinterpret_cast<Entry>(os::get_image_symbol(image, "init_dock_plugin"));
        os::DockPlugin* plugin = entry();
        plugin->SetDockInfo(dock, image);
        dock->added = nullptr;
        phases.load += Phases::Since(mark);
        plugin->Initialize();
        phases.initialize += Phases::Since(mark);
        while (!dock->added) std::this_thread::yield();
        os::View* view = dock->added;
        phases.toDock += Phases::Since(mark);
        double attach = 0, paint = 0;
        RunOn(strip, [&] {
            Phases::Clock::time_point inside = Phases::Clock::now();
            strip->AddChild(view);
            os::Point size = view->GetPreferredSize(false);
            view->SetFrame(os::Rect(0, 0, size.x - 1, size.y - 1));
            attach = Phases::Since(inside);
            view->Paint(view->GetBounds());
            paint = Phases::Since(inside);
        });
        double roundTrip = Phases::Since(mark);
        phases.attach += attach;
        phases.paint += paint;
        phases.toWindow += roundTrip - attach - paint;
        plugin->Delete();
        RunOn(strip, [&] {
            strip->RemoveChild(view);
            delete view;
        });
        delete plugin;
        os::unload_image(image);
        phases.down += Phases::Since(mark);
    }
    auto perStart = [&](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    state.counters["load_us"] = perStart(phases.load);
    state.counters["init_us"] = perStart(phases.initialize);
    state.counters["to_dock_us"] = perStart(phases.toDock);
    state.counters["attach_us"] = perStart(phases.attach);
    state.counters["paint_us"] = perStart(phases.paint);
    state.counters["to_window_us"] = perStart(phases.toWindow);
    state.counters["down_us"] = perStart(phases.down);
}

BENCHMARK(BM_LoadEmptyPlugin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTorchletOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartTorchlet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
