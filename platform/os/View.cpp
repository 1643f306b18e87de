/*
 * Keeps a tree of views, each placed relative to its parent, and draws lines, rectangles and
 * bitmaps from them straight into the raster of the window they hang in. Tree changes pass through
 * SetWindow, which carries a window down a subtree and runs the attach and detach hooks. The
 * drawing calls first ask DrawingGeometry for the raster, the visible clip and the view's offset,
 * and draw nothing when it returns false. Pixels then go through PlotPixel, which applies the
 * drawing mode, or through direct row loops where the mode permits. Rectangles include their right
 * and bottom edges.
 */
#include "os/View.h"

#include "os/Bitmap.h"
#include "os/Desktop.h"
#include "os/Window.h"

#include <algorithm>
#include <cmath>

namespace os {

View::View(const Rect& frame, const String& name, uint32_t resizeMask, uint32_t flags)
    : Handler(name), m_Frame(frame), m_ResizeMask(resizeMask), m_Flags(flags) {}

View::~View()
{
    if (m_Window) {
        m_Window->ForgetView(this);
        if (Looper* looper = GetLooper()) looper->RemoveHandler(this);
    }
    // Deleting a view deletes its whole subtree. The list is emptied and each parent link cleared
    // first, so a dying child doesn't erase itself from the list being walked.
    std::vector<View*> children;
    children.swap(m_Children);
    for (View* child : children) {
        child->m_Parent = nullptr;
        delete child;
    }
    // A view deleted on its own leaves its parent's list, or the parent's destructor would delete
    // it a second time.
    if (m_Parent) {
        auto& siblings = m_Parent->m_Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void View::AttachedToWindow() {}
void View::DetachedFromWindow() {}
void View::Paint(const Rect&) {}
void View::MouseMove(const Point&, int, uint32_t, Message*) {}
void View::MouseDown(const Point&, uint32_t) {}
void View::MouseUp(const Point&, uint32_t, Message*) {}
void View::FrameSized(const Point&) {}
void View::FrameMoved(const Point&) {}

Point View::GetPreferredSize(bool) const { return m_Frame.IsValid() ? m_Frame.Size() : Point(0, 0); }

Rect View::GetBounds() const
{
    if (!m_Frame.IsValid()) return Rect();
    return Rect(0, 0, m_Frame.Width(), m_Frame.Height());
}

// The hooks receive differences, not new values: moving the left top from (10, 10) to (15, 10)
// passes (5, 0). They run after the new frame is stored, and only when both the old and new frames
// are valid.
void View::SetFrame(const Rect& frame)
{
    Rect old = m_Frame;
    m_Frame = frame;
    if (m_Window) m_Window->LayoutChanged();
    if (old.IsValid() && frame.IsValid()) {
        if (old.LeftTop() != frame.LeftTop()) FrameMoved(frame.LeftTop() - old.LeftTop());
        if (old.Size() != frame.Size()) FrameSized(frame.Size() - old.Size());
    }
}

// The parent owns the child from here on. A child that has another parent is removed there first,
// so it is never in two lists; if that parent was in a window, the child is detached before it is
// attached here.
void View::AddChild(View* child, bool)
{
    if (!child || child->m_Parent == this) return;
    if (child->m_Parent) child->m_Parent->RemoveChild(child);
    child->m_Parent = this;
    m_Children.push_back(child);
    if (m_Window) {
        m_Window->LayoutChanged();
        child->SetWindow(m_Window);
    }
}

// The child is unlinked and detached but not deleted, so the caller owns it afterwards. A view
// that is not a direct child is left alone.
void View::RemoveChild(View* child)
{
    auto it = std::find(m_Children.begin(), m_Children.end(), child);
    if (it == m_Children.end()) return;
    m_Children.erase(it);
    child->m_Parent = nullptr;
    if (child->m_Window) {
        child->m_Window->LayoutChanged();
        child->SetWindow(nullptr);
    }
}

// Attaching goes from parent to children, detaching from children to parent. The early return also
// matters inside the loops: a child that AttachedToWindow adds already gets its window from
// AddChild, and the loop below then skips it.
void View::SetWindow(Window* window)
{
    if (window == m_Window) return;
    // Generations are counted by each window, so a number kept from the old one must not vouch for
    // geometry in the new one.
    m_GeometryGeneration = 0;
    if (m_Window) {
        for (View* child : m_Children) child->SetWindow(nullptr);
        // The hook runs while m_Window is still set, so it can still reach the window it is
        // leaving.
        DetachedFromWindow();
        m_Window->ForgetView(this);
        m_Window->RemoveHandler(this);
        m_Window = nullptr;
    }
    if (window) {
        m_Window = window;
        window->AddHandler(this);
        AttachedToWindow();
        for (View* child : m_Children) child->SetWindow(window);
    }
}

// Depth first, starting with this view: when names repeat, a parent wins over its descendants and
// an earlier child's subtree over a later one's.
View* View::FindView(const String& name)
{
    if (GetName() == name) return this;
    for (View* child : m_Children)
        if (View* found = child->FindView(name)) return found;
    return nullptr;
}

// Adds up the frame corners of this view and its ancestors; an invalid frame adds nothing. With a
// frame at (10, 20) inside a parent at (5, 5), point (1, 1) becomes (16, 26).
Point View::ConvertToWindow(const Point& point) const
{
    Point p = point;
    for (const View* v = this; v; v = v->m_Parent)
        if (v->m_Frame.IsValid()) p += v->m_Frame.LeftTop();
    return p;
}

Point View::ConvertToScreen(const Point& point) const
{
    Point p = ConvertToWindow(point);
    if (m_Window) p += m_Window->GetFrame().LeftTop();
    return p;
}

Point View::ConvertFromScreen(const Point& point) const
{
    // The conversion only shifts, so the screen position of (0, 0) is all that's needed to undo
    // it.
    Point origin = ConvertToScreen(Point(0, 0));
    return point - origin;
}

Rect View::VisibleWindowRect(const Bitmap* raster) const
{
    if (!m_Window || !raster) return Rect();
    Point offset = ConvertToWindow(Point(0, 0));
    Rect visible = GetBounds() + offset;
    // Each ancestor's bounds in window coordinates: walk up, taking off
    // each frame's offset as we go.
    Point origin = offset;
    // With a frame at (10, 20) in a parent at (5, 5), origin starts at (15, 25); taking off (10,
    // 20) leaves (5, 5), where the parent's own bounds begin.
    for (const View* v = this; v->m_Parent; v = v->m_Parent) {
        if (v->m_Frame.IsValid()) origin -= v->m_Frame.LeftTop();
        visible = visible & (v->m_Parent->GetBounds() + origin);
    }
    return visible & raster->GetBounds();
}

// Declared ahead because PlotPixel uses it before the definition below.
static inline uint32_t Blend(uint32_t s, uint32_t d);

bool View::DrawingGeometry(Bitmap** raster, Rect* clip, Point* offset)
{
    if (!m_Window) return false;
    *raster = m_Window->GetRaster();
    if (!*raster) return false;
    // Frames change rarely and rows are drawn often: the clip and offset
    // are kept until the window's layout changes.
    uint64_t generation = m_Window->GetLayoutGeneration();
    // The raster is compared too, so a replaced raster refreshes the clip, which is cut to that
    // raster's bounds.
    if (generation != m_GeometryGeneration || *raster != m_GeometryRaster) {
        m_GeometryOffset = ConvertToWindow(Point(0, 0));
        m_GeometryClip = VisibleWindowRect(*raster);
        m_GeometryGeneration = generation;
        m_GeometryRaster = *raster;
    }
    *clip = m_GeometryClip;
    *offset = m_GeometryOffset;
    // False also covers a view with no visible part, so callers can return without further checks.
    return clip->IsValid();
}

void View::PlotPixel(Bitmap* raster, int x, int y, uint32_t argb, const Rect& clip)
{
    if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) return;
    uint32_t a = argb >> 24;
    switch (m_DrawingMode) {
    // Any alpha but zero counts as solid: 0x80112233 is stored as 0xff112233.
    case DM_OVER:
        if (a == 0) return;
        raster->SetPixel(x, y, argb | 0xff000000u);
        return;
    case DM_BLEND:
        raster->SetPixel(x, y, Blend(argb, raster->GetPixel(x, y)));
        return;
    // Flips the colour bits and keeps alpha, so drawing the same pixel twice restores it. The
    // colour passed in is ignored, as it is in DM_ERASE.
    case DM_INVERT:
        raster->SetPixel(x, y, raster->GetPixel(x, y) ^ 0x00ffffffu);
        return;
    case DM_ERASE: {
        uint32_t bg = (uint32_t(m_BgColor.alpha) << 24) | (uint32_t(m_BgColor.red) << 16) |
                      (uint32_t(m_BgColor.green) << 8) | m_BgColor.blue;
        raster->SetPixel(x, y, bg);
        return;
    }
    case DM_COPY:
    default:
        raster->SetPixel(x, y, argb);
        return;
    }
}

static uint32_t ToArgb(const Color32_s& c)
{
    return (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

// A coordinate as a pixel index: floored, and first held inside a range
// where the conversion is defined.
static int ToPixel(float v)
{
    // Floor puts -0.5 in pixel -1; a bare cast would round it towards zero, into pixel 0.
    return static_cast<int>(std::floor(std::clamp(v, -1.0e7f, 1.0e7f)));
}

// Source over destination by the source's alpha, in 0xAARRGGBB words.
static inline uint32_t Blend(uint32_t s, uint32_t d)
{
    uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    // Adding 127 rounds to the nearest value: x 255 over y 100 at a 128 gives 45467 / 255 = 178,
    // where plain division would give 177.
    auto mix = [a](uint32_t x, uint32_t y) { return (x * a + y * (255 - a) + 127) / 255; };
    uint32_t r = mix((s >> 16) & 0xff, (d >> 16) & 0xff);
    uint32_t g = mix((s >> 8) & 0xff, (d >> 8) & 0xff);
    uint32_t b = mix(s & 0xff, d & 0xff);
    // An opaque destination stays opaque: a 128 gives 128 + 127 = 255. Over a clear one the result
    // is just a.
    uint32_t oa = a + ((d >> 24) * (255 - a) + 127) / 255;
    return (oa << 24) | (r << 16) | (g << 8) | b;
}

void View::DrawLine(const Point& from, const Point& to)
{
    Bitmap* raster;
    Rect clip;
    Point offset;
    if (!DrawingGeometry(&raster, &clip, &offset)) return;
    int x0 = ToPixel(from.x + offset.x), y0 = ToPixel(from.y + offset.y);
    int x1 = ToPixel(to.x + offset.x), y1 = ToPixel(to.y + offset.y);
    uint32_t colour = ToArgb(m_FgColor);
    // Rows (what painting mostly draws) are clipped first and written as a
    // run, so a huge update rectangle costs no more than the visible pixels.
    if (y0 == y1) {
        if (y0 < clip.top || y0 > clip.bottom) return;
        int a = std::max(std::min(x0, x1), static_cast<int>(clip.left));
        int b = std::min(std::max(x0, x1), static_cast<int>(clip.right));
        if (a > b) return;
        // Only where the mode stores the colour unchanged can the run be filled directly; other
        // modes need PlotPixel for each pixel.
        if (m_DrawingMode == DM_COPY || (m_DrawingMode == DM_BLEND && (colour >> 24) == 255)) {
            uint32_t* row = reinterpret_cast<uint32_t*>(raster->LockRaster() + size_t(y0) * raster->GetBytesPerRow());
            std::fill(row + a, row + b + 1, colour);
            return;
        }
        for (int x = a; x <= b; ++x) PlotPixel(raster, x, y0, colour, clip);
        return;
    }
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // dy is kept negative, so err weighs both axes in whole numbers. From (0, 0) to (3, 1) it
    // starts at 3 - 1 = 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
    int err = dx + dy;
    // Ends may lie millions of pixels apart, so the cap bounds the walk; clipped pixels use up
    // steps too.
    for (long steps = 0; steps < 100000; ++steps) {
        PlotPixel(raster, x0, y0, colour, clip);
        if (x0 == x1 && y0 == y1) break;
        // Taken once before either test, since both may pass in one step, which moves diagonally.
        int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
}

void View::FillRect(const Rect& rect, const Color32_s& color)
{
    Bitmap* raster;
    Rect clip;
    Point offset;
    if (!DrawingGeometry(&raster, &clip, &offset)) return;
    Rect area = (rect + offset) & clip;
    if (!area.IsValid()) return;
    uint32_t colour = ToArgb(color);
    // Only whole coordinates inside the area are painted: 0.5 to 3.5 covers pixels 1 to 3.
    for (int y = static_cast<int>(std::ceil(area.top)); y <= static_cast<int>(std::floor(area.bottom)); ++y)
        for (int x = static_cast<int>(std::ceil(area.left)); x <= static_cast<int>(std::floor(area.right)); ++x)
            PlotPixel(raster, x, y, colour, clip);
}

void View::DrawBitmap(const Bitmap* bitmap, const Rect& source, const Rect& destination)
{
    Bitmap* raster;
    Rect clip;
    Point offset;
    if (!bitmap || !DrawingGeometry(&raster, &clip, &offset)) return;
    int sx0 = ToPixel(source.left), sy0 = ToPixel(source.top);
    // Nothing is scaled: the smaller of the two sizes is copied. Width is right minus left, so a 0
    // to 31 rectangle needs the + 1 to make 32 pixels.
    int w = ToPixel(std::min(source.Width(), destination.Width())) + 1;
    int h = ToPixel(std::min(source.Height(), destination.Height())) + 1;
    int dx0 = ToPixel(destination.left + offset.x);
    int dy0 = ToPixel(destination.top + offset.y);
    // Narrow the copy to what lies inside both the source and the clip, so
    // the inner loop needs no checks.
    int first = std::max({0, -sx0, static_cast<int>(clip.left) - dx0});
    // The limits count from the copy's own left edge. For 32 pixels from source column 0 drawn at
    // dx0 -5 with a clip of 0 to 99, first is 5 and last is 31.
    int last = std::min({w - 1, bitmap->GetWidth() - 1 - sx0, static_cast<int>(clip.right) - dx0});
    int top = std::max({0, -sy0, static_cast<int>(clip.top) - dy0});
    int bottom = std::min({h - 1, bitmap->GetHeight() - 1 - sy0, static_cast<int>(clip.bottom) - dy0});
    if (first > last || top > bottom) return;
    const uint8_t* src = bitmap->LockRaster();
    uint8_t* dst = raster->LockRaster();
    for (int y = top; y <= bottom; ++y) {
        // Both row pointers are shifted to the copy's left edge, so one x indexes source and
        // destination alike.
        const uint32_t* in = reinterpret_cast<const uint32_t*>(src + size_t(sy0 + y) * bitmap->GetBytesPerRow()) + sx0;
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + size_t(dy0 + y) * raster->GetBytesPerRow()) + dx0;
        switch (m_DrawingMode) {
        case DM_COPY:
            std::copy(in + first, in + last + 1, out + first);
            break;
        case DM_BLEND:
            for (int x = first; x <= last; ++x) {
                uint32_t a = in[x] >> 24;
                if (a == 0) continue;
                out[x] = a == 255 ? in[x] : Blend(in[x], out[x]);
            }
            break;
        // The remaining modes take each source pixel through PlotPixel, which applies their rules.
        default:
            for (int x = first; x <= last; ++x) PlotPixel(raster, dx0 + x, dy0 + y, in[x], clip);
            break;
        }
    }
}

void View::Invalidate(const Rect& rect, bool recurse)
{
    if (!m_Window) return;
    m_Window->InvalidateView(this, rect);
    // The rectangle limits only this view; descendants are invalidated over their full bounds.
    if (recurse)
        for (View* child : m_Children) child->Invalidate(child->GetBounds(), true);
}

void View::Invalidate(bool recurse) { Invalidate(GetBounds(), recurse); }

void View::Flush()
{
    if (m_Window) m_Window->Flush();
}

void View::MakeFocus(bool focus)
{
    if (m_Window) m_Window->SetFocusChild(focus ? this : nullptr);
}

bool View::HasFocus() const { return m_Window && m_Window->GetFocusChild() == this; }

void View::BeginDrag(Message* message, const Point&, const Bitmap*, Handler*)
{
    if (!message) return;
    Desktop::Get().NotifyDrag(this, *message);
}

} // namespace os
