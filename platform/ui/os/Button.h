#pragma once
// os::Button: a labelled push button. Pressing it is Invoke(): its
// message goes to its target (its window unless set otherwise).

#include "os/Control.h"

namespace os {

class Button : public Control {
public:
    // Takes ownership of `message`.
    Button(const Rect& frame, const String& name, const String& label, Message* message,
           uint32_t resizeMask = 0, uint32_t flags = 0);
    ~Button() override;

    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;
};

} // namespace os
