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
    void DescribeAccessible(AccessibleNode& node) const override;

    void KeyDown(const InputEvent& key) override;

    // The character a label marks with "_" ("_Ok": "o"), an ASCII letter
    // in lower case; empty when it marks none ("__" is a plain "_").
    static String MarkedLetter(const String& label);

protected:
    // Held over, the button is drawn pressed; a click is Invoke().
    void PressChanged(bool over) override;
    void Clicked() override;

private:
    std::atomic<bool> m_Pressed{false};
};

} // namespace os
