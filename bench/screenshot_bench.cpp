// What a screenshot costs as the screen grows: the strip, the settings
// window, an alert and the menu on screens from 1024x768 to 7680x4320,
// composed and written as a PNG file band by band (BM_Screenshot, what the
// Dock does), against a fast deflate (zlib's level 1) of the same composed
// pixels into memory, which any picture file written from those pixels
// has to pay. BM_ScreenshotWholeFrame is the shot as it was before, the
// screen composed into a fresh frame of its own and then encoded, kept
// for comparison. All report screen pixels per second.
//
// Memory: the real Dock at each size, asked for a screenshot and quit,
// against the same Dock only quitting; the figure is how many screen-sized
// frames the screenshot's peak adds.

#include "DockPeak.h"
#include "TorchletSettings.h"

#include <os/Activity.h>
#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/Desktop.h>
#include <os/Menu.h>
#include <os/Message.h>
#include <os/PngEncoder.h>
#include <os/Screen.h>
#include <os/View.h>
#include <os/Window.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Desk {
    os::Window* strip;
    TorchletSettings* settings;
    os::Alert* alert;
    std::unique_ptr<os::Menu> menu;

    Desk(int width, int height)
    {
        os::Desktop::Get().SetScreenSize(width, height);
        strip = new os::Window(os::Rect(0, 0, 23, 23), "strip", "Dock",
                               os::WND_NO_DECOR | os::WND_BACKMOST | os::WND_SCREEN_BAND);
        strip->AddChild(new os::View(os::Rect(0, 0, 23, 23), "icon"));
        strip->Show(true);
        settings = new TorchletSettings();
        settings->CenterInScreen();
        settings->Show(true);
        alert = new os::Alert("Torchlet 0.4", "No default write-device has been selected...", os::Alert::ALERT_INFO, 0,
                              "_Ok", nullptr);
        alert->Go(nullptr);
        menu = std::make_unique<os::Menu>(os::Rect(), "menu", os::ITEMS_IN_COLUMN);
        for (const char* label : {"Erase Disk (Fast)...", "Configure...", "About..."})
            menu->AddItem(label, new os::Message(1));
        menu->Open(os::Point(12, 12));
        os::Activity::WaitForIdle(std::chrono::seconds(10));
    }
    ~Desk()
    {
        menu.reset();
        alert->PressButton(0);
        settings->Quit();
        strip->Quit();
        os::Activity::WaitForIdle(std::chrono::seconds(10));
    }
};

std::string ShotPath() { return "/tmp/torchlet-bench-shot-" + std::to_string(getpid()) + ".png"; }

void BM_Screenshot(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    Desk desk(width, height);
    const std::string path = ShotPath();
    for (auto _ : state) os::Screen::Get().WritePicture(path);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) state.counters["file_KiB"] = double(info.st_size) / 1024;
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * width * height);
}

// The screenshot as it was written before: the whole screen composed into
// a frame of its own, made afresh for each shot, then encoded.
void BM_ScreenshotWholeFrame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    Desk desk(width, height);
    const std::string path = ShotPath();
    for (auto _ : state) {
        os::Bitmap screen(1, 1);
        os::Screen::Get().Compose(screen);
        os::PngEncoder::Write(screen, path);
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) state.counters["file_KiB"] = double(info.st_size) / 1024;
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_FastDeflate(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    Desk desk(width, height);
    os::Bitmap screen(1, 1);
    os::Screen::Get().Compose(screen);
    const uLong size = uLong(screen.GetBytesPerRow()) * uLong(screen.GetHeight());
    std::vector<Bytef> out(compressBound(size));
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        if (compress2(out.data(), &length, screen.LockRaster(), size, Z_BEST_SPEED) != Z_OK) {
            state.SkipWithError("deflate failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        state.counters["file_KiB"] = double(length) / 1024;
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_ScreenshotPeakMemory(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::string screen = std::to_string(width) + "x" + std::to_string(height);
    const std::string path = ShotPath();
    // The menu open, as on the screen above, then the picture.
    const std::string before = "right-click 12 12\n";
    long quiet = 0, shot = 0;
    for (auto _ : state) {
        long a =
            DockPeakKiB({"--plugin", TORCHLET_BUILD_DIR "/plugins/Torchlet.so", "--screen", screen}, before + "quit\n");
        long b = DockPeakKiB({"--plugin", TORCHLET_BUILD_DIR "/plugins/Torchlet.so", "--screen", screen},
                             before + "screenshot " + path + "\nquit\n");
        if (a < 0 || b < 0) {
            state.SkipWithError("the Dock did not run cleanly");
            return;
        }
        quiet = std::max(quiet, a);
        shot = std::max(shot, b);
    }
    unlink(path.c_str());
    const double frameKiB = double(width) * height * 4 / 1024;
    state.counters["dock_KiB"] = double(quiet);
    state.counters["with_shot_KiB"] = double(shot);
    state.counters["frames_above"] = double(shot - quiet) / frameKiB;
}

constexpr int kSizes[][2] = {{1024, 768}, {1920, 1080}, {3840, 2160}, {7680, 4320}};

void Sizes(benchmark::internal::Benchmark* b)
{
    for (const auto& size : kSizes) b->Args({size[0], size[1]});
}

BENCHMARK(BM_Screenshot)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenshotWholeFrame)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastDeflate)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenshotPeakMemory)->Apply(Sizes)->Args({8192, 8192})->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
