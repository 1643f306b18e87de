#include "Notices.h"

#include "DesktopWatcher.h"
#include "JobDescription.h"
#include "JobProgress.h"
#include "ProgressPanel.h"

#include <os/AccessibilityBridge.h>
#include <os/Bitmap.h>
#include <os/ControlLook.h>
#include <os/Font.h>
#include <os/Raster.h>
#include <os/Screen.h>
#include <os/String.h>
#include <os/TerminalFilter.h>
#include <os/Utf8.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

using Event = DesktopWatcher::Event;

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
// Where notices stand: off the screen's right and bottom edges, and apart.
constexpr float MARGIN = 12;
constexpr float GAP = 8;
// The strip's busy mark: off the strip's right end, and its height when
// there is no strip to take it from.
constexpr float BUSY_MARGIN = 8;
constexpr int BUSY_HEIGHT = 24;
constexpr int BUSY_ID = 0;
// Pieces of the progress panels: below every notice's id (which count up
// from 1) and the busy mark's.
constexpr int PANEL_IDS = -1;

uint32_t Pack(const os::Color32_s& colour) { return os::Raster::Pack(colour); }

// `colour` over the opaque `under` by `cover` (0 to 1).
uint32_t Over(const os::Color32_s& colour, const os::Color32_s& under, float cover)
{
    auto mix = [cover](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(std::lround(static_cast<float>(a) * cover + static_cast<float>(b) * (1 - cover)));
    };
    return os::Raster::Pack(mix(colour.red, under.red), mix(colour.green, under.green), mix(colour.blue, under.blue),
                            0xff);
}

void FillRect(os::Bitmap& bitmap, int left, int top, int right, int bottom, uint32_t pixel)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, bitmap.GetWidth() - 1);
    bottom = std::min(bottom, bitmap.GetHeight() - 1);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) bitmap.SetPixel(x, y, pixel);
}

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

// `text` cut to at most `most` bytes, on a character's edge (os::Utf8).
std::string CutAtCharacter(const std::string& text, size_t most)
{
    if (text.size() <= most) return text;
    size_t cut = most;
    // A valid sequence that starts up to three bytes before the cut and
    // runs past it is left out whole.
    for (size_t back = 1; back <= 3 && back <= cut; ++back)
        if (os::Utf8::SequenceAt(text, cut - back) > back) {
            cut -= back;
            break;
        }
    return text.substr(0, cut);
}

} // namespace

Notices::Notices(DesktopWatcher& watcher) : m_Watcher(watcher)
{
    m_Clock = std::thread([this] { Watch(); });
}

Notices::~Notices()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
    }
    m_Wake.notify_all();
    m_Clock.join();
}

void Notices::Watch()
{
    pthread_setname_np(pthread_self(), "notices");
    std::unique_lock lock(m_Mutex);
    auto timedShowing = [this] {
        return std::any_of(m_Notices.begin(), m_Notices.end(),
                           [](const Notice& notice) { return notice.lasting == Lasting::Timed; });
    };
    while (!m_Stop) {
        // With no timed notice showing there is nothing to look for: an
        // idle Dock is never woken. While one shows, ten looks a second:
        // it goes within a tenth of a second of its time, by whichever
        // clock the platform keeps (a manual one jumps when moved on).
        if (!timedShowing()) m_Wake.wait(lock, [&] { return m_Stop || timedShowing(); });
        else m_Wake.wait_for(lock, std::chrono::milliseconds(100));
        if (m_Stop) break;
        lock.unlock();
        Expire();
        lock.lock();
    }
}

void Notices::Show(const std::string& whole, Lasting lasting)
{
    // Drawn once the screen's height is known, where it is arranged.
    std::string text = CutAtCharacter(whole, MOST_TEXT_BYTES);
    {
        std::lock_guard lock(m_Mutex);
        m_Notices.push_back(Notice{++m_LastId, text, lasting, os::get_system_time(), nullptr, 0});
        if (m_Notices.size() > MOST_KEPT) m_Notices.erase(m_Notices.begin());
    }
    // A timed notice gives the clock's watch something to look for.
    m_Wake.notify_all();
    os::Screen::Get().Changed();
    Event event;
    event["event"] = "notice";
    event["text"] = text;
    event["until_clicked"] = lasting == Lasting::UntilClicked;
    m_Watcher.Emit(std::move(event));
    os::AccessibilityBridge::Announce(text);
}

void Notices::Expire()
{
    os::bigtime_t now = os::get_system_time();
    bool gone = false;
    {
        std::lock_guard lock(m_Mutex);
        auto expired = [now](const Notice& notice) {
            return notice.lasting == Lasting::Timed && now - notice.shownAt >= TIMED_LIFETIME;
        };
        auto end = std::remove_if(m_Notices.begin(), m_Notices.end(), expired);
        gone = end != m_Notices.end();
        m_Notices.erase(end, m_Notices.end());
    }
    if (gone) os::Screen::Get().Changed();
}

void Notices::Pressed(int id)
{
    // The screen tells of the change itself.
    std::lock_guard lock(m_Mutex);
    auto it = std::find_if(m_Notices.begin(), m_Notices.end(), [id](const Notice& n) { return n.id == id; });
    if (it != m_Notices.end()) m_Notices.erase(it);
}

void Notices::JobStarted(int id, const std::string& command)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Jobs[id] = command;
    }
    os::Screen::Get().Changed();
}

void Notices::JobEnded(int id, int status, double seconds, const std::string& line)
{
    std::string command;
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Jobs.find(id);
        if (it != m_Jobs.end()) {
            command = it->second;
            m_Jobs.erase(it);
        }
    }
    os::Screen::Get().Changed();
    Show(JobText(command, status, seconds, line), status == 0 ? Lasting::Timed : Lasting::UntilClicked);
}

void Notices::SetProgress(const JobProgress* progress)
{
    std::lock_guard lock(m_Mutex);
    m_Progress = progress;
}

int Notices::CountJobs() const
{
    std::lock_guard lock(m_Mutex);
    return static_cast<int>(m_Jobs.size());
}

std::string Notices::ToolOf(const std::string& command) { return JobDescription::Of(command).tool; }

std::string Notices::ProgramText(const std::string& program)
{
    size_t slash = program.find_last_of('/');
    std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    return (name.empty() ? std::string("A program") : name) + " was started";
}

std::string Notices::AgainText(const std::string& command)
{
    return "Taken off the strip. To have it back, start it again: " + command;
}

std::string Notices::GoingOnText(int jobs, const std::string& state)
{
    std::string text = jobs == 1 ? std::string("The disc job goes on after the Dock closes")
                                 : std::to_string(jobs) + " disc jobs go on after the Dock closes";
    std::string its = jobs == 1 ? "its end" : "their ends";
    if (state.empty()) return text + "; nothing records " + its;
    return text + "; " + its + (jobs == 1 ? " is" : " are") + " recorded in " + state + "/calls.log";
}

std::string Notices::JobText(const std::string& command, int status, double seconds, const std::string& telling)
{
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.1f s", std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
    std::string name = JobDescription::Of(command).Title();
    std::string text = status == 0
                           ? name + " finished after " + duration
                           : name + " failed (" +
                                 (status < 0 ? std::string("status unknown") : "status " + std::to_string(status)) +
                                 ") after " + duration;
    // The telling line, as one line: a progress line the tool rewrote
    // with carriage returns ends in its last state.
    std::string line = telling;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    if (size_t cr = line.find_last_of('\r'); cr != std::string::npos) line = line.substr(cr + 1);
    // A tab as a blank. Other controls stay as they came, as the event
    // records them: the picture and a terminal show them, never obey them.
    std::replace(line.begin(), line.end(), '\t', ' ');
    if (line.size() > MOST_LINE_BYTES) {
        size_t cut = MOST_LINE_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
        line = line.substr(0, cut) + "…";
    }
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return text;
    return text + ": " + line.substr(first);
}

std::shared_ptr<const os::Bitmap> Notices::Draw(const std::string& text, Lasting lasting, int mostHeight)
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
    os::Bitmap& bitmap = *picture;
    FillRect(bitmap, 0, 0, width - 1, height - 1, Pack(os::ControlLook::Edge()));
    FillRect(bitmap, 1, 1, width - 2, height - 2, Pack(Notices::PANEL));
    bool failed = lasting == Lasting::UntilClicked;
    FillRect(bitmap, 1, 1, EDGE, height - 2, Pack(failed ? Notices::FAILED : os::ControlLook::Accent()));
    // Corners cut by a pixel, so the panel does not read as a window.
    for (int x : {0, width - 1})
        for (int y : {0, height - 1}) bitmap.SetPixel(x, y, 0);
    os::Font::Metrics m = font.GetMetrics();
    os::Rect clip(EDGE + 1, 1, static_cast<float>(width - 2 - cross), static_cast<float>(height - 2));
    uint32_t ink = Pack(os::ControlLook::Text());
    for (size_t i = 0; i < lines.size(); ++i) {
        float baseline = static_cast<float>(PADDING) + static_cast<float>(lineHeight) * static_cast<float>(i) +
                         std::floor((static_cast<float>(lineHeight) - m.lineGap + m.ascender - m.descender) / 2);
        font.Draw(bitmap, clip, static_cast<float>(EDGE + PADDING), baseline, lines[i], ink);
    }
    if (cross) {
        int right = width - 1 - PADDING / 2 - 2, top = PADDING / 2 + 2;
        uint32_t mark = Pack(os::ControlLook::Text(false));
        for (int i = 0; i < CROSS; ++i) {
            bitmap.SetPixel(right - CROSS + 1 + i, top + i, mark);
            bitmap.SetPixel(right - i, top + i, mark);
        }
    }
    return picture;
}

std::shared_ptr<const os::Bitmap> Notices::DrawBusy(int jobs, int height)
{
    // A disc, its ring lit on one side as if it turned, and the number of
    // jobs before it when there is more than one.
    const os::Font& font = os::Font::GetDefault();
    int side = std::max(8, height - 8);
    std::string count = jobs > 1 ? std::to_string(jobs) : std::string();
    int countWidth = count.empty() ? 0 : static_cast<int>(std::ceil(font.GetWidth(os::String(count)))) + 4;
    int width = side + countWidth;
    // Drawn on the strip's own colour, where it stands.
    auto picture = std::make_shared<os::Bitmap>(width, height);
    os::Bitmap& bitmap = *picture;
    FillRect(bitmap, 0, 0, width - 1, height - 1, Pack(os::Screen::STRIP));
    float cx = static_cast<float>(countWidth) + static_cast<float>(side) / 2.0f, cy = static_cast<float>(height) / 2.0f;
    float outer = static_cast<float>(side) / 2.0f, inner = outer * 0.3f;
    os::Color32_s lit = os::ControlLook::Accent();
    os::Color32_s plain(0xd8, 0xdc, 0xe4);
    for (int y = 0; y < height; ++y)
        for (int x = countWidth; x < width; ++x) {
            float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
            float r = std::sqrt(dx * dx + dy * dy);
            // A pixel's coverage of the ring, smoothed over one pixel.
            float cover = std::clamp(outer - r + 0.5f, 0.0f, 1.0f) * std::clamp(r - inner + 0.5f, 0.0f, 1.0f);
            if (cover <= 0) continue;
            bool onLit = dx >= 0 && dy <= 0; // the upper right quarter
            bitmap.SetPixel(x, y, Over(onLit ? lit : plain, os::Screen::STRIP, cover));
        }
    if (!count.empty()) {
        os::Font::Metrics m = font.GetMetrics();
        float baseline = std::floor((static_cast<float>(height) + m.ascender - m.descender) / 2);
        font.Draw(bitmap, bitmap.GetBounds(), 0, baseline, os::String(count), Pack(os::Color32_s(0xf0, 0xf0, 0xf0)));
    }
    return picture;
}

std::vector<os::ScreenLayer::Piece> Notices::Arrange(const os::Rect& screen, const os::Rect& strip,
                                                     const std::vector<os::Rect>& titleBars)
{
    std::lock_guard lock(m_Mutex);
    std::vector<Piece> pieces;
    float stripBottom = strip.IsValid() ? strip.bottom : screen.top - 1;
    if (!m_Jobs.empty()) {
        int height = strip.IsValid() ? static_cast<int>(strip.Height()) + 1 : BUSY_HEIGHT;
        int jobs = static_cast<int>(m_Jobs.size());
        if (!m_Busy || m_BusyJobs != jobs || m_BusyHeight != height) {
            m_Busy = DrawBusy(jobs, height);
            m_BusyJobs = jobs;
            m_BusyHeight = height;
        }
        float top = strip.IsValid() ? strip.top : screen.top;
        float left = screen.right - BUSY_MARGIN - static_cast<float>(m_Busy->GetWidth()) + 1;
        pieces.push_back(Piece{BUSY_ID,
                               os::Rect(left, top, left + static_cast<float>(m_Busy->GetWidth() - 1),
                                        top + static_cast<float>(m_Busy->GetHeight() - 1)),
                               m_Busy});
    }
    // Newest lowest; each one above the last, moved up past any title bar
    // it would cover; none once there is no room below the strip. The
    // running jobs' panels stand above the notices, the oldest job's
    // highest.
    float bottom = screen.bottom - MARGIN;
    int screenHeight = static_cast<int>(screen.Height()) + 1;
    auto place = [&](int id, const std::shared_ptr<const os::Bitmap>& picture) {
        float width = static_cast<float>(picture->GetWidth()), height = static_cast<float>(picture->GetHeight());
        float left = screen.right - MARGIN - width + 1;
        os::Rect frame(left, bottom - height + 1, screen.right - MARGIN, bottom);
        for (bool moved = true; moved;) {
            moved = false;
            for (const os::Rect& bar : titleBars)
                if (frame.DoIntersect(bar)) {
                    frame = frame + os::Point(0, bar.top - GAP - frame.bottom);
                    moved = true;
                }
        }
        if (frame.top <= stripBottom + GAP || frame.top < screen.top) return false;
        pieces.push_back(Piece{id, frame, picture});
        bottom = frame.top - GAP;
        return true;
    };
    for (auto it = m_Notices.rbegin(); it != m_Notices.rend(); ++it) {
        if (!it->picture || it->drawnFor != screenHeight) {
            it->picture = Draw(it->text, it->lasting, screenHeight / MOST_SCREEN_SHARE);
            it->drawnFor = screenHeight;
        }
        if (!place(it->id, it->picture)) return pieces;
    }
    for (const auto& [id, picture] : PanelsLocked())
        if (!place(id, picture)) break;
    return pieces;
}

std::vector<std::pair<int, std::shared_ptr<const os::Bitmap>>> Notices::PanelsLocked()
{
    std::vector<std::pair<int, std::shared_ptr<const os::Bitmap>>> panels;
    if (!m_Progress || !m_Progress->IsFollowing()) {
        m_Panels.clear();
        return panels;
    }
    std::vector<JobProgress::Job> running = m_Progress->GetRunning();
    size_t shown = std::min(running.size(), ProgressPanel::MOST_SHOWN);
    std::map<int, std::pair<std::string, std::shared_ptr<const os::Bitmap>>> drawn;
    auto draw = [&](int key, const std::string& figures, auto paint) {
        auto it = m_Panels.find(key);
        if (it != m_Panels.end() && it->second.first == figures) drawn[key] = it->second;
        else drawn[key] = {figures, paint()};
        panels.emplace_back(PANEL_IDS - key, drawn[key].second);
    };
    // Lowest first: the more line, then the newest job shown.
    if (running.size() > shown) {
        size_t more = running.size() - shown;
        draw(0, std::to_string(more), [more] { return ProgressPanel::DrawMore(more); });
    }
    for (size_t i = shown; i-- > 0;) {
        const JobProgress::Job& job = running[i];
        std::string figures = ProgressPanel::Heading(job) + "\n" + ProgressPanel::Figures(job) + "\n" +
                              std::to_string(std::lround(ProgressPanel::Fraction(job) * 1000));
        draw(job.id, figures, [&job] { return ProgressPanel::Draw(job); });
    }
    m_Panels = std::move(drawn);
    return panels;
}

std::vector<Notices::Showing> Notices::GetShowing() const
{
    std::vector<Piece> pieces = os::Screen::Get().GetLayerPieces();
    std::lock_guard lock(m_Mutex);
    std::vector<Showing> showing;
    for (const Piece& piece : pieces) {
        auto it = std::find_if(m_Notices.begin(), m_Notices.end(), [&](const Notice& n) { return n.id == piece.id; });
        if (it == m_Notices.end()) continue;
        showing.push_back(Showing{it->text, it->lasting == Lasting::UntilClicked, piece.frame});
    }
    return showing;
}
