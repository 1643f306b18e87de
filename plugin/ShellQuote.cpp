/*
 * Builds the quoted copy byte by byte: it's becomes 'it'\''s', and an empty value becomes ''.
 */
#include "ShellQuote.h"

os::String ShellQuote(const os::String& value)
{
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '\'';
    for (char c : value.str()) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return os::String(std::move(quoted));
}
