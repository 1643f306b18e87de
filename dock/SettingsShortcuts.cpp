/*
 * Carries out script commands on the front settings window. OnSettings finds the window, posts an
 * action to it and waits in the Dock's Settle. The action looks its control up afresh through
 * SettingsPanel and returns an empty string on success or a reason, which is thrown as a Refusal
 * on the calling thread. Device, Speed and Auto read words[0] unchecked, so the caller must pass
 * at least one word.
 */
#include "SettingsShortcuts.h"

#include "DesktopWatcher.h"
#include "Dock.h"
#include "Refusal.h"
#include "SettingsPanel.h"

#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/DropdownMenu.h>
#include <os/Slider.h>
#include <os/Variant.h>
#include <os/Window.h>

#include <cctype>
#include <cstdlib>
#include <memory>

SettingsShortcuts::SettingsShortcuts(Dock& dock, DesktopWatcher& watcher) : m_Dock(dock), m_Watcher(watcher) {}

os::Window* SettingsShortcuts::FrontSettings(SettingsPanel* found) const
{
    std::vector<os::Window*> windows = m_Watcher.GetWindows();
    // Walked from the back to reach the newest window first. `found` is written only on a match.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        SettingsPanel panel = SettingsPanel::Find(*it);
        if (!panel.IsSettings()) continue;
        if (found) *found = std::move(panel);
        return *it;
    }
    return nullptr;
}

os::Window* SettingsShortcuts::RequireSettings() const
{
    os::Window* window = FrontSettings();
    if (!window) throw Refusal("no settings window is open");
    if (m_Watcher.IsWaitingOnAlert(window))
        throw Refusal("the settings window is waiting for an alert to be answered (ok)");
    return window;
}

void SettingsShortcuts::OnSettings(std::function<std::string(os::Window*)> action)
{
    os::Window* window = RequireSettings();
    // The text stands unless the action replaces it, so a task that never ran is refused too. It
    // is shared because the task may outlive this call.
    auto result = std::make_shared<std::string>("the settings window closed before it was reached");
    window->PostTask(
        [this, window, action, result] { m_Dock.Guard("the settings window", [&] { *result = action(window); }); });
    // After a false return the task may still be pending, so its result is not read and nothing is
    // refused here.
    if (!m_Dock.Settle()) return;
    if (!result->empty()) throw Refusal(*result);
}

void SettingsShortcuts::Device(const Words& words)
{
    std::string text = words[0];
    // The text is captured by value, as the task may run after `words` is gone.
    OnSettings([text](os::Window* window) -> std::string {
        os::DropdownMenu* list = SettingsPanel::Find(window).GetDevices();
        // A missing list gives -1 as well, so it is refused like a missing item.
        int index = list ? list->FindItem(os::String(text)) : -1;
        if (index < 0) return "the device list has no item \"" + text + "\"";
        list->SetSelection(index, true);
        return {};
    });
}

void SettingsShortcuts::Speed(const Words& words)
{
    // The slider's ends: a person cannot move it further, so neither can
    // a script.
    const int64_t slowest = 1, fastest = 50;
    // Three characters at most keep the conversion from overflowing: "050" is taken as 50, but
    // "0050" is refused. Signs, fractions and an empty word leave the value at 0, which the range
    // check turns away.
    bool whole = !words[0].empty() && words[0].size() <= 3;
    for (char c : words[0]) whole = whole && std::isdigit(static_cast<unsigned char>(c));
    int64_t value = whole ? std::strtoll(words[0].c_str(), nullptr, 10) : 0;
    if (value < slowest || value > fastest)
        throw Refusal("\"" + words[0] + "\" is not a whole number from " + std::to_string(slowest) + " to " +
                      std::to_string(fastest));
    float speed = static_cast<float>(value);
    OnSettings([speed](os::Window* window) -> std::string {
        os::Slider* slider = SettingsPanel::Find(window).GetSpeed();
        if (!slider) return "the settings window has no speed slider";
        slider->SetValue(os::Variant(speed), true);
        return {};
    });
}

void SettingsShortcuts::Auto(const Words& words)
{
    // Checked before the window is looked for, so a bad word is refused even when no settings
    // window is open.
    if (words[0] != "on" && words[0] != "off") throw Refusal("usage: auto on|off");
    bool on = words[0] == "on";
    OnSettings([on](os::Window* window) -> std::string {
        os::CheckBox* box = SettingsPanel::Find(window).GetAutomatic();
        if (!box) return "the settings window has no check box";
        box->SetValue(os::Variant(on), true);
        return {};
    });
}

void SettingsShortcuts::PressSettingsButton(const std::string& label)
{
    OnSettings([label](os::Window* window) -> std::string {
        os::Button* button = SettingsPanel::Find(window).FindButton(label);
        if (!button) return "the settings window has no " + label + " button";
        button->Invoke();
        return {};
    });
}

void SettingsShortcuts::Apply(const Words&) { PressSettingsButton("Apply"); }

void SettingsShortcuts::Undo(const Words&) { PressSettingsButton("Undo"); }

// Asks from the calling thread instead of posting an action, after the same checks for a missing
// window or a waiting alert.
void SettingsShortcuts::Close(const Words&) { RequireSettings()->RequestClose(); }
