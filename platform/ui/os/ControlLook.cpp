#include "os/ControlLook.h"

#include "os/DefaultColors.h"
#include "os/View.h"

#include <cmath>

namespace os {

Color32_s ControlLook::Background() { return get_default_color(COL_NORMAL); }
Color32_s ControlLook::Field() { return get_default_color(COL_MENU_BACKGROUND); }
Color32_s ControlLook::Edge() { return get_default_color(COL_NORMAL_WND_BORDER); }
Color32_s ControlLook::Text(bool enabled)
{
    return enabled ? get_default_color(COL_MENU_TEXT) : get_default_color(COL_SCROLLBAR_KNOB);
}
Color32_s ControlLook::Accent() { return get_default_color(COL_SEL_WND_BORDER); }
Color32_s ControlLook::ButtonFace(bool pressed)
{
    return pressed ? get_default_color(COL_SCROLLBAR_KNOB) : get_default_color(COL_MENU_BACKGROUND);
}

float ControlLook::CentredBaseline(const View* view, const Rect& box)
{
    View::FontHeight height = view->GetFontHeight();
    float lines = height.ascender + height.descender;
    return std::floor(box.top + (box.Height() + 1 - lines) / 2 + height.ascender);
}

void ControlLook::Outline(View* view, const Rect& box, const Color32_s& colour)
{
    if (!box.IsValid()) return;
    view->FillRect(Rect(box.left, box.top, box.right, box.top), colour);
    view->FillRect(Rect(box.left, box.bottom, box.right, box.bottom), colour);
    view->FillRect(Rect(box.left, box.top, box.left, box.bottom), colour);
    view->FillRect(Rect(box.right, box.top, box.right, box.bottom), colour);
}

void ControlLook::Box(View* view, const Rect& box, const Color32_s& fill, const Color32_s& edge)
{
    if (!box.IsValid()) return;
    view->FillRect(box, fill);
    Outline(view, box, edge);
}

void ControlLook::Focus(View* view, const Rect& bounds)
{
    Outline(view,
            Rect(bounds.left + FOCUS_INSET, bounds.top + FOCUS_INSET, bounds.right - FOCUS_INSET,
                 bounds.bottom - FOCUS_INSET),
            Accent());
}

} // namespace os
