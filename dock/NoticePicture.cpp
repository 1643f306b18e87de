#include "NoticePicture.h"

#include <os/Bitmap.h>
#include <os/ControlLook.h>
#include <os/Font.h>
#include <os/Painter.h>
#include <os/Raster.h>
#include <os/Screen.h>
#include <os/String.h>
#include <os/TerminalFilter.h>
#include <os/Utf8.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

// A notice's look: the room round its text, the coloured edge at its left
// that tells a failure from the rest, the widest its text runs before it
// wraps, and its narrowest.
constexpr int PADDING = 10;
constexpr int EDGE = 4;
constexpr float MOST_TEXT_WIDTH = 360;
constexpr int LEAST_WIDTH = 200;
// A notice that lasts until clicked carries a small cross at its top right.
constexpr int CROSS = 7;
constexpr int CROSS_ROOM = CROSS + 8;
// The busy mark's disc: its least size, how far in its hole reaches, and
// its unlit part's colour.
constexpr int LEAST_DISC = 8;
constexpr int DISC_INSET = 8;
constexpr float HOLE = 0.3f;
constexpr os::Color32_s UNLIT(0xd8, 0xdc, 0xe4);
constexpr os::Color32_s COUNT_INK(0xf0, 0xf0, 0xf0);

uint32_t Pack(const os::Color32_s& colour) { return os::Raster::Pack(colour); }

float LineHeight()
{
    os::Font::Metrics m = os::Font::GetDefault().GetMetrics();
    return std::ceil(m.ascender + m.descender + m.lineGap);
}

// A character's width on its own, as os::Font::Wrap measures a line's fit.
float CharacterWidth(const os::Font& font, std::string_view text, size_t at, size_t next)
{
    return font.GetWidth(os::String(text.substr(at, next - at)));
}

// The fewest words of what happened carried to a line of their own.
constexpr size_t LEAST_CARRIED = 3;

struct Wrapped {
    std::vector<os::String> lines;
    bool cut = false; // more of the text follows the last line
};

// Breaks `text` as the font wraps it (os::Font::Wrap: at its line breaks,
// and a line too wide at its last blank that fits, else before the
// character that does not), but a line too wide first after its first
// ": " (what happened, then why, as a job's end reads: the why starts a
// line of its own even where what happened took more than one); at most `most`
// lines, the last ending in an ellipsis when text is left out. Each
// character is measured once and none past the last line shown, so a
// text of any length costs only what is shown.
Wrapped WrapAtMost(std::string_view text, float width, size_t most)
{
    constexpr size_t NONE = std::string_view::npos;
    const os::Font& font = os::Font::GetDefault();
    Wrapped wrapped;
    size_t at = 0;
    bool seekColon = true; // no break at the first ": " of the text's line yet
    bool broken = false;   // the line before was wrapped, not ended
    bool done = false;
    while (!done && wrapped.lines.size() < most) {
        float used = 0;
        size_t i = at, blank = NONE, colon = NONE;
        std::vector<size_t> blanks;
        bool over = false;
        while (i < text.size() && text[i] != '\n') {
            size_t next = os::Utf8::NextEdge(text, i);
            float advance = CharacterWidth(font, text, i, next);
            over = used + advance > width && i > at;
            if (text[i] == ' ' && i > at) blank = i, blanks.push_back(i); // a blank that does not fit is a break too
            if (over) break;
            if (seekColon && colon == NONE && text[i] == ':' && text.substr(i, 2) == ": ") colon = i;
            used += advance;
            i = next;
        }
        if (!over && broken && seekColon && colon != NONE) {
            // What happened took more than a line: why still starts one.
            wrapped.lines.emplace_back(text.substr(at, colon + 1 - at));
            at = colon + 2;
            seekColon = false;
            continue;
        }
        if (!over) {
            // A line wrapped up to its very end leaves no empty line.
            if (!broken || i > at) wrapped.lines.emplace_back(text.substr(at, i - at));
            done = i >= text.size();
            at = done ? i : i + 1;
            seekColon = true;
            broken = false;
            continue;
        }
        size_t cut = i, resume = i;
        if (seekColon && colon != NONE) cut = colon + 1, resume = colon + 2, seekColon = false;
        else if (blank != NONE) {
            cut = blank, resume = blank + 1;
            // What happened goes on past this line up to its ": ": the words
            // carried over are at least LEAST_CARRIED ("after 2.1 s:"), not
            // a lone "s:".
            size_t end = text.find('\n', i), ahead = text.find(": ", i);
            if (seekColon && ahead != NONE && ahead < end) {
                for (auto b = blanks.rbegin(); b != blanks.rend(); ++b) {
                    std::string_view carried = text.substr(*b + 1, ahead - *b - 1);
                    if (static_cast<size_t>(std::count(carried.begin(), carried.end(), ' ')) + 1 >= LEAST_CARRIED) {
                        cut = *b, resume = *b + 1;
                        break;
                    }
                }
            }
        }
        wrapped.lines.emplace_back(text.substr(at, cut - at));
        at = resume;
        broken = true;
    }
    wrapped.cut = !done && at < text.size();
    if (wrapped.cut && !wrapped.lines.empty()) {
        // The last line shortened, by its characters' widths, until the
        // ellipsis fits after it.
        const std::string ellipsis = "…";
        std::string last = wrapped.lines.back().str();
        float lastWidth = 0;
        for (size_t i = 0; i < last.size();) {
            size_t next = os::Utf8::NextEdge(last, i);
            lastWidth += CharacterWidth(font, last, i, next);
            i = next;
        }
        float room = width - font.GetWidth(os::String(ellipsis));
        while (!last.empty() && (lastWidth > room || last.back() == ' ')) {
            size_t previous = os::Utf8::PreviousEdge(last, last.size());
            lastWidth -= CharacterWidth(font, last, previous, last.size());
            last.resize(previous);
        }
        wrapped.lines.back() = os::String(last + ellipsis);
    }
    return wrapped;
}

} // namespace

bool NoticePicture::IsAlarming(Kind kind) { return kind == Kind::Failure || kind == Kind::Warning; }

std::shared_ptr<const os::Bitmap> NoticePicture::Draw(const std::string& text, Kind kind, Lasting lasting,
                                                      int mostHeight)
{
    const os::Font& font = os::Font::GetDefault();
    int lineHeight = static_cast<int>(LineHeight());
    size_t mostLines = static_cast<size_t>(std::max(1, (mostHeight - 2 * PADDING) / std::max(1, lineHeight)));
    std::vector<os::String> lines = WrapAtMost(os::TerminalFilter::Shown(text), MOST_TEXT_WIDTH, mostLines).lines;
    float widest = 0;
    for (const os::String& line : lines) widest = std::max(widest, font.GetWidth(line));
    int cross = lasting == Lasting::UntilClicked ? CROSS_ROOM : 0;
    int width = std::max(LEAST_WIDTH, EDGE + 2 * PADDING + static_cast<int>(std::ceil(widest)) + cross);
    int height = 2 * PADDING + lineHeight * static_cast<int>(lines.size());
    auto picture = std::make_shared<os::Bitmap>(width, height);
    os::Painter painter(*picture, picture->GetBounds());
    auto w = static_cast<float>(width), h = static_cast<float>(height);
    painter.FillRect(os::Rect(0, 0, w - 1, h - 1), Pack(os::ControlLook::Edge()));
    painter.FillRect(os::Rect(1, 1, w - 2, h - 2), Pack(PANEL));
    painter.FillRect(os::Rect(1, 1, EDGE, h - 2), Pack(IsAlarming(kind) ? FAILED : os::ControlLook::Accent()));
    // Corners cut by a pixel, so the panel does not read as a window.
    for (float x : {0.0f, w - 1})
        for (float y : {0.0f, h - 1}) painter.FillRect(os::Rect(x, y, x, y), 0);
    os::Font::Metrics m = font.GetMetrics();
    os::Painter writing(*picture, os::Rect(EDGE + 1, 1, w - 2 - static_cast<float>(cross), h - 2));
    uint32_t ink = Pack(os::ControlLook::Text());
    for (size_t i = 0; i < lines.size(); ++i) {
        float baseline = static_cast<float>(PADDING) + static_cast<float>(lineHeight) * static_cast<float>(i) +
                         std::floor((static_cast<float>(lineHeight) - m.lineGap + m.ascender - m.descender) / 2);
        writing.DrawText(lines[i], os::Point(static_cast<float>(EDGE + PADDING), baseline), ink);
    }
    if (cross) {
        // Two strokes corner to corner.
        auto right = static_cast<float>(width - 1 - PADDING / 2 - 2), top = static_cast<float>(PADDING / 2 + 2);
        constexpr float span = CROSS - 1;
        uint32_t mark = Pack(os::ControlLook::Text(false));
        painter.DrawLine(os::Point(right - span, top), os::Point(right, top + span), mark);
        painter.DrawLine(os::Point(right, top), os::Point(right - span, top + span), mark);
    }
    return picture;
}

std::shared_ptr<const os::Bitmap> NoticePicture::DrawBusy(int jobs, int height)
{
    // A disc, its ring lit on its upper right quarter as if it turned, and
    // the number of jobs before it when there is more than one.
    const os::Font& font = os::Font::GetDefault();
    int side = std::max(LEAST_DISC, height - DISC_INSET);
    std::string count = jobs > 1 ? std::to_string(jobs) : std::string();
    int countWidth = count.empty() ? 0 : static_cast<int>(std::ceil(font.GetWidth(os::String(count)))) + 4;
    int width = side + countWidth;
    // Drawn on the strip's own colour, where it stands.
    auto picture = std::make_shared<os::Bitmap>(width, height);
    os::Painter painter(*picture, picture->GetBounds());
    auto w = static_cast<float>(width), h = static_cast<float>(height);
    painter.FillRect(picture->GetBounds(), Pack(os::Screen::STRIP));
    os::Point centre(static_cast<float>(countWidth) + static_cast<float>(side) / 2.0f, h / 2.0f);
    float outer = static_cast<float>(side) / 2.0f, inner = outer * HOLE;
    // The lit quarter is where a pixel's centre lies right of the disc's
    // centre and not below it; the halves are whole pixels.
    float litLeft = std::ceil(centre.x - 0.5f), litBottom = std::floor(centre.y - 0.5f);
    uint32_t lit = Pack(os::ControlLook::Accent()), unlit = Pack(UNLIT);
    painter.Clipped(os::Rect(static_cast<float>(countWidth), 0, litLeft - 1, h - 1))
        .FillRing(centre, outer, inner, unlit);
    painter.Clipped(os::Rect(litLeft, litBottom + 1, w - 1, h - 1)).FillRing(centre, outer, inner, unlit);
    painter.Clipped(os::Rect(litLeft, 0, w - 1, litBottom)).FillRing(centre, outer, inner, lit);
    if (!count.empty()) {
        os::Font::Metrics m = font.GetMetrics();
        float baseline = std::floor((h + m.ascender - m.descender) / 2);
        painter.DrawText(os::String(count), os::Point(0, baseline), Pack(COUNT_INK));
    }
    return picture;
}
