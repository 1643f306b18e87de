#include "os/Bitmap.h"

#include "os/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace os {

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
      m_Pixels(other.m_Pixels)
{
    other.m_Width = other.m_Height = 0;
    other.m_Pixels = nullptr;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
    if (this == &other) return *this;
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_ColorSpace = other.m_ColorSpace;
    m_Flags = other.m_Flags;
    m_Raster = std::move(other.m_Raster);
    m_Pixels = other.m_Pixels;
    other.m_Width = other.m_Height = 0;
    other.m_Pixels = nullptr;
    return *this;
}

Bitmap::~Bitmap() = default;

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
    std::memcpy(&m_Pixels[(static_cast<size_t>(y) * m_Width + x) * 4], &argb, 4);
}

} // namespace os
