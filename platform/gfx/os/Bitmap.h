#pragma once
// os::Bitmap: a block of pixels in memory. The only colour space the
// headless platform draws in is CS_RGB32: four bytes a pixel, in memory
// order blue, green, red, alpha (a little-endian 0xAARRGGBB word).

#include "os/Rect.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace os {

class AlphaRuns;

enum color_space {
    CS_NO_COLOR_SPACE = 0,
    CS_RGB32 = 1,
    CS_RGBA32 = 2,
};

class Bitmap {
public:
    enum flags { SHARE_FRAMEBUFFER = 0x01, ACCEPT_VIEWS = 0x02, NO_ALPHA_CHANNEL = 0x04 };

    Bitmap(int width, int height, color_space colorSpace = CS_RGB32, uint32_t flags = SHARE_FRAMEBUFFER);
    // A CS_RGB32 bitmap over pixels the caller owns (width * 4 bytes a row,
    // for the bitmap's whole life), such as memory a display reads from,
    // so that drawing into the bitmap needs no copy to be shown. A copy of
    // it owns its pixels.
    Bitmap(int width, int height, uint8_t* pixels);
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    // Takes the other's pixels without copying them (a picture the size of
    // the screen is made and handed on whole); the other is left with no
    // pixels and a size of 0 x 0.
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    virtual ~Bitmap();

    // The pixel buffer, GetBytesPerRow() bytes a row, top row first.
    // Pixels are written between LockRaster and UnlockRaster: what the
    // bitmap keeps about its pixels (its alpha runs) is let go at the lock
    // and not taken again before the unlock, so a drawing made meanwhile
    // reads the pixels as they are. A bitmap over the caller's pixels keeps
    // nothing about them, as they may change at any time.
    uint8_t* LockRaster()
    {
        if (m_AlphaRuns.load(std::memory_order_relaxed)) ForgetAlphaRuns();
        m_RasterOut = true;
        return m_Pixels;
    }
    const uint8_t* LockRaster() const { return m_Pixels; }
    void UnlockRaster() { m_RasterOut = false; }

    color_space GetColorSpace() const { return m_ColorSpace; }
    // (0, 0, width - 1, height - 1).
    Rect GetBounds() const { return Rect(0, 0, static_cast<float>(m_Width - 1), static_cast<float>(m_Height - 1)); }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetBytesPerRow() const { return m_Width * 4; }
    uint32_t GetFlags() const { return m_Flags; }

    // Pixel access as 0xAARRGGBB words; out-of-range reads give 0 and
    // writes are dropped.
    uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t argb);

    // Where the pixels are clear, opaque and partly clear (os::AlphaRuns),
    // worked out at the first call and kept until the pixels may change;
    // null while the raster is locked for writing, for a bitmap over the
    // caller's pixels, and for one too large to be worth it. Threads: as
    // any const call, it may run on several threads at once.
    const AlphaRuns* GetAlphaRuns() const;

private:
    void ForgetAlphaRuns();

    int m_Width;
    int m_Height;
    color_space m_ColorSpace;
    uint32_t m_Flags;
    std::vector<uint8_t> m_Raster; // empty over the caller's pixels
    uint8_t* m_Pixels;
    bool m_RasterOut = false; // locked for writing
    mutable std::atomic<const AlphaRuns*> m_AlphaRuns{nullptr};
};

} // namespace os
