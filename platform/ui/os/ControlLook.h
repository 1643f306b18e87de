#pragma once
// os::ControlLook: the desktop's look, shared by every control, menu and
// window decoration so they agree: which colour of the scheme each part
// takes, the framed boxes, the focus mark, and where a line of text sits
// in a box. The look is calm: flat faces, one-pixel edges, one accent.

#include "os/Color32.h"
#include "os/Rect.h"
#include "os/String.h"

namespace os {

class View;

class ControlLook {
public:
    // Pixels between a box's edge and its text.
    static constexpr float TEXT_INSET = 4.0f;
    // The focus mark runs this far inside a control's edge.
    static constexpr float FOCUS_INSET = 2.0f;

    static Color32_s Background(); // windows and controls' surroundings
    static Color32_s Field();      // the inside of boxes a value shows in
    static Color32_s Edge();       // one-pixel outlines
    static Color32_s Text(bool enabled = true);
    static Color32_s Accent(); // focus, selection, the focused title bar
    static Color32_s ButtonFace(bool pressed);

    // The baseline that centres one line of text vertically in `box`.
    static float CentredBaseline(const View* view, const Rect& box);
    // A one-pixel outline of `box` in `colour` (edges included).
    static void Outline(View* view, const Rect& box, const Color32_s& colour);
    // A box: `fill` inside a one-pixel edge.
    static void Box(View* view, const Rect& box, const Color32_s& fill, const Color32_s& edge);
    // The focus mark around the inside of `bounds`.
    static void Focus(View* view, const Rect& bounds);

    // `text` as it fits in `width` pixels of `view`'s font: whole when it
    // fits, else shortened with "…" where it tells least. A path keeps its
    // first folder and as many of its last parts (two at least) as fit
    // ("/dev/…/cdc/raw"), then only its last parts ("…/ata/cdc/raw",
    // "…/raw"), then the end of its last ("…aw"); other
    // text keeps its start and its end ("Automatic…ection"). Never
    // wider than `width` unless even "…" is.
    static String Shorten(const View* view, const String& text, float width);
};

} // namespace os
