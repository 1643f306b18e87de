#pragma once
// TestSettingsWindow: a window laid out like a settings window (a device
// list, a speed slider, an automatic check box, Apply and Undo) that logs
// every message its controls send, so the Dock's settings commands can be
// checked without the real one.

#include <os/Window.h>

class TestSettingsWindow : public os::Window {
public:
    enum { DEVICE = 1, SPEED, AUTOMATIC, APPLY, UNDO };

    // Makes, centres, shows and focuses a new window (nothing when this
    // build has no controls).
    static void Open();

    void HandleMessage(os::Message* message) override;
    bool OkToQuit() override;

private:
    TestSettingsWindow();
};
