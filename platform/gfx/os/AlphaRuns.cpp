#include "os/AlphaRuns.h"

#include "os/Bitmap.h"
#include "os/Raster.h"

namespace os {

namespace {

// Opaque stretches shorter than this next to partly clear pixels are
// blended with them: a run of its own costs more than mixing them does.
constexpr int MIN_COPY = 8;

} // namespace

AlphaRuns::AlphaRuns(const Bitmap& bitmap)
{
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    m_RowStarts.reserve(size_t(height) + 1);
    auto add = [this](int begin, int end, bool opaque) {
        if (begin < end) m_Runs.push_back(Run{uint16_t(begin), uint16_t(end), opaque});
    };
    for (int y = 0; y < height; ++y) {
        m_RowStarts.push_back(uint32_t(m_Runs.size()));
        const uint32_t* row = Raster::Row(bitmap.LockRaster(), bitmap.GetBytesPerRow(), y);
        int x = 0;
        while (x < width) {
            if ((row[x] >> 24) == 0) {
                ++x;
                continue;
            }
            // A stretch of pixels that are not clear: its long opaque parts
            // are copied, the rest blended.
            int blendFrom = x;
            while (x < width && (row[x] >> 24) != 0) {
                if ((row[x] >> 24) != 255) {
                    ++x;
                    continue;
                }
                int opaqueFrom = x;
                while (x < width && (row[x] >> 24) == 255) ++x;
                // Copied when long, or when no partly clear pixel touches
                // it (nothing would be blended with it).
                bool alone = blendFrom == opaqueFrom && (x == width || (row[x] >> 24) == 0);
                if (x - opaqueFrom < MIN_COPY && !alone) continue;
                add(blendFrom, opaqueFrom, false);
                add(opaqueFrom, x, true);
                blendFrom = x;
            }
            add(blendFrom, x, false);
        }
    }
    m_RowStarts.push_back(uint32_t(m_Runs.size()));
}

} // namespace os
