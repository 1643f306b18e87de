#pragma once
// TorchletPlugin: the object the Dock gets from init_dock_plugin. Its one
// job is to make the icon view and hand it to the Dock, and to ask for it
// back when the Dock deletes the plug-in. The Dock owns the view from
// DOCK_ADD_VIEW on; this object never deletes it.

#include <os/DockPlugin.h>

class DockTorchlet;

class TorchletPlugin : public os::DockPlugin {
public:
    TorchletPlugin();
    ~TorchletPlugin() override;

    // Makes the view and posts DOCK_ADD_VIEW; returns 0. If making the
    // view throws, the exception leaves here and nothing is posted.
    int Initialize() override;
    // Posts DOCK_REMOVE_VIEW for the view (null before Initialize), with
    // thread -1. Deletes nothing.
    void Delete() override;
    os::String GetIdentifier() override;

    DockTorchlet* GetView() const { return m_View; }

private:
    DockTorchlet* m_View;
};
