#pragma once
// os::CheckBox: a box with a label that is ticked or clear. Its value is
// a bool, false at first. A primary press and release inside it, or Space
// while it has the focus, turns it over and sends its message.

#include "os/Control.h"

namespace os {

class CheckBox : public Control {
public:
    // Takes ownership of `message`.
    CheckBox(const Rect& frame, const String& name, const String& label, Message* message, uint32_t resizeMask = 0,
             uint32_t flags = 0);
    ~CheckBox() override;

    // Takes the value as a bool (Variant::AsBool); a Variant that holds
    // nothing is refused.
    void SetValue(const Variant& value, bool invoke = true) override;
    bool IsChecked() const { return GetValue().AsBool(); }

    // Where the box is drawn, in the view's coordinates.
    Rect GetBoxFrame() const;

    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;
    void DescribeAccessible(AccessibleNode& node) const override;

    void KeyDown(const InputEvent& key) override;

protected:
    // A click turns the box over.
    void Clicked() override;
};

} // namespace os
