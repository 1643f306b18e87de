/*
 * Keeps a tree of views, ties it to a window and draws each view into that window's raster. A
 * parent owns its children, and SetWindow carries joining and leaving a window through the whole
 * subtree. A drawing call takes the drawing lock unless the thread has it, asks DrawingPainter for
 * a painter clipped to what shows, and draws nothing when there is none. That painter is kept
 * until the window's layout generation, its raster or the paint clip changes, so whatever moves or
 * relinks views in a window has to call LayoutChanged. Keys and wheel turns a view does not take
 * climb to its parent.
 */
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
        // The window and its looper hold plain pointers to this view, so both must drop them
        // before the memory goes.
        m_Window->ForgetView(this);
        if (Looper* looper = GetLooper()) looper->RemoveHandler(this);
    }
    std::vector<View*> children;
    // The list is emptied and each child's parent cleared before the delete. Otherwise the child's
    // own destructor would erase itself from m_Children while this loop walks it.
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
    if (m_Window) m_Window->KeyUnhandled(key);
}
void View::WheelMoved(float steps)
{
    if (m_Parent) m_Parent->WheelMoved(steps);
}
void View::Paste(const String&) {}
void View::FrameMoved(const Point&) {}

Point View::GetPreferredSize(bool) const { return m_Frame.IsValid() ? m_Frame.Size() : Point(0, 0); }

Rect View::GetBounds() const
{
    if (!m_Frame.IsValid()) return Rect();
    return Rect(0, 0, m_Frame.Width(), m_Frame.Height());
}

// The new frame is stored first, so the hooks below already see it through GetFrame and GetBounds.
// They get differences, not positions: a left edge going from 10 to 15 reports 5. If the old or
// the new frame is invalid there is no meaningful difference, and neither hook runs.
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
    // Taking the child from its old parent first keeps it in one list only, so it has one owner
    // and is deleted once.
    if (child->m_Parent) child->m_Parent->RemoveChild(child);
    child->m_Parent = this;
    m_Children.push_back(child);
    if (m_Window) {
        m_Window->LayoutChanged();
        // Last, so that AttachedToWindow finds the child already linked to its parent and can
        // convert coordinates through it.
        child->SetWindow(m_Window);
    }
}

// Does not delete the child: ownership passes back to the caller. A view that is not a direct
// child is ignored.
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
    // A generation number counts one window's layouts and means nothing in another, so the kept
    // painter is given up with it.
    m_GeometryGeneration = 0;
    m_PainterStale = true;
    if (m_Window) {
        // Leaving goes from the leaves up and joining from the top down, so a view's parent still
        // has its window while the view's own hook runs. DetachedFromWindow is called before
        // m_Window is cleared and can still use it.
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

// The view itself is tried first, then each child's subtree in order, so of several views with one
// name the earliest in that order is found.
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
    // Starts with this view's own frame, as the point is in its bounds. A view at (5, 5) in a
    // parent at (10, 20) turns (1, 1) into (16, 26).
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
    // Views are only shifted, never scaled, so taking off where the origin lands on the screen
    // undoes the whole conversion.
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
        // `origin` becomes the parent's origin in the window. With an offset of (15, 25) and a
        // frame at (5, 5) it is (10, 20), and the parent's bounds placed there cut the visible
        // part.
        if (v->m_Frame.IsValid()) origin -= v->m_Frame.LeftTop();
        visible = visible & (v->m_Parent->GetBounds() + origin);
    }
    return visible & raster->GetBounds();
}

inline Painter* View::DrawingPainter() { return PainterHolds() ? m_DrawingPainter : RefreshPainter(); }

Painter* View::RefreshPainter()
{
    m_DrawingPainter = nullptr;
    // Stays true if there is no raster yet, so the next drawing call tries again. Once it is
    // cleared further down, an answer of null is kept like any other until something changes.
    m_PainterStale = true;
    Bitmap* raster = m_Window->GetRaster();
    if (!raster) return nullptr;
    uint64_t generation = m_Window->GetLayoutGeneration();
    // A change of paint clip alone leaves the geometry as it is: only the cut below is made again,
    // from m_Painter, without walking the tree.
    if (generation != m_GeometryGeneration || raster != m_Painter.GetTarget()) {
        Point offset = ConvertToWindow(Point(0, 0));
        // The clip lies inside the raster, so its edges fit an int.
        m_Painter = Painter(*raster, VisibleWindowRect(raster, offset), offset);
        m_GeometryGeneration = generation;
    }
    // A painter just built knows nothing of the view's drawing mode and background colour, so they
    // are set again here.
    SetPainterMode();
    m_PainterStale = false;
    if (m_Painter.IsEmpty()) return nullptr;
    Painter* painter = &m_Painter;
    if (m_PaintClip) {
        m_ClippedPainter =
            m_Painter.Within(m_PaintClip->left, m_PaintClip->top, m_PaintClip->right, m_PaintClip->bottom);
        if (m_ClippedPainter.IsEmpty()) return nullptr;
        painter = &m_ClippedPainter;
    }
    // The clip's edges are pixels inside the raster, so they and the edges
    // one past them are exact as floats.
    Rect clip = painter->GetClip();
    // For a clip from 10 to 19 the row clip holds 20 as the edge past the right, with 10 and 19 as
    // pixels. An x of 19.6 is then below 20 and falls on pixel 19.
    m_RowClip = RowClip{painter->GetOrigin().x,
                        painter->GetOrigin().y,
                        clip.left,
                        clip.top,
                        clip.right + 1,
                        clip.bottom + 1,
                        static_cast<int>(clip.left),
                        static_cast<int>(clip.right),
                        painter->GetTarget()};
    return m_DrawingPainter = painter;
}

namespace {
// Drawing outside the window's own round of painting (a view that calls
// Paint from a pointer handler) takes the drawing lock for the call, so
// the screen never reads a raster while it is written.
std::optional<Window::DrawingLock> HoldDrawing(Window* window)
{
    std::optional<Window::DrawingLock> lock;
    // The result is empty when the thread already holds the lock, so it is not taken twice.
    // Callers must keep the result in a named variable, or the lock would be released before they
    // draw.
    if (window && !Window::DrawingLock::IsHeld(window)) lock.emplace(window);
    return lock;
}
} // namespace

void View::DrawLineUnlocked(const Point& from, const Point& to)
{
    // Must come before DrawingPainter, which uses m_Window without checking it.
    if (!m_Window) return;
    auto drawing = HoldDrawing(m_Window);
    if (Painter* painter = DrawingPainter()) painter->DrawLine(from, to, m_FgPixel);
}

void View::FillRect(const Rect& rect, const Color32_s& color)
{
    if (!m_Window) return;
    auto drawing = HoldDrawing(m_Window);
    if (Painter* painter = DrawingPainter()) painter->FillRect(rect, Raster::Pack(color));
}

void View::DrawBitmap(const Bitmap* bitmap, const Rect& source, const Rect& destination)
{
    if (!bitmap || !m_Window) return;
    auto drawing = HoldDrawing(m_Window);
    if (Painter* painter = DrawingPainter()) painter->DrawBitmap(*bitmap, source, destination);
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
    if (!m_Window) return;
    auto drawing = HoldDrawing(m_Window);
    if (Painter* painter = DrawingPainter()) painter->DrawText(text, baseline, m_FgPixel, fontFlags);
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
    // A view that gives up the focus without having it changes nothing, so it cannot take the
    // focus from another view.
    if (!focus && previous != this) return;
    View* next = focus ? this : nullptr;
    if (previous == next) return;
    m_Window->SetFocusChild(next);
    if (previous) previous->Invalidate();
    if (next) next->Invalidate();
}

bool View::HasFocus() const { return m_Window && m_Window->GetFocusChild() == this; }

void View::BeginDrag(Message* message, const Point& hotSpot, const Bitmap* bitmap, Handler*)
{
    if (!message) return;
    if (bitmap) WindowHost::Get().ShowDragPicture(*bitmap, hotSpot);
    WindowHost::Get().NotifyDrag(this, *message);
}

} // namespace os

namespace os {

void View::DescribeAccessible(AccessibleNode&) const {}

void View::AddAccessibleParts(AccessibleTree&, int) const {}

bool View::SetAccessibleValue(double) { return false; }

bool View::SelectAccessibleChild(uint32_t, int) { return false; }

// Runs over what the view said of itself and replaces role, name and actions only; the node's
// other fields stay. With no host description the node is left alone.
void View::ApplyHostDescription(AccessibleNode& node) const
{
    if (!m_HostDescription) return;
    node.role = m_HostDescription->role;
    node.name = m_HostDescription->name;
    node.actions = m_HostDescription->actions;
    Point centre((node.frame.left + node.frame.right) / 2, (node.frame.top + node.frame.bottom) / 2);
    // A frame from (100, 40) to (200, 60) puts each action at (150, 50). Only the node's copy is
    // changed, so the points follow the view if it moves before the next reading.
    for (AccessibleAction& action : node.actions) action.point = centre;
}

void View::SetAccessibleName(const String& name, accessible_role role, std::vector<AccessibleAction> actions)
{
    // A later call replaces the earlier description whole: leaving out `actions` then removes
    // those set before.
    m_HostDescription = std::make_unique<HostDescription>(HostDescription{name, role, std::move(actions)});
}

} // namespace os
