#pragma once
// os::Painter: the one drawing front-end over a bitmap. A painter holds a
// clip (whole pixels of the target, edges included) and an origin (where
// its coordinate (0, 0) lies in the target), and draws rectangles, lines,
// bitmaps and text through the raster kernels (os::Raster) in one of the
// drawing modes. Views draw through their window's painter and the
// screen's compositor through its own, so a rectangle, a copy or a label
// lands on the same pixels wherever it is drawn.
//
// Speed: each call converts its coordinates and applies the clip once,
// then writes whole runs of a row; nothing is clipped per pixel but the
// points of a slanted line. A painter is a few words: make one per picture
// or keep one while the geometry it stands for holds.
//
// Drawing changes the target, never the painter, so a const painter draws.
//
// Threads: none of its own; the caller holds whatever guards the target.

#include "os/Bitmap.h"
#include "os/Point.h"
#include "os/Raster.h"
#include "os/Rect.h"
#include "os/String.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace os {

enum drawing_mode {
    DM_COPY = 0, // source pixels replace what is there
    DM_OVER = 1, // fully transparent source pixels are skipped
    DM_INVERT = 2,
    DM_ERASE = 3,
    DM_BLEND = 4, // source alpha mixes the source over what is there
};

class Painter {
public:
    // Draws nothing.
    Painter() = default;
    // Draws into `target` inside `clip` (target coordinates, cut to the
    // target's bounds), its coordinates offset by `origin`.
    Painter(Bitmap& target, const Rect& clip, const Point& origin = Point(0, 0));
    // The clip as whole-pixel edges already inside the target (a view keeps
    // its own); left > right or top > bottom draws nothing.
    Painter(Bitmap& target, int left, int top, int right, int bottom, const Point& origin);

    // Whether nothing at all can be drawn.
    bool IsEmpty() const { return !m_Target || m_Left > m_Right || m_Top > m_Bottom; }
    // The same painter clipped further to `rect` (painter coordinates).
    Painter Clipped(const Rect& rect) const;
    // The same painter clipped further to the pixels left..right,
    // top..bottom of the target (edges included).
    Painter Within(int left, int top, int right, int bottom) const
    {
        Painter within = *this;
        within.m_Left = std::max(m_Left, left);
        within.m_Top = std::max(m_Top, top);
        within.m_Right = std::min(m_Right, right);
        within.m_Bottom = std::min(m_Bottom, bottom);
        return within;
    }
    Bitmap* GetTarget() const { return m_Target; }
    const Point& GetOrigin() const { return m_Origin; }
    // The clip in target coordinates, edges included.
    Rect GetClip() const;

    // How what is drawn meets what is there; `erase` is what DM_ERASE
    // writes (a view's low colour).
    void SetMode(drawing_mode mode, uint32_t erase = 0)
    {
        m_Mode = mode;
        m_Erase = erase;
    }
    drawing_mode GetMode() const { return m_Mode; }

    // The pixels inside `rect` (edges included) in `colour` (0xAARRGGBB).
    void FillRect(const Rect& rect, uint32_t colour) const;
    // How Recolour changes a colour: GREY to its luminance; LIFT two fifths
    // of the way to white, clearly lit while its hues still tell apart.
    enum class Recolouring { GREY, LIFT };
    // Changes the colour of each pixel inside `rect` (edges included) in
    // place, whatever the mode: its alpha is kept, and a fully clear pixel
    // is left as it is.
    void Recolour(const Rect& rect, Recolouring how) const;
    // The one-pixel border of `rect`, each of its pixels drawn once.
    void StrokeRect(const Rect& rect, uint32_t colour) const;
    // A one-pixel line, both ends included. Rows, what painting mostly
    // draws, are inline: a view's repaint is mostly rows.
    [[gnu::always_inline]] void DrawLine(const Point& from, const Point& to, uint32_t colour) const
    {
        // A row at target coordinates from 0 to the conversion's limit, the
        // usual case, is floored by truncation alone; the rest is converted
        // in full. (An empty painter needs no test of its own here: no row
        // lies inside its clip.)
        float y = from.y + m_Origin.y, x0 = from.x + m_Origin.x, x1 = to.x + m_Origin.x;
        if (from.y != to.y || !(Truncates(y) & Truncates(x0) & Truncates(x1))) return DrawAnyLine(from, to, colour);
        int row = static_cast<int>(y);
        if (row < m_Top || row > m_Bottom) return;
        int a = static_cast<int>(x0), b = static_cast<int>(x1);
        if (a > b) std::swap(a, b);
        FillRow(row, a > m_Left ? a : m_Left, b < m_Right ? b : m_Right, colour);
    }
    // Part `source` of `bitmap` with its top-left at `destination`'s; the
    // smaller of the two sizes is drawn (no scaling).
    void DrawBitmap(const Bitmap& bitmap, const Rect& source, const Rect& destination) const;
    // All of `bitmap` with its top-left at `leftTop`.
    void DrawBitmap(const Bitmap& bitmap, const Point& leftTop) const;
    // A ring about `centre` from radius `inner` to `outer`, its edges
    // smoothed over one pixel: `colour` (opaque) mixed over what is there
    // by how much of each pixel the ring covers, whatever the mode. A
    // shape's coverage is a fraction, so it is mixed in full precision,
    // not by an alpha byte.
    void FillRing(const Point& centre, float outer, float inner, uint32_t colour) const;
    // One line of text from `baseline` (os::Font's flags); text is always
    // mixed over what is there, whatever the mode.
    void DrawText(const String& text, const Point& baseline, uint32_t colour, uint32_t fontFlags = 0) const;

    // A coordinate as a pixel index: floored, and first held inside a
    // range where the conversion is defined (NaN counts as far left).
    // Truncating and stepping down for negative fractions is floor without
    // a library call.
    static int ToPixel(float v)
    {
        v = v > -1.0e7f ? (v < 1.0e7f ? v : 1.0e7f) : -1.0e7f;
        int i = static_cast<int>(v);
        return i - (static_cast<float>(i) > v);
    }

private:
    // 1 when ToPixel(v) is the truncation of v (v is a number from 0 up to
    // where ToPixel holds it; NaN is not), else 0: an int, so that three
    // are tested together without a branch each.
    static int Truncates(float v) { return (v >= 0.0f) & (v < 1.0e7f); }
    // Any line, its ends converted by ToPixel.
    void DrawAnyLine(const Point& from, const Point& to, uint32_t colour) const;
    // A line from pixel (x0, y0) to (x1, y1) that is not one row.
    void DrawSteep(int x0, int y0, int x1, int y1, uint32_t colour) const;
    // What filling with `colour` comes to in the mode: nothing, a run of
    // one colour (`run`; most cases), or a mix with each pixel there.
    enum class Fill { NOTHING, RUN, MIX };
    Fill FillOf(uint32_t colour, uint32_t& run) const
    {
        uint32_t alpha = colour >> 24;
        switch (m_Mode) {
        case DM_OVER: run = colour | Raster::OPAQUE; return alpha != 0 ? Fill::RUN : Fill::NOTHING;
        case DM_BLEND: run = colour; return alpha == 255 ? Fill::RUN : (alpha == 0 ? Fill::NOTHING : Fill::MIX);
        case DM_INVERT: return Fill::MIX;
        case DM_ERASE: run = m_Erase; return Fill::RUN;
        case DM_COPY:
        default: run = colour; return Fill::RUN;
        }
    }
    // Pixels a..b of row y, already inside the clip, in the mode.
    void FillRow(int y, int a, int b, uint32_t colour) const
    {
        if (a > b) return;
        uint32_t* row = Raster::Row(m_Target->LockRaster(), m_Target->GetBytesPerRow(), y);
        uint32_t run = 0;
        switch (FillOf(colour, run)) {
        case Fill::RUN: Raster::FillRun(row + a, b - a + 1, run); return;
        case Fill::MIX: MixRow(row + a, b - a + 1, colour); return;
        case Fill::NOTHING: return;
        }
    }
    // `count` pixels from `out` mixed with `colour` (DM_BLEND, DM_INVERT).
    void MixRow(uint32_t* out, int count, uint32_t colour) const;
    // The pixels of `rect` (in the painter's coordinates), edges included,
    // that lie inside the clip, as inclusive bounds; false when none do.
    bool PixelsOf(const Rect& rect, int& left, int& top, int& right, int& bottom) const;
    // One pixel, already inside the clip, in the mode.
    void Plot(uint32_t* pixel, uint32_t colour) const;

    Bitmap* m_Target = nullptr;
    int m_Left = 0, m_Top = 0, m_Right = -1, m_Bottom = -1;
    Point m_Origin;
    drawing_mode m_Mode = DM_COPY;
    uint32_t m_Erase = 0;
};

} // namespace os
