#pragma once
// os::ScreenLayer: what a host shows on the screen of its own, above every
// window and below the open menu: the desktop's notices, its busy marks.
// The layer hands the screen finished pictures and says where they go; the
// screen copies them, tells a live display when they change, and gives a
// press on one to the layer instead of to the window beneath. A piece is
// never a window: it takes no focus and no keys, and no window list holds
// it.
//
// Threads: Arrange is called from any thread that composes or routes
// input, under the screen's layer lock (and during a compose its compose
// lock), so it must be quick and must not call the screen, the desktop
// or a window. Pressed is called from the thread that routes the press,
// under the same lock, and must not call the screen either: the screen
// tells of the change itself once the lock is released. When the layer
// changes of itself, it calls os::Screen::Changed holding none of its
// locks (a live display's callback may compose at once).

#include "os/Rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace os {

class Bitmap;

class ScreenLayer {
public:
    virtual ~ScreenLayer() = default;

    // One picture of the layer where it stands on the screen. A piece
    // whose picture, place or id changed is drawn again; a picture is
    // never changed once handed out (a new one is made instead).
    struct Piece {
        int id = 0;
        Rect frame; // screen coordinates, edges included: the picture's size
        std::shared_ptr<const Bitmap> picture;
        bool operator==(const Piece&) const = default;
    };

    // What the layer makes room around, as the desktop stands: the
    // screen, the strip and the title bars Arrange is given.
    struct Room {
        Rect screen;
        Rect strip;
        std::vector<Rect> titleBars;
    };

    // What the layer shows on a screen of `screen` (edges included) whose
    // strip window (the one on a band, WND_SCREEN_BAND) has `strip` as its
    // frame (invalid without one) and whose shown windows' title bars,
    // border included, are `titleBars`, back to front.
    virtual std::vector<Piece> Arrange(const Rect& screen, const Rect& strip, const std::vector<Rect>& titleBars) = 0;
    // A primary press on the piece `id`.
    virtual void Pressed(int /*id*/) {}
};

} // namespace os
