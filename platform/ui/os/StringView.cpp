/*
 * Shows one line of text, aligned within the view and shortened when it does not fit. The text
 * sits behind a mutex, and measuring, painting and the accessible description read it through
 * GetText, which hands out a copy.
 */
#include "os/StringView.h"

#include "os/ControlLook.h"

#include <cmath>

namespace os {

StringView::StringView(const Rect& frame, const String& name, const String& text, alignment align, uint32_t resizeMask,
                       uint32_t flags)
    : View(frame, name, resizeMask, flags), m_Text(text), m_Alignment(align)
{}

StringView::~StringView() = default;

void StringView::SetText(const String& text)
{
    {
        // The lock ends with this block, so Invalidate runs without it.
        std::lock_guard lock(m_Mutex);
        m_Text = text;
    }
    Invalidate();
}

String StringView::GetText() const
{
    std::lock_guard lock(m_Mutex);
    return m_Text;
}

Point StringView::GetPreferredSize(bool) const
{
    FontHeight height = GetFontHeight();
    // Rounded up so that a view of this size never has less room than the text measures.
    return Point(std::ceil(GetStringWidth(GetText())) + 2 * TEXT_MARGIN,
                 std::ceil(height.ascender + height.descender) + 2 * TEXT_MARGIN);
}

void StringView::Paint(const Rect& updateRect)
{
    FillRect(updateRect, ControlLook::Background());
    Rect bounds = GetBounds();
    // Too long for the view, it is shortened where it tells least.
    String text = ControlLook::Shorten(this, GetText(), bounds.Width() + 1 - 2 * TEXT_MARGIN);
    float width = GetStringWidth(text);
    float x = bounds.left + TEXT_MARGIN;
    // Right edges are inclusive, so the free space ends at right + 1.
    if (m_Alignment == ALIGN_RIGHT) x = bounds.right + 1 - TEXT_MARGIN - width;
    else if (m_Alignment == ALIGN_CENTER) x = bounds.left + (bounds.Width() + 1 - width) / 2;
    SetFgColor(ControlLook::Text());
    DrawString(text, Point(std::floor(x), ControlLook::CentredBaseline(this, bounds)));
}

} // namespace os

namespace os {

void StringView::DescribeAccessible(AccessibleNode& node) const
{
    node.role = ACC_ROLE_LABEL;
    // A label is named by its own full text, even when Paint shortens it.
    node.name = GetText();
    node.text = node.name;
}

} // namespace os
