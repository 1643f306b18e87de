/*
 * Both mixes hand their unrounded result to Channel, which alone does the clamping, so a factor
 * outside 0..1 still gives a valid channel.
 */
#include "Colours.h"

namespace {

// NaN fails the first comparison and comes out as 0.
uint8_t Channel(float value)
{
    // Compare before converting: a float outside int's range has no
    // defined conversion.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(static_cast<int>(value));
}

} // namespace

os::Color32_s BlendColours(const os::Color32_s& first, const os::Color32_s& second, float factor)
{
    auto mix = [factor](uint8_t a, uint8_t b) { return Channel(a * factor + b * (1.0f - factor)); };
    return os::Color32_s(mix(first.red, second.red), mix(first.green, second.green), mix(first.blue, second.blue),
                         first.alpha);
}

os::Color32_s Tint(const os::Color32_s& colour, float factor)
{
    // With factor 0.5, a channel of 200 gives 100 + 63.5, stored as 163.
    auto tint = [factor](uint8_t c) { return Channel(c * factor + (1.0f - factor) * 127.0f); };
    return os::Color32_s(tint(colour.red), tint(colour.green), tint(colour.blue), colour.alpha);
}
