/*
 * Collects a settings window's controls in one recursive walk and reports their values as an
 * event. Find fills a fresh panel through Walk; FindButton and Describe then work from the
 * pointers it kept. The panel owns none of the controls, so it must not be used after the window's
 * views are gone.
 */
#include "SettingsPanel.h"

#include <os/View.h>
#include <os/Window.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/DropdownMenu.h>
#include <os/Slider.h>

SettingsPanel SettingsPanel::Find(os::Window* window)
{
    SettingsPanel panel;
    if (window && window->GetTopView()) panel.Walk(window->GetTopView());
    return panel;
}

void SettingsPanel::Walk(os::View* view)
{
    // The first match is kept: a view is tried before its children, and those in the order
    // GetChildren gives them.
    if (auto* list = dynamic_cast<os::DropdownMenu*>(view); list && !m_Devices) m_Devices = list;
    if (auto* slider = dynamic_cast<os::Slider*>(view); slider && !m_Speed) m_Speed = slider;
    if (auto* box = dynamic_cast<os::CheckBox*>(view); box && !m_Automatic) m_Automatic = box;
    if (auto* button = dynamic_cast<os::Button*>(view)) m_Buttons.push_back(button);
    for (os::View* child : view->GetChildren()) Walk(child);
}

os::Button* SettingsPanel::FindButton(const std::string& label) const
{
    for (os::Button* button : m_Buttons)
        if (button->GetLabel().str() == label) return button;
    return nullptr;
}

EventLog::Event SettingsPanel::Describe() const
{
    EventLog::Event settings;
    // Made an array at once, so without a device list `devices` is empty, while the other three
    // values become null.
    EventLog::Event devices = EventLog::Event::array();
    if (m_Devices)
        for (const os::String& item : m_Devices->GetItems()) devices.push_back(item.str());
    settings["devices"] = std::move(devices);
    if (m_Devices && m_Devices->GetSelection() >= 0) settings["selected"] = m_Devices->GetCurrentString().str();
    else settings["selected"] = nullptr;
    if (m_Speed) settings["speed"] = EventLog::Number(m_Speed->GetValue().AsFloat());
    else settings["speed"] = nullptr;
    if (m_Automatic) settings["auto"] = m_Automatic->GetValue().AsBool();
    else settings["auto"] = nullptr;
    return settings;
}
