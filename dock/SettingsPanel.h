#pragma once
// SettingsPanel: the controls of a settings window, found by walking its
// view tree: the device list (the first os::DropdownMenu), the speed
// slider, the automatic check box and the buttons. A window is a settings
// window when it holds a device list.
//
// Find and Describe read the view tree and the controls' values, so call
// them on the window's thread or while the process is settled.

#include "EventLog.h"

#include <string>
#include <vector>

namespace os {
class Button;
class CheckBox;
class DropdownMenu;
class Slider;
class View;
class Window;
} // namespace os

class SettingsPanel {
public:
    static SettingsPanel Find(os::Window* window);

    bool IsSettings() const { return m_Devices != nullptr; }
    os::DropdownMenu* GetDevices() const { return m_Devices; }
    os::Slider* GetSpeed() const { return m_Speed; }
    os::CheckBox* GetAutomatic() const { return m_Automatic; }
    // The first button with exactly this label, or null.
    os::Button* FindButton(const std::string& label) const;

    // The `settings` part of a state event: devices, selected, speed, auto.
    EventLog::Event Describe() const;

private:
    void Walk(os::View* view);

    os::DropdownMenu* m_Devices = nullptr;
    os::Slider* m_Speed = nullptr;
    os::CheckBox* m_Automatic = nullptr;
    std::vector<os::Button*> m_Buttons;
};
