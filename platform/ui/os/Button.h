#pragma once
// os::Button: a labelled push button. Pressing it is Invoke(): its
// message goes to its target (its window unless set otherwise). A person
// presses it by a primary press and a release inside it (it looks pressed
// while the button is held over it), or with Return or Space while it has
// the focus.

#include "os/Control.h"

#include <atomic>

namespace os {

class Button : public Control {
public:
    // Takes ownership of `message`.
    Button(const Rect& frame, const String& name, const String& label, Message* message,
           uint32_t resizeMask = 0, uint32_t flags = 0);
    ~Button() override;

    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;

    void MouseDown(const Point& position, uint32_t buttons) override;
    void MouseMove(const Point& position, int transit, uint32_t buttons, Message* data) override;
    void MouseUp(const Point& position, uint32_t buttons, Message* data) override;
    void KeyDown(const String& key) override;

    // Whether the button is drawn pressed in: held down with the pointer
    // over it. Setting it repaints.
    void SetPressed(bool pressed);
    bool IsPressed() const { return m_Pressed.load(std::memory_order_relaxed); }

private:
    bool m_Held = false; // the window's thread only: a press began here
    std::atomic<bool> m_Pressed{false};
};

} // namespace os
