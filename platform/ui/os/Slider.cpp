#include "os/Slider.h"

#include "os/DefaultColors.h"

#include <algorithm>
#include <cmath>

namespace os {

Slider::Slider(const Rect& frame, const String& name, Message* message, uint32_t tickFlags, int tickCount,
               knob_mode knobMode, orientation direction, uint32_t resizeMask, uint32_t flags)
    : Control(frame, name, String(), message, resizeMask, flags),
      m_TickCount(std::max(tickCount, 0)),
      m_TickFlags(tickFlags),
      m_KnobMode(knobMode),
      m_Orientation(direction)
{
    StoreValue(Variant(0.0f));
}

Slider::~Slider() = default;

void Slider::SetMinMax(float min, float max)
{
    if (min > max) std::swap(min, max);
    m_Min = min;
    m_Max = max;
    Invalidate();
}

void Slider::SetStepCount(int count)
{
    m_StepCount = std::max(count, 0);
    Invalidate();
}

void Slider::SetTickCount(int count)
{
    m_TickCount = std::max(count, 0);
    Invalidate();
}

void Slider::SetLimitLabels(const String& minLabel, const String& maxLabel)
{
    m_MinLabel = minLabel;
    m_MaxLabel = maxLabel;
    Invalidate();
}

void Slider::SetValue(const Variant& value, bool invoke)
{
    if (!value.IsValid()) return;
    Control::SetValue(Variant(value.AsFloat()), invoke);
}

float Slider::GetKnobFraction() const
{
    float value = GetValue().AsFloat();
    if (m_Max <= m_Min || std::isnan(value)) return 0.0f;
    return std::clamp((value - m_Min) / (m_Max - m_Min), 0.0f, 1.0f);
}

Point Slider::GetPreferredSize(bool) const
{
    return m_Orientation == HORIZONTAL ? Point(100, 32) : Point(32, 100);
}

void Slider::Paint(const Rect& updateRect)
{
    Control::Paint(updateRect);
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return;
    SetFgColor(get_default_color(COL_SHADOW));
    float fraction = GetKnobFraction();
    if (m_Orientation == HORIZONTAL) {
        float y = std::floor((bounds.top + bounds.bottom) / 2);
        DrawLine(Point(bounds.left, y), Point(bounds.right, y));
        float x = std::floor(bounds.left + fraction * bounds.Width());
        FillRect(Rect(x - 2, y - 4, x + 2, y + 4), get_default_color(COL_SCROLLBAR_KNOB));
    } else {
        float x = std::floor((bounds.left + bounds.right) / 2);
        DrawLine(Point(x, bounds.top), Point(x, bounds.bottom));
        float y = std::floor(bounds.bottom - fraction * bounds.Height());
        FillRect(Rect(x - 4, y - 2, x + 4, y + 2), get_default_color(COL_SCROLLBAR_KNOB));
    }
}

} // namespace os
