#pragma once
// NoticePicture: how a notice and the strip's busy mark look, drawn
// through os::Painter. A notice is a light panel with a coloured edge at
// its left (red for what went wrong, the accent for the rest), its text
// wrapped to a width and cut to a height with an ellipsis, its controls
// shown visibly (os::TerminalFilter), and a small cross at its top right
// when it lasts until clicked. The busy mark is a disc on the strip's
// colour, with the number of jobs before it when more than one runs.
//
// Threads: none of its own; any thread may draw.

#include "NoticeList.h"

#include <os/Color32.h>

#include <memory>
#include <string>

namespace os {
class Bitmap;
}

class NoticePicture {
public:
    using Kind = NoticeList::Kind;
    using Lasting = NoticeList::Lasting;

    // A notice's face, and the edge at its left of one that tells of
    // something gone wrong; the text is in os::ControlLook::Text().
    static constexpr os::Color32_s PANEL{0xfb, 0xfb, 0xf8, 0xff};
    static constexpr os::Color32_s FAILED{0xc6, 0x28, 0x28, 0xff};

    // Whether a kind tells of something gone wrong (its edge is FAILED).
    static bool IsAlarming(Kind kind);
    // A notice's picture, at most `mostHeight` pixels high (at least a line).
    static std::shared_ptr<const os::Bitmap> Draw(const std::string& text, Kind kind, Lasting lasting, int mostHeight);
    // The busy mark for `jobs` running jobs, `height` pixels high.
    static std::shared_ptr<const os::Bitmap> DrawBusy(int jobs, int height);
};
