#include "LiveScreen.h"

#include <os/Bitmap.h>
#include <os/Screen.h>

LiveScreen::LiveScreen() = default;

LiveScreen::~LiveScreen() { SetWake(nullptr); }

void LiveScreen::SetWake(std::function<void()> wake) { os::Screen::Get().SetChangeCallback(std::move(wake)); }

void LiveScreen::Compose(os::Bitmap& frame) { os::Screen::Get().Compose(frame); }

os::Rect LiveScreen::ComposeChanged(os::Bitmap& frame) { return os::Screen::Get().ComposeChanged(frame); }
