#pragma once
// os::Raster: the pixel kernels every drawing path shares: a colour packed
// into a pixel, source-over blending, runs filled, blended and copied, and
// a run of coverage (text) mixed in one colour. Pixels are 0xAARRGGBB
// words, as os::Bitmap keeps them. Views, text and the screen's
// compositor all draw through here, so a pixel means the same everywhere.
//
// The kernels are inline: drawing calls them in tight loops, and callers
// in other units must not pay a call per run (the run kernels are forced
// inline: a shared library would otherwise call them through its PLT).

#include "os/Color32.h"

#include <cstdint>
#include <cstring>

namespace os {

class Raster {
public:
    static constexpr uint32_t OPAQUE = 0xff000000u;

    // The one packing of a colour into a pixel.
    static constexpr uint32_t Pack(const Color32_s& c)
    {
        return (uint32_t(c.alpha) << 24) | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
    }
    static constexpr uint32_t Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }

    // Source over destination by the source's alpha.
    static inline uint32_t Blend(uint32_t s, uint32_t d)
    {
        uint32_t a = s >> 24;
        if (a == 255) return s;
        if (a == 0) return d;
        return Mix(s, d, a);
    }

    // Writes `colour` to `count` pixels from `out`.
    [[gnu::always_inline]] static inline void FillRun(uint32_t* out, int count, uint32_t colour)
    {
        const Pixels4 four = {colour, colour, colour, colour};
        int x = 0;
        for (; x + 4 <= count; x += 4) Store4(out + x, four);
        for (; x < count; ++x) out[x] = colour;
    }

    // Copies `count` pixels from `in` to `out`, which do not overlap. A
    // short run is the case (a picture's opaque stretches): it is moved
    // in groups of four, the last group overlapping the one before.
    [[gnu::always_inline]] static inline void CopyRun(const uint32_t* in, uint32_t* out, int count)
    {
        if (count >= 4) {
            for (int x = 0; x + 4 < count; x += 4) Store4(out + x, Load4(in + x));
            Store4(out + count - 4, Load4(in + count - 4));
            return;
        }
        if (count >= 2) {
            uint64_t first, last;
            std::memcpy(&first, in, sizeof first);
            std::memcpy(&last, in + count - 2, sizeof last);
            std::memcpy(out, &first, sizeof first);
            std::memcpy(out + count - 2, &last, sizeof last);
            return;
        }
        if (count == 1) out[0] = in[0];
    }

    // Blends `count` source pixels over `out`, exactly as Blend does pixel
    // by pixel. Pictures are mostly fully clear or fully opaque pixels:
    // four such pixels take a mask; a group holding a partial alpha is
    // mixed two pixels at a time in sixteen-bit lanes.
    [[gnu::always_inline]] static inline void BlendRun(const uint32_t* in, uint32_t* out, int count)
    {
        int x = 0;
        for (; x + 4 <= count; x += 4) {
            Pixels4 source = Load4(in + x);
            Pixels4 alpha = source >> 24;
            Pixels4 partial = (alpha - 1u) < 254u; // all ones where 0 < alpha < 255
            uint64_t halves[2];
            std::memcpy(halves, &partial, sizeof halves);
            if (halves[0] | halves[1]) {
                Mix2(in + x, out + x);
                Mix2(in + x + 2, out + x + 2);
                continue;
            }
            Pixels4 keep = (alpha >> 7) - 1u; // all ones where clear, zero where opaque
            Store4(out + x, (source & ~keep) | (Load4(out + x) & keep));
        }
        for (; x < count; ++x) out[x] = Blend(in[x], out[x]);
    }

    // Mixes `colour` over `count` pixels from `out`, each by its coverage
    // (0 none, 255 full) times the colour's alpha. An opaque colour, what
    // text is drawn in, is mixed two pixels at a time in sixteen-bit
    // lanes, exactly as Mix mixes one, with no test per pixel: a small
    // glyph's coverage changes from pixel to pixel too often for a test
    // to be guessed right, and a mix costs less than a wrong guess.
    [[gnu::always_inline]] static inline void CoverRun(const uint8_t* coverage, uint32_t* out, int count,
                                                       uint32_t colour)
    {
        const uint32_t alpha = colour >> 24;
        if (alpha == 255) {
            int x = 0;
            for (; x + 2 <= count; x += 2) Cover2(colour, coverage + x, out + x);
            for (; x < count; ++x) {
                uint32_t c = coverage[x];
                if (c == 0) continue;
                out[x] = c == 255 ? colour : Mix(colour, out[x], c);
            }
            return;
        }
        for (int x = 0; x < count; ++x) {
            uint32_t c = (coverage[x] * alpha + 127) / 255;
            if (c != 0) out[x] = Mix(colour, out[x], c);
        }
    }

    // Packs `count` pixels given as red, green, blue, alpha bytes (as PNG
    // and the CS_RGBA32 colour space hold them) into `out`.
    static inline void PackRgbaRun(const uint8_t* rgba, uint32_t* out, int count)
    {
        for (int x = 0; x < count; ++x, rgba += 4) out[x] = Pack(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

    // The first pixel of row `y` of a raster `bytesPerRow` wide.
    static inline uint32_t* Row(uint8_t* raster, int bytesPerRow, int y)
    {
        return reinterpret_cast<uint32_t*>(raster + size_t(y) * size_t(bytesPerRow));
    }
    static inline const uint32_t* Row(const uint8_t* raster, int bytesPerRow, int y)
    {
        return reinterpret_cast<const uint32_t*>(raster + size_t(y) * size_t(bytesPerRow));
    }

private:
    // Four pixels at a time, in the compiler's portable vector types.
    typedef uint32_t Pixels4 __attribute__((vector_size(16)));

    static inline Pixels4 Load4(const uint32_t* p)
    {
        Pixels4 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static inline void Store4(uint32_t* p, Pixels4 v) { std::memcpy(p, &v, sizeof v); }

    typedef uint8_t Bytes8 __attribute__((vector_size(8)));
    typedef uint16_t Lanes8 __attribute__((vector_size(16)));

    // Blend of two pixels over `out`, the sums of Mix in a lane for each
    // channel (at most 255 * 255 + 127, so sixteen bits hold them). The
    // source's alpha lane is taken as 255, which makes its sum the
    // composed alpha; alpha 0 and 255 give the destination and the source
    // unchanged, as Blend does.
    static inline void Mix2(const uint32_t* in, uint32_t* out)
    {
        Bytes8 sb, db;
        std::memcpy(&sb, in, sizeof sb);
        std::memcpy(&db, out, sizeof db);
        Lanes8 s = __builtin_convertvector(sb, Lanes8), d = __builtin_convertvector(db, Lanes8);
        Lanes8 a = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
        s |= Lanes8{0, 0, 0, 255, 0, 0, 0, 255};
        Lanes8 t = s * a + d * (255 - a) + 127;
        Lanes8 q = (t + 1 + (t >> 8)) >> 8; // t / 255 for t < 65281
        Bytes8 result = __builtin_convertvector(q, Bytes8);
        std::memcpy(out, &result, sizeof result);
    }

    // Opaque `colour` over two pixels of `out`, each by its coverage
    // (0..255), in the lanes Mix2 uses: the colour's alpha lane is 255, so
    // its sum is the composed alpha, and coverage 0 and 255 give the
    // destination and the colour unchanged.
    static inline void Cover2(uint32_t colour, const uint8_t* coverage, uint32_t* out)
    {
        Bytes8 cb, db;
        const uint64_t twice = uint64_t(colour) | (uint64_t(colour) << 32);
        std::memcpy(&cb, &twice, sizeof cb);
        std::memcpy(&db, out, sizeof db);
        Lanes8 s = __builtin_convertvector(cb, Lanes8), d = __builtin_convertvector(db, Lanes8);
        const uint16_t c0 = coverage[0], c1 = coverage[1];
        Lanes8 a = {c0, c0, c0, c0, c1, c1, c1, c1};
        Lanes8 t = s * a + d * (255 - a) + 127;
        Lanes8 q = (t + 1 + (t >> 8)) >> 8; // t / 255 for t < 65281
        Bytes8 result = __builtin_convertvector(q, Bytes8);
        std::memcpy(out, &result, sizeof result);
    }

    // s's colour over d by weight a (1..254), alpha composed likewise.
    static inline uint32_t Mix(uint32_t s, uint32_t d, uint32_t a)
    {
        auto mix = [a](uint32_t x, uint32_t y) { return (x * a + y * (255 - a) + 127) / 255; };
        uint32_t r = mix((s >> 16) & 0xff, (d >> 16) & 0xff);
        uint32_t g = mix((s >> 8) & 0xff, (d >> 8) & 0xff);
        uint32_t b = mix(s & 0xff, d & 0xff);
        uint32_t oa = a + ((d >> 24) * (255 - a) + 127) / 255;
        return (oa << 24) | (r << 16) | (g << 8) | b;
    }
};

} // namespace os
