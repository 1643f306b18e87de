#pragma once
// FrameSource: what a live display shows. The display keeps no picture of
// its own: it lends the source a tile, a few rows of the window's width,
// and the source draws the picture into it a band at a time, each band
// handed to the display, which lends a tile for the next. So only what
// changed travels to the display, and the display's memory does not grow
// with the window.

#include <os/Bitmap.h>
#include <os/Rect.h>

#include <functional>

class FrameSource {
public:
    // Shows one band (window coordinates, whole pixels, edges included)
    // that was drawn into the tile last lent with its top-left at the
    // tile's, and returns the tile the next band is drawn into: of the
    // same size, and not necessarily the same one. The tile just shown may
    // still be being read; it is not drawn into again until it is lent
    // again.
    using BandPresenter = std::function<os::Bitmap&(const os::Rect& band)>;

    virtual ~FrameSource() = default;

    // Draws what changed since the last call (the first call: all of it)
    // and `also` (an area to draw again, such as one the display lost;
    // invalid for none), band by band: the first into `tile`, each later
    // one into the tile `present` returned for the band before, each band
    // at most the tile's size, calling `present` after each. Returns the
    // union of the bands, or an invalid rect when nothing was drawn.
    virtual os::Rect ComposeChanged(os::Bitmap& tile, const BandPresenter& present, const os::Rect& also) = 0;
};
