#pragma once
// os::VLayoutNode: a layout node that stacks its children from top to
// bottom, sharing its height among them by weight (see os::LayoutNode).

#include "os/LayoutNode.h"

namespace os {

class VLayoutNode : public LayoutNode {
public:
    explicit VLayoutNode(const String& name, float weight = 1.0f);
    ~VLayoutNode() override;

protected:
    void LayoutChildren(const Rect& inner) override;
    Point GetContentMinimumSize() const override;
};

} // namespace os
