// What a label costs through the glyph cache: os::Painter::DrawText of a
// 20-character menu label into a raster, every glyph already rendered
// (after the first call). The baseline blends the very same cached
// coverage bitmaps at the same places with plain loops, so the ratio is
// the price of laying the text out on each call (decoding, glyph lookups,
// kerning pairs, the cache's lock) and of clipping.
// Both report glyphs drawn per second.

#include <os/Bitmap.h>
#include <os/Font.h>
#include <os/Painter.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const char* const kLabel = "Erase Disk (Fast)...";
constexpr uint32_t kInk = 0xff000000u;

os::Bitmap Target()
{
    os::Bitmap target(200, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x) target.SetPixel(x, y, 0xffeeeef0u);
    return target;
}

void BM_LabelThroughFont(benchmark::State& state)
{
    const os::Font& font = os::Font::GetDefault();
    if (!font.HasFace()) std::abort();
    os::Bitmap target = Target();
    const os::Painter painter(target, target.GetBounds());
    painter.DrawText(kLabel, os::Point(4, 16), kInk); // renders the glyphs once
    for (auto _ : state) {
        painter.DrawText(kLabel, os::Point(4, 16), kInk);
        benchmark::DoNotOptimize(target.LockRaster());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_LabelThroughFont);

void BM_LabelPlainLoops(benchmark::State& state)
{
    const os::Font& font = os::Font::GetDefault();
    if (!font.HasFace()) std::abort();
    os::Font::Layout layout = font.LayOut(kLabel);
    os::Bitmap target = Target();
    uint8_t* raster = target.LockRaster();
    const int stride = target.GetWidth();
    for (auto _ : state) {
        for (const os::Font::Layout::Placed& placed : layout.glyphs) {
            const os::Font::Glyph& glyph = *placed.glyph;
            for (int y = 0; y < glyph.height; ++y) {
                uint32_t* out = reinterpret_cast<uint32_t*>(raster) + size_t(16 + placed.y + y) * stride + 4 + placed.x;
                const uint8_t* in = glyph.coverage.data() + size_t(y) * glyph.width;
                for (int x = 0; x < glyph.width; ++x) {
                    uint32_t a = in[x];
                    if (a == 0) continue;
                    if (a == 255) {
                        out[x] = kInk;
                        continue;
                    }
                    uint32_t d = out[x];
                    auto mix = [a](uint32_t p, uint32_t q) { return (p * a + q * (255 - a) + 127) / 255; };
                    uint32_t r = mix((kInk >> 16) & 0xff, (d >> 16) & 0xff);
                    uint32_t g = mix((kInk >> 8) & 0xff, (d >> 8) & 0xff);
                    uint32_t b = mix(kInk & 0xff, d & 0xff);
                    uint32_t oa = a + ((d >> 24) * (255 - a) + 127) / 255;
                    out[x] = (oa << 24) | (r << 16) | (g << 8) | b;
                }
            }
        }
        benchmark::DoNotOptimize(raster);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_LabelPlainLoops);

} // namespace

BENCHMARK_MAIN();
