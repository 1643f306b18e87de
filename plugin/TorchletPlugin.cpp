/*
 * Carries one view pointer from Initialize, which adds the view, to Delete, which has it removed.
 */
#include "TorchletPlugin.h"

#include "DockTorchlet.h"
#include "TorchletNames.h"

TorchletPlugin::TorchletPlugin() : m_View(nullptr) {}

TorchletPlugin::~TorchletPlugin() = default;

int TorchletPlugin::Initialize()
{
    os::Looper* dock = GetApp();
    // If construction throws, m_View stays null.
    m_View = new DockTorchlet(this, dock);
    AddView(m_View);
    return 0;
}

void TorchletPlugin::Delete() { RemoveView(m_View, -1); }

os::String TorchletPlugin::GetIdentifier() { return TORCHLET_PRODUCT; }
