/*
 * Draws a push button and turns clicks and keys into the control's Invoke. A change of press only
 * stores a flag and asks for a repaint, and Paint then picks the face from it; Clicked and KeyDown
 * are the two ways to invoke. MarkedLetter stands apart and works from the label text alone.
 */
#include "os/Button.h"

#include "os/ControlLook.h"
#include "os/DefaultColors.h"
#include "os/Utf8.h"

#include <cctype>

#include <cmath>

namespace os {

namespace {
// Room round the label: its sides, and the least height of the face.
constexpr float LABEL_PADDING = 12.0f;
constexpr float MIN_HEIGHT = 24.0f;
constexpr float MIN_WIDTH = 60.0f;
} // namespace

Button::Button(const Rect& frame, const String& name, const String& label, Message* message, uint32_t resizeMask,
               uint32_t flags)
    : Control(frame, name, label, message, resizeMask, flags)
{}

Button::~Button() = default;

void Button::SetPressed(bool pressed)
{
    // The exchange stores the new state and yields the old one in a single step, so setting the
    // same state again causes no repaint.
    if (m_Pressed.exchange(pressed) == pressed) return;
    Invalidate();
}

Point Button::GetPreferredSize(bool) const
{
    FontHeight height = GetFontHeight();
    float width = std::ceil(GetLabelWidth(GetLabel())) + 2 * LABEL_PADDING;
    return Point(std::max(width, MIN_WIDTH), std::max(MIN_HEIGHT, std::ceil(height.ascender + height.descender) + 6));
}

void Button::Paint(const Rect& updateRect)
{
    Rect bounds = GetBounds();
    bool pressed = IsPressed();
    FillRect(updateRect, ControlLook::Background());
    ControlLook::Box(this, bounds, ControlLook::ButtonFace(pressed), ControlLook::Edge());
    if (!pressed) // a lit top edge lifts the face; a held button lies flat
        FillRect(Rect(bounds.left + 1, bounds.top + 1, bounds.right - 1, bounds.top + 1), get_default_color(COL_SHINE));
    if (HasFocus()) ControlLook::Focus(this, bounds);
    String label = GetLabel();
    float shift = pressed ? 1.0f : 0.0f;
    // Rect edges are inclusive, hence the + 1: bounds 0 to 79 are 80 pixels wide, and a label of
    // 33 starts at floor(23.5) = 23, or 24 while pressed.
    float x = std::floor(bounds.left + (bounds.Width() + 1 - GetLabelWidth(label)) / 2) + shift;
    SetFgColor(ControlLook::Text(IsEnabled()));
    DrawLabel(label, Point(x, ControlLook::CentredBaseline(this, bounds) + shift));
}

} // namespace os

namespace os {

void Button::PressChanged(bool over) { SetPressed(over); }

void Button::Clicked() { Invoke(); }

String Button::MarkedLetter(const String& label)
{
    const std::string& text = label.str();
    // The first single underscore marks its follower; a doubled one is skipped as a pair. "a__b_C"
    // gives "c". An underscore at the very end marks nothing, as the loop stops one short.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '_') continue;
        if (text[i + 1] == '_') {
            ++i;
            continue;
        }
        // A marked character that is not ASCII keeps its bytes as they are.
        size_t end = Utf8::NextEdge(text, i + 1);
        std::string marked = text.substr(i + 1, end - i - 1);
        if (marked.size() == 1) marked[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(marked[0])));
        return String(marked);
    }
    return String();
}

void Button::KeyDown(const InputEvent& key)
{
    // A disabled button passes Return and Space on to Control like other keys.
    if ((key.Is(KeyCode::Return) || key.Is(KeyCode::Space)) && IsEnabled()) Invoke();
    else Control::KeyDown(key);
}

} // namespace os

namespace os {

void Button::DescribeAccessible(AccessibleNode& node) const
{
    // The base fills the node first, so the role set afterwards stands.
    Control::DescribeAccessible(node);
    node.role = ACC_ROLE_PUSH_BUTTON;
}

} // namespace os
