#include "os/Separator.h"

#include "os/DefaultColors.h"

#include <cmath>

namespace os {

Separator::Separator(const Rect& frame, const String& name, orientation direction, uint32_t resizeMask,
                     uint32_t flags)
    : View(frame, name, resizeMask, flags), m_Orientation(direction)
{
}

Separator::~Separator() = default;

Point Separator::GetPreferredSize(bool) const
{
    return m_Orientation == HORIZONTAL ? Point(4, 6) : Point(6, 4);
}

void Separator::Paint(const Rect& updateRect)
{
    FillRect(updateRect, get_default_color(COL_NORMAL));
    Rect bounds = GetBounds();
    SetFgColor(get_default_color(COL_SHADOW));
    if (m_Orientation == HORIZONTAL) {
        float y = std::floor((bounds.top + bounds.bottom) / 2);
        DrawLine(Point(bounds.left, y), Point(bounds.right, y));
    } else {
        float x = std::floor((bounds.left + bounds.right) / 2);
        DrawLine(Point(x, bounds.top), Point(x, bounds.bottom));
    }
}

} // namespace os
