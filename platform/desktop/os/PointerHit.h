#pragma once
// os::PointerHit: what lies under one point of the screen, found once for
// each act of the pointer (os::Screen::HitTest) and read by every step of
// that act, so no two steps of one act can see the desktop differently.
// Everything in it is as the desktop stood when it was found; the menu
// and the windows it names may be gone since, so they serve only as names
// for the desktop's calls that check (os::Desktop::PostToWindow,
// PostInput, MenuGone).

#include "os/Point.h"
#include "os/Rect.h"

#include <cstdint>

namespace os {

class Menu;
class Window;

struct PointerHit {
    // Which part of the window found the point lies on.
    enum class Part {
        None,     // no window there
        Contents, // the window's frame: its views
        Edge,     // the title bar or the border, which drag the window
        CloseBox,
    };

    Point point;
    // The open menu (null for none), the window whose thread opened it,
    // its frame, the item at the point (-1 for none) and whether the point
    // is in the frame or on the menu's anchor (Menu::SetAnchorFrame).
    Menu* menu = nullptr;
    Window* menuOwner = nullptr;
    Rect menuFrame;
    int menuItem = -1;
    bool onMenu = false;
    bool onAnchor = false;
    // A piece of the host's layer (os::ScreenLayer) at the point, and its id.
    bool onPiece = false;
    int piece = 0;
    // The front shown window whose covered frame (os::Desktop::CoveredFrame)
    // holds the point, whatever lies above it, with its frame and flags.
    Window* window = nullptr;
    Rect frame;
    uint32_t flags = 0;
    Part part = Part::None;

    // The window the pointer is over: none where the open menu or a piece
    // of the layer lies above the windows.
    Window* PointerWindow() const { return onMenu || onPiece ? nullptr : window; }
};

} // namespace os
