#pragma once
// os::WindowDecor: where the desktop draws a window's decoration around
// its contents. A window's frame (os::Window::GetFrame) is its contents
// alone, in screen coordinates; the title bar sits above it and a border
// of one pixel runs round both. The drawing of the screen and the routing
// of the pointer both ask here, so what a person sees and what a press hits
// never disagree.

#include "os/Rect.h"

namespace os {

struct WindowDecor {
    static constexpr float TITLE_BAR_HEIGHT = 20.0f;
    static constexpr float BORDER_WIDTH = 1.0f;
    // The close box is a square inside the title bar, at its left end.
    static constexpr float CLOSE_BOX_SIZE = 12.0f;
    static constexpr float CLOSE_BOX_INSET = 4.0f;

    // Contents, title bar and border together (edges inclusive).
    static Rect OuterFrame(const Rect& contents)
    {
        return Rect(contents.left - BORDER_WIDTH, contents.top - TITLE_BAR_HEIGHT - BORDER_WIDTH,
                    contents.right + BORDER_WIDTH, contents.bottom + BORDER_WIDTH);
    }
    // The title bar: the full width of the contents, just above them.
    static Rect TitleBar(const Rect& contents)
    {
        return Rect(contents.left, contents.top - TITLE_BAR_HEIGHT, contents.right, contents.top - 1);
    }
    static Rect CloseBox(const Rect& contents)
    {
        Rect bar = TitleBar(contents);
        float top = bar.top + (TITLE_BAR_HEIGHT - CLOSE_BOX_SIZE) / 2;
        return Rect(bar.left + CLOSE_BOX_INSET, top, bar.left + CLOSE_BOX_INSET + CLOSE_BOX_SIZE - 1,
                    top + CLOSE_BOX_SIZE - 1);
    }
};

} // namespace os
