// Feeds arbitrary bytes to the reader of a disc tool's progress and to the
// keeper of its telling line, whole and cut at a place the first byte
// chooses: nothing may crash, the readings must not depend on the cut,
// and every figure read is in its range.

#include "ProgressParser.h"
#include "TellingLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    std::string_view words(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t cut = words.empty() ? 0 : data[0] % (words.size() + 1);

    ProgressParser whole, pieces;
    std::vector<ProgressParser::Reading> once, twice;
    whole.Feed(words, once);
    pieces.Feed(words.substr(0, cut), twice);
    pieces.Feed(words.substr(cut), twice);
    if (once != twice) std::abort();
    for (const ProgressParser::Reading& r : once) {
        if (r.phase == ProgressParser::Phase::None) std::abort();
        if (r.doneMb > ProgressParser::MOST_MB || r.totalMb > ProgressParser::MOST_MB) std::abort();
        if (r.percent > 100 || r.speed > static_cast<double>(ProgressParser::MOST_MB)) std::abort();
    }

    TellingLine a("/img.iso"), b("/img.iso");
    a.Feed(words);
    b.Feed(words.substr(0, cut));
    b.Feed(words.substr(cut));
    for (bool failed : {false, true}) {
        std::string line = a.Choose(failed);
        if (line != b.Choose(failed) || line.size() > TellingLine::MOST_LINE_BYTES) std::abort();
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    }
    return 0;
}
