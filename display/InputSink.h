#pragma once
// InputSink: where a live display's real pointer and keyboard go. Points
// are in window coordinates, which are the screen's. Every call comes
// from the display's thread and must return at once: the sink hands the
// act on to whoever carries it out.
//
// Presses are raw: the display never counts clicks, so double clicks are
// whatever the receiver's own clock and rule make of two presses.

#include <os/Point.h>

#include <string>

class InputSink {
public:
    // Button numbers as the platform counts them.
    static constexpr int PRIMARY = 1;
    static constexpr int SECONDARY = 2;
    static constexpr int MIDDLE = 3;

    virtual ~InputSink() = default;

    virtual void PointerMoved(const os::Point& at) = 0;
    virtual void ButtonDown(int button, const os::Point& at) = 0;
    virtual void ButtonUp(const os::Point& at) = 0;
    // A key went down and up: one printable UTF-8 character, or one of
    // Return, Escape, Tab, BackSpace, Delete, Space, Up, Down, Left, Right,
    // Home, End; "Shift+" before Left, Right, Home or End with Shift held;
    // Ctrl+A.
    virtual void Key(const std::string& name) = 0;
    // The wheel turned `steps` notches at `at`, positive towards the person.
    virtual void Wheel(const os::Point& /*at*/, float /*steps*/) {}
    // Text the display's selection held, asked for by a middle press or
    // Ctrl+V, for where the keys go.
    virtual void Paste(const std::string& /*text*/) {}
};
