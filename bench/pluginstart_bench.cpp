// Starting the plug-in as the Dock does: load the file, Initialize, attach
// the view (which decodes the icon) and paint it once, then take it all
// down again. The baseline loads and unloads an empty plug-in file that
// links the same platform library.

#include <os/DockPlugin.h>
#include <os/Looper.h>
#include <os/System.h>
#include <os/View.h>
#include <os/Window.h>

#include <benchmark/benchmark.h>

#include <future>

namespace {

using Entry = os::DockPlugin* (*)();

void BM_LoadEmptyPlugin(benchmark::State& state)
{
    for (auto _ : state) {
        int image = os::load_image(TORCHLET_BUILD_DIR "/tests/plugins/empty-plugin.so");
        benchmark::DoNotOptimize(os::get_image_symbol(image, "init_dock_plugin"));
        os::unload_image(image);
    }
}

// Loading alone, to tell the cost of the bigger file from that of starting.
void BM_LoadTorchletOnly(benchmark::State& state)
{
    for (auto _ : state) {
        int image = os::load_image(TORCHLET_BUILD_DIR "/plugins/Torchlet.so");
        benchmark::DoNotOptimize(os::get_image_symbol(image, "init_dock_plugin"));
        os::unload_image(image);
    }
}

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

void BM_StartTorchlet(benchmark::State& state)
{
    auto* dock = new Sink();
    dock->Run();
    auto* strip = new os::Window(os::Rect(0, 0, 23, 23), "strip", "Dock");
    strip->Run();
    for (auto _ : state) {
        int image = os::load_image(TORCHLET_BUILD_DIR "/plugins/Torchlet.so");
        auto entry = reinterpret_cast<Entry>(os::get_image_symbol(image, "init_dock_plugin"));
        os::DockPlugin* plugin = entry();
        plugin->SetDockInfo(dock, image);
        dock->added = nullptr;
        plugin->Initialize();
        while (!dock->added) std::this_thread::yield();
        os::View* view = dock->added;
        RunOn(strip, [&] {
            strip->AddChild(view);
            os::Point size = view->GetPreferredSize(false);
            view->SetFrame(os::Rect(0, 0, size.x - 1, size.y - 1));
            view->Paint(view->GetBounds());
        });
        plugin->Delete();
        RunOn(strip, [&] {
            strip->RemoveChild(view);
            delete view;
        });
        delete plugin;
        os::unload_image(image);
    }
    strip->Quit();
    dock->Quit();
}

BENCHMARK(BM_LoadEmptyPlugin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTorchletOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartTorchlet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
