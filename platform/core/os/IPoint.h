#pragma once
// os::IPoint: an integer position or size, in pixels.

#include "os/Point.h"

namespace os {

class IPoint {
public:
    constexpr IPoint() = default;
    constexpr IPoint(int x, int y) : x(x), y(y) {}
    // Truncates toward zero, as pixel sizes are taken from float sizes.
    constexpr explicit IPoint(const Point& p) : x(static_cast<int>(p.x)), y(static_cast<int>(p.y)) {}
    constexpr bool operator==(const IPoint&) const = default;

    int x = 0;
    int y = 0;
};

} // namespace os
