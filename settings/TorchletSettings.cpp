/*
 * Builds the window's controls and moves one device and one speed, both kept as text, between the
 * settings file and those controls. Loading fills m_Device and m_Speed and SetSettings copies them
 * into the drop-down, slider and check box; SaveSettings goes the other way, from the controls
 * straight to the file, and leaves the two strings as they were. Entry 0 of the drop-down is
 * reserved for the placeholder or the stored device, so it must exist before the first SetSettings
 * call.
 */
#include "TorchletSettings.h"

#include "SettingsFile.h"

#include <os/Alert.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/DropdownMenu.h>
#include <os/FrameView.h>
#include <os/HLayoutNode.h>
#include <os/HLayoutSpacer.h>
#include <os/LayoutView.h>
#include <os/Message.h>
#include <os/Separator.h>
#include <os/Slider.h>
#include <os/StringView.h>
#include <os/VLayoutNode.h>
#include <os/Variant.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const char* const TITLE = "Torchlet Settings";
// Doubles as the mark for "nothing chosen": SaveSettings compares the selected entry's text with
// it, so the entry and the comparison must keep using this one constant.
const char* const PLACEHOLDER = "Choose Drive...";
// The speed text for automatic selection: one above the fastest offered.
const char* const AUTO_SPEED = "51";

// Resize masks and view flags the controls are made with.
constexpr uint32_t FOLLOW_LEFT_TOP = os::FOLLOW_LEFT | os::FOLLOW_TOP;
// Labels and the drop-down: told of frame and focus changes, and draw.
constexpr uint32_t TEXT_FLAGS = os::VIEW_FRAME_EVENTS | os::VIEW_FOCUS_EVENTS | os::VIEW_WILL_DRAW;
// Containers: draw, and are repainted whole when sized.
constexpr uint32_t FRAME_FLAGS = os::VIEW_WILL_DRAW | os::VIEW_FULL_UPDATE_ON_RESIZE;
// Controls the user acts on: both of the above.
constexpr uint32_t CONTROL_FLAGS = TEXT_FLAGS | FRAME_FLAGS;

bool Exists(const os::String& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The leading decimal number of a stored speed, as atoi reads it, but
// held to int's range where atoi's result would be undefined.
int SpeedNumber(const os::String& text)
{
    // "12x" gives 12, and text without a leading number gives 0. strtol itself stops at the limits
    // of long, so the two tests below matter where long is wider than int.
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Truncates toward zero, held to int's range (NaN gives 0).
int TruncateSpeed(float value)
{
    if (std::isnan(value)) return 0;
    // INT_MAX has no exact float: the literal rounds up to 2147483648, so >= turns away each value
    // too large for the cast. The next float below, 2147483520, still fits.
    if (value >= 2147483647.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

TorchletSettings::TorchletSettings() : os::Window(os::Rect(0, 0, 300, 250), "torchlet_settings", TITLE, 0, 0)
{
    auto* layoutView = new os::LayoutView(GetBounds(), "layout_view", nullptr, os::FOLLOW_ALL, FRAME_FLAGS);

    m_Root = new os::VLayoutNode("Root", 1.0f);

    m_VRoot = new os::VLayoutNode("VRoot", 1.0f);
    m_VRoot->SetBorders(os::Rect(5, 3, 5, 5));
    m_Root->AddChild(m_VRoot);

    m_SettingsNode = new os::HLayoutNode("Settings", 10.0f);
    m_SettingsNode->SetBorders(os::Rect(0, 0, 0, 0));
    m_VRoot->AddChild(m_SettingsNode);

    m_SettingsFrame = new os::FrameView(os::Rect(), "SettingsFrame", "Settings", FOLLOW_LEFT_TOP, FRAME_FLAGS);
    m_SettingsNode->AddChild(m_SettingsFrame, 1.0f);

    m_SettingsFrameLayout = new os::VLayoutNode("SettingsFrameLayout", 1.0f);
    m_SettingsFrameLayout->SetBorders(os::Rect(3, 0, 3, 3));

    m_SettingsDevice = new os::HLayoutNode("SettingsDevice", 1.0f);
    m_SettingsDevice->SetBorders(os::Rect(0, 0, 0, 0));
    m_SettingsFrameLayout->AddChild(m_SettingsDevice);

    m_DeviceString = new os::StringView(os::Rect(), "DeviceString", "Write Device:", os::StringView::ALIGN_LEFT,
                                        FOLLOW_LEFT_TOP, TEXT_FLAGS);
    m_SettingsDevice->AddChild(m_DeviceString, 1.0f);

    m_DeviceDropdown = new os::DropdownMenu(os::Rect(), "DeviceDropdown", FOLLOW_LEFT_TOP, TEXT_FLAGS);
    m_DeviceDropdown->SetReadOnly(true);
    m_DeviceDropdown->SetSelectionMessage(new os::Message(SETTINGS_DEVICE_SELECTED));
    m_SettingsDevice->AddChild(m_DeviceDropdown, 1.0f);

    m_SettingsSeparator =
        new os::Separator(os::Rect(), "SettingsSeparator", os::HORIZONTAL, FOLLOW_LEFT_TOP, CONTROL_FLAGS);
    m_SettingsFrameLayout->AddChild(m_SettingsSeparator, 1.0f);

    m_SettingsSpeed = new os::VLayoutNode("SettingsSpeed", 2.0f);
    m_SettingsSpeed->SetBorders(os::Rect(0, 0, 0, 0));
    m_SettingsFrameLayout->AddChild(m_SettingsSpeed);

    m_SpeedSelect = new os::HLayoutNode("SpeedSelect", 1.0f);
    m_SpeedSelect->SetBorders(os::Rect(0, 0, 0, 0));
    m_SettingsSpeed->AddChild(m_SpeedSelect);

    m_SpeedString = new os::StringView(os::Rect(), "SpeedString", "Write Speed:", os::StringView::ALIGN_LEFT,
                                       FOLLOW_LEFT_TOP, TEXT_FLAGS);
    m_SpeedSelect->AddChild(m_SpeedString, 1.0f);

    m_SpeedSlider = new os::Slider(os::Rect(), "SpeedSlider", new os::Message(SETTINGS_SPEED_CHANGED),
                                   os::Slider::TICKS_BELOW, 10, os::Slider::KNOB_SQUARE, os::HORIZONTAL, 0);
    m_SpeedSlider->SetStepCount(26);
    m_SpeedSlider->SetTickCount(11);
    m_SpeedSlider->SetLimitLabels("1x", "50x");
    // AUTO_SPEED, 51, lies just outside this range, so a speed picked on the slider is not
    // mistaken for automatic when it is read back.
    m_SpeedSlider->SetMinMax(1, 50);
    m_SpeedSelect->AddChild(m_SpeedSlider, 2.0f);

    m_SpeedAuto = new os::CheckBox(os::Rect(), "SpeedAuto", "Automatic Speed-selection...",
                                   new os::Message(SETTINGS_AUTO_SPEED), FOLLOW_LEFT_TOP, CONTROL_FLAGS);
    m_SpeedAuto->SetValue(os::Variant(true), true);
    m_SettingsSpeed->AddChild(m_SpeedAuto, 1.0f);

    m_SettingsFrame->SetRoot(m_SettingsFrameLayout);

    m_Buttons = new os::HLayoutNode("Buttons", 1.0f);
    m_Buttons->SetBorders(os::Rect(0, 10, 0, 0));
    m_VRoot->AddChild(m_Buttons);

    m_ButtonApply = new os::Button(os::Rect(), "ButtonApply", "Apply", new os::Message(SETTINGS_APPLY), FOLLOW_LEFT_TOP,
                                   CONTROL_FLAGS);
    m_Buttons->AddChild(m_ButtonApply, 1.0f);

    m_ButtonSpacer = new os::HLayoutSpacer("ButtonSpacer", 100.0f, 100.0f);
    m_Buttons->AddChild(m_ButtonSpacer);

    m_ButtonUndo = new os::Button(os::Rect(), "ButtonUndo", "Undo", new os::Message(SETTINGS_UNDO), FOLLOW_LEFT_TOP,
                                  CONTROL_FLAGS);
    m_Buttons->AddChild(m_ButtonUndo, 1.0f);

    layoutView->SetRoot(m_Root);
    AddChild(layoutView, false);

    // SetSettings deletes entry 0 before it inserts the stored device, so an entry has to be here
    // before LoadSettings runs. Without a usable stored device this one stays, and Apply asks for
    // a choice.
    m_DeviceDropdown->AppendItem(PLACEHOLDER);
    m_DeviceDropdown->SetSelection(0, true);

    // The stored device takes the placeholder's place before the scan, and
    // the scan leaves it out, so it is listed once, first and selected.
    LoadSettings();
    DeviceScan();
}

TorchletSettings::~TorchletSettings() = default;

void TorchletSettings::HandleMessage(os::Message* message)
{
    // The drop-down, slider and check box messages end in the default branch: SaveSettings reads
    // those controls when Apply arrives, so changes need no tracking.
    switch (message->GetCode()) {
    case SETTINGS_APPLY: SaveSettings(); break;
    case SETTINGS_UNDO: SetSettings(); break;
    default: break;
    }
}

bool TorchletSettings::OkToQuit()
{
    auto* closing = new os::Message(SETTINGS_CLOSING);
    PostMessage(closing, this, nullptr);
    delete closing;
    return true;
}

void TorchletSettings::LoadSettings()
{
    // Read leaves its arguments alone when there is no file, so on a first start both stay empty
    // and the window shows the placeholder and automatic speed.
    SettingsFile::Read(m_Device, m_Speed);
    SetSettings();
}

void TorchletSettings::SetSettings()
{
    // A stored drive that is not present leaves entry 0 as it was. On Undo, a stored device
    // already at entry 0 is swapped for itself, so the list does not grow.
    if (!m_Device.empty() && Exists(m_Device)) {
        m_DeviceDropdown->DeleteItem(0);
        m_DeviceDropdown->InsertItem(0, m_Device);
    }
    m_DeviceDropdown->SetSelection(0, true);

    // "8" puts the slider at 8 and clears the box; "51" or no text puts the slider at 0 and ticks
    // the box.
    if (m_Speed != AUTO_SPEED && !m_Speed.empty()) {
        m_SpeedSlider->SetValue(os::Variant(static_cast<float>(SpeedNumber(m_Speed))), true);
        m_SpeedAuto->SetValue(os::Variant(false), true);
    } else {
        m_SpeedSlider->SetValue(os::Variant(0.0f), true);
        m_SpeedAuto->SetValue(os::Variant(true), true);
    }
}

void TorchletSettings::SaveSettings()
{
    os::String device = m_DeviceDropdown->GetItem(m_DeviceDropdown->GetSelection());
    bool failed = false;
    if (device == PLACEHOLDER) {
        // Handed to the platform, which ends it when its button is pressed.
        auto* alert = new os::Alert(TITLE, "Please select a device, for writing...", os::Alert::ALERT_INFO, 0, "_Ok",
                                    static_cast<const char*>(nullptr));
        alert->Go();
        failed = true;
    }

    char speed[16];
    // The box wins over the slider: while it is ticked, the slider's position is ignored and "51"
    // is stored.
    if (os::String(m_SpeedAuto->GetValue()) == "true") {
        std::snprintf(speed, sizeof speed, "%s", AUTO_SPEED);
    } else {
        // The fraction is dropped, so 12.7 is stored as "12". A value that truncates to 0, such as
        // 0.4 or the 0 that SetSettings passes for automatic speed, is stored as "51".
        int number = TruncateSpeed(m_SpeedSlider->GetValue().AsFloat());
        if (number == 0) std::snprintf(speed, sizeof speed, "%s", AUTO_SPEED);
        else std::snprintf(speed, sizeof speed, "%i", number);
    }

    // Without a device nothing is written, not even the speed, and the file keeps its former
    // contents.
    if (!failed) SettingsFile::Write(device, speed);
}

void TorchletSettings::DeviceScan()
{
    // Tries the 26 paths from cda to cdz. With cdb stored and both cda and cdb present, the list
    // reads cdb, cda: SetSettings has already put the stored one first, and it is skipped here.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        os::String path("/dev/disk/ata/cd");
        path += letter;
        path += "/raw";
        if (!Exists(path)) continue;
        if (path == m_Device) continue;
        m_DeviceDropdown->AppendItem(path);
    }
}
