#include "os/ControlLook.h"

#include "os/DefaultColors.h"
#include "os/Utf8.h"
#include "os/View.h"

#include <cmath>
#include <string>
#include <vector>

namespace os {

Color32_s ControlLook::Background() { return get_default_color(COL_NORMAL); }
Color32_s ControlLook::Field() { return get_default_color(COL_MENU_BACKGROUND); }
Color32_s ControlLook::Edge() { return get_default_color(COL_NORMAL_WND_BORDER); }
Color32_s ControlLook::Text(bool enabled)
{
    return enabled ? get_default_color(COL_MENU_TEXT) : get_default_color(COL_SCROLLBAR_KNOB);
}
Color32_s ControlLook::Accent() { return get_default_color(COL_SEL_WND_BORDER); }
Color32_s ControlLook::ButtonFace(bool pressed)
{
    return pressed ? get_default_color(COL_SCROLLBAR_KNOB) : get_default_color(COL_MENU_BACKGROUND);
}

float ControlLook::CentredBaseline(const View* view, const Rect& box)
{
    View::FontHeight height = view->GetFontHeight();
    float lines = height.ascender + height.descender;
    return std::floor(box.top + (box.Height() + 1 - lines) / 2 + height.ascender);
}

void ControlLook::Outline(View* view, const Rect& box, const Color32_s& colour)
{
    if (!box.IsValid()) return;
    view->FillRect(Rect(box.left, box.top, box.right, box.top), colour);
    view->FillRect(Rect(box.left, box.bottom, box.right, box.bottom), colour);
    view->FillRect(Rect(box.left, box.top, box.left, box.bottom), colour);
    view->FillRect(Rect(box.right, box.top, box.right, box.bottom), colour);
}

void ControlLook::Box(View* view, const Rect& box, const Color32_s& fill, const Color32_s& edge)
{
    if (!box.IsValid()) return;
    view->FillRect(box, fill);
    Outline(view, box, edge);
}

void ControlLook::Focus(View* view, const Rect& bounds)
{
    Outline(view,
            Rect(bounds.left + FOCUS_INSET, bounds.top + FOCUS_INSET, bounds.right - FOCUS_INSET,
                 bounds.bottom - FOCUS_INSET),
            Accent());
}

namespace {

constexpr const char* ELLIPSIS = "\xe2\x80\xa6";

// The offsets where characters of `text` start (os::Utf8: a bad byte is
// one, drawn as the font's replacement glyph), and its end.
std::vector<size_t> CharacterStarts(const std::string& text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); i = Utf8::NextEdge(text, i)) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

} // namespace

String ControlLook::Shorten(const View* view, const String& text, float width)
{
    // Within half a pixel: the pen's last advance is partly the glyph's
    // own margin, not ink.
    constexpr float SLACK = 0.5f;
    auto fits = [&](const std::string& candidate) { return view->GetStringWidth(String(candidate)) <= width + SLACK; };
    const std::string& whole = text.str();
    if (fits(whole)) return text;
    const std::string ellipsis = ELLIPSIS;
    // A path: its first folder, then as many of its last parts as fit.
    size_t firstSlash = whole.find('/');
    size_t lastSlash = whole.rfind('/');
    if (firstSlash != std::string::npos && lastSlash + 1 < whole.size()) {
        size_t headEnd = whole.find('/', firstSlash == 0 ? 1 : firstSlash);
        std::string head = headEnd == std::string::npos ? std::string() : whole.substr(0, headEnd + 1);
        // Each tail starts just after a slash, longest first; never the
        // whole of what follows the head.
        std::vector<size_t> tails;
        for (size_t at = whole.find('/', head.size()); at != std::string::npos; at = whole.find('/', at + 1))
            tails.push_back(at + 1);
        // The head goes before the second last part does: the end tells
        // paths apart more often than the start.
        for (const std::string& prefix : {head, std::string()})
            for (size_t tail : tails) {
                bool twoParts = whole.find('/', tail) != std::string::npos;
                if (tail > prefix.size() && tail < whole.size() && (twoParts || prefix.empty())) {
                    std::string candidate = prefix + ellipsis + "/" + whole.substr(tail);
                    if (fits(candidate)) return String(candidate);
                }
            }
    }
    // The most characters kept that fit, found by halving: the width grows
    // with each one kept. A path keeps only its end; other text its start
    // and its end, the start a character longer when they can't be even.
    std::vector<size_t> starts = CharacterStarts(whole);
    size_t count = starts.size() - 1;
    bool path = firstSlash != std::string::npos;
    auto shortened = [&](size_t keep) {
        size_t front = path ? 0 : (keep + 1) / 2, back = keep - front;
        return whole.substr(0, starts[front]) + ellipsis + whole.substr(starts[count - back]);
    };
    size_t low = 0, high = count - 1; // shortened(low) is the best yet that fits, if any
    if (!fits(shortened(0))) return String(ellipsis);
    while (low < high) {
        size_t middle = (low + high + 1) / 2;
        if (fits(shortened(middle))) low = middle;
        else high = middle - 1;
    }
    return String(shortened(low));
}

} // namespace os
