/*
 * Lays out and measures children by passing VERTICAL to the helpers LayoutAlong and
 * ChildrenMinimumAlong, which do the actual work.
 */
#include "os/VLayoutNode.h"

namespace os {

VLayoutNode::VLayoutNode(const String& name, float weight) : LayoutNode(name, weight) {}

VLayoutNode::~VLayoutNode() = default;

void VLayoutNode::LayoutChildren(const Rect& inner) { LayoutAlong(inner, VERTICAL); }

Point VLayoutNode::GetContentMinimumSize() const { return ChildrenMinimumAlong(VERTICAL); }

} // namespace os
