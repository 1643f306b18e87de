#pragma once
// Finds a text on a picture of the screen without reading it: the text is
// drawn through the platform's own font in the expected ink over the
// expected background, and the picture is searched for exactly those
// pixels. A label that is missing, cut, in another colour or drawn
// outside the searched area is not found.

#include <os/Bitmap.h>
#include <os/Color32.h>
#include <os/Rect.h>
#include <os/String.h>

#include <memory>
#include <optional>
#include <string>

namespace testsupport {

struct TextLook {
    os::Color32_s ink;
    os::Color32_s background;
    bool mnemonic = false; // "_x" underlines x, as a control's label
};

// The top-left of the first place inside `area` (picture coordinates,
// edges included) where `text` appears whole, or nothing.
std::optional<os::Point> FindText(const os::Bitmap& picture, const os::Rect& area, const os::String& text,
                                  const TextLook& look);

// The box of the pixels in `area` that differ from `background`; invalid
// when there are none.
os::Rect InkBox(const os::Bitmap& picture, const os::Rect& area, const os::Color32_s& background);

// Reads a PNG file into a bitmap (fails the test when it cannot).
std::unique_ptr<os::Bitmap> ReadPng(const std::string& path);

} // namespace testsupport
