// The run kernels take shortcuts (four pixels under a mask, two mixed in
// narrow lanes): whatever the mix of clear, opaque and partial pixels in a
// run, and wherever the run ends, each must give what the one-pixel Blend
// gives; a run of coverage, what the one-pixel Blend of the colour at
// that coverage gives.

#include <os/Raster.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Raster, BlendRunEqualsBlendForEveryAlphaAndRunLength)
{
    uint32_t seed = 0x9e3779b9u;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Every source alpha against varied destinations, in runs of every
    // length up to a few groups, so groups and the tail are both met.
    for (int length = 1; length <= 11; ++length) {
        for (uint32_t alpha = 0; alpha < 256; ++alpha) {
            std::vector<uint32_t> in(length), out(length), expected(length);
            for (int i = 0; i < length; ++i) {
                // Neighbours clear or opaque half the time, so groups mix
                // partial pixels with the cheap ones.
                uint32_t a = i == length / 2 ? alpha : (next() & 1 ? (next() & 1 ? 0u : 255u) : next() >> 24);
                in[i] = (a << 24) | (next() & 0xffffffu);
                out[i] = next();
                expected[i] = os::Raster::Blend(in[i], out[i]);
            }
            os::Raster::BlendRun(in.data(), out.data(), length);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(out[i], expected[i]) << "length " << length << ", alpha " << alpha << ", pixel " << i;
        }
    }
}

TEST(Raster, CoverRunEqualsBlendForEveryCoverageAndRunLength)
{
    uint32_t seed = 0x2545f491u;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Text's opaque ink and a translucent one; every coverage in runs of
    // every length up to a few groups, among empty and solid neighbours,
    // so empty, solid and mixed groups and the tail are all met.
    for (uint32_t ink : {0xff1a2b3cu, 0x80f0e0d0u}) {
        for (int length = 1; length <= 11; ++length) {
            for (uint32_t value = 0; value < 256; ++value) {
                std::vector<uint8_t> coverage(length);
                std::vector<uint32_t> out(length), expected(length);
                for (int i = 0; i < length; ++i) {
                    uint32_t c = i == length / 2 ? value : (next() & 1 ? (next() & 1 ? 0u : 255u) : next() >> 24);
                    coverage[i] = uint8_t(c);
                    out[i] = next();
                    uint32_t weight = (ink >> 24) == 255 ? c : (c * (ink >> 24) + 127) / 255;
                    expected[i] = os::Raster::Blend((weight << 24) | (ink & 0xffffffu), out[i]);
                }
                os::Raster::CoverRun(coverage.data(), out.data(), length, ink);
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(out[i], expected[i]) << "ink " << std::hex << ink << std::dec << ", length " << length
                                                   << ", coverage " << value << ", pixel " << i;
            }
        }
    }
}

} // namespace
