#pragma once
// os::Variant: the value a control holds, one of an int, a float, a bool
// or a string, or nothing. Each As* reads the value as the asked type,
// converting where it has to, so a caller that only wants a number need
// not care which kind of control it came from.

#include "os/String.h"

#include <cstdint>
#include <variant>

namespace os {

class Variant {
public:
    enum Type { NONE = 0, INT32 = 1, FLOAT = 2, BOOL = 3, STRING = 4 };

    Variant() = default;
    Variant(int value) : m_Value(int32_t(value)) {}
    Variant(float value) : m_Value(value) {}
    // Kept as a float: a control's numbers are floats.
    Variant(double value) : m_Value(static_cast<float>(value)) {}
    Variant(bool value) : m_Value(value) {}
    Variant(const String& value) : m_Value(value) {}
    // Without this a string literal would become a bool.
    Variant(const char* value) : m_Value(String(value)) {}

    Type GetType() const { return static_cast<Type>(m_Value.index()); }
    bool IsValid() const { return GetType() != NONE; }

    // A float truncates toward zero and saturates at the int32 limits
    // (NaN gives 0); a bool is 0 or 1; a string is read as a decimal
    // number (leading blanks, optional sign, digits; nothing gives 0).
    int32_t AsInt32() const;
    // A string is read as a decimal number, nothing gives 0.
    float AsFloat() const;
    // A number is true when not zero; a string when it reads "true" or as
    // a non-zero number.
    bool AsBool() const;
    // A bool gives "true" or "false", an int "%d", a float the shortest
    // text that reads back as the same float; nothing gives "".
    String AsString() const;
    operator String() const { return AsString(); }

    // Same type and same value.
    bool operator==(const Variant& other) const { return m_Value == other.m_Value; }

private:
    std::variant<std::monostate, int32_t, float, bool, String> m_Value;
};

} // namespace os
