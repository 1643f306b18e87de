#pragma once
// LiveScreen: the screen the platform composes, as a live display's frame
// source, and the platform's word that something visible changed, turned
// into a wake-up of the display.

#include "FrameSource.h"

#include <functional>

class LiveScreen : public FrameSource {
public:
    LiveScreen();
    ~LiveScreen() override;

    // `wake` is called from any thread whenever something visible changed;
    // null stops the calls.
    void SetWake(std::function<void()> wake);

    os::Rect ComposeChanged(os::Bitmap& tile, const BandPresenter& present, const os::Rect& also) override;
};
