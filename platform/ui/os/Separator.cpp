/*
 * Draws a two-pixel etched line through the middle of the view, running the way its orientation
 * says.
 */
#include "os/Separator.h"

#include "os/ControlLook.h"
#include "os/DefaultColors.h"

#include <cmath>

namespace os {

Separator::Separator(const Rect& frame, const String& name, orientation direction, uint32_t resizeMask, uint32_t flags)
    : View(frame, name, resizeMask, flags), m_Orientation(direction)
{}

Separator::~Separator() = default;

Point Separator::GetPreferredSize(bool) const { return m_Orientation == HORIZONTAL ? Point(4, 6) : Point(6, 4); }

void Separator::Paint(const Rect& updateRect)
{
    FillRect(updateRect, ControlLook::Background());
    Rect bounds = GetBounds();
    // An etched line: the edge colour with a lit line beside it.
    if (m_Orientation == HORIZONTAL) {
        // Rounded down so both lines fill whole pixel rows: bounds from 0 to 5 give 2.5, so the
        // edge takes row 2 and the lit line row 3.
        float y = std::floor((bounds.top + bounds.bottom) / 2);
        FillRect(Rect(bounds.left, y, bounds.right, y), ControlLook::Edge());
        FillRect(Rect(bounds.left, y + 1, bounds.right, y + 1), get_default_color(COL_SHINE));
    } else {
        // The same with columns: the lit line lies to the right of the edge.
        float x = std::floor((bounds.left + bounds.right) / 2);
        FillRect(Rect(x, bounds.top, x, bounds.bottom), ControlLook::Edge());
        FillRect(Rect(x + 1, bounds.top, x + 1, bounds.bottom), get_default_color(COL_SHINE));
    }
}

} // namespace os
