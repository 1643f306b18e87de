#pragma once
// os::BitmapImage: an image held as an os::Bitmap in memory, decoded from
// a PNG stream (os::PngDecoder) or copied from a raster. Its pixels are
// CS_RGB32 words (0xAARRGGBB) whatever the source was, so the bitmap can
// be read and drawn directly; Draw honours the view's drawing mode, which is how a
// partly transparent image is laid over what a view has painted
// (DM_BLEND).

#include "os/Bitmap.h"
#include "os/IPoint.h"
#include "os/Image.h"
#include "os/Message.h"

#include <cstdint>
#include <memory>

namespace os {

class StreamableIO;

class BitmapImage : public Image {
public:
    // Codes of the filter messages that ApplyFilter understands.
    enum filter_code { FILTER_GREY = 0, FILTER_HIGHLIGHT = 2 };

    // An empty image: size (0, 0), no bitmap; drawing it draws nothing.
    // `bitmapFlags` is kept for the desktop's signature and unused, as
    // there is no bitmap to give them.
    explicit BitmapImage(uint32_t bitmapFlags = Bitmap::SHARE_FRAMEBUFFER);
    // Reads `stream` (not owned) to its end and decodes it as a PNG, as
    // os::PngDecoder::Read does, throwing as it does.
    explicit BitmapImage(StreamableIO* stream, uint32_t bitmapFlags = Bitmap::SHARE_FRAMEBUFFER);
    // Copies size.x * size.y pixels from `raster`, rows of size.x * 4
    // bytes, top row first. `colorSpace` is CS_RGB32 (0xAARRGGBB words, as
    // an os::Bitmap holds them) or CS_RGBA32 (bytes red, green, blue,
    // alpha). Throws PlatformError for a null raster, a size outside
    // 1..16384 or another colour space.
    BitmapImage(const uint8_t* raster, const IPoint& size, color_space colorSpace, uint32_t bitmapFlags);
    ~BitmapImage() override;

    BitmapImage(const BitmapImage&) = delete;
    BitmapImage& operator=(const BitmapImage&) = delete;

    // The bitmap holding the pixels, null for an empty image. It stays the
    // same object for the image's life and the image keeps owning it. This
    // platform has no display server that could move the pixels, so
    // locking pins nothing: calls need not be balanced, and UnlockBitmap
    // without a LockBitmap is harmless.
    Bitmap* LockBitmap();
    void UnlockBitmap();

    // Width and height in pixels; (0, 0) when empty.
    Point GetSize() const override;
    // (0, 0, width - 1, height - 1); an invalid rectangle when empty.
    Rect GetBounds() const override;
    // Draws the whole image with its top-left at `position` (view
    // coordinates) in the view's current drawing mode.
    void Draw(const Point& position, View* view) override;

    // Changes the pixels in place as `filter` (not owned) says, by its code:
    // FILTER_HIGHLIGHT brightens every colour channel a good way toward
    // white; FILTER_GREY replaces each colour by its luminance. Alpha is
    // kept, and fully transparent pixels are left as they are. Returns 0,
    // or -1 with nothing changed for a null filter or an unknown code.
    status_t ApplyFilter(Message* filter);

private:
    std::unique_ptr<Bitmap> m_Bitmap;
};

} // namespace os
