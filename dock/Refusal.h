#pragma once
// Refusal: a script command the Dock refuses (no such object, a bad word).
// what() is the `error` event's message, with NUL bytes shown.

#include <stdexcept>
#include <string>

class Refusal : public std::runtime_error {
public:
    explicit Refusal(const std::string& message);
};
