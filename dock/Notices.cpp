#include "Notices.h"

#include "JobDescription.h"
#include "JobProgress.h"
#include "NoticePicture.h"
#include "ProgressPanel.h"

#include <os/AccessibilityBridge.h>
#include <os/Bitmap.h>
#include <os/Screen.h>
#include <os/Utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using Event = EventLog::Event;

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

} // namespace

Notices::Notices(EventGate& gate) : m_Gate(gate), m_Clock([this] { Expire(); }) {}

Notices::~Notices()
{
    // The service's thread sends what is still posted, and may tell of it
    // here, before the rest goes.
    std::unique_ptr<DesktopNotifications> desktop;
    {
        std::lock_guard lock(m_Mutex);
        desktop = std::move(m_Desktop);
    }
    desktop.reset();
}

void Notices::Show(const std::string& text, Kind kind) { Show(text, kind, NoticeList::LastingOf(kind)); }

void Notices::Show(const std::string& text, Kind kind, Lasting lasting) { Tell(text, kind, lasting, 0); }

void Notices::Tell(const std::string& whole, Kind kind, Lasting lasting, int replaces)
{
    // Drawn once the screen's height is known, where it is arranged.
    std::string text(os::Utf8::Head(whole, MOST_TEXT_BYTES));
    {
        std::lock_guard lock(m_Mutex);
        bool desktop = m_Desktop && !m_DesktopRefused;
        const NoticeList::Notice& notice = m_List.Add(text, kind, lasting, os::get_system_time(),
                                                      desktop ? NoticeList::Place::Asked : NoticeList::Place::Screen);
        if (desktop) m_Desktop->Post(notice.id, MessageOf(text, kind, lasting), replaces);
        else if (m_Desktop && replaces != 0) m_Desktop->Withdraw(replaces);
        m_Clock.Watch(m_List.HasTimed());
    }
    os::Screen::Get().Changed();
    Event event;
    event["event"] = "notice";
    event["text"] = text;
    event["until_clicked"] = lasting == Lasting::UntilClicked;
    m_Gate.Emit(std::move(event));
    os::AccessibilityBridge::Announce(text);
}

DesktopNotifications::Message Notices::MessageOf(const std::string& text, Kind kind, Lasting lasting)
{
    DesktopNotifications::Message message;
    // The words whole in the body; the summary says what kind of word it is.
    switch (kind) {
    case Kind::Failure: message.summary = "Disc job failed"; break;
    case Kind::Success: message.summary = "Disc job finished"; break;
    case Kind::Progress: message.summary = "Disc job under way"; break;
    case Kind::Warning:
    case Kind::Info: message.summary = "Torchlet"; break;
    }
    message.body = text;
    bool alarming = kind == Kind::Failure || kind == Kind::Warning;
    message.urgency = alarming ? DesktopNotifications::Urgency::Critical : DesktopNotifications::Urgency::Normal;
    message.timeoutMs = lasting == Lasting::UntilClicked ? 0 : static_cast<int32_t>(TIMED_LIFETIME / 1000);
    return message;
}

void Notices::UseDesktop(const std::string& address)
{
    DesktopNotifications::Listener& listener = *this;
    auto desktop = std::make_unique<DesktopNotifications>(listener, address);
    std::lock_guard lock(m_Mutex);
    m_Desktop = std::move(desktop);
    m_DesktopRefused = false;
    m_Posted.clear();
}

void Notices::SetArea(const os::Rect& area)
{
    {
        std::lock_guard lock(m_Mutex);
        if (m_Area == area) return;
        m_Area = area;
    }
    os::Screen::Get().Changed();
}

void Notices::Delivered(int key)
{
    std::lock_guard lock(m_Mutex);
    m_List.MoveTo(key, NoticeList::Place::Desktop);
}

void Notices::Refused(int key)
{
    {
        std::lock_guard lock(m_Mutex);
        // No service answers: this notice and those after it, and the
        // jobs' panels, show on the screen.
        m_DesktopRefused = true;
        m_Posted.clear();
        m_List.MoveTo(key, NoticeList::Place::Screen);
    }
    os::Screen::Get().Changed();
}

void Notices::Clicked(int key)
{
    {
        std::lock_guard lock(m_Mutex);
        m_List.Remove(key);
        m_Clock.Watch(m_List.HasTimed());
    }
    os::Screen::Get().Changed();
}

void Notices::Closed(int key) { Clicked(key); }

void Notices::Expire()
{
    os::bigtime_t now = os::get_system_time();
    bool gone = false;
    {
        std::lock_guard lock(m_Mutex);
        gone = m_List.Expire(now);
        m_Clock.Watch(m_List.HasTimed());
    }
    if (gone) os::Screen::Get().Changed();
}

void Notices::Pressed(int id)
{
    // The screen tells of the change itself.
    std::lock_guard lock(m_Mutex);
    m_List.Remove(id);
    m_Clock.Watch(m_List.HasTimed());
}

void Notices::JobsChanged() { os::Screen::Get().Changed(); }

void Notices::JobEnded(int id, const std::string& command, int status, double seconds, const std::string& line)
{
    // The job's progress on the desktop becomes its end notice.
    int replaces = 0;
    {
        std::lock_guard lock(m_Mutex);
        if (auto it = m_Posted.find(id); it != m_Posted.end()) {
            replaces = it->second.first;
            m_Posted.erase(it);
        }
    }
    Kind kind = status == 0 ? Kind::Success : Kind::Failure;
    Tell(JobText(command, status, seconds, line), kind, NoticeList::LastingOf(kind), replaces);
}

void Notices::SetProgress(const JobProgress* progress)
{
    std::lock_guard lock(m_Mutex);
    m_Progress = progress;
}

int Notices::CountJobs() const { return m_Gate.GetJobs().Count(); }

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
    if (line.size() > MOST_LINE_BYTES) line = std::string(os::Utf8::Head(line, MOST_LINE_BYTES)) + "…";
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return text;
    return text + ": " + line.substr(first);
}

std::vector<os::ScreenLayer::Piece> Notices::Arrange(const os::Rect& screen, const os::Rect& strip,
                                                     const std::vector<os::Rect>& titleBars)
{
    std::lock_guard lock(m_Mutex);
    std::vector<Piece> pieces;
    float stripBottom = strip.IsValid() ? strip.bottom : screen.top - 1;
    if (int jobs = CountJobs(); jobs > 0) {
        int height = strip.IsValid() ? static_cast<int>(strip.Height()) + 1 : BUSY_HEIGHT;
        if (!m_Busy || m_BusyJobs != jobs || m_BusyHeight != height) {
            m_Busy = NoticePicture::DrawBusy(jobs, height);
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
    // The part of the screen the desktop leaves to windows, when it says.
    os::Rect area = m_Area.IsValid() && (m_Area & screen).IsValid() ? m_Area & screen : screen;
    float bottom = area.bottom - MARGIN;
    int screenHeight = static_cast<int>(screen.Height()) + 1;
    auto place = [&](int id, const std::shared_ptr<const os::Bitmap>& picture) {
        float width = static_cast<float>(picture->GetWidth()), height = static_cast<float>(picture->GetHeight());
        float left = area.right - MARGIN - width + 1;
        os::Rect frame(left, bottom - height + 1, area.right - MARGIN, bottom);
        for (bool moved = true; moved;) {
            moved = false;
            for (const os::Rect& bar : titleBars)
                if (frame.DoIntersect(bar)) {
                    frame = frame + os::Point(0, bar.top - GAP - frame.bottom);
                    moved = true;
                }
        }
        if (frame.top <= stripBottom + GAP || frame.top < area.top) return false;
        pieces.push_back(Piece{id, frame, picture});
        bottom = frame.top - GAP;
        return true;
    };
    const std::vector<NoticeList::Notice>& notices = m_List.GetAll();
    // Pictures of notices gone go with them.
    std::erase_if(m_Pictures, [this](const auto& picture) { return !m_List.Find(picture.first); });
    for (auto it = notices.rbegin(); it != notices.rend(); ++it) {
        if (it->place != NoticeList::Place::Screen) continue;
        Picture& picture = m_Pictures[it->id];
        if (!picture.bitmap || picture.drawnFor != screenHeight) {
            picture.bitmap = NoticePicture::Draw(it->text, it->kind, it->lasting, screenHeight / MOST_SCREEN_SHARE);
            picture.drawnFor = screenHeight;
        }
        if (!place(it->id, picture.bitmap)) return pieces;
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
    if (m_Desktop && !m_DesktopRefused) {
        m_Panels.clear();
        PostProgressLocked();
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

void Notices::PostProgressLocked()
{
    // Each running job's figures, posted again only when they changed.
    for (const JobProgress::Job& job : m_Progress->GetRunning()) {
        if (job.phase == JobProgress::Phase::None) continue;
        std::string heading = ProgressPanel::Heading(job), figures = ProgressPanel::Figures(job);
        auto [it, added] = m_Posted.try_emplace(job.id, 0, std::string());
        if (added) it->second.first = --m_LastProgressKey;
        std::string posted = heading + "\n" + figures;
        if (!added && it->second.second == posted) continue;
        it->second.second = posted;
        DesktopNotifications::Message message = MessageOf(posted, Kind::Progress, Lasting::UntilClicked);
        message.progress = true;
        message.urgency = DesktopNotifications::Urgency::Low;
        message.percent = static_cast<int>(std::lround(ProgressPanel::Fraction(job) * 100));
        m_Desktop->Post(it->second.first, std::move(message));
    }
}

std::vector<Notices::Showing> Notices::GetShowing() const
{
    std::vector<Piece> pieces = os::Screen::Get().GetLayerPieces();
    std::lock_guard lock(m_Mutex);
    std::vector<Showing> showing;
    // Those the desktop's service shows have no frame of the Dock's.
    const std::vector<NoticeList::Notice>& all = m_List.GetAll();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->place == NoticeList::Place::Desktop)
            showing.push_back(Showing{it->text, it->lasting == Lasting::UntilClicked, os::Rect()});
    for (const Piece& piece : pieces) {
        const NoticeList::Notice* notice = m_List.Find(piece.id);
        if (!notice) continue;
        showing.push_back(Showing{notice->text, notice->lasting == Lasting::UntilClicked, piece.frame});
    }
    return showing;
}
