#pragma once
// os::HLayoutSpacer: empty space in a row of a layout, as wide as the
// layout makes it between its minimum and maximum width. With both the
// same it is a fixed gap. It limits only the width; across the row it
// takes whatever height the row has.

#include "os/LayoutNode.h"

namespace os {

class HLayoutSpacer : public LayoutNode {
public:
    HLayoutSpacer(const String& name, float minWidth = 0.0f, float maxWidth = LAYOUT_UNLIMITED, float weight = 1.0f);
    ~HLayoutSpacer() override;
};

} // namespace os
