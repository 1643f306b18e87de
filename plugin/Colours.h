#pragma once
// Colour arithmetic for the icon's background. Both work per channel in
// floating point, truncate toward zero and clamp to 0..255; alpha is the
// first colour's, untouched.

#include <os/Color32.h>

// first * factor + second * (1 - factor).
os::Color32_s BlendColours(const os::Color32_s& first, const os::Color32_s& second, float factor);
// colour * factor + mid-grey (127) * (1 - factor).
os::Color32_s Tint(const os::Color32_s& colour, float factor);
