#include "DockStrip.h"

#include <os/Desktop.h>
#include <os/InputEvent.h>
#include <os/InputRouter.h>
#include <os/View.h>

#include <cmath>

// The strip is the Dock's own furniture: undecorated, behind every window,
// on a band across the screen. It takes its size from the view it holds.
DockStrip::DockStrip(std::function<void(os::Message*)> handler)
    : os::Window(os::Rect(0, 0, 0, 0), "dock_strip", "Dock", os::WND_NO_DECOR | os::WND_BACKMOST | os::WND_SCREEN_BAND),
      m_Handler(std::move(handler))
{}

void DockStrip::HandleMessage(os::Message* message)
{
    if (message->GetCode() == os::View::UNHANDLED_KEY) {
        KeyForIcon(message);
        return;
    }
    m_Handler(message);
}

void DockStrip::KeyForIcon(os::Message* message)
{
    const char* name = nullptr;
    int32_t modifiers = 0;
    if (message->FindString("key", &name) != 0 || !name) return;
    message->FindInt32("modifiers", &modifiers);
    os::View* icon = GetFocusChild();
    if (!icon || !icon->GetBounds().IsValid()) return;
    const os::InputEvent key = os::InputEvent::ForKey(os::String(name));
    const bool plain = modifiers == 0;
    const bool open = plain && (key.Is(os::KeyCode::Return) || key.Is(os::KeyCode::Space));
    const bool menu = (plain && key.Is(os::KeyCode::Menu)) || (modifiers == os::MOD_SHIFT && key.Is(os::KeyCode::F10));
    if (!open && !menu) return;
    // As a person's presses at the icon's middle, through the one input
    // path, so the icon can't tell them from a hand's; the pointer goes
    // back where it was, and whatever lies under it hears of it again.
    os::Rect bounds = icon->GetBounds();
    os::Point middle = icon->ConvertToScreen(
        os::Point(std::floor((bounds.left + bounds.right) / 2), std::floor((bounds.top + bounds.bottom) / 2)));
    // A window over the icon would take the presses: then the key does nothing.
    if (os::Desktop::Get().FindWindowAt(middle) != this) return;
    os::InputRouter& router = os::InputRouter::Get();
    const os::Point pointer = router.GetPointer();
    router.PointerMoved(middle);
    for (int press = 0; press < (open ? 2 : 1); ++press) {
        router.ButtonDown(open ? os::MOUSE_PRIMARY : os::MOUSE_SECONDARY, middle);
        router.ButtonUp(middle);
    }
    router.PointerMoved(pointer);
}
