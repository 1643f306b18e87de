/*
 * Callbacks for windows, menus and jobs become log events here, and m_Mutex is held across a
 * change to the open list and the event it causes, so the log keeps the order of the changes. An
 * ordinary window's open event waits in m_Held until the next event or EndOfCommand flushes it;
 * the rest go out at once through EmitLocked. Job callbacks take m_NoticesMutex first and m_Mutex
 * inside it, and every job's end goes through FinishLocked. The methods named Locked expect the
 * caller to hold the lock: m_NoticesMutex for FinishLocked, m_Mutex for the others.
 */
#include "DesktopWatcher.h"

#include "JobProgress.h"
#include "Notices.h"

#include <os/Looper.h>
#include <os/Menu.h>
#include <os/MenuItem.h>
#include <os/Window.h>
#include <os/Alert.h>
#include <os/FileRequester.h>

#include <algorithm>
#include <cmath>

DesktopWatcher::DesktopWatcher(EventLog& log) : m_Log(log) {}

DesktopWatcher::~DesktopWatcher() = default;

void DesktopWatcher::SetStripWindow(os::Window* window)
{
    std::lock_guard lock(m_Mutex);
    m_Strip = window;
}

void DesktopWatcher::SetNotices(Notices* notices)
{
    // Calls into the notices are made with this mutex held, so taking it waits out one in
    // progress.
    std::lock_guard lock(m_NoticesMutex);
    m_Notices = notices;
}

void DesktopWatcher::SetProgress(JobProgress* progress)
{
    std::lock_guard lock(m_NoticesMutex);
    m_Progress = progress;
}

void DesktopWatcher::Emit(Event event)
{
    std::lock_guard lock(m_Mutex);
    EmitLocked(std::move(event));
}

std::string DesktopWatcher::ShowNul(const std::string& text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return shown;
}

void DesktopWatcher::Error(const std::string& message)
{
    Event event;
    event["event"] = "error";
    event["line"] = GetLine();
    event["message"] = ShowNul(message);
    ++m_Errors;
    Emit(std::move(event));
}

void DesktopWatcher::SetPrinter(std::function<void(const std::string&)> printer)
{
    std::lock_guard lock(m_Mutex);
    m_Log.SetPrinter(std::move(printer));
}

void DesktopWatcher::SetPromptRefresh(std::function<void()> refresh)
{
    std::lock_guard lock(m_Mutex);
    m_PromptRefresh = std::move(refresh);
}

void DesktopWatcher::SetJobWordsPrinter(std::function<void(const std::string&)> printer)
{
    // ShowJobWords calls the printer under this same lock, so the old one is not running once this
    // returns, and a printer must not call back into a method that takes m_Mutex.
    std::lock_guard lock(m_Mutex);
    m_JobWordsPrinter = std::move(printer);
}

void DesktopWatcher::EndOfCommand()
{
    std::lock_guard lock(m_Mutex);
    FlushLocked();
}

void DesktopWatcher::EmitLocked(Event event)
{
    FlushLocked();
    m_Log.Write(event);
}

void DesktopWatcher::FlushLocked()
{
    if (!m_HaveHeld) return;
    m_HaveHeld = false;
    Held held = std::move(m_Held);
    m_Held = Held();
    // A window not yet reported closed is still alive: its destructor
    // would be waiting for our lock.
    if (held.alive) {
        held.event["centred"] = held.window->IsCentred();
        // Focus is only ever added: a window that got it while held and lost it again before the
        // flush is still reported as focused, through the mark WindowFocused left.
        if (held.window->HasFocus()) held.event["focused"] = true;
    }
    m_Log.Write(held.event);
}

// Asked once, when the window is shown, and kept in Open. GoneLocked goes by the stored kind,
// since a dynamic_cast made while a base destructor runs no longer finds the derived type.
DesktopWatcher::Kind DesktopWatcher::Classify(os::Window* window)
{
    if (dynamic_cast<os::Alert*>(window)) return Kind::Alert;
    if (dynamic_cast<os::FileRequester*>(window)) return Kind::Requester;
    return Kind::Window;
}

DesktopWatcher::Event DesktopWatcher::DescribeAlert(os::Alert* alert)
{
    Event event;
    event["title"] = alert->GetTitle().str();
    event["text"] = alert->GetText().str();
    Event buttons = Event::array();
    for (const os::String& button : alert->GetButtons()) buttons.push_back(button.str());
    event["buttons"] = std::move(buttons);
    event["waits"] = alert->IsWaiting();
    return event;
}

void DesktopWatcher::WindowShown(os::Window* window)
{
    std::lock_guard lock(m_Mutex);
    if (window == m_Strip) return;
    // A second show without a hide between adds no entry and no event; after a hide the window is
    // off the list, so showing it again is reported anew.
    if (std::any_of(m_Open.begin(), m_Open.end(), [&](const Open& o) { return o.window == window; })) return;
    Kind kind = Classify(window);
    std::string title = window->GetTitle().str();
    // The title is copied now, so window.close gives it as it stood at the showing, even if it
    // changed since.
    m_Open.push_back(Open{window, kind, title});
    Event event;
    switch (kind) {
    case Kind::Window:
        event["event"] = "window.open";
        event["title"] = title;
        event["centred"] = window->IsCentred();
        event["focused"] = window->HasFocus();
        break;
    case Kind::Alert:
        // An alert knows from before it is shown whether its caller waits.
        event["event"] = "alert";
        event.update(DescribeAlert(static_cast<os::Alert*>(window)));
        EmitLocked(std::move(event));
        return;
    case Kind::Requester:
        event["event"] = "requester.open";
        event["path"] = static_cast<os::FileRequester*>(window)->GetPath().str();
        EmitLocked(std::move(event));
        return;
    }
    // There is room for one held event: when two windows are shown in a row, the first one's event
    // is written here before the second takes its place.
    FlushLocked();
    m_Held.window = window;
    m_Held.event = std::move(event);
    m_Held.alive = true;
    m_HaveHeld = true;
}

void DesktopWatcher::WindowFocused(os::Window* window)
{
    std::lock_guard lock(m_Mutex);
    if (m_HaveHeld && m_Held.window == window) m_Held.event["focused"] = true;
}

void DesktopWatcher::WindowHidden(os::Window* window)
{
    std::lock_guard lock(m_Mutex);
    GoneLocked(window, false);
}

void DesktopWatcher::WindowClosed(os::Window* window)
{
    std::lock_guard lock(m_Mutex);
    GoneLocked(window, true);
}

void DesktopWatcher::GoneLocked(os::Window* window, bool destroyed)
{
    if (window == m_Strip) {
        // A hidden strip stays known as the strip; once destroyed its pointer is dropped, so a
        // later window at the same address is not taken for it.
        if (destroyed) m_Strip = nullptr;
        return;
    }
    // Must come before EmitLocked below, whose flush would otherwise question a window that is
    // being destroyed. A window opened and destroyed within one command still gives window.open,
    // with the values taken at its showing, then window.close.
    if (destroyed && m_HaveHeld && m_Held.window == window) m_Held.alive = false;
    auto it = std::find_if(m_Open.begin(), m_Open.end(), [&](const Open& o) { return o.window == window; });
    // A window hidden and then destroyed comes here twice; the second time it is not listed, so
    // its close is written once.
    if (it == m_Open.end()) return;
    Open gone = *it;
    m_Open.erase(it);
    m_Gone.notify_all();
    if (gone.kind != Kind::Window) return; // alerts and requesters are reported when shown only
    Event event;
    event["event"] = "window.close";
    event["title"] = gone.title;
    EmitLocked(std::move(event));
}

void DesktopWatcher::MenuOpened(os::Menu* menu)
{
    // The labels are copied before the lock is taken, so the menu is not called under m_Mutex, and
    // GetMenuItems later needs only the copy.
    std::vector<std::string> items;
    for (int i = 0; i < menu->GetItemCount(); ++i) {
        os::MenuItem* item = menu->GetItemAt(i);
        items.push_back(!item || item->IsSeparator() ? std::string("-") : item->GetLabel().str());
    }
    std::lock_guard lock(m_Mutex);
    m_Menu = menu;
    m_MenuItems = items;
    Event event;
    event["event"] = "menu.open";
    event["items"] = items;
    EmitLocked(std::move(event));
}

void DesktopWatcher::MenuClosed(os::Menu* menu)
{
    std::lock_guard lock(m_Mutex);
    // If menu B opened after A, A's closing leaves B's labels in place. B's closing then leaves no
    // menu, as A is not brought back.
    if (m_Menu != menu) return;
    m_Menu = nullptr;
    m_MenuItems.clear();
}

bool DesktopWatcher::GetMenuItems(std::vector<std::string>& items) const
{
    std::lock_guard lock(m_Mutex);
    if (!m_Menu) return false;
    items = m_MenuItems;
    return true;
}

std::vector<os::Window*> DesktopWatcher::GetWindows() const
{
    std::lock_guard lock(m_Mutex);
    std::vector<os::Window*> windows;
    for (const Open& o : m_Open)
        if (o.kind == Kind::Window) windows.push_back(o.window);
    return windows;
}

std::vector<os::Alert*> DesktopWatcher::GetAlerts() const
{
    std::vector<os::Alert*> alerts;
    std::lock_guard lock(m_Mutex);
    for (const Open& o : m_Open)
        if (o.kind == Kind::Alert) alerts.push_back(static_cast<os::Alert*>(o.window));
    return alerts;
}

std::vector<os::FileRequester*> DesktopWatcher::GetRequesters() const
{
    std::vector<os::FileRequester*> requesters;
    std::lock_guard lock(m_Mutex);
    for (const Open& o : m_Open)
        if (o.kind == Kind::Requester) requesters.push_back(static_cast<os::FileRequester*>(o.window));
    return requesters;
}

bool DesktopWatcher::IsWaitingOnAlert(const os::Looper* looper) const
{
    // The platform keeps the one mark of it, set before the alert can be
    // seen and cleared once the answer is in.
    return looper && looper->IsWaitingOnUser();
}

bool DesktopWatcher::WaitUntilClosed(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_Mutex);
    // Every window listed is alive: its destructor would wait for our lock
    // before it is gone.
    return m_Gone.wait_for(lock, timeout, [&] {
        return std::all_of(m_Open.begin(), m_Open.end(), [](const Open& o) { return o.window->IsVisible(); });
    });
}

void DesktopWatcher::JobStarted(int id, const std::string& command)
{
    std::lock_guard notices(m_NoticesMutex);
    {
        std::lock_guard lock(m_Mutex);
        Jobs().Started(id, command);
        Event event;
        event["event"] = "job.start";
        event["id"] = id;
        event["command"] = command;
        EmitLocked(std::move(event));
    }
    // m_Mutex is released by now: the progress and the notices may answer through Emit, which
    // takes it and would deadlock.
    if (m_Progress) m_Progress->JobStarted(id, command);
    if (m_Notices) m_Notices->JobsChanged();
}

void DesktopWatcher::JobEnded(int id, int status, double seconds, const std::string& lastErrorLine)
{
    std::lock_guard notices(m_NoticesMutex);
    if (!m_Progress) return FinishLocked(id, status, seconds, lastErrorLine);
    // The end waits for the job's last words, which tell how it went.
    JobProgress::Ending ending;
    // False leaves the end to be told later, by JobOutputCopied or FinishJob. A ready end comes
    // back in `ending` rather than through FinishJob, which would lock m_NoticesMutex a second
    // time.
    if (m_Progress->JobEnded(id, status, seconds, lastErrorLine, ending))
        FinishLocked(id, ending.status, ending.seconds, ending.telling);
}

void DesktopWatcher::JobWords(int id, const char* data, size_t size)
{
    std::lock_guard notices(m_NoticesMutex);
    if (m_Progress) m_Progress->JobWords(id, std::string_view(data, size));
}

void DesktopWatcher::FinishJob(int id, const JobProgress::Ending& ending)
{
    std::lock_guard notices(m_NoticesMutex);
    FinishLocked(id, ending.status, ending.seconds, ending.telling);
}

void DesktopWatcher::FinishLocked(int id, int status, double seconds, const std::string& telling)
{
    {
        std::lock_guard lock(m_Mutex);
        Event event;
        event["event"] = "job.end";
        event["id"] = id;
        event["status"] = status;
        // Milliseconds are all a person or a test can use.
        event["seconds"] = std::round(seconds * 1000) / 1000;
        EmitLocked(std::move(event));
    }
    // The job's notice is out before anyone waiting for the jobs goes on.
    if (m_Notices) m_Notices->JobEnded(id, Jobs().CommandOf(id), status, seconds, telling);
    // Comes after the event and the notice, and before JobsChanged, so that the notices find the
    // job already ended.
    Jobs().Ended(id);
    if (m_Notices) m_Notices->JobsChanged();
}

void DesktopWatcher::ProgramStarted(int /*pid*/, const std::string& program)
{
    std::lock_guard notices(m_NoticesMutex);
    if (m_Notices) m_Notices->Show(Notices::ProgramText(program));
}

void DesktopWatcher::JobOutputCopied(int id)
{
    {
        std::lock_guard notices(m_NoticesMutex);
        JobProgress::Ending ending;
        if (m_Progress && m_Progress->JobOutputCopied(id, ending))
            FinishLocked(id, ending.status, ending.seconds, ending.telling);
    }
    // Taken after the block above has let go of m_NoticesMutex, and after any job.end it wrote, so
    // the prompt is redrawn below that too.
    std::lock_guard lock(m_Mutex);
    if (m_PromptRefresh) m_PromptRefresh();
}

bool DesktopWatcher::ShowJobWords(int /*id*/, const char* text, size_t size)
{
    std::lock_guard lock(m_Mutex);
    if (!m_JobWordsPrinter) return false;
    m_JobWordsPrinter(std::string(text, size));
    return true;
}

// Neither mutex is held while waiting, so the callbacks that end the jobs can still run.
bool DesktopWatcher::WaitForJobs(std::chrono::milliseconds timeout) const { return GetJobs().WaitUntilNone(timeout); }
