#pragma once
// TorchletSettings: the window in which the user picks the write device
// and the write speed for the icon's disc jobs. It lists the drives found
// on the system, offers a speed from 1x to 50x or automatic speed, and
// stores the choice in the settings file on Apply; Undo shows again what
// the file held when the window opened.
//
// The constructor reads the file and scans for drives on the creating
// thread; from Show on, everything runs on the window's own thread. The
// window shares nothing with the icon but the settings file. Like every
// window it is handed to the platform: nobody deletes it, closing ends it.
//
// A host finds the controls by name: "DeviceDropdown" (os::DropdownMenu),
// "SpeedSlider" (os::Slider), "SpeedAuto" (os::CheckBox), "ButtonApply"
// and "ButtonUndo" (os::Button), all inside the os::LayoutView
// "layout_view", whose node tree is the window's layout.

#include <os/String.h>
#include <os/Window.h>

namespace os {
class Button;
class CheckBox;
class DropdownMenu;
class FrameView;
class HLayoutNode;
class HLayoutSpacer;
class Message;
class Separator;
class Slider;
class StringView;
class VLayoutNode;
} // namespace os

// The window's messages. The controls send the first three when they
// change (by the user, or by the window with notification); the window
// posts the last to itself as it closes. Only Apply and Undo are acted on.
enum SettingsMessageCode {
    SETTINGS_DEVICE_SELECTED = 0,
    SETTINGS_SPEED_CHANGED = 1,
    SETTINGS_AUTO_SPEED = 2,
    SETTINGS_APPLY = 3,
    SETTINGS_UNDO = 4,
    SETTINGS_CLOSING = 5,
};

class TorchletSettings : public os::Window {
public:
    // Builds and fills the window: the stored values are shown and the
    // drives found are listed. The caller places and shows it.
    TorchletSettings();
    ~TorchletSettings() override;

    // Apply saves, Undo shows the stored values again; every other message
    // is dropped.
    void HandleMessage(os::Message* message) override;
    // Lets the window close, always; nothing is saved on the way out.
    bool OkToQuit() override;

private:
    // Reads the settings file into m_Device and m_Speed, then shows them.
    void LoadSettings();
    // Shows m_Device and m_Speed in the controls, with notification.
    void SetSettings();
    // Checks that a device is chosen (an alert that waits on this thread
    // when not) and writes the device and speed to the settings file.
    void SaveSettings();
    // Appends the drives found at the fixed device paths, but not the
    // stored device, which is listed first already when it exists.
    void DeviceScan();

    os::VLayoutNode* m_Root;
    os::VLayoutNode* m_VRoot;
    os::HLayoutNode* m_SettingsNode;
    os::FrameView* m_SettingsFrame;
    os::VLayoutNode* m_SettingsFrameLayout;
    os::HLayoutNode* m_SettingsDevice;
    os::StringView* m_DeviceString;
    os::DropdownMenu* m_DeviceDropdown;
    os::Separator* m_SettingsSeparator;
    os::VLayoutNode* m_SettingsSpeed;
    os::HLayoutNode* m_SpeedSelect;
    os::StringView* m_SpeedString;
    os::Slider* m_SpeedSlider;
    os::CheckBox* m_SpeedAuto;
    os::HLayoutNode* m_Buttons;
    os::Button* m_ButtonApply;
    os::HLayoutSpacer* m_ButtonSpacer;
    os::Button* m_ButtonUndo;
    // What the settings file held when the window opened; Apply leaves
    // them alone, so Undo always goes back to the opening values.
    os::String m_Device;
    os::String m_Speed;
};
