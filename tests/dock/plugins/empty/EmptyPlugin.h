#pragma once
// EmptyPlugin: the least a Dock plug-in can be: a blank 24 x 24 view,
// handed over in Initialize and asked back in Delete. It measures the
// Dock's own cost.

#include <os/DockPlugin.h>

namespace os {
class View;
}

class EmptyPlugin : public os::DockPlugin {
public:
    EmptyPlugin();
    ~EmptyPlugin() override;
    int Initialize() override;
    void Delete() override;
    os::String GetIdentifier() override;

private:
    os::View* m_View = nullptr;
};
