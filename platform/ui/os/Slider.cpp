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

Rect Slider::GetTrackFrame() const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return Rect();
    float half = std::floor(KNOB_LENGTH / 2);
    if (m_Orientation == HORIZONTAL) {
        float y = std::floor((bounds.top + bounds.bottom) / 2);
        return Rect(bounds.left + half, y, std::max(bounds.left + half, bounds.right - half), y);
    }
    float x = std::floor((bounds.left + bounds.right) / 2);
    return Rect(x, bounds.top + half, x, std::max(bounds.top + half, bounds.bottom - half));
}

Point Slider::KnobCentre() const
{
    Rect track = GetTrackFrame();
    float fraction = GetKnobFraction();
    if (m_Orientation == HORIZONTAL) return Point(std::floor(track.left + fraction * track.Width()), track.top);
    return Point(track.left, std::floor(track.bottom - fraction * track.Height()));
}

Rect Slider::GetKnobFrame() const
{
    if (!GetBounds().IsValid()) return Rect();
    Point c = KnobCentre();
    float along = std::floor(KNOB_LENGTH / 2), across = std::floor(KNOB_THICKNESS / 2);
    if (m_Orientation == HORIZONTAL) return Rect(c.x - along, c.y - across, c.x + along, c.y + across);
    return Rect(c.x - across, c.y - along, c.x + across, c.y + along);
}

float Slider::GetValueAt(const Point& position) const
{
    Rect track = GetTrackFrame();
    float fraction = 0;
    if (m_Orientation == HORIZONTAL && track.Width() > 0) fraction = (position.x - track.left) / track.Width();
    else if (m_Orientation != HORIZONTAL && track.Height() > 0) fraction = (track.bottom - position.y) / track.Height();
    if (std::isnan(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    return m_Min + fraction * (m_Max - m_Min);
}

void Slider::MoveTo(float value)
{
    value = std::clamp(value, m_Min, m_Max);
    if (value == GetValue().AsFloat()) return;
    SetValue(Variant(value), true);
}

void Slider::Step(int direction)
{
    int stops = m_StepCount >= 2 ? m_StepCount : 11;
    float size = (m_Max - m_Min) / static_cast<float>(stops - 1);
    float value = GetValue().AsFloat();
    if (std::isnan(value)) value = m_Min;
    value = std::clamp(value, m_Min, m_Max);
    if (size <= 0) return MoveTo(value);
    // The next stop past the value in that direction: values off the
    // stops land on one.
    float index = (value - m_Min) / size;
    float next = direction > 0 ? std::floor(index + 1e-4f) + 1 : std::ceil(index - 1e-4f) - 1;
    MoveTo(m_Min + next * size);
}

void Slider::MouseDown(const Point& position, uint32_t buttons)
{
    if (buttons != MOUSE_PRIMARY || !IsEnabled()) return;
    MakeFocus(true);
    if (GetKnobFrame().DoIntersect(position)) {
        m_Dragging = true;
        m_GrabOffset = position - KnobCentre();
        return;
    }
    Point c = KnobCentre();
    bool up = m_Orientation == HORIZONTAL ? position.x > c.x : position.y < c.y;
    Step(up ? 1 : -1);
}

void Slider::MouseMove(const Point& position, int, uint32_t, Message*)
{
    if (m_Dragging) MoveTo(GetValueAt(position - m_GrabOffset));
}

void Slider::MouseUp(const Point& position, uint32_t, Message*)
{
    if (!m_Dragging) return;
    m_Dragging = false;
    MoveTo(GetValueAt(position - m_GrabOffset));
}

void Slider::KeyDown(const String& key)
{
    bool horizontal = m_Orientation == HORIZONTAL;
    if (key == (horizontal ? "Right" : "Up")) Step(1);
    else if (key == (horizontal ? "Left" : "Down")) Step(-1);
    else Control::KeyDown(key);
}

void Slider::Paint(const Rect& updateRect)
{
    Control::Paint(updateRect);
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return;
    SetFgColor(get_default_color(COL_SHADOW));
    Rect track = GetTrackFrame();
    if (m_Orientation == HORIZONTAL) DrawLine(Point(bounds.left, track.top), Point(bounds.right, track.top));
    else DrawLine(Point(track.left, bounds.top), Point(track.left, bounds.bottom));
    FillRect(GetKnobFrame(), get_default_color(COL_SCROLLBAR_KNOB));
}

} // namespace os
