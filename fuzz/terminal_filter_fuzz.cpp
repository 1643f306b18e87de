// Feeds arbitrary bytes, cut into pieces the first byte chooses, to the
// filter between a tool's words and a terminal. What comes out must be
// what the whole text gives at once, and must hold no control but tab and
// line breaks, no C1 control (as UTF-8 or as a raw byte) and no
// bidirectional override.

#include <os/TerminalFilter.h>
#include <os/Utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool Safe(std::string_view shown)
{
    for (size_t i = 0; i < shown.size();) {
        os::Utf8::Step step = os::Utf8::DecodeStep(shown.substr(i));
        if (step.found != os::Utf8::Found::Character) {
            auto byte = static_cast<unsigned char>(shown[i]);
            if (byte >= 0x80 && byte <= 0x9f) return false;
            ++i;
            continue;
        }
        char32_t c = step.code;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7f && c <= 0x9f)) return false;
        if ((c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)) return false;
        i += step.length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t piece = data[0] % 7 + 1;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    os::TerminalFilter filter;
    std::string shown;
    char out[os::TerminalFilter::OutputSize(7)];
    for (size_t at = 0; at < text.size(); at += piece) {
        std::string_view part = text.substr(at, piece);
        shown.append(out, filter.Filter(part.data(), part.size(), out));
        if (filter.Held() > os::TerminalFilter::MAX_HELD) std::abort();
    }
    shown.append(out, filter.Finish(out));
    if (shown != os::TerminalFilter::Shown(text) || !Safe(shown)) std::abort();
    return 0;
}
