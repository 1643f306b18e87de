#pragma once
// os::Separator: a line that divides a group of views, across a
// horizontal or down a vertical space.

#include "os/LayoutNode.h"
#include "os/View.h"

namespace os {

class Separator : public View {
public:
    Separator(const Rect& frame, const String& name, orientation direction = HORIZONTAL, uint32_t resizeMask = 0,
              uint32_t flags = 0);
    ~Separator() override;

    orientation GetOrientation() const { return m_Orientation; }

    // Thin across the line, short along it, so a layout stretches it.
    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;

private:
    orientation m_Orientation;
};

} // namespace os
