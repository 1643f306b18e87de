#pragma once
// os::HLayoutNode: a layout node that lines its children up from left to
// right, sharing its width among them by weight (see os::LayoutNode).

#include "os/LayoutNode.h"

namespace os {

class HLayoutNode : public LayoutNode {
public:
    explicit HLayoutNode(const String& name, float weight = 1.0f);
    ~HLayoutNode() override;

protected:
    void LayoutChildren(const Rect& inner) override;
    Point GetContentMinimumSize() const override;
};

} // namespace os
