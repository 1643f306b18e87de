#include "os/FrameView.h"

#include "os/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace os {

namespace {
// The frame line runs through the middle of the title's line, TITLE_LEFT
// pixels of line before the title; the views inside keep clear of both.
constexpr float LINE_INSET = 2.0f;
constexpr float TITLE_LEFT = 8.0f;
constexpr float TITLE_GAP = 3.0f;
constexpr Rect INSETS{5, 19, 5, 5};
} // namespace

FrameView::FrameView(const Rect& frame, const String& name, const String& title, uint32_t resizeMask, uint32_t flags)
    : LayoutView(frame, name, nullptr, resizeMask, flags), m_Title(title)
{
    SetLayoutInsets(INSETS);
}

FrameView::~FrameView() = default;

void FrameView::SetTitle(const String& title)
{
    {
        // The lock ends before Invalidate, since Paint takes this non-recursive mutex again
        // through GetTitle.
        std::lock_guard lock(m_Mutex);
        m_Title = title;
    }
    Invalidate();
}

String FrameView::GetTitle() const
{
    std::lock_guard lock(m_Mutex);
    return m_Title;
}

void FrameView::Paint(const Rect& updateRect)
{
    FillRect(updateRect, ControlLook::Background());
    Rect bounds = GetBounds();
    FontHeight height = GetFontHeight();
    float middle = std::floor((height.ascender + height.descender) / 2);
    Rect line(bounds.left + LINE_INSET, bounds.top + middle, bounds.right - LINE_INSET, bounds.bottom - LINE_INSET);
    ControlLook::Outline(this, line, ControlLook::Edge());
    String title = GetTitle();
    if (title.empty()) return;
    float left = line.left + TITLE_LEFT;
    float width = std::ceil(GetStringWidth(title));
    // One pixel row high, and ends a pixel short of the line's right edge, so a long title leaves
    // the corner standing.
    FillRect(Rect(left - TITLE_GAP, line.top, std::min(left + width + TITLE_GAP - 1, line.right - 1), line.top),
             ControlLook::Background());
    SetFgColor(ControlLook::Text());
    DrawString(title, Point(left, bounds.top + height.ascender));
}

} // namespace os

namespace os {

void FrameView::DescribeAccessible(AccessibleNode& node) const
{
    node.role = ACC_ROLE_PANEL;
    node.name = GetTitle();
}

} // namespace os
