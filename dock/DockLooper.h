#pragma once
// DockLooper: the Dock's looper, named "dock". Plug-ins post their
// DOCK_* messages here (os::DockPlugin::GetApp()); each is handed to the
// Dock on this looper's thread.

#include <os/Looper.h>

#include <functional>

class DockLooper : public os::Looper {
public:
    explicit DockLooper(std::function<void(os::Message*)> handler);

    void HandleMessage(os::Message* message) override;

private:
    std::function<void(os::Message*)> m_Handler;
};
