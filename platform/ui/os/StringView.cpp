#include "os/StringView.h"

#include "os/DefaultColors.h"

namespace os {

StringView::StringView(const Rect& frame, const String& name, const String& text, alignment align,
                       uint32_t resizeMask, uint32_t flags)
    : View(frame, name, resizeMask, flags), m_Text(text), m_Alignment(align)
{
}

StringView::~StringView() = default;

void StringView::SetText(const String& text)
{
    {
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
    return Point(4.0f + 6.0f * static_cast<float>(GetText().size()), 16.0f);
}

void StringView::Paint(const Rect& updateRect) { FillRect(updateRect, get_default_color(COL_NORMAL)); }

} // namespace os
