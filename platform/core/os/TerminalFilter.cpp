#include "os/TerminalFilter.h"

#include "os/Utf8.h"

namespace os {

namespace {

const char HEX[] = "0123456789abcdef";

// Writes `\u` and four hex digits for `code`; returns the bytes written.
size_t PutCodePoint(char32_t code, char* out)
{
    out[0] = '\\';
    out[1] = 'u';
    for (int k = 0; k < 4; ++k) out[2 + k] = HEX[(code >> (12 - 4 * k)) & 0xf];
    return 6;
}

bool IsBidiControl(char32_t code) { return (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069); }

// Writes what `step` (read from `bytes`) shows as; returns the bytes written.
size_t Put(const Utf8::Step& step, const char* bytes, char* out)
{
    if (step.found == Utf8::Found::BadByte) {
        auto byte = static_cast<unsigned char>(bytes[0]);
        if (byte < 0x80 || byte > 0x9f) {
            out[0] = bytes[0];
            return 1;
        }
        out[0] = '\\';
        out[1] = 'x';
        out[2] = HEX[byte >> 4];
        out[3] = HEX[byte & 0xf];
        return 4;
    }
    char32_t code = step.code;
    if (code == '\t' || code == '\n' || code == '\r') {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x20 || code == 0x7f) {
        out[0] = '^';
        out[1] = static_cast<char>(code ^ 0x40); // ESC 0x1b: '[', DEL 0x7f: '?'
        return 2;
    }
    if ((code >= 0x80 && code <= 0x9f) || IsBidiControl(code)) return PutCodePoint(code, out);
    for (size_t k = 0; k < step.length; ++k) out[k] = bytes[k];
    return step.length;
}

} // namespace

size_t TerminalFilter::Run(const char* in, size_t size, char* out, bool last)
{
    const size_t held = m_HeldSize, total = held + size;
    auto at = [&](size_t i) { return i < held ? m_Held[i] : in[i - held]; };
    size_t written = 0;
    for (size_t pos = 0; pos < total;) {
        // A character that begins among the kept bytes is read from a copy
        // of its bytes; any other straight from the input.
        char window[4];
        const char* bytes;
        size_t available;
        if (pos < held) {
            available = 0;
            for (size_t i = pos; i < total && available < sizeof window; ++i) window[available++] = at(i);
            bytes = window;
        } else {
            bytes = in + (pos - held);
            available = total - pos;
        }
        Utf8::Step step = Utf8::DecodeStep(std::string_view(bytes, available));
        if (step.found == Utf8::Found::Incomplete) {
            if (!last) {
                // Fewer than four bytes are left, all of them this character's.
                char rest[MAX_HELD];
                size_t kept = 0;
                for (size_t i = pos; i < total; ++i) rest[kept++] = at(i);
                for (size_t i = 0; i < kept; ++i) m_Held[i] = rest[i];
                m_HeldSize = kept;
                return written;
            }
            step = {Utf8::Found::BadByte, Utf8::REPLACEMENT, 1};
        }
        written += Put(step, bytes, out + written);
        pos += step.length;
    }
    m_HeldSize = 0;
    return written;
}

size_t TerminalFilter::Filter(const char* in, size_t size, char* out) { return Run(in, size, out, false); }

size_t TerminalFilter::Finish(char* out) { return Run(nullptr, 0, out, true); }

std::string TerminalFilter::Shown(std::string_view text)
{
    std::string out(OutputSize(text.size()), '\0');
    TerminalFilter filter;
    size_t written = filter.Filter(text.data(), text.size(), out.data());
    written += filter.Finish(out.data() + written);
    out.resize(written);
    return out;
}

} // namespace os
