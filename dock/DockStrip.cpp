#include "DockStrip.h"

// The strip is the Dock's own furniture: undecorated, behind every window,
// on a band across the screen. It takes its size from the view it holds.
DockStrip::DockStrip(std::function<void(os::Message*)> handler)
    : os::Window(os::Rect(0, 0, 0, 0), "dock_strip", "Dock", os::WND_NO_DECOR | os::WND_BACKMOST | os::WND_SCREEN_BAND),
      m_Handler(std::move(handler))
{}

void DockStrip::HandleMessage(os::Message* message) { m_Handler(message); }
