/*
 * Splits byte strings into characters with one validating decoder, Read, which yields a code point
 * and a length, the length being 0 where no valid sequence starts. The edge functions, Decode and
 * Replaced turn that 0 into a step of one byte, so a walk over broken input still moves on. No
 * state is kept between calls.
 */
#include "os/Utf8.h"

namespace os {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The sequence's length a lead byte announces, or 0 for a byte that
// leads none (a continuation byte, 0xf8 and above).
size_t AnnouncedLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xe0) == 0xc0) return 2;
    if ((lead & 0xf0) == 0xe0) return 3;
    if ((lead & 0xf8) == 0xf0) return 4;
    return 0;
}

// The sequence's code point, or REPLACEMENT when it is no valid one.
char32_t Read(std::string_view text, size_t offset, size_t& length)
{
    // Stays 0 on every failing return, which is how a caller tells a bad byte from a real U+FFFD
    // in the text, whose length is 3.
    length = 0;
    if (offset >= text.size()) return Utf8::REPLACEMENT;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[offset + k]); };
    size_t announced = AnnouncedLength(byte(0));
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (announced == 0 || offset + announced > text.size()) return Utf8::REPLACEMENT;
    // Indexed by the announced length, to strip the length marker from the lead byte. For e2 82
    // ac: 0xe2 & 0x0f is 2, then 0x82, then 0x20ac.
    static constexpr unsigned char leadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    char32_t code = byte(0) & leadBits[announced];
    for (size_t k = 1; k < announced; ++k) {
        if (!IsContinuation(byte(k))) return Utf8::REPLACEMENT;
        code = (code << 6) | (byte(k) & 0x3f);
    }
    // Shortest form only, no surrogates, nothing past U+10FFFF.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // c0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused; f4 90 80 80
    // gives 0x110000, past the limit.
    if (code < least[announced] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return Utf8::REPLACEMENT;
    length = announced;
    return code;
}

} // namespace

size_t Utf8::SequenceAt(std::string_view text, size_t offset)
{
    size_t length = 0;
    Read(text, offset, length);
    return length;
}

size_t Utf8::NextEdge(std::string_view text, size_t offset)
{
    if (offset >= text.size()) return text.size();
    size_t length = SequenceAt(text, offset);
    return offset + (length ? length : 1);
}

size_t Utf8::PreviousEdge(std::string_view text, size_t offset)
{
    // An offset past the end counts as the end.
    if (offset > text.size()) offset = text.size();
    if (offset == 0) return 0;
    // A valid sequence ending here, or one byte.
    for (size_t back = 2; back <= 4 && back <= offset; ++back)
        if (SequenceAt(text, offset - back) == back) return offset - back;
    // Length 1 needs no test in the loop, since an ASCII byte and a bad byte both end up here.
    return offset - 1;
}

bool Utf8::IsOneCharacter(std::string_view text) { return !text.empty() && NextEdge(text, 0) == text.size(); }

char32_t Utf8::CodeAt(std::string_view text, size_t offset)
{
    size_t length = 0;
    return Read(text, offset, length);
}

std::vector<char32_t> Utf8::Decode(std::string_view text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Without the cast, a signed char of 0x80 or more would be negative and pass as ASCII.
        if (static_cast<unsigned char>(text[i]) < 0x80) { // most text: one byte, one character
            out.push_back(static_cast<unsigned char>(text[i++]));
            continue;
        }
        size_t length = 0;
        out.push_back(Read(text, i, length));
        i += length ? length : 1;
    }
    return out;
}

std::string Utf8::Replaced(std::string_view text)
{
    std::string out;
    // Only a first guess: a bad byte grows to three bytes, so the string may still reallocate.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = SequenceAt(text, i);
        if (length) out.append(text.substr(i, length));
        else out.append("\xef\xbf\xbd");
        i += length ? length : 1;
    }
    return out;
}

} // namespace os
