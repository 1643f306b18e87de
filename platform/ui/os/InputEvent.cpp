#include "os/InputEvent.h"

#include <iterator>
#include <string>

namespace os {

namespace {
// In KeyCode's order after Character.
constexpr const char* NAMES[] = {"Return", "Escape", "Tab",   "BackSpace", "Delete", "Space", "Up",
                                 "Down",   "Left",   "Right", "Home",      "End",    "Menu",  "F10"};
} // namespace

bool KeyFromName(std::string_view name, KeyCode* code)
{
    for (size_t i = 0; i < std::size(NAMES); ++i) {
        if (name != NAMES[i]) continue;
        // Character holds value 0, so table index 0 (Return) becomes code 1; KeyName subtracts the
        // 1 again.
        if (code) *code = static_cast<KeyCode>(i + 1);
        return true;
    }
    return false;
}

const char* KeyName(KeyCode code)
{
    size_t index = static_cast<size_t>(code);
    // Character is ruled out before the subtraction, which would wrap around for index 0.
    return index >= 1 && index <= std::size(NAMES) ? NAMES[index - 1] : "";
}

const char* KeyNames()
{
    // Built once, on the first call, so the returned pointer stays valid for later callers.
    static const std::string names = [] {
        std::string list;
        for (const char* name : NAMES) list += (list.empty() ? "" : ", ") + std::string(name);
        return list;
    }();
    return names.c_str();
}

InputEvent InputEvent::ForKey(const String& name, uint32_t modifiers)
{
    KeyCode code = KeyCode::Character;
    return KeyFromName(name.str(), &code) ? ForKey(code, modifiers) : ForCharacter(name, modifiers);
}

InputEvent InputEvent::ForKey(KeyCode code, uint32_t modifiers)
{
    InputEvent event;
    event.kind = KEY;
    event.modifiers = modifiers;
    event.key = code;
    return event;
}

InputEvent InputEvent::ForCharacter(const String& text, uint32_t modifiers)
{
    InputEvent event = ForKey(KeyCode::Character, modifiers);
    event.text = text;
    return event;
}

InputEvent InputEvent::ForWheel(const Point& point, float steps)
{
    InputEvent event;
    event.kind = WHEEL;
    event.point = point;
    event.steps = steps;
    return event;
}

InputEvent InputEvent::ForPaste(const String& text)
{
    InputEvent event;
    event.kind = PASTE;
    event.text = text;
    return event;
}

String InputEvent::GetKeyName() const { return key == KeyCode::Character ? text : String(KeyName(key)); }

} // namespace os
