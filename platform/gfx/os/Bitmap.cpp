#include "os/Bitmap.h"

#include "os/AlphaRuns.h"
#include "os/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace os {

namespace {

// Pictures larger than this are blended as they come: their runs would
// cost memory to keep for what are seldom repeated draws.
constexpr long MAX_RUNS_PIXELS = 256 * 256;

} // namespace

Bitmap::Bitmap(int width, int height, color_space colorSpace, uint32_t flags)
    : m_Width(width), m_Height(height), m_ColorSpace(colorSpace), m_Flags(flags)
{
    // Guard the multiplication: a hostile image header must not wrap it.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) throw PlatformError("Bitmap: bad size", EINVAL);
    m_Raster.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    m_Pixels = m_Raster.data();
}

Bitmap::Bitmap(int width, int height, uint8_t* pixels)
    : m_Width(width), m_Height(height), m_ColorSpace(CS_RGB32), m_Flags(SHARE_FRAMEBUFFER), m_Pixels(pixels)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !pixels)
        throw PlatformError("Bitmap: bad size", EINVAL);
}

Bitmap::Bitmap(const Bitmap& other)
    : m_Width(other.m_Width),
      m_Height(other.m_Height),
      m_ColorSpace(other.m_ColorSpace),
      m_Flags(other.m_Flags),
      m_Raster(other.m_Pixels, other.m_Pixels + static_cast<size_t>(other.m_Width) * other.m_Height * 4),
      m_Pixels(m_Raster.data())
{}

Bitmap& Bitmap::operator=(const Bitmap& other)
{
    if (this == &other) return *this;
    ForgetAlphaRuns();
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_ColorSpace = other.m_ColorSpace;
    m_Flags = other.m_Flags;
    m_Raster.assign(other.m_Pixels, other.m_Pixels + static_cast<size_t>(other.m_Width) * other.m_Height * 4);
    m_Pixels = m_Raster.data();
    return *this;
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : m_Width(other.m_Width),
      m_Height(other.m_Height),
      m_ColorSpace(other.m_ColorSpace),
      m_Flags(other.m_Flags),
      m_Raster(std::move(other.m_Raster)),
      m_Pixels(other.m_Pixels),
      m_RasterOut(other.m_RasterOut)
{
    other.ForgetAlphaRuns();
    other.m_Width = other.m_Height = 0;
    other.m_Pixels = nullptr;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
    if (this == &other) return *this;
    ForgetAlphaRuns();
    other.ForgetAlphaRuns();
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_ColorSpace = other.m_ColorSpace;
    m_Flags = other.m_Flags;
    m_Raster = std::move(other.m_Raster);
    m_Pixels = other.m_Pixels;
    m_RasterOut = other.m_RasterOut;
    other.m_Width = other.m_Height = 0;
    other.m_Pixels = nullptr;
    return *this;
}

Bitmap::~Bitmap() { ForgetAlphaRuns(); }

uint32_t Bitmap::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return 0;
    uint32_t v;
    std::memcpy(&v, &m_Pixels[(static_cast<size_t>(y) * m_Width + x) * 4], 4);
    return v;
}

void Bitmap::SetPixel(int x, int y, uint32_t argb)
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return;
    if (m_AlphaRuns.load(std::memory_order_relaxed)) ForgetAlphaRuns();
    std::memcpy(&m_Pixels[(static_cast<size_t>(y) * m_Width + x) * 4], &argb, 4);
}

const AlphaRuns* Bitmap::GetAlphaRuns() const
{
    if (const AlphaRuns* runs = m_AlphaRuns.load(std::memory_order_acquire)) return runs;
    if (m_RasterOut || m_Raster.empty() || long(m_Width) * m_Height > MAX_RUNS_PIXELS) return nullptr;
    // Two threads drawing the bitmap at once may both work the runs out;
    // the first to publish them wins and the other's are dropped.
    const AlphaRuns* made = new AlphaRuns(*this);
    const AlphaRuns* expected = nullptr;
    if (m_AlphaRuns.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    delete made;
    return expected;
}

void Bitmap::ForgetAlphaRuns()
{
    // Only calls that may change the pixels come here, and they run on no
    // other thread than the bitmap's drawing does.
    delete m_AlphaRuns.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace os
