/*
 * Converts the one value a Variant holds to the type asked for, by switching on the kind stored
 * and falling through to a zero, false or empty result when there is none. Integer results from
 * floats and strings pass through Saturate, so both clamp alike.
 */
#include "os/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace os {

namespace {

int32_t Saturate(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The limits are exact as doubles; beyond them the cast would be undefined.
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

int32_t Variant::AsInt32() const
{
    switch (GetType()) {
    case INT32: return std::get<int32_t>(m_Value);
    case FLOAT: return Saturate(std::get<float>(m_Value));
    case BOOL: return std::get<bool>(m_Value) ? 1 : 0;
    case STRING: {
        // strtol saturates on overflow, where atoi's result is undefined.
        long value = std::strtol(std::get<String>(m_Value).c_str(), nullptr, 10);
        // Where long has 64 bits, "3000000000" parses whole and is clamped here to 2147483647.
        return Saturate(static_cast<double>(value));
    }
    case NONE: break;
    }
    return 0;
}

float Variant::AsFloat() const
{
    switch (GetType()) {
    // Above 2^24 not every int has a float: 16777217 becomes 16777216.
    case INT32: return static_cast<float>(std::get<int32_t>(m_Value));
    case FLOAT: return std::get<float>(m_Value);
    case BOOL: return std::get<bool>(m_Value) ? 1.0f : 0.0f;
    case STRING: return std::strtof(std::get<String>(m_Value).c_str(), nullptr);
    case NONE: break;
    }
    return 0.0f;
}

bool Variant::AsBool() const
{
    switch (GetType()) {
    case INT32: return std::get<int32_t>(m_Value) != 0;
    case FLOAT: return std::get<float>(m_Value) != 0.0f;
    case BOOL: return std::get<bool>(m_Value);
    case STRING: {
        const String& text = std::get<String>(m_Value);
        // The match is exact: "True" is no number either, so it gives false, as does "0.0".
        return text == "true" || std::strtod(text.c_str(), nullptr) != 0.0;
    }
    case NONE: break;
    }
    return false;
}

String Variant::AsString() const
{
    switch (GetType()) {
    case INT32: return String::Format("%d", std::get<int32_t>(m_Value));
    case FLOAT: {
        char text[32];
        auto result = std::to_chars(text, text + sizeof text, std::get<float>(m_Value));
        // to_chars writes no terminating null, so the length comes from the end pointer.
        return String(text, static_cast<size_t>(result.ptr - text));
    }
    case BOOL: return std::get<bool>(m_Value) ? "true" : "false";
    case STRING: return std::get<String>(m_Value);
    case NONE: break;
    }
    return String();
}

} // namespace os
