#pragma once
// os::Button: a labelled push button. Pressing it is Invoke(): its
// message goes to its target (its window unless set otherwise). A person
// presses it by a primary press and a release inside it (drawn pressed
// while the button is held over it), or with Return or Space while it has
// the focus. A label may mark its key with "_" (see View::DrawLabel).

#include "os/Control.h"

#include <atomic>

namespace os {

class Button : public Control {
public:
    // Takes ownership of `message`.
    Button(const Rect& frame, const String& name, const String& label, Message* message, uint32_t resizeMask = 0,
           uint32_t flags = 0);
    ~Button() override;

    // Drawn held down (true) or up; repaints when it changes. Any thread.
    void SetPressed(bool pressed);
    bool IsPressed() const { return m_Pressed.load(std::memory_order_acquire); }

    // The label's width with room round it, and a face tall enough for
    // one line.
    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;

    void MouseDown(const Point& position, uint32_t buttons) override;
    void MouseMove(const Point& position, int transit, uint32_t buttons, Message* data) override;
    void MouseUp(const Point& position, uint32_t buttons, Message* data) override;
    void KeyDown(const String& key) override;

private:
    bool m_Held = false; // the window's thread only: a press began here
    std::atomic<bool> m_Pressed{false};
};

} // namespace os
