#include "os/CheckBox.h"

#include "os/DefaultColors.h"

namespace os {

CheckBox::CheckBox(const Rect& frame, const String& name, const String& label, Message* message,
                   uint32_t resizeMask, uint32_t flags)
    : Control(frame, name, label, message, resizeMask, flags)
{
    StoreValue(Variant(false));
}

CheckBox::~CheckBox() = default;

void CheckBox::SetValue(const Variant& value, bool invoke)
{
    if (!value.IsValid()) return;
    Control::SetValue(Variant(value.AsBool()), invoke);
}

Point CheckBox::GetPreferredSize(bool) const
{
    // A 13-pixel box, a gap, and about 6 pixels a character of label.
    return Point(20.0f + 6.0f * static_cast<float>(GetLabel().size()), 18.0f);
}

void CheckBox::Paint(const Rect& updateRect)
{
    Control::Paint(updateRect);
    SetFgColor(get_default_color(COL_SHADOW));
    Rect box(1, 2, 13, 14);
    DrawLine(box.LeftTop(), Point(box.right, box.top));
    DrawLine(Point(box.right, box.top), box.RightBottom());
    DrawLine(box.RightBottom(), Point(box.left, box.bottom));
    DrawLine(Point(box.left, box.bottom), box.LeftTop());
    if (IsChecked()) {
        DrawLine(Point(box.left + 3, box.top + 6), Point(box.left + 5, box.bottom - 3));
        DrawLine(Point(box.left + 5, box.bottom - 3), Point(box.right - 3, box.top + 3));
    }
}

} // namespace os

namespace os {

void CheckBox::MouseDown(const Point&, uint32_t buttons)
{
    if (buttons != MOUSE_PRIMARY || !IsEnabled()) return;
    MakeFocus(true);
    m_Held = true;
}

void CheckBox::MouseUp(const Point& position, uint32_t, Message*)
{
    if (!m_Held) return;
    m_Held = false;
    if (IsEnabled() && GetBounds().DoIntersect(position)) SetValue(Variant(!IsChecked()), true);
}

void CheckBox::KeyDown(const String& key)
{
    if (key == "Space" && IsEnabled()) SetValue(Variant(!IsChecked()), true);
    else Control::KeyDown(key);
}

} // namespace os
