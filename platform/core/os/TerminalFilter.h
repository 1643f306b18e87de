#pragma once
// os::TerminalFilter: words from outside (a tool's, a file name) made
// safe to write to a terminal, so that they can only be read, never set
// the terminal's title, switch its screen, move its cursor or turn the
// text that follows around. Every control character but tab, line feed
// and carriage return is shown visibly: C0 controls and DEL in caret
// form ("^[" for ESC, "^?" for DEL), C1 controls as "\u009b" when they
// come as UTF-8 and as "\x9b" when they come as a raw byte (0x80 to 0x9f
// outside a valid sequence, which some terminals take as controls), and
// the bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069) as "\u202e" and the like. Everything else passes as
// it came, bytes that are no UTF-8 included. An escape sequence loses its
// ESC and so is plain text.
//
// It takes its input in pieces of any size, keeping at most the few bytes
// of a character cut short at a piece's end, and allocates nothing (but
// Shown), so a forked child may use it before exec.

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

class TerminalFilter {
public:
    // The most bytes one byte in becomes ("\x9b" for a raw 0x9b).
    static constexpr size_t MAX_GROWTH = 4;
    // The most bytes kept from one piece for the next.
    static constexpr size_t MAX_HELD = 3;
    // How large `out` must be for a piece of `size` bytes.
    static constexpr size_t OutputSize(size_t size) { return (size + MAX_HELD) * MAX_GROWTH; }

    // Filters the next `size` bytes into `out` (at least OutputSize(size)
    // bytes); returns how many it wrote there. The bytes that begin a
    // character but end before it does are kept for the next call.
    size_t Filter(const char* in, size_t size, char* out);
    // The end of the input: what is kept is shown as bytes of their own.
    size_t Finish(char* out);
    // How many bytes of the input so far are kept, not yet written out.
    size_t Held() const { return m_HeldSize; }

    // `text`, whole, as the filter shows it.
    static std::string Shown(std::string_view text);

private:
    size_t Run(const char* in, size_t size, char* out, bool last);

    char m_Held[MAX_HELD] = {};
    size_t m_HeldSize = 0;
};

} // namespace os
