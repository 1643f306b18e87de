#include "os/FrameView.h"

#include "os/DefaultColors.h"

namespace os {

namespace {
// The frame line sits 4 pixels in; the title takes the top 16.
constexpr Rect kInsets{4, 16, 4, 4};
} // namespace

FrameView::FrameView(const Rect& frame, const String& name, const String& title, uint32_t resizeMask,
                     uint32_t flags)
    : LayoutView(frame, name, nullptr, resizeMask, flags), m_Title(title)
{
    SetLayoutInsets(kInsets);
}

FrameView::~FrameView() = default;

void FrameView::SetTitle(const String& title)
{
    {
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
    FillRect(updateRect, get_default_color(COL_NORMAL));
    Rect bounds = GetBounds();
    Rect line(bounds.left + 2, bounds.top + 8, bounds.right - 2, bounds.bottom - 2);
    SetFgColor(get_default_color(COL_SHADOW));
    DrawLine(line.LeftTop(), Point(line.right, line.top));
    DrawLine(Point(line.right, line.top), line.RightBottom());
    DrawLine(line.RightBottom(), Point(line.left, line.bottom));
    DrawLine(Point(line.left, line.bottom), line.LeftTop());
}

} // namespace os
