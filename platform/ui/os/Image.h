#pragma once
// os::Image: something that can be drawn into a view whole. The concrete
// kind here is os::BitmapImage.

#include "os/Point.h"
#include "os/Rect.h"

namespace os {

class View;

class Image {
public:
    virtual ~Image() = default;
    // Width and height in pixels.
    virtual Point GetSize() const = 0;
    // (0, 0, width - 1, height - 1).
    virtual Rect GetBounds() const = 0;
    // Draws the whole image into `view` with its top-left at `position`,
    // in the view's drawing mode.
    virtual void Draw(const Point& position, View* view) = 0;
};

} // namespace os
