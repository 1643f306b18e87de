#include "os/View.h"

#include "os/Bitmap.h"
#include "os/Font.h"
#include "os/Message.h"
#include "os/Raster.h"
#include "os/Window.h"
#include "os/WindowHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace os {

View::View(const Rect& frame, const String& name, uint32_t resizeMask, uint32_t flags)
    : Handler(name), m_Frame(frame), m_ResizeMask(resizeMask), m_Flags(flags)
{}

View::~View()
{
    if (m_Window) {
        m_Window->ForgetView(this);
        if (Looper* looper = GetLooper()) looper->RemoveHandler(this);
    }
    std::vector<View*> children;
    children.swap(m_Children);
    for (View* child : children) {
        child->m_Parent = nullptr;
        delete child;
    }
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

void View::KeyDown(const InputEvent& key)
{
    if (m_Parent) {
        m_Parent->KeyDown(key);
        return;
    }
    if (!m_Window) return;
    Message message(UNHANDLED_KEY);
    message.AddString("key", key.GetKeyName());
    m_Window->PostMessage(&message, m_Window);
}
void View::FrameMoved(const Point&) {}

Point View::GetPreferredSize(bool) const { return m_Frame.IsValid() ? m_Frame.Size() : Point(0, 0); }

Rect View::GetBounds() const
{
    if (!m_Frame.IsValid()) return Rect();
    return Rect(0, 0, m_Frame.Width(), m_Frame.Height());
}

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

void View::SetWindow(Window* window)
{
    if (window == m_Window) return;
    m_GeometryGeneration = 0;
    if (m_Window) {
        for (View* child : m_Children) child->SetWindow(nullptr);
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

View* View::FindView(const String& name)
{
    if (GetName() == name) return this;
    for (View* child : m_Children)
        if (View* found = child->FindView(name)) return found;
    return nullptr;
}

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
    Point origin = ConvertToScreen(Point(0, 0));
    return point - origin;
}

Rect View::VisibleWindowRect(const Bitmap* raster, const Point& offset) const
{
    if (!m_Window || !raster) return Rect();
    Rect visible = GetBounds() + offset;
    // Each ancestor's bounds in window coordinates: walk up, taking off
    // each frame's offset as we go.
    Point origin = offset;
    for (const View* v = this; v->m_Parent; v = v->m_Parent) {
        if (v->m_Frame.IsValid()) origin -= v->m_Frame.LeftTop();
        visible = visible & (v->m_Parent->GetBounds() + origin);
    }
    return visible & raster->GetBounds();
}

const View::Geometry* View::DrawingGeometry()
{
    if (!m_Window) return nullptr;
    Bitmap* raster = m_Window->GetRaster();
    if (!raster) return nullptr;
    uint64_t generation = m_Window->GetLayoutGeneration();
    if (generation != m_GeometryGeneration || raster != m_Geometry.raster) {
        m_Geometry.raster = raster;
        m_Geometry.offset = ConvertToWindow(Point(0, 0));
        Rect clip = VisibleWindowRect(raster, m_Geometry.offset);
        // The pixels x with left <= x <= right; the clip lies inside the
        // raster, so the edges fit an int.
        if (clip.IsValid()) {
            m_Geometry.left = static_cast<int>(std::ceil(clip.left));
            m_Geometry.top = static_cast<int>(std::ceil(clip.top));
            m_Geometry.right = static_cast<int>(std::floor(clip.right));
            m_Geometry.bottom = static_cast<int>(std::floor(clip.bottom));
        } else {
            m_Geometry.left = m_Geometry.top = 0;
            m_Geometry.right = m_Geometry.bottom = -1;
        }
        m_GeometryGeneration = generation;
    }
    if (m_Geometry.left > m_Geometry.right || m_Geometry.top > m_Geometry.bottom) return nullptr;
    if (!m_PaintClip) return &m_Geometry;
    m_ClippedGeometry = m_Geometry;
    m_ClippedGeometry.left = std::max(m_Geometry.left, m_PaintClip->left);
    m_ClippedGeometry.top = std::max(m_Geometry.top, m_PaintClip->top);
    m_ClippedGeometry.right = std::min(m_Geometry.right, m_PaintClip->right);
    m_ClippedGeometry.bottom = std::min(m_Geometry.bottom, m_PaintClip->bottom);
    if (m_ClippedGeometry.left > m_ClippedGeometry.right || m_ClippedGeometry.top > m_ClippedGeometry.bottom)
        return nullptr;
    return &m_ClippedGeometry;
}

void View::PlotPixel(int x, int y, uint32_t argb, const Geometry& where)
{
    if (x < where.left || x > where.right || y < where.top || y > where.bottom) return;
    Bitmap* raster = where.raster;
    uint32_t a = argb >> 24;
    switch (m_DrawingMode) {
    case DM_OVER:
        if (a == 0) return;
        raster->SetPixel(x, y, argb | Raster::OPAQUE);
        return;
    case DM_BLEND: raster->SetPixel(x, y, Raster::Blend(argb, raster->GetPixel(x, y))); return;
    case DM_INVERT: raster->SetPixel(x, y, raster->GetPixel(x, y) ^ 0x00ffffffu); return;
    case DM_ERASE: {
        raster->SetPixel(x, y, Raster::Pack(m_BgColor));
        return;
    }
    case DM_COPY:
    default: raster->SetPixel(x, y, argb); return;
    }
}

// A coordinate as a pixel index: floored, and first held inside a range
// where the conversion is defined (NaN counts as far left). Truncating and
// stepping down for negative fractions is floor without a library call.
static inline int ToPixel(float v)
{
    v = v > -1.0e7f ? (v < 1.0e7f ? v : 1.0e7f) : -1.0e7f;
    int i = static_cast<int>(v);
    return i - (static_cast<float>(i) > v);
}

namespace {
// Drawing outside the window's own round of painting (a view that calls
// Paint from a pointer handler) takes the drawing lock for the call, so
// the screen never reads a raster while it is written.
std::optional<Window::DrawingLock> HoldDrawing(Window* window)
{
    std::optional<Window::DrawingLock> lock;
    if (window && !Window::DrawingLock::IsHeld(window)) lock.emplace(window);
    return lock;
}
} // namespace

// Inline: the gradient and every fill call it once a row.
[[gnu::always_inline]] inline void View::FillRow(const Geometry& where, int y, int a, int b, uint32_t colour)
{
    if (a > b) return;
    // Copying, or blending an opaque colour (which Blend leaves as it is),
    // writes the colour as it stands: a run, not pixel by pixel.
    if (m_DrawingMode == DM_COPY || (m_DrawingMode == DM_BLEND && (colour >> 24) == 255)) {
        Bitmap* raster = where.raster;
        uint32_t* row = Raster::Row(raster->LockRaster(), raster->GetBytesPerRow(), y);
        Raster::FillRun(row + a, b - a + 1, colour);
        return;
    }
    for (int x = a; x <= b; ++x) PlotPixel(x, y, colour, where);
}

void View::DrawLine(const Point& from, const Point& to)
{
    auto drawing = HoldDrawing(GetWindow());
    const Geometry* where = DrawingGeometry();
    if (!where) return;
    const Point offset = where->offset;
    int x0 = ToPixel(from.x + offset.x), y0 = ToPixel(from.y + offset.y);
    int x1 = ToPixel(to.x + offset.x), y1 = from.y == to.y ? y0 : ToPixel(to.y + offset.y);
    uint32_t colour = Raster::Pack(m_FgColor);
    // Rows (what painting mostly draws) are clipped first and written as a
    // run, so a huge update rectangle costs no more than the visible pixels.
    if (y0 == y1) {
        if (y0 < where->top || y0 > where->bottom) return;
        int a = std::max(std::min(x0, x1), where->left);
        int b = std::min(std::max(x0, x1), where->right);
        FillRow(*where, y0, a, b, colour);
        return;
    }
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (long steps = 0; steps < 100000; ++steps) {
        PlotPixel(x0, y0, colour, *where);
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

void View::FillRect(const Rect& rect, const Color32_s& color)
{
    auto drawing = HoldDrawing(GetWindow());
    const Geometry* where = DrawingGeometry();
    if (!where) return;
    Rect area = rect + where->offset;
    if (!area.IsValid()) return;
    // The pixels inside the rectangle, edges included, then inside the clip.
    int left = std::max(ToPixel(std::ceil(area.left)), where->left);
    int right = std::min(ToPixel(area.right), where->right);
    int top = std::max(ToPixel(std::ceil(area.top)), where->top);
    int bottom = std::min(ToPixel(area.bottom), where->bottom);
    uint32_t colour = Raster::Pack(color);
    for (int y = top; y <= bottom; ++y) FillRow(*where, y, left, right, colour);
}

void View::DrawBitmap(const Bitmap* bitmap, const Rect& source, const Rect& destination)
{
    auto drawing = HoldDrawing(GetWindow());
    const Geometry* where = bitmap ? DrawingGeometry() : nullptr;
    if (!where) return;
    Bitmap* raster = where->raster;
    const Point offset = where->offset;
    int sx0 = ToPixel(source.left), sy0 = ToPixel(source.top);
    int w = ToPixel(std::min(source.Width(), destination.Width())) + 1;
    int h = ToPixel(std::min(source.Height(), destination.Height())) + 1;
    int dx0 = ToPixel(destination.left + offset.x);
    int dy0 = ToPixel(destination.top + offset.y);
    // Narrow the copy to what lies inside both the source and the clip, so
    // the inner loop needs no checks.
    int first = std::max({0, -sx0, where->left - dx0});
    int last = std::min({w - 1, bitmap->GetWidth() - 1 - sx0, where->right - dx0});
    int top = std::max({0, -sy0, where->top - dy0});
    int bottom = std::min({h - 1, bitmap->GetHeight() - 1 - sy0, where->bottom - dy0});
    if (first > last || top > bottom) return;
    const uint8_t* src = bitmap->LockRaster();
    uint8_t* dst = raster->LockRaster();
    for (int y = top; y <= bottom; ++y) {
        const uint32_t* in = Raster::Row(src, bitmap->GetBytesPerRow(), sy0 + y) + sx0;
        uint32_t* out = Raster::Row(dst, raster->GetBytesPerRow(), dy0 + y) + dx0;
        switch (m_DrawingMode) {
        case DM_COPY: std::copy(in + first, in + last + 1, out + first); break;
        case DM_BLEND: Raster::BlendRun(in + first, out + first, last - first + 1); break;
        default:
            for (int x = first; x <= last; ++x) PlotPixel(dx0 + x, dy0 + y, in[x], *where);
            break;
        }
    }
}

void View::Invalidate(const Rect& rect, bool recurse)
{
    if (!m_Window) return;
    m_Window->InvalidateView(this, rect);
    if (recurse)
        for (View* child : m_Children) child->Invalidate(child->GetBounds(), true);
}

void View::Invalidate(bool recurse) { Invalidate(GetBounds(), recurse); }

void View::DrawText(const String& text, const Point& baseline, uint32_t fontFlags)
{
    auto drawing = HoldDrawing(GetWindow());
    const Geometry* where = DrawingGeometry();
    if (!where) return;
    Rect clip(static_cast<float>(where->left), static_cast<float>(where->top), static_cast<float>(where->right),
              static_cast<float>(where->bottom));
    Font::GetDefault().Draw(*where->raster, clip, baseline.x + where->offset.x, baseline.y + where->offset.y, text,
                            Raster::Pack(m_FgColor), fontFlags);
}

void View::DrawString(const String& text, const Point& baseline) { DrawText(text, baseline, Font::PLAIN); }

void View::DrawLabel(const String& label, const Point& baseline) { DrawText(label, baseline, Font::MNEMONIC); }

float View::GetStringWidth(const String& text) const { return Font::GetDefault().GetWidth(text); }

float View::GetLabelWidth(const String& label) const { return Font::GetDefault().GetWidth(label, Font::MNEMONIC); }

View::FontHeight View::GetFontHeight() const
{
    Font::Metrics metrics = Font::GetDefault().GetMetrics();
    return FontHeight{metrics.ascender, metrics.descender, metrics.lineGap};
}

void View::Flush()
{
    if (m_Window) m_Window->Flush();
}

void View::MakeFocus(bool focus)
{
    if (!m_Window) return;
    // Both the view losing the focus and the one taking it draw the change.
    View* previous = m_Window->GetFocusChild();
    if (!focus && previous != this) return;
    View* next = focus ? this : nullptr;
    if (previous == next) return;
    m_Window->SetFocusChild(next);
    if (previous) previous->Invalidate();
    if (next) next->Invalidate();
}

bool View::HasFocus() const { return m_Window && m_Window->GetFocusChild() == this; }

void View::BeginDrag(Message* message, const Point&, const Bitmap*, Handler*)
{
    if (!message) return;
    WindowHost::Get().NotifyDrag(this, *message);
}

} // namespace os
