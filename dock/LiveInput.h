#pragma once
// LiveInput: a live display's pointer and keys, handed to the platform's
// one input path as they come, so the screen commands and a person's hand
// act alike.
//
// A script command reads and acts on a desktop that holds still: while
// the Dock runs one, the person's acts are held back in order and handed
// on when the command is done (Hold). Between commands, and at a console
// waiting for a line, they go through at once. Each act handed on is told
// (SetActed), so that it is settled and reported as a command is.

#include "InputSink.h"

#include <functional>
#include <mutex>
#include <vector>

class LiveInput : public InputSink {
public:
    void Input(const os::InputEvent& event) override;

    // Holds acts back from now on (true), or hands on those held and lets
    // the next ones through (false). Any thread.
    void Hold(bool hold);
    // `acted` is called after acts are handed on, with LiveInput's lock
    // held: it must return at once and not call back. Any thread.
    void SetActed(std::function<void()> acted);

private:
    std::mutex m_Mutex; // also keeps held and fresh acts in order
    bool m_Held = false;
    std::vector<os::InputEvent> m_Waiting;
    std::function<void()> m_Acted;
};
