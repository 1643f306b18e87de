#pragma once
// SettingsShortcuts: the script's commands that know the settings window
// (`device`, `speed`, `auto`, `apply`, `undo`, `close`). Each works the
// front settings window (the newest one still open that holds a device
// list, see SettingsPanel) on that window's own thread, setting a control's
// value or pressing a button as its contract says rather than through the
// pointer, and returns once what it set off has settled. A command whose
// object is missing is refused (Refusal).
//
// The Player runs them beside its generic commands; `state` reads the
// front settings window through FrontSettings.

#include "Script.h"

#include <functional>
#include <string>
#include <vector>

class DesktopWatcher;
class Dock;
class SettingsPanel;

namespace os {
class Window;
} // namespace os

class SettingsShortcuts {
public:
    using Words = std::vector<std::string>;

    SettingsShortcuts(Dock& dock, DesktopWatcher& watcher);

    // The newest open settings window, or null; its controls go to
    // `found` when given. Read while the process is settled.
    os::Window* FrontSettings(SettingsPanel* found = nullptr) const;

    void Device(const Words& words);
    void Speed(const Words& words);
    void Auto(const Words& words);
    void Apply(const Words& words);
    void Undo(const Words& words);
    void Close(const Words& words);

private:
    // The front settings window; refuses when there is none or it waits
    // on an alert.
    os::Window* RequireSettings() const;
    // Runs `action` on the front settings window's thread; a non-empty
    // result refuses the command.
    void OnSettings(std::function<std::string(os::Window*)> action);
    // Presses the front settings window's button `label` (Invoke, as the
    // button's own press does).
    void PressSettingsButton(const std::string& label);

    Dock& m_Dock;
    DesktopWatcher& m_Watcher;
};
