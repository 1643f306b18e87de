/*
 * Turns a PNG stream or a raw raster into one owned bitmap, which is then measured, drawn or
 * recoloured in place. An image made without a source leaves that pointer null, so the methods
 * that need pixels test it first. The raster constructor and ApplyFilter both finish their writing
 * with UnlockRaster.
 */
#include "os/BitmapImage.h"

#include "os/Painter.h"
#include "os/PlatformError.h"
#include "os/PngDecoder.h"
#include "os/Raster.h"
#include "os/View.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace os {

namespace {

void CheckSize(int width, int height)
{
    // Checked before a buffer is sized: with sides of 1 to 16384, width * height * 4 is at most
    // 2^30 bytes, and no negative side reaches a cast to size_t.
    if (width <= 0 || height <= 0 || width > PngDecoder::MAX_SIDE || height > PngDecoder::MAX_SIDE)
        throw PlatformError("BitmapImage: image size out of range", EINVAL);
}

} // namespace

BitmapImage::BitmapImage(uint32_t) {}

BitmapImage::BitmapImage(StreamableIO* stream, uint32_t bitmapFlags) : m_Bitmap(PngDecoder::Read(stream, bitmapFlags))
{}

BitmapImage::BitmapImage(const uint8_t* raster, const IPoint& size, color_space colorSpace, uint32_t bitmapFlags)
{
    if (!raster) throw PlatformError("BitmapImage: no raster", EINVAL);
    CheckSize(size.x, size.y);
    if (colorSpace != CS_RGB32 && colorSpace != CS_RGBA32)
        throw PlatformError("BitmapImage: unsupported colour space", EINVAL);
    m_Bitmap = std::make_unique<Bitmap>(size.x, size.y, CS_RGB32, bitmapFlags);
    if (colorSpace == CS_RGB32) {
        std::memcpy(m_Bitmap->LockRaster(), raster, size_t(size.x) * size.y * 4);
        m_Bitmap->UnlockRaster();
        return;
    }
    uint8_t* pixels = m_Bitmap->LockRaster();
    // Source rows are packed at width * 4 bytes, while target rows are found by the bitmap's own
    // row length. At width 3, row 2 is read from byte 24.
    for (int y = 0; y < size.y; ++y)
        Raster::PackRgbaRun(raster + size_t(y) * size_t(size.x) * 4, Raster::Row(pixels, m_Bitmap->GetBytesPerRow(), y),
                            size.x);
    m_Bitmap->UnlockRaster();
}

BitmapImage::~BitmapImage() = default;

Bitmap* BitmapImage::LockBitmap() { return m_Bitmap.get(); }

void BitmapImage::UnlockBitmap() {}

Point BitmapImage::GetSize() const
{
    if (!m_Bitmap) return Point(0, 0);
    return Point(static_cast<float>(m_Bitmap->GetWidth()), static_cast<float>(m_Bitmap->GetHeight()));
}

Rect BitmapImage::GetBounds() const
{
    if (!m_Bitmap) return Rect(0, 0, -1, -1);
    return m_Bitmap->GetBounds();
}

void BitmapImage::Draw(const Point& position, View* view)
{
    if (!m_Bitmap || !view) return;
    Rect bounds = m_Bitmap->GetBounds();
    view->DrawBitmap(m_Bitmap.get(), bounds, bounds + position);
}

status_t BitmapImage::ApplyFilter(Message* filter)
{
    if (!filter) return -1;
    int32_t code = filter->GetCode();
    // The code is judged before the empty test, so an unknown filter fails even on an empty image,
    // while a known one succeeds there with nothing to do.
    if (code != FILTER_GREY && code != FILTER_HIGHLIGHT) return -1;
    if (!m_Bitmap) return 0;
    Painter(*m_Bitmap, m_Bitmap->GetBounds())
        .Recolour(m_Bitmap->GetBounds(),
                  code == FILTER_HIGHLIGHT ? Painter::Recolouring::LIFT : Painter::Recolouring::GREY);
    // Done changing: the image's alpha runs may be worked out again, as an
    // icon drawn over and over is drawn by them.
    m_Bitmap->UnlockRaster();
    return 0;
}

} // namespace os
