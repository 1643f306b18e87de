// What one repaint of the Dock icon costs: 24 one-pixel gradient rows
// drawn with View::DrawLine, then the 24x24 flame blended over them with
// BitmapImage::Draw in DM_BLEND, in a 24x24 window that is never shown.
// The baseline, BM_PaintPlainLoopsByRuns, does the same pixel work with
// plain loops straight into a buffer, and knows what the bitmap keeps:
// the same runs of clear, opaque and partly clear pixels (os::AlphaRuns,
// worked out once before the loop), so it skips the clear pixels,
// copies the opaque stretches and mixes only the rest. The ratio of the
// two is then the price of the view layer alone (the view's geometry,
// clipping and coordinate conversion on each of the 25 drawing calls).
// BM_PaintPlainLoops is the older baseline, which asks every pixel's
// alpha on every paint, kept for comparison with earlier figures.
// All report pixels written per second.

#include <os/AlphaRuns.h>
#include <os/Bitmap.h>
#include <os/BitmapImage.h>
#include <os/MemFile.h>
#include <os/View.h>
#include <os/Window.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr int kSize = 24;
constexpr int kPixelsPerPaint = kSize * kSize * 2; // rows, then the image

std::unique_ptr<os::BitmapImage> LoadIcon()
{
    std::ifstream in(TORCHLET_SOURCE_DIR "/resources/icon24x24.png", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) std::abort();
    os::MemFile file(bytes.data(), bytes.size());
    return std::make_unique<os::BitmapImage>(&file, os::Bitmap::ACCEPT_VIEWS);
}

// Row y of the gradient, as the icon view computes it: top colour minus
// y steps.
os::Color32_s RowColour(int y) { return os::Color32_s(200 - 2 * y, 210 - 2 * y, 230 - y, 255); }

// The bitmap's pixels, row by row, as 0xAARRGGBB.
std::vector<uint32_t> Pixels(const os::Bitmap* bitmap)
{
    std::vector<uint32_t> pixels(kSize * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) pixels[y * kSize + x] = bitmap->GetPixel(x, y);
    return pixels;
}

// The gradient's rows, straight into `buffer`. This and Mix are inlined
// by force: left to the compiler, BM_PaintPlainLoops took a fifth longer
// (208 against 256 ns), and the baselines' figures would no longer stand
// beside earlier ones.
[[gnu::always_inline]] inline void FillRows(std::vector<uint32_t>& buffer)
{
    for (int y = 0; y < kSize; ++y) {
        os::Color32_s c = RowColour(y);
        uint32_t argb = (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
        for (int x = 0; x < kSize; ++x) buffer[y * kSize + x] = argb;
    }
}

// The partly clear source pixel `s` over `d`, rounded as DM_BLEND rounds.
[[gnu::always_inline]] inline uint32_t Mix(uint32_t s, uint32_t d)
{
    const uint32_t a = s >> 24;
    auto mix = [a](uint32_t p, uint32_t q) { return (p * a + q * (255 - a) + 127) / 255; };
    uint32_t r = mix((s >> 16) & 0xff, (d >> 16) & 0xff);
    uint32_t g = mix((s >> 8) & 0xff, (d >> 8) & 0xff);
    uint32_t b = mix(s & 0xff, d & 0xff);
    uint32_t oa = a + ((d >> 24) * (255 - a) + 127) / 255;
    return (oa << 24) | (r << 16) | (g << 8) | b;
}

void BM_PaintThroughView(benchmark::State& state)
{
    auto icon = LoadIcon();
    auto* window = new os::Window(os::Rect(0, 0, kSize - 1, kSize - 1), "bench", "bench");
    auto* view = new os::View(os::Rect(0, 0, kSize - 1, kSize - 1), "icon");
    window->AddChild(view);
    for (auto _ : state) {
        // One round of painting, under the drawing lock as the window's
        // thread takes it (drawing outside one takes it call by call).
        os::Window::DrawingLock drawing(window);
        for (int y = 0; y < kSize; ++y) {
            view->SetFgColor(RowColour(y));
            view->DrawLine(os::Point(0, float(y)), os::Point(kSize - 1, float(y)));
        }
        view->SetDrawingMode(os::DM_BLEND);
        icon->Draw(os::Point(0, 0), view);
        view->SetDrawingMode(os::DM_COPY);
        benchmark::DoNotOptimize(window->GetRaster()->LockRaster());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixelsPerPaint);
    window->Quit();
}
BENCHMARK(BM_PaintThroughView);

void BM_PaintPlainLoops(benchmark::State& state)
{
    auto icon = LoadIcon();
    const os::Bitmap* bitmap = icon->LockBitmap();
    const std::vector<uint32_t> source = Pixels(bitmap);
    std::vector<uint32_t> buffer(kSize * kSize);
    for (auto _ : state) {
        FillRows(buffer);
        for (int i = 0; i < kSize * kSize; ++i) {
            uint32_t s = source[i];
            uint32_t a = s >> 24;
            if (a == 0) continue;
            if (a == 255) {
                buffer[i] = s;
                continue;
            }
            buffer[i] = Mix(s, buffer[i]);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixelsPerPaint);
}
BENCHMARK(BM_PaintPlainLoops);

void BM_PaintPlainLoopsByRuns(benchmark::State& state)
{
    auto icon = LoadIcon();
    const os::Bitmap* bitmap = icon->LockBitmap();
    const std::vector<uint32_t> source = Pixels(bitmap);
    // The runs the bitmap keeps, as plain numbers: row, first pixel, end,
    // whether opaque.
    struct Run {
        int y, begin, end;
        bool opaque;
    };
    std::vector<Run> runs;
    const os::AlphaRuns* kept = bitmap->GetAlphaRuns();
    if (!kept) std::abort();
    const os::AlphaRuns::Rows rows = kept->GetRows();
    for (int y = 0; y < kSize; ++y)
        for (uint32_t i = rows.starts[y]; i < rows.starts[y + 1]; ++i)
            runs.push_back(Run{y, rows.runs[i].begin, rows.runs[i].end, rows.runs[i].opaque});
    std::vector<uint32_t> buffer(kSize * kSize);
    for (auto _ : state) {
        FillRows(buffer);
        for (const Run& run : runs) {
            const int at = run.y * kSize;
            if (run.opaque) {
                std::memcpy(&buffer[at + run.begin], &source[at + run.begin], size_t(run.end - run.begin) * 4);
                continue;
            }
            for (int i = at + run.begin; i < at + run.end; ++i) {
                uint32_t s = source[i];
                uint32_t a = s >> 24;
                if (a == 255) {
                    buffer[i] = s;
                    continue;
                }
                buffer[i] = Mix(s, buffer[i]);
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixelsPerPaint);
}
BENCHMARK(BM_PaintPlainLoopsByRuns);

// The two halves of BM_PaintThroughView alone, to tell what each costs:
// the 24 rows, then the icon blended over whatever the raster holds.
void BM_PaintRowsThroughView(benchmark::State& state)
{
    auto* window = new os::Window(os::Rect(0, 0, kSize - 1, kSize - 1), "bench", "bench");
    auto* view = new os::View(os::Rect(0, 0, kSize - 1, kSize - 1), "icon");
    window->AddChild(view);
    for (auto _ : state) {
        os::Window::DrawingLock drawing(window);
        for (int y = 0; y < kSize; ++y) {
            view->SetFgColor(RowColour(y));
            view->DrawLine(os::Point(0, float(y)), os::Point(kSize - 1, float(y)));
        }
        benchmark::DoNotOptimize(window->GetRaster()->LockRaster());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
    window->Quit();
}
BENCHMARK(BM_PaintRowsThroughView);

void BM_PaintIconThroughView(benchmark::State& state)
{
    auto icon = LoadIcon();
    auto* window = new os::Window(os::Rect(0, 0, kSize - 1, kSize - 1), "bench", "bench");
    auto* view = new os::View(os::Rect(0, 0, kSize - 1, kSize - 1), "icon");
    window->AddChild(view);
    for (auto _ : state) {
        os::Window::DrawingLock drawing(window);
        view->SetDrawingMode(os::DM_BLEND);
        icon->Draw(os::Point(0, 0), view);
        view->SetDrawingMode(os::DM_COPY);
        benchmark::DoNotOptimize(window->GetRaster()->LockRaster());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
    window->Quit();
}
BENCHMARK(BM_PaintIconThroughView);

} // namespace

BENCHMARK_MAIN();
