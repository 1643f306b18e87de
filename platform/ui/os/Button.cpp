#include "os/Button.h"

#include "os/DefaultColors.h"

namespace os {

Button::Button(const Rect& frame, const String& name, const String& label, Message* message,
               uint32_t resizeMask, uint32_t flags)
    : Control(frame, name, label, message, resizeMask, flags)
{
}

Button::~Button() = default;

Point Button::GetPreferredSize(bool) const
{
    return Point(16.0f + 6.0f * static_cast<float>(GetLabel().size()), 24.0f);
}

void Button::Paint(const Rect& updateRect)
{
    Control::Paint(updateRect);
    Rect bounds = GetBounds();
    SetFgColor(get_default_color(COL_SHINE));
    DrawLine(Point(bounds.left, bounds.bottom), bounds.LeftTop());
    DrawLine(bounds.LeftTop(), Point(bounds.right, bounds.top));
    SetFgColor(get_default_color(COL_SHADOW));
    DrawLine(Point(bounds.right, bounds.top), bounds.RightBottom());
    DrawLine(bounds.RightBottom(), Point(bounds.left, bounds.bottom));
}

} // namespace os

namespace os {

void Button::SetPressed(bool pressed)
{
    if (m_Pressed.exchange(pressed) != pressed) Invalidate();
}

void Button::MouseDown(const Point&, uint32_t buttons)
{
    if (buttons != MOUSE_PRIMARY || !IsEnabled()) return;
    MakeFocus(true);
    m_Held = true;
    SetPressed(true);
}

void Button::MouseMove(const Point& position, int, uint32_t, Message*)
{
    if (m_Held) SetPressed(GetBounds().DoIntersect(position));
}

void Button::MouseUp(const Point& position, uint32_t, Message*)
{
    if (!m_Held) return;
    m_Held = false;
    SetPressed(false);
    if (IsEnabled() && GetBounds().DoIntersect(position)) Invoke();
}

void Button::KeyDown(const String& key)
{
    if ((key == "Return" || key == "Space") && IsEnabled()) Invoke();
    else Control::KeyDown(key);
}

} // namespace os
