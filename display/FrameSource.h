#pragma once
// FrameSource: what a live display shows. The display owns one frame the
// size of its window and asks the source to draw into it; the source says
// which part it changed, so only that part travels to the display.

#include <os/Bitmap.h>
#include <os/Rect.h>

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Draws the whole picture into `frame` (sized to the window).
    virtual void Compose(os::Bitmap& frame) = 0;
    // Draws what changed since the last Compose or ComposeChanged into
    // `frame` and returns the union of it (edges inclusive), or an invalid
    // rect when nothing changed.
    virtual os::Rect ComposeChanged(os::Bitmap& frame) = 0;
};
