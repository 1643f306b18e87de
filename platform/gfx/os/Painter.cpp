#include "os/Painter.h"

#include "os/AlphaRuns.h"
#include "os/Bitmap.h"
#include "os/Font.h"
#include "os/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace os {

namespace {

// A slanted line is drawn point by point; one this long is cut off.
constexpr long MAX_LINE_STEPS = 100000;
// From this many pixels, a rectangle's rows are copied from its first.
constexpr int WIDE_ROW = 64;

} // namespace

Painter::Painter(Bitmap& target, const Rect& clip, const Point& origin) : m_Target(&target), m_Origin(origin)
{
    Rect r = clip & target.GetBounds();
    if (!r.IsValid()) return;
    m_Left = ToPixel(std::ceil(r.left));
    m_Top = ToPixel(std::ceil(r.top));
    m_Right = ToPixel(r.right);
    m_Bottom = ToPixel(r.bottom);
}

Painter::Painter(Bitmap& target, int left, int top, int right, int bottom, const Point& origin)
    : m_Target(&target), m_Left(left), m_Top(top), m_Right(right), m_Bottom(bottom), m_Origin(origin)
{}

Painter Painter::Clipped(const Rect& rect) const
{
    Painter clipped = *this;
    Rect r = rect + m_Origin;
    if (!r.IsValid()) {
        clipped.m_Right = clipped.m_Left - 1;
        return clipped;
    }
    clipped.m_Left = std::max(m_Left, ToPixel(std::ceil(r.left)));
    clipped.m_Top = std::max(m_Top, ToPixel(std::ceil(r.top)));
    clipped.m_Right = std::min(m_Right, ToPixel(r.right));
    clipped.m_Bottom = std::min(m_Bottom, ToPixel(r.bottom));
    return clipped;
}

Rect Painter::GetClip() const
{
    return Rect(static_cast<float>(m_Left), static_cast<float>(m_Top), static_cast<float>(m_Right),
                static_cast<float>(m_Bottom));
}

inline void Painter::Plot(uint32_t* pixel, uint32_t colour) const
{
    switch (m_Mode) {
    case DM_OVER:
        if ((colour >> 24) != 0) *pixel = colour | Raster::OPAQUE;
        return;
    case DM_BLEND: *pixel = Raster::Blend(colour, *pixel); return;
    case DM_INVERT: *pixel ^= 0x00ffffffu; return;
    case DM_ERASE: *pixel = m_Erase; return;
    case DM_COPY:
    default: *pixel = colour; return;
    }
}

void Painter::MixRow(uint32_t* out, int count, uint32_t colour) const
{
    if (m_Mode == DM_INVERT)
        for (int x = 0; x < count; ++x) out[x] ^= 0x00ffffffu;
    else
        for (int x = 0; x < count; ++x) out[x] = Raster::Blend(colour, out[x]);
}

bool Painter::PixelsOf(const Rect& rect, int& left, int& top, int& right, int& bottom) const
{
    if (IsEmpty()) return false;
    Rect area = rect + m_Origin;
    if (!area.IsValid()) return false;
    // The pixels inside the rectangle, edges included, then inside the clip.
    left = std::max(ToPixel(std::ceil(area.left)), m_Left);
    right = std::min(ToPixel(area.right), m_Right);
    top = std::max(ToPixel(std::ceil(area.top)), m_Top);
    bottom = std::min(ToPixel(area.bottom), m_Bottom);
    return left <= right && top <= bottom;
}

void Painter::FillRect(const Rect& rect, uint32_t colour) const
{
    int left, top, right, bottom;
    if (!PixelsOf(rect, left, top, right, bottom)) return;
    // The mode is settled once for the rectangle, then each row is a run.
    uint32_t run = 0;
    Fill fill = FillOf(colour, run);
    if (fill == Fill::NOTHING) return;
    uint8_t* raster = m_Target->LockRaster();
    const int bytesPerRow = m_Target->GetBytesPerRow();
    const int count = right - left + 1;
    if (fill == Fill::MIX) {
        for (int y = top; y <= bottom; ++y) MixRow(Raster::Row(raster, bytesPerRow, y) + left, count, colour);
        return;
    }
    uint32_t* first = Raster::Row(raster, bytesPerRow, top) + left;
    Raster::FillRun(first, count, run);
    // A wide rectangle's rows below copy its first: the C library's copy
    // moves wider words than the fill's loop (the screen's background is
    // most of a screen); a narrow row is quicker filled than copied.
    if (count >= WIDE_ROW)
        for (int y = top + 1; y <= bottom; ++y)
            std::memcpy(Raster::Row(raster, bytesPerRow, y) + left, first, size_t(count) * sizeof(uint32_t));
    else
        for (int y = top + 1; y <= bottom; ++y) Raster::FillRun(Raster::Row(raster, bytesPerRow, y) + left, count, run);
}

void Painter::Recolour(const Rect& rect, Recolouring how) const
{
    int left, top, right, bottom;
    if (!PixelsOf(rect, left, top, right, bottom)) return;
    // Luminance weights in 256ths (red, green, blue).
    constexpr uint32_t RED = 77, GREEN = 150, BLUE = 29;
    auto lift = [](uint32_t c) { return c + ((255 - c) * 2 + 4) / 5; };
    uint8_t* raster = m_Target->LockRaster();
    for (int y = top; y <= bottom; ++y) {
        uint32_t* row = Raster::Row(raster, m_Target->GetBytesPerRow(), y);
        for (int x = left; x <= right; ++x) {
            uint32_t argb = row[x], a = argb >> 24;
            if (a == 0) continue;
            uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
            if (how == Recolouring::LIFT) {
                r = lift(r);
                g = lift(g);
                b = lift(b);
            } else {
                r = g = b = (r * RED + g * GREEN + b * BLUE + 128) >> 8;
            }
            row[x] = Raster::Pack(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
        }
    }
}

void Painter::StrokeRect(const Rect& r, uint32_t colour) const
{
    // Each pixel once, corners included, so a blend or an inversion is not
    // applied twice where the sides meet.
    FillRect(Rect(r.left, r.top, r.right, r.top), colour);
    if (r.bottom >= r.top + 1) FillRect(Rect(r.left, r.bottom, r.right, r.bottom), colour);
    FillRect(Rect(r.left, r.top + 1, r.left, r.bottom - 1), colour);
    if (r.right >= r.left + 1) FillRect(Rect(r.right, r.top + 1, r.right, r.bottom - 1), colour);
}

void Painter::DrawAnyLine(const Point& from, const Point& to, uint32_t colour) const
{
    if (IsEmpty()) return;
    int x0 = ToPixel(from.x + m_Origin.x), y0 = ToPixel(from.y + m_Origin.y);
    int x1 = ToPixel(to.x + m_Origin.x), y1 = ToPixel(to.y + m_Origin.y);
    if (y0 != y1) return DrawSteep(x0, y0, x1, y1, colour);
    // A row (perhaps two ys on one pixel row).
    if (y0 < m_Top || y0 > m_Bottom) return;
    FillRow(y0, std::max(std::min(x0, x1), m_Left), std::min(std::max(x0, x1), m_Right), colour);
}

void Painter::DrawSteep(int x0, int y0, int x1, int y1, uint32_t colour) const
{
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    uint8_t* raster = m_Target->LockRaster();
    const int bytesPerRow = m_Target->GetBytesPerRow();
    if (dx == 0) {
        if (x0 < m_Left || x0 > m_Right) return;
        // The same points the stepping below reaches, cut off as it is.
        int end = -dy < MAX_LINE_STEPS ? y1 : y0 + sy * static_cast<int>(MAX_LINE_STEPS - 1);
        int top = std::max(std::min(y0, end), m_Top), bottom = std::min(std::max(y0, end), m_Bottom);
        for (int y = top; y <= bottom; ++y) Plot(Raster::Row(raster, bytesPerRow, y) + x0, colour);
        return;
    }
    int err = dx + dy;
    for (long steps = 0; steps < MAX_LINE_STEPS; ++steps) {
        if (x0 >= m_Left && x0 <= m_Right && y0 >= m_Top && y0 <= m_Bottom)
            Plot(Raster::Row(raster, bytesPerRow, y0) + x0, colour);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

namespace {

// Blends source rows top..bottom, columns left..right, by their runs: the
// clear pixels are skipped unread, the opaque stretches copied, and only
// the rest mixed. Source pixel (x, y) lands on target pixel (x + dx, y + dy).
// A picture drawn whole, the usual case, has every run inside the columns,
// so its walk is made without the columns' tests (Whole).
template <bool Whole>
void BlendByRuns(const AlphaRuns& runs, const uint8_t* src, int srcBytesPerRow, uint8_t* dst, int dstBytesPerRow,
                 int top, int bottom, int left, int right, int dx, int dy)
{
    const AlphaRuns::Rows rows = runs.GetRows();
    for (int y = top; y <= bottom; ++y) {
        const uint32_t* in = Raster::Row(src, srcBytesPerRow, y);
        uint32_t* out = Raster::Row(dst, dstBytesPerRow, y + dy);
        const AlphaRuns::Run* end = rows.runs + rows.starts[y + 1];
        for (const AlphaRuns::Run* run = rows.runs + rows.starts[y]; run != end; ++run) {
            int a = run->begin, count = run->end - a;
            if constexpr (!Whole) {
                if (run->end <= left) continue;
                if (run->begin > right) break;
                a = std::max<int>(run->begin, left);
                count = std::min<int>(run->end, right + 1) - a;
            }
            if (run->opaque) Raster::CopyRun(in + a, out + a + dx, count);
            else Raster::BlendRun(in + a, out + a + dx, count);
        }
    }
}

} // namespace

void Painter::DrawBitmap(const Bitmap& bitmap, const Rect& source, const Rect& destination) const
{
    if (IsEmpty()) return;
    int sx0 = ToPixel(source.left), sy0 = ToPixel(source.top);
    int w = ToPixel(std::min(source.Width(), destination.Width())) + 1;
    int h = ToPixel(std::min(source.Height(), destination.Height())) + 1;
    int dx0 = ToPixel(destination.left + m_Origin.x);
    int dy0 = ToPixel(destination.top + m_Origin.y);
    // Narrow the copy to what lies inside both the source and the clip, so
    // the inner loop needs no checks.
    int first = std::max({0, -sx0, m_Left - dx0});
    int last = std::min({w - 1, bitmap.GetWidth() - 1 - sx0, m_Right - dx0});
    int top = std::max({0, -sy0, m_Top - dy0});
    int bottom = std::min({h - 1, bitmap.GetHeight() - 1 - sy0, m_Bottom - dy0});
    if (first > last || top > bottom) return;
    // The target first: a bitmap drawn into itself is locked for writing
    // then, and has no runs to go by.
    uint8_t* dst = m_Target->LockRaster();
    const uint8_t* src = bitmap.LockRaster();
    if (m_Mode == DM_BLEND)
        if (const AlphaRuns* runs = bitmap.GetAlphaRuns()) {
            const int left = sx0 + first, right = sx0 + last;
            if (left == 0 && right == bitmap.GetWidth() - 1)
                BlendByRuns<true>(*runs, src, bitmap.GetBytesPerRow(), dst, m_Target->GetBytesPerRow(), sy0 + top,
                                  sy0 + bottom, left, right, dx0 - sx0, dy0 - sy0);
            else
                BlendByRuns<false>(*runs, src, bitmap.GetBytesPerRow(), dst, m_Target->GetBytesPerRow(), sy0 + top,
                                   sy0 + bottom, left, right, dx0 - sx0, dy0 - sy0);
            return;
        }
    for (int y = top; y <= bottom; ++y) {
        const uint32_t* in = Raster::Row(src, bitmap.GetBytesPerRow(), sy0 + y) + sx0;
        uint32_t* out = Raster::Row(dst, m_Target->GetBytesPerRow(), dy0 + y) + dx0;
        switch (m_Mode) {
        case DM_COPY: std::copy(in + first, in + last + 1, out + first); break;
        case DM_BLEND: Raster::BlendRun(in + first, out + first, last - first + 1); break;
        default:
            for (int x = first; x <= last; ++x) Plot(out + x, in[x]);
            break;
        }
    }
}

void Painter::DrawBitmap(const Bitmap& bitmap, const Point& leftTop) const
{
    Rect bounds = bitmap.GetBounds();
    DrawBitmap(bitmap, bounds, bounds + leftTop);
}

void Painter::FillRing(const Point& centre, float outer, float inner, uint32_t colour) const
{
    if (IsEmpty() || !(outer > 0)) return;
    // Only a pixel within half a pixel past `outer` is covered at all.
    float reach = outer + 1;
    int left = std::max(m_Left, ToPixel(centre.x + m_Origin.x - reach));
    int right = std::min(m_Right, ToPixel(centre.x + m_Origin.x + reach));
    int top = std::max(m_Top, ToPixel(centre.y + m_Origin.y - reach));
    int bottom = std::min(m_Bottom, ToPixel(centre.y + m_Origin.y + reach));
    uint8_t* raster = m_Target->LockRaster();
    const int bytesPerRow = m_Target->GetBytesPerRow();
    for (int y = top; y <= bottom; ++y) {
        uint32_t* row = Raster::Row(raster, bytesPerRow, y);
        for (int x = left; x <= right; ++x) {
            float dx = static_cast<float>(x) - m_Origin.x + 0.5f - centre.x;
            float dy = static_cast<float>(y) - m_Origin.y + 0.5f - centre.y;
            float r = std::sqrt(dx * dx + dy * dy);
            float cover = std::clamp(outer - r + 0.5f, 0.0f, 1.0f) * std::clamp(r - inner + 0.5f, 0.0f, 1.0f);
            if (cover <= 0) continue;
            auto mix = [cover](uint32_t a, uint32_t b) {
                return static_cast<uint32_t>(
                    std::lround(static_cast<float>(a) * cover + static_cast<float>(b) * (1 - cover)));
            };
            uint32_t under = row[x];
            row[x] = Raster::OPAQUE | mix((colour >> 16) & 0xff, (under >> 16) & 0xff) << 16 |
                     mix((colour >> 8) & 0xff, (under >> 8) & 0xff) << 8 | mix(colour & 0xff, under & 0xff);
        }
    }
}

void Painter::DrawText(const String& text, const Point& baseline, uint32_t colour, uint32_t fontFlags) const
{
    if (IsEmpty()) return;
    Font::GetDefault().Draw(*m_Target, GetClip(), baseline.x + m_Origin.x, baseline.y + m_Origin.y, text, colour,
                            fontFlags);
}

} // namespace os
