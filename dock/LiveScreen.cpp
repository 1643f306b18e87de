/*
 * Forwards frame composing and the change callback to the platform's one screen, and clears that
 * callback when the object is destroyed.
 */
#include "LiveScreen.h"

#include <os/Bitmap.h>
#include <os/Screen.h>

LiveScreen::LiveScreen() = default;

LiveScreen::~LiveScreen() { SetWake(nullptr); }

void LiveScreen::SetWake(std::function<void()> wake) { os::Screen::Get().SetChangeCallback(std::move(wake)); }

os::Rect LiveScreen::ComposeChanged(os::Bitmap& tile, const BandPresenter& present, const os::Rect& also)
{
    return os::Screen::Get().ComposeChanged(tile, present, also);
}
