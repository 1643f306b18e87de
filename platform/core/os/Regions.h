#pragma once
// Regions to repaint or compose again, kept as rectangles that never
// overlap, so no pixel is painted twice.

#include "os/Rect.h"

#include <vector>

namespace os {

// Adds `region` to `regions`, which never overlap: a region that meets
// others becomes one with them. An invalid (empty) region adds nothing.
inline void AddRegion(std::vector<Rect>& regions, Rect region)
{
    if (!region.IsValid()) return;
    for (auto other = regions.begin(); other != regions.end();) {
        if (!(region & *other).IsValid()) {
            ++other;
            continue;
        }
        region = region | *other;
        regions.erase(other);
        other = regions.begin(); // the larger region may now meet one passed over
    }
    regions.push_back(region);
}

} // namespace os
