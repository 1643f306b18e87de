/*
 * Holds a view's value, label and enabled flag under one mutex, and turns a mouse press into a
 * click. SetValue stores, repaints and then sends through Invoke, which falls back to the window
 * when no target is set. AcceptPress decides whether a press counts; MouseDown then starts
 * tracking, and MouseMove and MouseUp report to PressChanged and Clicked, the hooks for
 * subclasses.
 */
#include "os/Control.h"

#include "os/DefaultColors.h"
#include "os/Window.h"

namespace os {

Control::Control(const Rect& frame, const String& name, const String& label, Message* message, uint32_t resizeMask,
                 uint32_t flags)
    : View(frame, name, resizeMask, flags), Invoker(message), m_Label(label)
{}

Control::~Control() = default;

void Control::SetValue(const Variant& value, bool invoke)
{
    StoreValue(value);
    Invalidate();
    if (invoke) Invoke();
}

Variant Control::GetValue() const
{
    std::lock_guard lock(m_Mutex);
    return m_Value;
}

void Control::StoreValue(const Variant& value)
{
    std::lock_guard lock(m_Mutex);
    m_Value = value;
}

void Control::SetLabel(const String& label)
{
    {
        // The inner block drops the lock before Invalidate: a std::mutex must not be locked twice
        // by one thread, and painting code reads the label through GetLabel.
        std::lock_guard lock(m_Mutex);
        m_Label = label;
    }
    Invalidate();
}

String Control::GetLabel() const
{
    std::lock_guard lock(m_Mutex);
    return m_Label;
}

void Control::SetEnable(bool enabled)
{
    {
        std::lock_guard lock(m_Mutex);
        if (m_Enabled == enabled) return;
        m_Enabled = enabled;
    }
    Invalidate();
}

bool Control::IsEnabled() const
{
    std::lock_guard lock(m_Mutex);
    return m_Enabled;
}

status_t Control::Invoke(Message* message)
{
    const Messenger& target = GetTarget();
    // A target set as a handler or a looper goes through the invoker; only without either does the
    // window deliver the message.
    if (target.GetHandler() || target.GetLooper()) return Invoker::Invoke(message);
    Message* toSend = message ? message : GetMessage();
    Window* window = GetWindow();
    if (!toSend || !window) return -1;
    return window->Deliver(toSend);
}

Color32_s Control::GetFillColor() const
{
    Color32_s colour = get_default_color(COL_NORMAL);
    if (!IsEnabled()) colour = get_default_color(COL_SHADOW);
    return colour;
}

void Control::Paint(const Rect& updateRect) { FillRect(updateRect, GetFillColor()); }

bool Control::AcceptPress(uint32_t button)
{
    if (button != MOUSE_PRIMARY || !IsEnabled()) return false;
    MakeFocus(true);
    return true;
}

void Control::MouseDown(const Point&, uint32_t button)
{
    if (!AcceptPress(button)) return;
    m_Tracking = true;
    PressChanged(true);
}

void Control::MouseMove(const Point&, int transit, uint32_t, Message*)
{
    // The window has told whether the pointer is over the control.
    if (m_Tracking) PressChanged(transit == MOUSE_INSIDE || transit == MOUSE_ENTERED);
}

void Control::MouseUp(const Point& position, uint32_t, Message*)
{
    if (!m_Tracking) return;
    // Tracking ends before the hooks run, so a second release does nothing. The enabled flag is
    // read again because the control may have been disabled while the button was held.
    m_Tracking = false;
    PressChanged(false);
    if (IsEnabled() && GetBounds().DoIntersect(position)) Clicked();
}

void Control::PressChanged(bool) {}

void Control::Clicked() {}

} // namespace os

namespace os {

void Control::DescribeAccessible(AccessibleNode& node) const
{
    node.name = StripMnemonic(GetLabel());
    node.states |= ACC_STATE_FOCUSABLE;
    if (IsEnabled()) node.states |= ACC_STATE_ENABLED;
    // The caller must have filled in node.frame already: a frame from 10 to 30 across puts the
    // click at 20.
    Point centre((node.frame.left + node.frame.right) / 2, (node.frame.top + node.frame.bottom) / 2);
    node.actions.push_back({"click", MOUSE_PRIMARY, 1, centre});
}

} // namespace os
