/*
 * Draws a job's progress as a bitmap: a heading, a bar and a line of figures, or a single faint
 * line counting further jobs. Draw works out the layout from the font's line height, has Panel
 * paint the frame, and then fills it with Heading, Fraction and Figures, which only read the job.
 * Negative totals, speeds, times and percentages mean "not known": the text leaves them out and
 * the bar is drawn as unknown.
 */
#include "ProgressPanel.h"

#include "NoticePicture.h"

#include <os/Bitmap.h>
#include <os/ControlLook.h>
#include <os/Font.h>
#include <os/Painter.h>
#include <os/ProgressBar.h>
#include <os/Raster.h>
#include <os/String.h>
#include <os/Utf8.h>

#include <cmath>
#include <cstdio>

namespace {

using Job = JobProgress::Job;
using Phase = JobProgress::Phase;

// The panel's look, as a notice's: the room round its contents, the edge
// at its left, the bar's room.
constexpr int PADDING = 10;
// Rectangles here include their last pixel, so filling columns 1 to EDGE gives a strip four pixels
// wide inside the one-pixel border.
constexpr int EDGE = 4;
constexpr int BAR_GAP = 5;

// Rounds down, so a count never shows a megabyte before it is complete.
int64_t WholeMb(int64_t bytes) { return bytes / JobProgress::MB_BYTES; }

// Minutes aren't carried into hours: 125.4 seconds gives "2:05 left" and 3725 gives "62:05 left".
// Figures calls it only with zero or more.
std::string TimeLeft(double seconds)
{
    long whole = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld left", whole / 60, whole % 60);
    return text;
}

// `text` cut with an ellipsis to draw within `width`.
os::String Fit(const std::string& text, float width)
{
    const os::Font& font = os::Font::GetDefault();
    os::String whole(text);
    // Text that fits is returned whole, without the ellipsis. Otherwise each cut falls on an edge
    // found by Utf8, so a multi-byte character is never split.
    if (font.GetWidth(whole) <= width) return whole;
    // One character at a time off the end, until it fits with the "…".
    for (size_t end = os::Utf8::PreviousEdge(text, text.size()); end > 0; end = os::Utf8::PreviousEdge(text, end)) {
        os::String shorter(text.substr(0, end) + "…");
        if (font.GetWidth(shorter) <= width) return shorter;
    }
    // Not even one character fits. This is returned without being measured; the clip in Line
    // bounds what gets drawn.
    return os::String("…");
}

// The fills overlap, so their order matters: the border colour covers everything, the panel colour
// and the accent strip go over its inside, and the four corner pixels are set to 0 last.
std::shared_ptr<os::Bitmap> Panel(int height)
{
    auto picture = std::make_shared<os::Bitmap>(ProgressPanel::WIDTH, height);
    os::Rect all(0, 0, ProgressPanel::WIDTH - 1, static_cast<float>(height - 1));
    os::Painter painter(*picture, all);
    painter.FillRect(all, os::Raster::Pack(os::ControlLook::Edge()));
    painter.FillRect(os::Rect(1, 1, all.right - 1, all.bottom - 1), os::Raster::Pack(NoticePicture::PANEL));
    painter.FillRect(os::Rect(1, 1, EDGE, all.bottom - 1), os::Raster::Pack(os::ControlLook::Accent()));
    for (float x : {all.left, all.right})
        for (float y : {all.top, all.bottom}) painter.FillRect(os::Rect(x, y, x, y), 0);
    return picture;
}

// Rounded up to whole pixels, since the panel's height and the tops of its lines are added up from
// it as integers.
int LineHeight()
{
    os::Font::Metrics m = os::Font::GetDefault().GetMetrics();
    return static_cast<int>(std::ceil(m.ascender + m.descender + m.lineGap));
}

// `top` is the upper side of the line, not the baseline, which lies the floored ascender below it.
// The clip leaves out the border's top and bottom rows.
void Line(os::Bitmap& picture, int top, const std::string& text, bool faint = false)
{
    const os::Font& font = os::Font::GetDefault();
    os::Font::Metrics m = font.GetMetrics();
    float left = EDGE + PADDING, width = static_cast<float>(ProgressPanel::WIDTH) - left - PADDING;
    float baseline = static_cast<float>(top) + std::floor(m.ascender);
    os::Rect clip(left, 1, left + width, static_cast<float>(picture.GetHeight() - 2));
    os::Painter(picture, clip)
        .DrawText(Fit(text, width), os::Point(left, baseline), os::Raster::Pack(os::ControlLook::Text(!faint)));
}

} // namespace

std::string ProgressPanel::Heading(const Job& job)
{
    // An empty drive name drops the " on " as well.
    std::string where = job.description.DriveName();
    return job.description.What() + (where.empty() ? "" : " on " + where);
}

std::string ProgressPanel::Figures(const Job& job)
{
    switch (job.phase) {
    case Phase::Write: {
        std::string text = "Writing " + std::to_string(WholeMb(job.done));
        if (job.total >= 0) text += " of " + std::to_string(WholeMb(job.total));
        text += " MB";
        // Needs a total above zero, as it divides by it; a total of 0 still shows "of 0 MB" above.
        // With 150 of 600 MB done, speed 8 and 125 seconds left, the line reads "Writing 150 of
        // 600 MB · 25 % · 8.0x · 2:05 left".
        if (job.total > 0) text += " · " + std::to_string(static_cast<int>(job.done * 100 / job.total)) + " %";
        if (job.speed >= 0) {
            char speed[32];
            std::snprintf(speed, sizeof speed, " · %.1fx", job.speed);
            text += speed;
        }
        if (job.secondsLeft >= 0) text += " · " + TimeLeft(job.secondsLeft);
        return text;
    }
    case Phase::Fixate: return "Closing the disc…";
    case Phase::Verify: {
        std::string text = "Checking " + std::to_string(WholeMb(job.done));
        if (job.total >= 0) text += " of " + std::to_string(WholeMb(job.total));
        return text + " MB";
    }
    case Phase::Blank:
        if (job.percent >= 0) return "Erasing · " + std::to_string(static_cast<int>(job.percent)) + " %";
        return "Erasing…";
    case Phase::None: break;
    }
    return "Starting…";
}

// The bar's counterpart to Figures, and the two should agree for each phase. Without a positive
// total or a known percentage it gives UNKNOWN; a job in no phase yet gives 0, an empty bar beside
// "Starting…".
float ProgressPanel::Fraction(const Job& job)
{
    switch (job.phase) {
    case Phase::Write:
    case Phase::Verify:
        return job.total > 0 ? static_cast<float>(static_cast<double>(job.done) / static_cast<double>(job.total))
                             : os::ProgressBar::UNKNOWN;
    case Phase::Blank: return job.percent >= 0 ? static_cast<float>(job.percent / 100) : os::ProgressBar::UNKNOWN;
    case Phase::Fixate: return os::ProgressBar::UNKNOWN;
    case Phase::None: break;
    }
    return 0;
}

std::shared_ptr<const os::Bitmap> ProgressPanel::Draw(const Job& job)
{
    // The height must be known before the picture is made, so the layout comes first. With a
    // 15-pixel line and an 8-pixel bar, the bar takes rows 30 to 37, the figures start at 43 and
    // the panel is 68 high.
    int line = LineHeight();
    int barTop = PADDING + line + BAR_GAP;
    int barBottom = barTop + static_cast<int>(os::ProgressBar::HEIGHT) - 1;
    int figuresTop = barBottom + 1 + BAR_GAP;
    std::shared_ptr<os::Bitmap> picture = Panel(figuresTop + line + PADDING);
    Line(*picture, PADDING, Heading(job));
    // Starts at the same left as the text in Line, so the bar and both lines are flush.
    os::Rect bar(EDGE + PADDING, static_cast<float>(barTop), WIDTH - 1 - PADDING, static_cast<float>(barBottom));
    os::ProgressBar::Draw(os::Painter(*picture, picture->GetBounds()), bar, Fraction(job));
    Line(*picture, figuresTop, Figures(job));
    return picture;
}

// Uses the same frame and padding as Draw, but is only one line high: 35 pixels for a 15-pixel
// line.
std::shared_ptr<const os::Bitmap> ProgressPanel::DrawMore(size_t more)
{
    std::shared_ptr<os::Bitmap> picture = Panel(2 * PADDING + LineHeight());
    Line(*picture, PADDING, "and " + std::to_string(more) + " more", true);
    return picture;
}
