/*
 * Formats printf-style text in two passes: one measures, the next writes.
 */
#include "os/String.h"

#include <cstdarg>
#include <cstdio>

namespace os {

String String::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its va_list, so it gets a copy.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return String(std::move(text));
}

} // namespace os
