#pragma once
// os::Slider: a knob on a track that picks a number between a minimum
// and a maximum. The value is a float.
//
// The value is kept exactly as set, also outside the range and off the
// steps: a window may store a number that no knob position gives (0 on a
// 1 to 50 slider, say, to mean "none chosen") and read it back unchanged.
// Only the knob's drawn position is held to the track's ends. The step
// count is the number of stops the knob has along the track (0: none);
// it is kept for the drawing and never rounds a value.
//
// A person moves the value: a primary press on the knob drags it, the
// value following the pointer along the track; a press elsewhere on the
// slider moves the value one stop towards the pointer; Left and Right (Up
// and Down when vertical) step it while the slider has the focus, and the
// wheel over it steps it a stop a notch (away from the person up, towards
// them down), whatever has the focus. Each of
// these keeps the value inside the range and, when it changes, sends the
// slider's message. The stops are the step count's evenly spaced values
// from the minimum to the maximum (ten steps when the count is below 2).

#include "os/Control.h"
#include "os/LayoutNode.h"

namespace os {

class Slider : public Control {
public:
    // Where the tick marks are drawn, relative to the track.
    enum tick_flags : uint32_t { TICKS_NONE = 0x00, TICKS_ABOVE = 0x01, TICKS_BELOW = 0x02 };
    enum knob_mode { KNOB_SQUARE = 0, KNOB_TRIANGLE = 1, KNOB_DIAMOND = 2 };

    // Takes ownership of `message`. The range starts as 0 to 1, the value
    // as 0.
    Slider(const Rect& frame, const String& name, Message* message, uint32_t tickFlags = TICKS_BELOW,
           int tickCount = 10, knob_mode knobMode = KNOB_SQUARE, orientation direction = HORIZONTAL,
           uint32_t resizeMask = 0, uint32_t flags = 0);
    ~Slider() override;

    // Sets the range; the value is left as it is (see above). A minimum
    // above the maximum is swapped with it.
    virtual void SetMinMax(float min, float max);
    float GetMin() const { return m_Min; }
    float GetMax() const { return m_Max; }

    void SetStepCount(int count);
    int GetStepCount() const { return m_StepCount; }
    void SetTickCount(int count);
    int GetTickCount() const { return m_TickCount; }
    uint32_t GetTickFlags() const { return m_TickFlags; }
    knob_mode GetKnobMode() const { return m_KnobMode; }
    orientation GetOrientation() const { return m_Orientation; }

    // The texts drawn at the low and the high end of the track.
    void SetLimitLabels(const String& minLabel, const String& maxLabel);
    const String& GetMinLabel() const { return m_MinLabel; }
    // What the knob shows beside it, held or not: the whole
    // number the value truncates to, with the unit both limit labels end in
    // when they share one ("24x" between "1x" and "50x").
    String GetValueLabel() const;
    // True while the knob is held (the window's thread).
    bool IsKnobHeld() const { return m_Dragging; }
    const String& GetMaxLabel() const { return m_MaxLabel; }

    // Takes the value as a float (Variant::AsFloat); a Variant that holds
    // nothing is refused.
    void SetValue(const Variant& value, bool invoke = true) override;

    // Where the knob is drawn: 0 at the low end, 1 at the high end, the
    // value held to the range.
    float GetKnobFraction() const;
    // Where the groove and the knob are drawn, in the view's coordinates:
    // the knob's middle lies GetKnobFraction() of the way along the groove.
    // The pointer finds them in the same places.
    Rect GetTrackFrame() const;
    Rect GetKnobFrame() const;

    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;
    void DescribeAccessible(AccessibleNode& node) const override;
    // Held to the range as a drag is; sends the message when the value
    // changes.
    bool SetAccessibleValue(double value) override;

    // The value the knob has with its centre at `position` (view
    // coordinates), held to the range.
    float GetValueAt(const Point& position) const;

    void MouseDown(const Point& position, uint32_t buttons) override;
    void MouseMove(const Point& position, int transit, uint32_t buttons, Message* data) override;
    void MouseUp(const Point& position, uint32_t buttons, Message* data) override;
    void KeyDown(const InputEvent& key) override;
    void WheelMoved(float steps) override;

private:
    // Moves the value one stop up (`direction` 1) or down (-1), from the
    // value held to the range.
    void Step(int direction);
    // The stop Step moves to from `value`, held to the range.
    float NextStop(float value, int direction) const;
    // Takes `value`, held to the range, and tells the target if it changed.
    void MoveTo(float value);
    Point KnobCentre() const;

    // The window's thread only: a knob drag under way, and how far the
    // pointer was from the knob's centre when it began.
    bool m_Dragging = false;
    Point m_GrabOffset;

    float m_Min = 0.0f;
    float m_Max = 1.0f;
    int m_StepCount = 0;
    int m_TickCount;
    uint32_t m_TickFlags;
    knob_mode m_KnobMode;
    orientation m_Orientation;
    String m_MinLabel;
    String m_MaxLabel;
};

} // namespace os
