// What composing the whole screen costs: the strip with a 24x24 view, the
// settings window, an alert in front of it and the context menu open,
// composed by os::Screen into a 1024x768 picture (background, decoration
// and titles, each window's raster, the menu and its labels).
// The baseline, BM_HandCompose, is the same picture composed by hand with
// the layout known in advance: every pixel written once, the parts of
// each layer that show worked out before the loop, flat parts (the
// background, the strip's band, the decoration, the menu) filled as the
// compose fills them (one row filled, the rows below copied from it) and
// each window's raster copied row by row with memcpy. What it leaves out
// is the text (titles and labels) and working out, at each compose, what
// shows. BM_CopyRasters is the older baseline, kept for comparison:
// rasters of the same sizes copied row by row, as if every part were a
// finished picture, each over the one under it.
// All report screen pixels per second. A last figure composes the same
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

#include <algorithm>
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

// A rectangle of pixels, edges included.
struct Box {
    int left, top, right, bottom;
    bool Empty() const { return left > right || top > bottom; }
};

Box ToBox(const os::Rect& r) { return Box{int(r.left), int(r.top), int(r.right), int(r.bottom)}; }

// `pieces` less `hole`.
std::vector<Box> Less(const std::vector<Box>& pieces, const Box& hole)
{
    std::vector<Box> left;
    for (const Box& b : pieces) {
        Box cut{std::max(b.left, hole.left), std::max(b.top, hole.top), std::min(b.right, hole.right),
                std::min(b.bottom, hole.bottom)};
        if (cut.Empty()) {
            left.push_back(b);
            continue;
        }
        if (b.top < cut.top) left.push_back(Box{b.left, b.top, b.right, cut.top - 1});
        if (b.bottom > cut.bottom) left.push_back(Box{b.left, cut.bottom + 1, b.right, b.bottom});
        if (b.left < cut.left) left.push_back(Box{b.left, cut.top, cut.left - 1, cut.bottom});
        if (b.right > cut.right) left.push_back(Box{cut.right + 1, cut.top, b.right, cut.bottom});
    }
    return left;
}

void BM_HandCompose(benchmark::State& state)
{
    Desk desk;
    // One step of the picture: a fill of one colour, or a copy from a
    // picture whose top-left lies at (fromLeft, fromTop) on the screen.
    struct Step {
        Box box;
        uint32_t colour;
        const os::Bitmap* from;
        int fromLeft, fromTop;
    };
    std::vector<Step> steps;
    std::vector<Box> above; // what the layers drawn so far cover
    std::vector<std::unique_ptr<os::Bitmap>> pictures;
    // Front to back: each layer's pieces are what the layers above leave.
    auto layer = [&](const Box& box, uint32_t colour, const os::Bitmap* from) {
        std::vector<Box> pieces{box};
        for (const Box& hole : above) pieces = Less(pieces, hole);
        for (const Box& piece : pieces) steps.push_back(Step{piece, colour, from, box.left, box.top});
        above.push_back(box);
    };
    auto picture = [&](const Box& box) {
        pictures.push_back(std::make_unique<os::Bitmap>(box.right - box.left + 1, box.bottom - box.top + 1));
        return pictures.back().get();
    };
    const Box menu = ToBox(desk.menu->GetScreenFrame());
    layer(menu, 0, picture(menu));
    for (os::Window* window : {static_cast<os::Window*>(desk.alert), static_cast<os::Window*>(desk.settings)}) {
        const Box frame = ToBox(window->GetFrame());
        layer(frame, 0, picture(frame));
        layer(ToBox(os::WindowDecor::OuterFrame(window->GetFrame())), 0xff808080u, nullptr);
    }
    const Box icon{0, 0, 23, 23};
    layer(icon, 0, picture(icon));
    layer(Box{0, 0, kWidth - 1, 23}, 0xff2a3246u, nullptr);
    layer(Box{0, 0, kWidth - 1, kHeight - 1}, 0xff4e5d78u, nullptr);
    std::reverse(steps.begin(), steps.end());

    os::Bitmap target(kWidth, kHeight);
    uint8_t* const out = target.LockRaster();
    const size_t stride = size_t(target.GetBytesPerRow());
    constexpr int kWideRow = 64; // the compose's own rule for copying a row
    for (auto _ : state) {
        for (const Step& step : steps) {
            const Box& b = step.box;
            const size_t bytes = size_t(b.right - b.left + 1) * 4;
            auto row = [&](int y) { return reinterpret_cast<uint32_t*>(out + size_t(y) * stride) + b.left; };
            if (step.from) {
                const uint8_t* in = step.from->LockRaster();
                const size_t inStride = size_t(step.from->GetBytesPerRow());
                for (int y = b.top; y <= b.bottom; ++y)
                    std::memcpy(row(y), in + size_t(y - step.fromTop) * inStride + size_t(b.left - step.fromLeft) * 4,
                                bytes);
                continue;
            }
            uint32_t* first = row(b.top);
            for (int x = 0; x <= b.right - b.left; ++x) first[x] = step.colour;
            for (int y = b.top + 1; y <= b.bottom; ++y) {
                if (b.right - b.left + 1 >= kWideRow) std::memcpy(row(y), first, bytes);
                else
                    for (int x = 0; x <= b.right - b.left; ++x) row(y)[x] = step.colour;
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["steps"] = double(steps.size());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_HandCompose);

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
