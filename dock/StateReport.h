#pragma once
// StateReport: the `state` event, everything a script can see at once:
// the windows, alerts and requesters with their frames and named views,
// the open menu and its items' frames, the Dock's notices, the jobs and
// their latest figures, the front settings window and the screen's size.
// Frames are in screen coordinates, [left, top, right, bottom] with right
// and bottom excluded. It is read while the process is settled, so what
// it lists stays as it was found until the report is made.

#include "EventLog.h"

#include <os/Rect.h>

#include <string>

class DesktopWatcher;
class Dock;
class SettingsShortcuts;

namespace os {
class View;
class Window;
} // namespace os

class StateReport {
public:
    using Event = EventLog::Event;

    StateReport(Dock& dock, const DesktopWatcher& watcher, const SettingsShortcuts& settings);

    // The whole `state` event.
    Event Make() const;

    // The first view of `window` named `name`, in the order the report
    // lists a window's views; null when there is none.
    static os::View* FindView(os::Window* window, const std::string& name);
    // `view`'s bounds on the screen; an invalid rectangle when it has no
    // room.
    static os::Rect ScreenFrame(const os::View* view);

private:
    // A window's named views, each with its frame (and a slider's knob).
    static Event ViewsOf(os::Window* window);
    Event Windows() const;
    Event Alerts() const;
    // Adds the open menu's labels, frame and item frames to `event`.
    void AddMenu(Event& event) const;
    Event Requesters() const;
    Event ShownNotices() const;
    // The running jobs' latest figures, as their last job.progress told.
    Event JobFigures() const;

    Dock& m_Dock;
    const DesktopWatcher& m_Watcher;
    const SettingsShortcuts& m_Settings;
};
