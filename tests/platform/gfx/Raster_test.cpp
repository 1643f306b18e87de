// The run kernels take shortcuts (four pixels under a mask, two mixed in
// narrow lanes): whatever the mix of clear, opaque and partial pixels in a
// run, and wherever the run ends, each must give what the one-pixel Blend
// gives.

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

} // namespace
