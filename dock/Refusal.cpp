/*
 * Makes NUL bytes visible first, since what() would appear to end there.
 */
#include "Refusal.h"

#include "DesktopWatcher.h"

Refusal::Refusal(const std::string& message) : std::runtime_error(DesktopWatcher::ShowNul(message)) {}
