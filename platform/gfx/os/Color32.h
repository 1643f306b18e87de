#pragma once
// os::Color32_s: one colour as four 8-bit channels, red, green, blue, alpha.

#include <cstdint>

namespace os {

struct Color32_s {
    constexpr Color32_s() = default;
    // Keeps the low 8 bits of each argument.
    constexpr Color32_s(int r, int g, int b, int a = 255)
        : red(static_cast<uint8_t>(r)),
          green(static_cast<uint8_t>(g)),
          blue(static_cast<uint8_t>(b)),
          alpha(static_cast<uint8_t>(a))
    {}
    constexpr bool operator==(const Color32_s&) const = default;

    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
};

} // namespace os
