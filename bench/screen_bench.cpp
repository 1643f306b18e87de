// What composing the whole screen costs: the strip with a 24x24 view, the
// settings window, an alert in front of it and the context menu open,
// composed by os::Screen into a 1024x768 picture (background, decoration
// and titles, each window's raster, the menu and its labels). The
// baseline copies rasters of the same sizes row by row with memcpy: a
// screen-sized background, the strip, each window with its decoration,
// and the menu, as if every part were already a finished picture.
// Both report screen pixels per second. A third figure composes the same
// screen with a hundred settings windows lying on one another.

#include "TorchletSettings.h"

#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/Desktop.h>
#include <os/Menu.h>
#include <os/MenuSeparator.h>
#include <os/Message.h>
#include <os/Activity.h>
#include <os/Screen.h>
#include <os/View.h>
#include <os/Window.h>
#include <os/WindowDecor.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct Desk {
    os::Window* strip;
    TorchletSettings* settings;
    os::Alert* alert;
    std::unique_ptr<os::Menu> menu;

    Desk()
    {
        strip = new os::Window(os::Rect(0, 0, 23, 23), "strip", "Dock",
                               os::WND_NO_DECOR | os::WND_BACKMOST | os::WND_SCREEN_BAND);
        strip->AddChild(new os::View(os::Rect(0, 0, 23, 23), "icon"));
        strip->Show(true);
        settings = new TorchletSettings();
        settings->CenterInScreen();
        settings->Show(true);
        alert = new os::Alert("Torchlet 0.4",
                              "No default write-device has been selected...\nPlase select a "
                              "write-device, and try again.",
                              os::Alert::ALERT_INFO, 0, "_Ok", nullptr);
        alert->Go(nullptr);
        menu = std::make_unique<os::Menu>(os::Rect(), "menu", os::ITEMS_IN_COLUMN);
        for (const char* label : {"Erase Disk (Fast)...", "Erase Disk (Full)...", "-", "Configure...", "-", "Help...",
                                  "Website...", "About..."}) {
            if (label[0] == '-') menu->AddItem(new os::MenuSeparator());
            else menu->AddItem(label, new os::Message(1));
        }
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

void BM_ComposeScreen(benchmark::State& state)
{
    Desk desk;
    os::Bitmap target(kWidth, kHeight);
    for (auto _ : state) {
        os::Screen::Get().Compose(target);
        benchmark::DoNotOptimize(target.LockRaster());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ComposeScreen);

void BM_CopyRasters(benchmark::State& state)
{
    Desk desk;
    struct Part {
        std::unique_ptr<os::Bitmap> raster;
        int left, top;
    };
    std::vector<Part> parts;
    auto add = [&](const os::Rect& r) {
        int w = int(r.Width()) + 1, h = int(r.Height()) + 1;
        parts.push_back(Part{std::make_unique<os::Bitmap>(w, h), int(r.left), int(r.top)});
    };
    add(os::Rect(0, 0, kWidth - 1, kHeight - 1));
    add(os::Rect(0, 0, 23, 23));
    add(os::WindowDecor::OuterFrame(desk.settings->GetFrame()));
    add(os::WindowDecor::OuterFrame(desk.alert->GetFrame()));
    add(desk.menu->GetScreenFrame());
    os::Bitmap target(kWidth, kHeight);
    for (auto _ : state) {
        for (const Part& part : parts) {
            const int w = part.raster->GetWidth();
            for (int y = 0; y < part.raster->GetHeight(); ++y)
                std::memcpy(target.LockRaster() + size_t(part.top + y) * target.GetBytesPerRow() +
                                size_t(part.left) * 4,
                            part.raster->LockRaster() + size_t(y) * part.raster->GetBytesPerRow(), size_t(w) * 4);
        }
        benchmark::DoNotOptimize(target.LockRaster());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CopyRasters);

// A hundred settings windows open, every one centred, so each lies on
// the one before: the usual screen with 99 more windows under the front
// one, which show nowhere and should cost nothing.
void BM_ComposeHundredWindows(benchmark::State& state)
{
    constexpr int kWindows = 100;
    Desk desk;
    std::vector<TorchletSettings*> more;
    for (int i = 1; i < kWindows; ++i) {
        more.push_back(new TorchletSettings());
        more.back()->CenterInScreen();
        more.back()->Show(true);
    }
    os::Activity::WaitForIdle(std::chrono::seconds(30));
    os::Bitmap target(kWidth, kHeight);
    for (auto _ : state) {
        os::Screen::Get().Compose(target);
        benchmark::DoNotOptimize(target.LockRaster());
        benchmark::ClobberMemory();
    }
    for (TorchletSettings* window : more) window->Quit();
    os::Activity::WaitForIdle(std::chrono::seconds(30));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ComposeHundredWindows);

} // namespace

BENCHMARK_MAIN();
