#pragma once
// os::Control: a view the user sets a value with. It is an invoker: when
// its value is set with notification it sends its message to its target,
// which is the window it sits in unless SetTarget names another. The
// message is queued, so the window's HandleMessage sees it on the
// window's own thread, after the call that set the value has returned.
//
// Threads: the value and the label may be read from any thread (a host
// reports them); everything else, setting the value included, belongs to
// the thread that owns the window, or to the creating thread before the
// window runs.

#include "os/Invoker.h"
#include "os/Variant.h"
#include "os/View.h"

#include <mutex>

namespace os {

class Control : public View, public Invoker {
public:
    // Takes ownership of `message` (may be null: the control then tells
    // nobody of its changes).
    Control(const Rect& frame, const String& name, const String& label, Message* message, uint32_t resizeMask = 0,
            uint32_t flags = 0);
    ~Control() override;

    // Stores `value` and repaints. With `invoke` the control's message is
    // sent to its target, also when the value did not change, but only
    // when the control took the value as its own: a subclass that refuses
    // a value (see each one) sends nothing.
    virtual void SetValue(const Variant& value, bool invoke = true);
    virtual Variant GetValue() const;

    void SetLabel(const String& label);
    String GetLabel() const;

    // A disabled control is drawn greyed; its value can still be set.
    virtual void SetEnable(bool enabled);
    bool IsEnabled() const;

    // Sends `message`, or the control's own message when null, to the
    // target; with no target set, to the control's window. Returns -1 when
    // there is nothing to send or nowhere to send it (a control not yet in
    // a window and without a target).
    status_t Invoke(Message* message = nullptr) override;

    void Paint(const Rect& updateRect) override;
    void DescribeAccessible(AccessibleNode& node) const override;

    // A control's press, tracked here once for every control: a primary
    // press on an enabled control gives it the focus and starts the press;
    // while the button is held the control hears whether the pointer is
    // over it (PressChanged), and a release over it is a click (Clicked).
    // A control with a press of its own (a slider's knob, a list's rows)
    // overrides MouseDown and starts it with AcceptPress.
    void MouseDown(const Point& position, uint32_t button) override;
    void MouseMove(const Point& position, int transit, uint32_t buttons, Message* data) override;
    void MouseUp(const Point& position, uint32_t buttons, Message* data) override;

protected:
    // Whether a press of `button` is one the control takes: the primary
    // button on an enabled control, which then has the focus.
    bool AcceptPress(uint32_t button);
    // The held press is over the control (true) or not, and false when it
    // ends; the default does nothing.
    virtual void PressChanged(bool over);
    // A press and its release over the enabled control; the default does
    // nothing.
    virtual void Clicked();

    // Subclasses store a value already converted to their own type here,
    // under the control's lock, without the repaint and the message.
    void StoreValue(const Variant& value);
    // The colour Paint fills with: the normal colour, greyed when disabled.
    Color32_s GetFillColor() const;

private:
    mutable std::mutex m_Mutex;
    Variant m_Value;
    String m_Label;
    bool m_Enabled = true;
    bool m_Tracking = false; // the window's thread only: a press began here
};

} // namespace os
