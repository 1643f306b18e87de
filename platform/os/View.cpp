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
    if (m_Window) child->SetWindow(m_Window);
}

void View::RemoveChild(View* child)
{
    auto it = std::find(m_Children.begin(), m_Children.end(), child);
    if (it == m_Children.end()) return;
    m_Children.erase(it);
    child->m_Parent = nullptr;
    if (child->m_Window) child->SetWindow(nullptr);
}

void View::SetWindow(Window* window)
{
    if (window == m_Window) return;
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

Rect View::VisibleWindowRect() const
{
    if (!m_Window) return Rect();
    Rect visible = GetBounds() + ConvertToWindow(Point(0, 0));
    for (const View* v = m_Parent; v; v = v->m_Parent)
        visible = visible & (v->GetBounds() + v->ConvertToWindow(Point(0, 0)));
    return visible & m_Window->GetBounds();
}

void View::PlotPixel(int x, int y, uint32_t argb, const Rect& clip)
{
    if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) return;
    Bitmap* raster = m_Window->GetRaster();
    if (!raster) return;
    uint32_t a = argb >> 24;
    switch (m_DrawingMode) {
    case DM_OVER:
        if (a == 0) return;
        raster->SetPixel(x, y, argb | 0xff000000u);
        return;
    case DM_BLEND: {
        if (a == 0) return;
        if (a == 255) {
            raster->SetPixel(x, y, argb);
            return;
        }
        uint32_t d = raster->GetPixel(x, y);
        auto mix = [a](uint32_t s, uint32_t t) { return (s * a + t * (255 - a) + 127) / 255; };
        uint32_t r = mix((argb >> 16) & 0xff, (d >> 16) & 0xff);
        uint32_t g = mix((argb >> 8) & 0xff, (d >> 8) & 0xff);
        uint32_t b = mix(argb & 0xff, d & 0xff);
        uint32_t da = d >> 24;
        uint32_t oa = a + (da * (255 - a) + 127) / 255;
        raster->SetPixel(x, y, (oa << 24) | (r << 16) | (g << 8) | b);
        return;
    }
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

void View::DrawLine(const Point& from, const Point& to)
{
    if (!m_Window) return;
    Rect clip = VisibleWindowRect();
    if (!clip.IsValid()) return;
    Point offset = ConvertToWindow(Point(0, 0));
    int x0 = static_cast<int>(std::floor(from.x + offset.x));
    int y0 = static_cast<int>(std::floor(from.y + offset.y));
    int x1 = static_cast<int>(std::floor(to.x + offset.x));
    int y1 = static_cast<int>(std::floor(to.y + offset.y));
    uint32_t colour = ToArgb(m_FgColor);
    // Long lines are clipped first, so a huge update rectangle costs no
    // more than the visible pixels.
    if (y0 == y1) {
        if (y0 < clip.top || y0 > clip.bottom) return;
        int a = std::max(std::min(x0, x1), static_cast<int>(clip.left));
        int b = std::min(std::max(x0, x1), static_cast<int>(clip.right));
        for (int x = a; x <= b; ++x) PlotPixel(x, y0, colour, clip);
        return;
    }
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (long steps = 0; steps < 100000; ++steps) {
        PlotPixel(x0, y0, colour, clip);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
}

void View::FillRect(const Rect& rect, const Color32_s& color)
{
    if (!m_Window) return;
    Rect clip = VisibleWindowRect();
    Rect area = (rect + ConvertToWindow(Point(0, 0))) & clip;
    if (!area.IsValid()) return;
    uint32_t colour = ToArgb(color);
    for (int y = static_cast<int>(std::ceil(area.top)); y <= static_cast<int>(std::floor(area.bottom)); ++y)
        for (int x = static_cast<int>(std::ceil(area.left)); x <= static_cast<int>(std::floor(area.right)); ++x)
            PlotPixel(x, y, colour, clip);
}

void View::DrawBitmap(const Bitmap* bitmap, const Rect& source, const Rect& destination)
{
    if (!m_Window || !bitmap) return;
    Rect clip = VisibleWindowRect();
    if (!clip.IsValid()) return;
    Point offset = ConvertToWindow(Point(0, 0));
    int sx0 = static_cast<int>(source.left), sy0 = static_cast<int>(source.top);
    int w = static_cast<int>(std::min(source.Width(), destination.Width())) + 1;
    int h = static_cast<int>(std::min(source.Height(), destination.Height())) + 1;
    int dx0 = static_cast<int>(std::floor(destination.left + offset.x));
    int dy0 = static_cast<int>(std::floor(destination.top + offset.y));
    for (int y = 0; y < h; ++y) {
        int sy = sy0 + y;
        if (sy < 0 || sy >= bitmap->GetHeight()) continue;
        for (int x = 0; x < w; ++x) {
            int sx = sx0 + x;
            if (sx < 0 || sx >= bitmap->GetWidth()) continue;
            PlotPixel(dx0 + x, dy0 + y, bitmap->GetPixel(sx, sy), clip);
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
