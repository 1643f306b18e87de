/*
 * Expresses a gap as a childless, viewless node whose size limits alone shape the row.
 */
#include "os/HLayoutSpacer.h"

namespace os {

HLayoutSpacer::HLayoutSpacer(const String& name, float minWidth, float maxWidth, float weight)
    : LayoutNode(name, weight)
{
    SetMinSize(Point(minWidth, 0));
    SetMaxSize(Point(maxWidth, LAYOUT_UNLIMITED));
}

HLayoutSpacer::~HLayoutSpacer() = default;

} // namespace os
