/*
 * Binds the shared weight algorithm and its matching minimum calculation to the horizontal axis;
 * both must use the same axis.
 */
#include "os/HLayoutNode.h"

namespace os {

HLayoutNode::HLayoutNode(const String& name, float weight) : LayoutNode(name, weight) {}

HLayoutNode::~HLayoutNode() = default;

void HLayoutNode::LayoutChildren(const Rect& inner) { LayoutAlong(inner, HORIZONTAL); }

Point HLayoutNode::GetContentMinimumSize() const { return ChildrenMinimumAlong(HORIZONTAL); }

} // namespace os
