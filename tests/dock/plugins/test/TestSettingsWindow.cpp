/*
 * Builds a window of controls that each carry their own message code, and turns each message that
 * arrives into one log line. The line names the code and adds the current device, speed and
 * automatic values, read back from the controls by view name. Open makes a new window at each call
 * and keeps no pointer to it.
 */
#include "TestSettingsWindow.h"

#include "TestLog.h"

#include <os/Message.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/DropdownMenu.h>
#include <os/Slider.h>

TestSettingsWindow::TestSettingsWindow() : os::Window(os::Rect(0, 0, 299, 149), "test_settings", "Test Settings")
{
    auto* devices = new os::DropdownMenu(os::Rect(10, 10, 289, 29), "devices");
    devices->AppendItem("/dev/disk/ata/cda/raw");
    devices->AppendItem("/dev/disk/ata/cdb/raw");
    devices->SetSelection(0, false);
    devices->SetSelectionMessage(new os::Message(DEVICE));
    auto* speed = new os::Slider(os::Rect(10, 40, 289, 59), "speed", new os::Message(SPEED));
    speed->SetMinMax(1, 51);
    speed->SetValue(os::Variant(8.0f), false);
    auto* automatic = new os::CheckBox(os::Rect(10, 70, 289, 89), "automatic", "Automatic", new os::Message(AUTOMATIC));
    auto* apply = new os::Button(os::Rect(10, 110, 99, 139), "apply", "Apply", new os::Message(APPLY));
    auto* undo = new os::Button(os::Rect(110, 110, 199, 139), "undo", "Undo", new os::Message(UNDO));
    // A frame around the list, so the Dock has to look below the top view.
    auto* group = new os::View(os::Rect(0, 0, 299, 99), "group");
    // The buttons go straight into the window, at y 110 and below the group's last row at 99, so
    // views are found at two depths.
    group->AddChild(devices);
    group->AddChild(speed);
    group->AddChild(automatic);
    AddChild(group);
    AddChild(apply);
    AddChild(undo);
}

void TestSettingsWindow::Open()
{
    auto* window = new TestSettingsWindow();
    window->CenterInScreen();
    window->Show(true);
    window->MakeFocus(true);
}

void TestSettingsWindow::HandleMessage(os::Message* message)
{
    // These names must match the ones given in the constructor, or the lookups find nothing.
    auto* devices = dynamic_cast<os::DropdownMenu*>(FindView("devices"));
    auto* speed = dynamic_cast<os::Slider*>(FindView("speed"));
    auto* automatic = dynamic_cast<os::CheckBox*>(FindView("automatic"));
    std::string state = " device=" + devices->GetCurrentString().str() +
                        " speed=" + speed->GetValue().AsString().str() +
                        " auto=" + automatic->GetValue().AsString().str();
    // Indexed by the enum, which starts at 1, so entry 0 is a filler: SPEED is 2 and gives
    // "speed". A code outside 1 to 5 is logged as "?" and never used as an index.
    const char* names[] = {"?", "device", "speed", "automatic", "apply", "undo"};
    int code = message->GetCode();
    TestLog(std::string("settings ") + (code >= 1 && code <= 5 ? names[code] : "?") + state +
            (IsLooperThread() ? " [window thread]" : " [other thread]"));
}

bool TestSettingsWindow::OkToQuit()
{
    TestLog("settings closing");
    return true;
}
