#include "os/CheckBox.h"

#include "os/ControlLook.h"

#include <cmath>

namespace os {

namespace {
// The box's side, and the gap from the box to the label.
constexpr float BOX_SIZE = 13.0f;
constexpr float LABEL_GAP = 6.0f;
} // namespace

CheckBox::CheckBox(const Rect& frame, const String& name, const String& label, Message* message, uint32_t resizeMask,
                   uint32_t flags)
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
    FontHeight height = GetFontHeight();
    float width = BOX_SIZE + LABEL_GAP + std::ceil(GetLabelWidth(GetLabel())) + 2 * ControlLook::FOCUS_INSET + 2;
    return Point(width, std::max(BOX_SIZE, std::ceil(height.ascender + height.descender)) + 2);
}

Rect CheckBox::GetBoxFrame() const
{
    Rect bounds = GetBounds();
    float top = std::floor(bounds.top + (bounds.Height() + 1 - BOX_SIZE) / 2);
    return Rect(bounds.left + 1, top, bounds.left + BOX_SIZE, top + BOX_SIZE - 1);
}

void CheckBox::Paint(const Rect& updateRect)
{
    FillRect(updateRect, ControlLook::Background());
    Rect box = GetBoxFrame();
    bool enabled = IsEnabled();
    ControlLook::Box(this, box, ControlLook::Field(), ControlLook::Edge());
    if (IsChecked()) {
        // A tick two pixels thick: down to the lower third, then up to the
        // top right.
        SetFgColor(ControlLook::Text(enabled));
        for (float d = 0; d < 2; ++d) {
            DrawLine(Point(box.left + 3, box.top + 6 + d), Point(box.left + 5, box.bottom - 3 + d));
            DrawLine(Point(box.left + 5, box.bottom - 3 + d), Point(box.right - 3, box.top + 3 + d));
        }
    }
    Rect bounds = GetBounds();
    float x = box.right + LABEL_GAP;
    SetFgColor(ControlLook::Text(enabled));
    DrawLabel(GetLabel(), Point(x, ControlLook::CentredBaseline(this, bounds)));
    if (HasFocus()) {
        float right = std::min(bounds.right, x + std::ceil(GetLabelWidth(GetLabel())) + 2);
        // Round the box and the label both: the whole control takes the
        // press, so the mark shows all of it.
        ControlLook::Outline(this, Rect(bounds.left, bounds.top, right, bounds.bottom), ControlLook::Accent());
    }
}

} // namespace os

namespace os {

void CheckBox::Clicked() { SetValue(Variant(!IsChecked()), true); }

void CheckBox::KeyDown(const InputEvent& key)
{
    if (key.Is(KeyCode::Space) && IsEnabled()) SetValue(Variant(!IsChecked()), true);
    else Control::KeyDown(key);
}

} // namespace os

namespace os {

void CheckBox::DescribeAccessible(AccessibleNode& node) const
{
    Control::DescribeAccessible(node);
    node.role = ACC_ROLE_CHECK_BOX;
    node.states |= ACC_STATE_CHECKABLE;
    if (IsChecked()) node.states |= ACC_STATE_CHECKED;
}

} // namespace os
