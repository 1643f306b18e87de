#pragma once
// DockStrip: the strip window, which is also the Dock's looper. Plug-ins
// post their DOCK_* messages to it (os::DockPlugin::GetApp()), and each is
// handed to the Dock on the strip's own thread, the thread that attaches,
// drives and detaches the plug-in's view: so a view goes in or out in one
// hand-off from the plug-in's caller, with no second thread in between.
//
// The strip takes the focus like any window (a press on it, or when the
// window in front of it goes). A plug-in's view has no keys of its own:
// the strip makes Return or Space on the focused icon a double click on
// it, and the Menu key or Shift+F10 a right click.

#include <os/Window.h>

#include <functional>

class DockStrip : public os::Window {
public:
    // `handler` gets every message addressed to the window itself.
    explicit DockStrip(std::function<void(os::Message*)> handler);

    void HandleMessage(os::Message* message) override;

private:
    // A key no view took, while the strip has the focus.
    void KeyForIcon(os::Message* message);

    std::function<void(os::Message*)> m_Handler;
};
