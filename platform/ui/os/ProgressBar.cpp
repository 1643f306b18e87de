#include "os/ProgressBar.h"

#include "os/ControlLook.h"
#include "os/Painter.h"
#include "os/Raster.h"

#include <algorithm>
#include <cmath>

namespace os {

namespace {

// The stripes of an unknown value: one lit column in every STRIPE_PERIOD.
constexpr int STRIPE_PERIOD = 6;
constexpr int STRIPE_WIDTH = 3;

float Cut(float fraction) { return fraction < 0 ? ProgressBar::UNKNOWN : std::min(fraction, 1.0f); }

// The bar's parts inside `box`, as the one place both ways of drawing it
// take them from: its edge, and the part of its inside that is filled.
struct Parts {
    Rect inside;
    int filled; // whole pixels of the inside filled from its left
};

Parts PartsOf(const Rect& box, float fraction)
{
    Parts parts;
    parts.inside = Rect(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
    float width = parts.inside.IsValid() ? parts.inside.Width() + 1 : 0;
    parts.filled = fraction < 0 ? 0 : static_cast<int>(std::floor(width * fraction + 0.5f));
    return parts;
}

} // namespace

ProgressBar::ProgressBar(const Rect& frame, const String& name, uint32_t resizeMask, uint32_t flags)
    : View(frame, name, resizeMask, flags)
{}

ProgressBar::~ProgressBar() = default;

Color32_s ProgressBar::Fill() { return ControlLook::Accent(); }
Color32_s ProgressBar::Track() { return ControlLook::Field(); }

void ProgressBar::SetValue(float fraction)
{
    fraction = Cut(fraction);
    if (fraction == m_Value) return;
    Rect bounds = GetBounds();
    bool same = PartsOf(bounds, fraction).filled == PartsOf(bounds, m_Value).filled && (fraction < 0) == (m_Value < 0);
    m_Value = fraction;
    if (!same) Invalidate();
}

Point ProgressBar::GetPreferredSize(bool largest) const { return Point(largest ? 100000 : 60, HEIGHT); }

void ProgressBar::Draw(const Painter& painter, const Rect& box, float fraction)
{
    fraction = Cut(fraction);
    if (!box.IsValid()) return;
    Parts parts = PartsOf(box, fraction);
    painter.StrokeRect(box, Raster::Pack(ControlLook::Edge()));
    if (!parts.inside.IsValid()) return;
    painter.FillRect(parts.inside, Raster::Pack(Track()));
    uint32_t fill = Raster::Pack(Fill());
    if (fraction >= 0) {
        if (parts.filled > 0)
            painter.FillRect(Rect(parts.inside.left, parts.inside.top,
                                  parts.inside.left + static_cast<float>(parts.filled - 1), parts.inside.bottom),
                             fill);
        return;
    }
    for (float x = parts.inside.left; x <= parts.inside.right; x += STRIPE_PERIOD)
        painter.FillRect(
            Rect(x, parts.inside.top, std::min(x + STRIPE_WIDTH - 1, parts.inside.right), parts.inside.bottom), fill);
}

void ProgressBar::Paint(const Rect& updateRect)
{
    FillRect(updateRect, ControlLook::Background());
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return;
    // Drawn once by Draw into a picture of the bar's own, so a window's
    // bar and a notice's are the same pixels; the window's clip holds as
    // for any bitmap a view draws.
    int width = static_cast<int>(bounds.Width()) + 1, height = static_cast<int>(bounds.Height()) + 1;
    Bitmap picture(width, height);
    Rect box(0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1));
    Draw(Painter(picture, box), box, m_Value);
    DrawBitmap(&picture, box, bounds);
}

} // namespace os

namespace os {

void ProgressBar::DescribeAccessible(AccessibleNode& node) const
{
    node.role = ACC_ROLE_PROGRESS_BAR;
    node.hasValue = m_Value >= 0;
    node.value = node.hasValue ? m_Value : 0;
    node.maximum = 1;
}

} // namespace os
