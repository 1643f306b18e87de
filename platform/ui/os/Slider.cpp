/*
 * Turns pointer, key and wheel input into a float value and draws it as a knob on a groove.
 * Control holds the value; the range, stops and labels are kept here, and the geometry is worked
 * out from the bounds on each call, so painting and hit testing agree. Drags go through GetValueAt
 * and steps through NextStop, and both end in MoveTo, which holds the value to the range and
 * invokes the message only on a change. SetValue does no such holding, so the drawing and stepping
 * code clamps what it reads.
 */
#include "os/Slider.h"

#include "os/ControlLook.h"
#include "os/DefaultColors.h"

#include <algorithm>
#include <cmath>
#include <string>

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
    // The range is handed to std::clamp throughout, which is undefined when its low bound is above
    // its high one, so the order is settled here.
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

String Slider::GetValueLabel() const
{
    // The unit: what both labels have after their number.
    auto unit = [](const std::string& label) {
        // In "50x" the first character that is not part of a number is at index 2, which gives
        // "x". A label that starts with text, or is only a number, has no unit.
        size_t end = label.find_first_not_of("0123456789.-");
        return end == 0 || end == std::string::npos ? std::string() : label.substr(end);
    };
    std::string suffix = unit(m_MinLabel.str());
    // Labels that disagree, such as "1x" and "50", leave the number bare.
    if (suffix != unit(m_MaxLabel.str())) suffix.clear();
    float value = std::clamp(GetValue().AsFloat(), m_Min, m_Max);
    // std::clamp passes NaN through, and converting NaN to long is undefined.
    if (std::isnan(value)) value = m_Min;
    // Truncation goes towards zero: 24.9 shows as "24" and -0.5 as "0".
    return String(std::to_string(static_cast<long>(std::trunc(value))) + suffix);
}

void Slider::SetValue(const Variant& value, bool invoke)
{
    if (!value.IsValid()) return;
    // Whatever type the caller passed, the base class gets a float. The range is deliberately not
    // applied.
    Control::SetValue(Variant(value.AsFloat()), invoke);
}

float Slider::GetKnobFraction() const
{
    float value = GetValue().AsFloat();
    // An empty range would divide by zero; it and a NaN value put the knob at the low end.
    if (m_Max <= m_Min || std::isnan(value)) return 0.0f;
    return std::clamp((value - m_Min) / (m_Max - m_Min), 0.0f, 1.0f);
}

namespace {
// The knob's size across and along the track, the groove's thickness, a
// tick's length and the gap between the parts.
constexpr float KNOB_LENGTH = 10.0f;
constexpr float KNOB_DEPTH = 16.0f;
constexpr float GROOVE = 4.0f;
constexpr float TICK_LENGTH = 4.0f;
constexpr float GAP = 1.0f;
} // namespace

Rect Slider::GetTrackFrame() const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return Rect();
    if (m_Orientation == HORIZONTAL) {
        // Rect edges are inclusive, hence the -1: with the top at 0 the middle is 9 and the groove
        // covers rows 7 to 10. The ends are drawn in by half a knob so that the knob stays inside
        // the bounds at both extremes.
        float middle = bounds.top + GAP + std::floor(KNOB_DEPTH / 2);
        return Rect(bounds.left + KNOB_LENGTH / 2, middle - GROOVE / 2, bounds.right - KNOB_LENGTH / 2,
                    middle + GROOVE / 2 - 1);
    }
    float middle = bounds.left + GAP + std::floor(KNOB_DEPTH / 2);
    return Rect(middle - GROOVE / 2, bounds.top + KNOB_LENGTH / 2, middle + GROOVE / 2 - 1,
                bounds.bottom - KNOB_LENGTH / 2);
}

Rect Slider::GetKnobFrame() const
{
    Rect track = GetTrackFrame();
    if (!track.IsValid()) return Rect();
    float fraction = GetKnobFraction();
    if (m_Orientation == HORIZONTAL) {
        // With bounds from 0 to 109 the track runs from 5 to 104; a fraction of 0.5 gives x = 54
        // and a knob from 49 to 58.
        float x = std::floor(track.left + fraction * track.Width());
        float top = GetBounds().top + GAP;
        return Rect(x - KNOB_LENGTH / 2, top, x + KNOB_LENGTH / 2 - 1, top + KNOB_DEPTH - 1);
    }
    // Screen y grows downwards, so a vertical slider measures from the bottom to have its low end
    // there.
    float y = std::floor(track.bottom - fraction * track.Height());
    float left = GetBounds().left + GAP;
    return Rect(left, y - KNOB_LENGTH / 2, left + KNOB_DEPTH - 1, y + KNOB_LENGTH / 2 - 1);
}

Point Slider::GetPreferredSize(bool) const
{
    FontHeight height = GetFontHeight();
    float labels = m_MinLabel.empty() && m_MaxLabel.empty() ? 0 : std::ceil(height.ascender + height.descender);
    float depth = GAP + KNOB_DEPTH + GAP + TICK_LENGTH + GAP + labels;
    // The 40 pixels keep the two limit labels apart when they share the line under the track.
    float length = std::max(100.0f, std::ceil(GetStringWidth(m_MinLabel) + GetStringWidth(m_MaxLabel)) + 40);
    return m_Orientation == HORIZONTAL ? Point(length, depth) : Point(depth + 40, length);
}

Point Slider::KnobCentre() const
{
    // Must place the centre by the same formula as GetKnobFrame, since MouseDown measures the grab
    // offset from here.
    Rect track = GetTrackFrame();
    float fraction = GetKnobFraction();
    if (m_Orientation == HORIZONTAL)
        return Point(std::floor(track.left + fraction * track.Width()), std::floor((track.top + track.bottom) / 2));
    return Point(std::floor((track.left + track.right) / 2), std::floor(track.bottom - fraction * track.Height()));
}

float Slider::GetValueAt(const Point& position) const
{
    Rect track = GetTrackFrame();
    float fraction = 0;
    // The inverse of the knob's placement. A track with no length keeps the fraction at 0 and so
    // yields the minimum.
    if (m_Orientation == HORIZONTAL && track.Width() > 0) fraction = (position.x - track.left) / track.Width();
    else if (m_Orientation != HORIZONTAL && track.Height() > 0) fraction = (track.bottom - position.y) / track.Height();
    if (std::isnan(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    return m_Min + fraction * (m_Max - m_Min);
}

void Slider::MoveTo(float value)
{
    value = std::clamp(value, m_Min, m_Max);
    // Compares with the value as stored, not as held to the range: a stored 0 on a 1 to 50 slider
    // becomes 1 and sends the message, though the knob is drawn in the same place.
    if (value == GetValue().AsFloat()) return;
    SetValue(Variant(value), true);
}

bool Slider::SetAccessibleValue(double value)
{
    // NaN is refused here because the clamp in MoveTo would let it through. A value that changes
    // nothing still returns true.
    if (!IsEnabled() || std::isnan(value)) return false;
    MoveTo(static_cast<float>(value));
    return true;
}

void Slider::Step(int direction) { MoveTo(NextStop(GetValue().AsFloat(), direction)); }

float Slider::NextStop(float value, int direction) const
{
    // The gaps are one fewer than the stops: 5 stops over 0 to 100 lie 25 apart. The fallback of
    // 11 stops gives ten steps.
    int stops = m_StepCount >= 2 ? m_StepCount : 11;
    float size = (m_Max - m_Min) / static_cast<float>(stops - 1);
    if (std::isnan(value)) value = m_Min;
    value = std::clamp(value, m_Min, m_Max);
    if (size <= 0) return value;
    // The next stop past the value in that direction: values off the
    // stops land on one.
    float index = (value - m_Min) / size;
    // With stops 25 apart from 0, a value of 30 has index 1.2 and goes up to 50 or down to 25. The
    // 1e-4 absorbs float rounding: an index of 1.99999 counts as stop 2 and moves up to 3, not to
    // 2 again.
    float next = direction > 0 ? std::floor(index + 1e-4f) + 1 : std::ceil(index - 1e-4f) - 1;
    return std::clamp(m_Min + next * size, m_Min, m_Max);
}

void Slider::MouseDown(const Point& position, uint32_t buttons)
{
    if (!AcceptPress(buttons)) return;
    if (GetKnobFrame().DoIntersect(position)) {
        m_Dragging = true;
        // Keeping the offset stops the knob from jumping to centre itself under the pointer when
        // it is grabbed off centre.
        m_GrabOffset = position - KnobCentre();
        Invalidate();
        return;
    }
    // A press off the knob starts no drag, so the moves and the release that follow it do nothing.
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
    // Cleared before MoveTo, so IsKnobHeld is already false when the final value's message is
    // invoked.
    m_Dragging = false;
    MoveTo(GetValueAt(position - m_GrabOffset));
    Invalidate();
}

void Slider::KeyDown(const InputEvent& key)
{
    bool horizontal = m_Orientation == HORIZONTAL;
    if (key.Is(horizontal ? KeyCode::Right : KeyCode::Up)) Step(1);
    else if (key.Is(horizontal ? KeyCode::Left : KeyCode::Down)) Step(-1);
    else Control::KeyDown(key);
}

void Slider::WheelMoved(float steps)
{
    if (!IsEnabled()) return;
    // A notch is a stop; a turn of less than one (a smooth wheel) still one.
    if (steps == 0) return;
    long notches = std::max(1L, std::lround(std::fabs(steps)));
    float value = GetValue().AsFloat();
    // The stops are walked on a local copy and MoveTo is called once, so a turn of three notches
    // sends at most one message. Negative steps raise the value.
    for (long i = 0; i < notches; ++i) value = NextStop(value, steps < 0 ? 1 : -1);
    MoveTo(value);
}

void Slider::Paint(const Rect& updateRect)
{
    FillRect(updateRect, ControlLook::Background());
    Rect bounds = GetBounds();
    Rect track = GetTrackFrame();
    if (!track.IsValid()) return;
    bool horizontal = m_Orientation == HORIZONTAL;
    ControlLook::Box(this, track, get_default_color(COL_SCROLLBAR_BG), ControlLook::Edge());
    // The ticks, evenly from one end of the track to the other, beside the
    // knob's reach.
    float tickStart = (horizontal ? bounds.top : bounds.left) + GAP + KNOB_DEPTH + GAP;
    if (m_TickCount > 0) {
        for (int i = 0; i < m_TickCount; ++i) {
            // A single tick would divide by zero, so it is put at the low end. Five ticks fall at
            // 0, 0.25, 0.5, 0.75 and 1, placed by the knob's own formula so that they line up with
            // its centre.
            float f = m_TickCount == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(m_TickCount - 1);
            if (horizontal) {
                float x = std::floor(track.left + f * track.Width());
                FillRect(Rect(x, tickStart, x, tickStart + TICK_LENGTH - 1), ControlLook::Edge());
            } else {
                float y = std::floor(track.bottom - f * track.Height());
                FillRect(Rect(tickStart, y, tickStart + TICK_LENGTH - 1, y), ControlLook::Edge());
            }
        }
    }
    SetFgColor(ControlLook::Text(IsEnabled()));
    FontHeight height = GetFontHeight();
    if (horizontal) {
        float baseline = tickStart + TICK_LENGTH + GAP + height.ascender;
        DrawString(m_MinLabel, Point(bounds.left, baseline));
        DrawString(m_MaxLabel, Point(std::floor(bounds.right + 1 - GetStringWidth(m_MaxLabel)), baseline));
    } else {
        float x = tickStart + TICK_LENGTH + GAP;
        DrawString(m_MaxLabel, Point(x, bounds.top + height.ascender));
        DrawString(m_MinLabel, Point(x, bounds.bottom - height.descender));
    }
    // Painted after the groove so that the knob covers it.
    Rect knob = GetKnobFrame();
    ControlLook::Box(this, knob, get_default_color(COL_SCROLLBAR_KNOB), ControlLook::Edge());
    // A grip line across the knob's middle.
    if (horizontal) {
        float x = std::floor((knob.left + knob.right) / 2);
        FillRect(Rect(x, knob.top + 4, x, knob.bottom - 4), get_default_color(COL_SHINE));
    } else {
        float y = std::floor((knob.top + knob.bottom) / 2);
        FillRect(Rect(knob.left + 4, y, knob.right - 4, y), get_default_color(COL_SHINE));
    }
    // The focus marks the knob itself, so it never runs through the
    // labels below the track.
    if (HasFocus()) {
        ControlLook::Outline(this, knob, ControlLook::Accent());
        ControlLook::Outline(this, Rect(knob.left + 1, knob.top + 1, knob.right - 1, knob.bottom - 1),
                             ControlLook::Accent());
    }
    {
        // The value the knob gives, beside it: after it, or before it when
        // the end of the track is too near.
        String label = GetValueLabel();
        float width = std::ceil(GetStringWidth(label)) + 2 * ControlLook::TEXT_INSET;
        float left = knob.right + 1 + GAP;
        // With bounds ending at 109, a 40 pixel box and a knob from 79 to 88, the box would run
        // from 90 to 129, so it goes to 38 to 77 instead, one pixel clear of the knob.
        if (left + width - 1 > bounds.right) left = knob.left - GAP - width;
        Rect box(std::floor(left), knob.top, std::floor(left) + width - 1, knob.bottom);
        ControlLook::Box(this, box, ControlLook::Field(), ControlLook::Edge());
        SetFgColor(ControlLook::Text(IsEnabled()));
        DrawString(label, Point(box.left + ControlLook::TEXT_INSET, ControlLook::CentredBaseline(this, box)));
    }
}

} // namespace os

namespace os {

void Slider::DescribeAccessible(AccessibleNode& node) const
{
    Control::DescribeAccessible(node);
    // A press on the track moves the knob to it: no action stands for that.
    node.actions.clear();
    node.role = ACC_ROLE_SLIDER;
    node.hasValue = true;
    node.value = GetValue().AsFloat();
    node.minimum = m_Min;
    node.maximum = m_Max;
    node.step = m_StepCount > 0 ? (m_Max - m_Min) / static_cast<float>(m_StepCount) : 0;
    node.text = GetValueLabel();
}

} // namespace os
