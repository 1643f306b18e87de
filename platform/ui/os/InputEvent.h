#pragma once
// os::InputEvent: one act of a person's pointer or keyboard, as the
// desktop's input router hands it to the window it reaches. The window
// dispatches it to its views on its own thread (Window::DispatchInput):
// views still get the desktop's calls (MouseMove, MouseDown, MouseUp)
// with view coordinates, and KeyDown gets the event itself.
//
// Buttons have one numbering: a press names its button (mouse_button),
// and the buttons held are the mask ButtonMask makes of those numbers.
// Keys are one enum with the names a host takes for them (KeyFromName).

#include "os/Point.h"
#include "os/String.h"

#include <cstdint>
#include <string_view>

namespace os {

// The button of a press, passed to View::MouseDown.
enum mouse_button {
    MOUSE_PRIMARY = 1,
    MOUSE_SECONDARY = 2,
    MOUSE_MIDDLE = 3,
};

// The held-buttons mask of a button's number (View::MouseMove and MouseUp
// get such masks): bit 0 primary, bit 1 secondary, bit 2 middle; 0 for a
// number that is no button.
constexpr uint32_t ButtonMask(int button)
{
    return button >= MOUSE_PRIMARY && button <= MOUSE_MIDDLE ? 1u << (button - 1) : 0u;
}

// Keys held with another: the mask InputEvent::modifiers holds.
enum modifier_key : uint32_t {
    MOD_SHIFT = 0x1,
    MOD_CONTROL = 0x2,
    MOD_ALT = 0x4,
};

// A key: one printable character (its text in InputEvent::text), or a
// named key.
enum class KeyCode : uint8_t {
    Character,
    Return,
    Escape,
    Tab,
    BackSpace,
    Delete,
    Space,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    Menu, // the context-menu key
    F10,
};

// The named key called `name` ("Return", ..., "F10"); false for any other
// word, one character included.
bool KeyFromName(std::string_view name, KeyCode* code);
// The name of a named key; empty for KeyCode::Character.
const char* KeyName(KeyCode code);
// The key names, in the enum's order, for a host's help and refusals:
// "Return, Escape, ..., F10".
const char* KeyNames();

struct InputEvent {
    enum Kind : uint8_t {
        POINTER_MOVED, // the pointer moved to `point`
        BUTTON_DOWN,   // `button` went down at `point`
        BUTTON_UP,     // the buttons came up at `point`
        POINTER_LEFT,  // the pointer is no longer over this window
        KEY,           // a key went down and up
        WHEEL,         // the wheel turned `steps` notches at `point`
        PASTE,         // `text` from the display's selection, for where the keys go
    };
    Kind kind = POINTER_MOVED;
    Point point;            // screen coordinates; unused by keys
    int button = 0;         // BUTTON_DOWN: a mouse_button
    uint32_t buttons = 0;   // the buttons held (BUTTON_UP: those that came up)
    uint32_t modifiers = 0; // modifier_key bits
    KeyCode key = KeyCode::Character;
    String text;     // KEY with KeyCode::Character: the character, UTF-8; PASTE: the text
    float steps = 0; // WHEEL: notches, positive towards the person (a list scrolls down)

    // A key event for `name`: a key's name, else one character (what a
    // script names a key by).
    static InputEvent ForKey(const String& name, uint32_t modifiers = 0);
    // A key event for the named key `code` (not KeyCode::Character).
    static InputEvent ForKey(KeyCode code, uint32_t modifiers = 0);
    // A key event for the character `text` (UTF-8), even one that spells a
    // key's name.
    static InputEvent ForCharacter(const String& text, uint32_t modifiers = 0);
    static InputEvent ForWheel(const Point& point, float steps);
    static InputEvent ForPaste(const String& text);
    // The key as a name: the character itself, or the key's name.
    String GetKeyName() const;
    bool Is(KeyCode code) const { return kind == KEY && key == code; }
};

} // namespace os
