/*
 * Initialize keeps the view it hands over in m_View, because Delete must name that same view to
 * RemoveView.
 */
#include "EmptyPlugin.h"

#include <os/View.h>

EmptyPlugin::EmptyPlugin() = default;

EmptyPlugin::~EmptyPlugin() = default;

int EmptyPlugin::Initialize()
{
    m_View = new os::View(os::Rect(0, 0, 24, 24), "empty");
    AddView(m_View);
    return 0;
}

void EmptyPlugin::Delete() { RemoveView(m_View, -1); }

os::String EmptyPlugin::GetIdentifier() { return "Empty"; }
