#pragma once
// os::WindowDecor: where the desktop draws a window's decoration around
// its contents, and how its close box looks now. A window's frame
// (os::Window::GetFrame) is its contents alone, in screen coordinates; the
// title bar sits above it and a border of one pixel runs round both. The
// drawing of the screen and the routing of the pointer both ask here, so
// what a person sees and what a press hits never disagree.

#include "os/Rect.h"

#include <atomic>

namespace os {

class Window;

class WindowDecor {
public:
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
    // The title bar with the border round it: all of the decoration above
    // the contents, which the host's layer keeps clear of.
    static Rect TopEdge(const Rect& contents)
    {
        Rect outer = OuterFrame(contents);
        return Rect(outer.left, outer.top, outer.right, contents.top - 1);
    }
    static Rect CloseBox(const Rect& contents)
    {
        Rect bar = TitleBar(contents);
        float top = bar.top + (TITLE_BAR_HEIGHT - CLOSE_BOX_SIZE) / 2;
        return Rect(bar.left + CLOSE_BOX_INSET, top, bar.left + CLOSE_BOX_INSET + CLOSE_BOX_SIZE - 1,
                    top + CLOSE_BOX_SIZE - 1);
    }

    // How a window's close box looks: the pointer over it, or a button
    // pressed on it and still over it. One close box at most is lit.
    enum class CloseBoxLook { Plain, Hovered, Pressed };
    // The input router lights `window`'s close box (null: none) after each
    // act; true when that changed what shows, for the router to tell the
    // screen. Any thread.
    static bool SetCloseBoxLook(const Window* window, CloseBoxLook look);
    // Reads no lock: the screen asks while it composes.
    static CloseBoxLook GetCloseBoxLook(const Window* window);

private:
    static std::atomic<const Window*> s_CloseBoxWindow;
    static std::atomic<bool> s_CloseBoxPressed;
};

} // namespace os
