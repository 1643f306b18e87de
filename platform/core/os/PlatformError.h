#pragma once
// os::PlatformError: how the platform reports a failure. Carries the
// errno-style code of the cause so callers can tell "missing" from
// "refused" without parsing text.

#include <stdexcept>
#include <string>

namespace os {

class PlatformError : public std::runtime_error {
public:
    PlatformError(const std::string& what, int error = 0) : std::runtime_error(what), m_Error(error) {}
    int GetError() const { return m_Error; }

private:
    int m_Error;
};

} // namespace os
