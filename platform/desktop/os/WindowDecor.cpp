#include "os/WindowDecor.h"

namespace os {

std::atomic<const Window*> WindowDecor::s_CloseBoxWindow{nullptr};
std::atomic<bool> WindowDecor::s_CloseBoxPressed{false};

bool WindowDecor::SetCloseBoxLook(const Window* window, CloseBoxLook look)
{
    if (look == CloseBoxLook::Plain) window = nullptr;
    const bool pressed = window && look == CloseBoxLook::Pressed;
    bool changed = s_CloseBoxWindow.exchange(window) != window;
    changed = s_CloseBoxPressed.exchange(pressed) != pressed || changed;
    return changed;
}

WindowDecor::CloseBoxLook WindowDecor::GetCloseBoxLook(const Window* window)
{
    if (!window || s_CloseBoxWindow.load() != window) return CloseBoxLook::Plain;
    return s_CloseBoxPressed.load() ? CloseBoxLook::Pressed : CloseBoxLook::Hovered;
}

} // namespace os
