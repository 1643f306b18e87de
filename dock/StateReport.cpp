/*
 * Gathers what is on the screen into one event. Make takes windows, alerts and requesters from the
 * watcher, notices and job figures from the Dock, and the settings from the front settings window.
 * The helpers turn rectangles into the events' frames and walk view trees, either to list the
 * named views or to find one by name. Both walks start below the top view and go in the same
 * order, so FindView gives the first listed view of a name. No lock is taken here, so the process
 * has to stay settled until Make returns.
 */
#include "StateReport.h"

#include "DesktopWatcher.h"
#include "Dock.h"
#include "SettingsPanel.h"
#include "SettingsShortcuts.h"

#include <os/Alert.h>
#include <os/Desktop.h>
#include <os/FileList.h>
#include <os/FileRequester.h>
#include <os/Menu.h>
#include <os/Slider.h>
#include <os/StringView.h>
#include <os/TextField.h>
#include <os/View.h>
#include <os/Window.h>

#include <algorithm>
#include <vector>

namespace {

using Event = StateReport::Event;

// A frame as the events give it: right and bottom excluded; null for none.
Event FrameOf(const os::Rect& rect)
{
    // One is added because a rectangle's right and bottom are its last pixels: 10 to 19 across is
    // given as 10 and 20, and their difference is the width, 10.
    if (!rect.IsValid()) return nullptr;
    return Event::array({EventLog::Number(rect.left), EventLog::Number(rect.top), EventLog::Number(rect.right + 1),
                         EventLog::Number(rect.bottom + 1)});
}

os::Rect ScreenRect(const os::View* view, const os::Rect& rect)
{
    // An invalid rectangle goes back without an offset; FrameOf gives null for it.
    if (!rect.IsValid()) return rect;
    // `rect` is in the view's own coordinates, so the screen position of the view's origin is all
    // that has to be added.
    return rect + view->ConvertToScreen(os::Point(0, 0));
}

// The named views of a window, each with its frame on screen (and
// "focused" on the one with the window's focus), and a slider's knob,
// which a person aims at inside it (an open list is the open menu).
void DescribeViews(os::View* view, Event& out)
{
    // A view without a name gets no entry, but its children are still visited. The list is flat,
    // with a parent before its children.
    if (!view->GetName().empty()) {
        Event entry;
        entry["name"] = view->GetName().str();
        entry["frame"] = FrameOf(ScreenRect(view, view->GetBounds()));
        if (view->HasFocus()) entry["focused"] = true;
        if (auto* slider = dynamic_cast<os::Slider*>(view))
            entry["knob_frame"] = FrameOf(ScreenRect(view, slider->GetKnobFrame()));
        out.push_back(std::move(entry));
    }
    for (os::View* child : view->GetChildren()) DescribeViews(child, out);
}

// Depth first, the view itself before its children, as DescribeViews goes; the first match ends
// the search.
os::View* FindNamed(os::View* view, const std::string& name)
{
    if (view->GetName().str() == name) return view;
    for (os::View* child : view->GetChildren())
        if (os::View* found = FindNamed(child, name)) return found;
    return nullptr;
}

} // namespace

StateReport::StateReport(Dock& dock, const DesktopWatcher& watcher, const SettingsShortcuts& settings)
    : m_Dock(dock), m_Watcher(watcher), m_Settings(settings)
{}

os::View* StateReport::FindView(os::Window* window, const std::string& name)
{
    // The top view's own name is not compared, because ViewsOf does not list that view either. A
    // window without a top view gives null.
    if (os::View* top = window->GetTopView())
        for (os::View* child : top->GetChildren())
            if (os::View* found = FindNamed(child, name)) return found;
    return nullptr;
}

os::Rect StateReport::ScreenFrame(const os::View* view) { return ScreenRect(view, view->GetBounds()); }

Event StateReport::ViewsOf(os::Window* window)
{
    // Made an array at once, so a window with no named views reports an empty list.
    Event views = Event::array();
    if (os::View* top = window->GetTopView())
        for (os::View* child : top->GetChildren()) DescribeViews(child, views);
    return views;
}

Event StateReport::Make() const
{
    Event event;
    event["event"] = "state";
    event["windows"] = Windows();
    event["alerts"] = Alerts();
    AddMenu(event);
    event["requesters"] = Requesters();
    // The Dock's own notices are neither windows nor alerts.
    event["notices"] = ShownNotices();
    event["jobs"] = m_Dock.GetNotices().CountJobs();
    event["progress"] = JobFigures();
    // Filled by FrontSettings, so it is described just when a window was found; otherwise the key
    // is still there, as null.
    SettingsPanel panel;
    if (m_Settings.FrontSettings(&panel)) event["settings"] = panel.Describe();
    else event["settings"] = nullptr;
    os::Rect screen = os::Desktop::Get().GetScreenFrame();
    // Width and Height measure from the first pixel to the last, so one is added: a width of 1023
    // is reported as 1024 pixels.
    event["screen"] = Event::array({static_cast<int>(screen.Width()) + 1, static_cast<int>(screen.Height()) + 1});
    return event;
}

Event StateReport::Windows() const
{
    Event windows = Event::array();
    for (os::Window* window : m_Watcher.GetWindows()) {
        Event entry;
        entry["title"] = window->GetTitle().str();
        entry["focused"] = window->HasFocus();
        entry["frame"] = FrameOf(window->GetFrame());
        entry["views"] = ViewsOf(window);
        windows.push_back(std::move(entry));
    }
    return windows;
}

Event StateReport::Alerts() const
{
    Event alerts = Event::array();
    for (os::Alert* alert : m_Watcher.GetAlerts()) {
        // The watcher's description is the base; frame and views are added to it.
        Event entry = DesktopWatcher::DescribeAlert(alert);
        entry["frame"] = FrameOf(alert->GetFrame());
        entry["views"] = ViewsOf(alert);
        alerts.push_back(std::move(entry));
    }
    return alerts;
}

void StateReport::AddMenu(Event& event) const
{
    std::vector<std::string> items;
    if (m_Watcher.GetMenuItems(items)) event["menu"] = items;
    else event["menu"] = nullptr;
    // Set to null first, so the key is there with no menu open. "menu_item_frames" has no such
    // default and appears just with an open menu.
    event["menu_frame"] = nullptr;
    if (os::Menu* menu = os::Desktop::Get().GetOpenMenu(nullptr)) {
        os::Rect menuFrame;
        // This call also fills menuFrame, so it has to come before the frame is reported.
        std::vector<os::Menu::ShownItem> shown = menu->GetShownItems(&menuFrame);
        event["menu_frame"] = FrameOf(menuFrame);
        Event frames = Event::array();
        for (const os::Menu::ShownItem& item : shown) frames.push_back(FrameOf(item.frame));
        event["menu_item_frames"] = std::move(frames);
    }
}

Event StateReport::Requesters() const
{
    Event requesters = Event::array();
    for (os::FileRequester* requester : m_Watcher.GetRequesters()) {
        Event entry;
        entry["path"] = requester->GetPath().str();
        entry["folder"] = requester->GetFolder().str();
        // What a person sees of it: the field and the rows in view.
        if (auto* field = dynamic_cast<os::TextField*>(requester->FindView("requester_field"))) {
            // The cast gives null for a missing view or one of another type, and these keys are
            // then left out; the list and the note below work the same way.
            entry["field"] = field->GetText().str();
            size_t from = 0, to = 0;
            field->GetSelection(&from, &to);
            entry["field_selection"] = Event::array({from, to});
        }
        if (auto* list = dynamic_cast<os::FileList*>(requester->FindView("requester_list"))) {
            const auto& entries = list->GetEntries();
            Event shown = Event::array();
            // The end is cut to the entries there are: with 30 entries, the top at 25 and 10
            // visible rows, rows 25 to 29 are listed.
            int end = std::min(static_cast<int>(entries.size()), list->GetTopIndex() + list->GetVisibleRows());
            for (int i = list->GetTopIndex(); i < end; ++i) {
                const os::FileList::Entry& listed = entries[static_cast<size_t>(i)];
                // The slash tells a folder from a file of the same name.
                shown.push_back(listed.name.str() + (listed.folder ? "/" : ""));
            }
            entry["top"] = list->GetTopIndex();
            entry["entry_count"] = entries.size();
            entry["shown"] = std::move(shown);
            entry["note"] = list->GetNote().str();
        }
        // The word beside its buttons: why a typed name was not taken.
        if (auto* word = dynamic_cast<os::StringView*>(requester->FindView("requester_note")))
            entry["word"] = word->GetText().str();
        entry["frame"] = FrameOf(requester->GetFrame());
        entry["views"] = ViewsOf(requester);
        requesters.push_back(std::move(entry));
    }
    return requesters;
}

Event StateReport::ShownNotices() const
{
    Event notices = Event::array();
    for (const Notices::Showing& notice : m_Dock.GetNotices().GetShowing()) {
        Event entry;
        entry["text"] = notice.text;
        entry["until_clicked"] = notice.untilClicked;
        entry["frame"] = FrameOf(notice.frame);
        notices.push_back(std::move(entry));
    }
    return notices;
}

Event StateReport::JobFigures() const
{
    // A running job whose phase is still None has no figures to tell and is skipped, so this list
    // can be shorter than the list of running jobs.
    Event progress = Event::array();
    for (const JobProgress::Job& job : m_Dock.GetProgress().GetRunning())
        if (job.phase != JobProgress::Phase::None) progress.push_back(JobProgress::Describe(job));
    return progress;
}
