#pragma once
// LiveInput: a live display's pointer and keys, handed to the platform's
// one input path as they come, so the screen commands and a person's hand
// act alike.

#include "InputSink.h"

class LiveInput : public InputSink {
public:
    void PointerMoved(const os::Point& at) override;
    void ButtonDown(int button, const os::Point& at) override;
    void ButtonUp(const os::Point& at) override;
    void Key(const std::string& name) override;
};
