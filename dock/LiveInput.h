#pragma once
// LiveInput: a live display's pointer and keys, handed to the platform's
// one input path as they come, so the screen commands and a person's hand
// act alike.
//
// A script command reads and acts on a desktop that holds still: while
// the Dock runs one, the person's acts are held back in order and handed
// on when the command is done (Hold). Between commands, and at a console
// waiting for a line, they go through at once.

#include "InputSink.h"

#include <functional>
#include <mutex>
#include <vector>

class LiveInput : public InputSink {
public:
    void PointerMoved(const os::Point& at) override;
    void ButtonDown(int button, const os::Point& at) override;
    void ButtonUp(const os::Point& at) override;
    void Key(const std::string& name) override;
    void Wheel(const os::Point& at, float steps) override;
    void Paste(const std::string& text) override;

    // Holds acts back from now on (true), or hands on those held and lets
    // the next ones through (false). Any thread.
    void Hold(bool hold);

private:
    void Deliver(std::function<void()> act);

    std::mutex m_Mutex; // also keeps held and fresh acts in order
    bool m_Held = false;
    std::vector<std::function<void()>> m_Waiting;
};
