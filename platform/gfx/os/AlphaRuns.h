#pragma once
// os::AlphaRuns: where a bitmap's pixels are fully clear, fully opaque or
// partly clear, row by row, as runs. Blending a picture over what is
// there then skips its clear pixels unread, copies its opaque stretches
// and mixes only the rest, without asking each pixel's alpha again on
// every draw. A bitmap keeps its runs while its pixels stay as they are
// (os::Bitmap::GetAlphaRuns).

#include <cstdint>
#include <vector>

namespace os {

class Bitmap;

class AlphaRuns {
public:
    // Pixels begin..end - 1 of a row: opaque ones, copied as they are, or
    // a stretch to blend (partly clear pixels, with opaque ones among them
    // where copying apart would not pay).
    struct Run {
        uint16_t begin;
        uint16_t end;
        bool opaque;
    };

    // The runs of every row of `bitmap`, a CS_RGB32 bitmap at most 65535
    // pixels wide.
    explicit AlphaRuns(const Bitmap& bitmap);

    // The runs of every row: row y's are runs[starts[y]] up to
    // runs[starts[y + 1]], left to right, with clear pixels between them.
    // Plain pointers, so a loop writing pixels meanwhile keeps them at hand.
    struct Rows {
        const Run* runs;
        const uint32_t* starts;
    };
    Rows GetRows() const { return Rows{m_Runs.data(), m_RowStarts.data()}; }

private:
    std::vector<uint32_t> m_RowStarts; // the first run of each row, then the end
    std::vector<Run> m_Runs;
};

} // namespace os
