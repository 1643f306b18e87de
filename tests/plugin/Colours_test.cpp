/*
 * Checks both colour mixers against tables of inputs and exact results, channel by channel. The
 * two tests share one row type, so a new case is one more row, and a mismatch prints the factor
 * and the channels that came out.
 */
#include "Colours.h"

#include <gtest/gtest.h>

namespace {

struct BlendCase {
    os::Color32_s first, second;
    float factor;
    os::Color32_s expected;
};

TEST(Colours, BlendColoursMixesByFactorAndKeepsFirstAlpha)
{
    // 255 and 0 at 0.5 make 127.5, and 127 is expected: fractions are cut off, not rounded.
    const BlendCase cases[] = {
        {{255, 0, 0, 10}, {0, 0, 255, 200}, 0.5f, {127, 0, 127, 10}},
        {{255, 255, 255, 255}, {0, 0, 0, 0}, 0.5f, {127, 127, 127, 255}},
        {{10, 20, 30, 40}, {200, 100, 0, 1}, 1.0f, {10, 20, 30, 40}},
        {{10, 20, 30, 40}, {200, 100, 0, 1}, 0.0f, {200, 100, 0, 40}},
        // Factors outside 0..1 overshoot; each channel is clamped.
        {{255, 0, 128, 7}, {0, 255, 128, 9}, 2.0f, {255, 0, 128, 7}},
        {{255, 0, 128, 7}, {0, 255, 128, 9}, -1.0f, {0, 255, 128, 7}},
    };
    for (const BlendCase& c : cases) {
        os::Color32_s got = BlendColours(c.first, c.second, c.factor);
        EXPECT_EQ(got, c.expected) << "factor " << c.factor << " got " << int(got.red) << "," << int(got.green) << ","
                                   << int(got.blue) << "," << int(got.alpha);
    }
}

TEST(Colours, TintMovesTowardGrey127AndClamps)
{
    // Tint takes no second colour, so that field stays empty. 255 at 3.0 gives 127 + 128 * 3 =
    // 511, clamped to 255.
    const BlendCase cases[] = {
        {{255, 128, 0, 33}, {}, 0.5f, {191, 127, 63, 33}},
        {{127, 127, 127, 255}, {}, 0.25f, {127, 127, 127, 255}},
        {{255, 0, 200, 1}, {}, 3.0f, {255, 0, 255, 1}},
        {{255, 0, 200, 1}, {}, -3.0f, {0, 255, 0, 1}},
    };
    for (const BlendCase& c : cases) {
        os::Color32_s got = Tint(c.first, c.factor);
        EXPECT_EQ(got, c.expected) << "factor " << c.factor << " got " << int(got.red) << "," << int(got.green) << ","
                                   << int(got.blue);
    }
}

} // namespace
