#pragma once
// InputSink: where a live display's real pointer and keyboard go, each act
// as one os::InputEvent (pointer moved, button down or up, key), with the
// modifier keys held. Points are in window coordinates, which are the
// screen's. Every call comes from the display's thread and must return at
// once: the sink hands the act on to whoever carries it out.
//
// Presses are raw: the display never counts clicks, so double clicks are
// whatever the receiver's own clock and rule make of two presses.

#include <os/InputEvent.h>

class InputSink {
public:
    virtual ~InputSink() = default;

    virtual void Input(const os::InputEvent& event) = 0;
};
