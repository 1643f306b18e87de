#include "os/Utf8.h"

namespace os {

namespace {

// The bytes a well-formed sequence may have after `lead`: `length` in
// all, the second in [low, high], any further in [0x80, 0xbf]. This
// leaves out overlong forms, surrogates and what lies past U+10FFFF. A
// length of 0: `lead` begins no sequence.
struct Form {
    size_t length;
    unsigned char low, high;
};

Form FormOf(unsigned char lead)
{
    if (lead < 0x80) return {1, 0, 0};
    if (lead < 0xc2) return {0, 0, 0}; // a continuation, or overlong
    if (lead < 0xe0) return {2, 0x80, 0xbf};
    if (lead == 0xe0) return {3, 0xa0, 0xbf};
    if (lead == 0xed) return {3, 0x80, 0x9f};
    if (lead < 0xf0) return {3, 0x80, 0xbf};
    if (lead == 0xf0) return {4, 0x90, 0xbf};
    if (lead < 0xf4) return {4, 0x80, 0xbf};
    if (lead == 0xf4) return {4, 0x80, 0x8f};
    return {0, 0, 0};
}

// The sequence's code point, or REPLACEMENT when it is no valid one.
char32_t Read(std::string_view text, size_t offset, size_t& length)
{
    length = 0;
    if (offset >= text.size()) return Utf8::REPLACEMENT;
    Utf8::Step step = Utf8::DecodeStep(text.substr(offset));
    if (step.found != Utf8::Found::Character) return Utf8::REPLACEMENT;
    length = step.length;
    return step.code;
}

} // namespace

Utf8::Step Utf8::DecodeStep(std::string_view text)
{
    if (text.empty()) return {Found::Incomplete, REPLACEMENT, 0};
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    Form form = FormOf(byte(0));
    if (form.length == 0) return {Found::BadByte, REPLACEMENT, 1};
    static constexpr unsigned char leadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    char32_t code = byte(0) & leadBits[form.length];
    for (size_t k = 1; k < form.length; ++k) {
        if (k >= text.size()) return {Found::Incomplete, REPLACEMENT, k};
        unsigned char low = k == 1 ? form.low : 0x80, high = k == 1 ? form.high : 0xbf;
        if (byte(k) < low || byte(k) > high) return {Found::BadByte, REPLACEMENT, 1};
        code = (code << 6) | (byte(k) & 0x3f);
    }
    return {Found::Character, code, form.length};
}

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

std::string_view Utf8::Head(std::string_view text, size_t most)
{
    if (text.size() <= most) return text;
    size_t cut = most;
    // A valid sequence that starts up to three bytes before the cut and
    // runs past it.
    for (size_t back = 1; back <= 3 && back <= cut; ++back)
        if (SequenceAt(text, cut - back) > back) {
            cut -= back;
            break;
        }
    return text.substr(0, cut);
}

bool Utf8::IsOneCharacter(std::string_view text) { return !text.empty() && NextEdge(text, 0) == text.size(); }

size_t Utf8::Count(std::string_view text)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i = NextEdge(text, i)) ++count;
    return count;
}

size_t Utf8::CutAt(std::string_view text, size_t most)
{
    if (most >= text.size()) return text.size();
    // A character that starts before `most` and would run past it goes.
    for (size_t back = 1; back < MOST_BYTES && back <= most; ++back)
        if (SequenceAt(text, most - back) > back) return most - back;
    return most;
}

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

size_t Utf8::Encode(char32_t code, char* out)
{
    // The lead byte's marker for each length, and the largest code point
    // each length holds.
    static constexpr unsigned char marker[] = {0, 0x00, 0xc0, 0xe0, 0xf0};
    static constexpr char32_t most[] = {0, 0x7f, 0x7ff, 0xffff, 0x10ffff};
    if ((code >= 0xd800 && code <= 0xdfff) || code > most[MOST_BYTES]) return 0;
    size_t length = 1;
    while (code > most[length]) ++length;
    for (size_t k = length - 1; k > 0; --k, code >>= 6) out[k] = static_cast<char>(0x80 | (code & 0x3f));
    out[0] = static_cast<char>(marker[length] | code);
    return length;
}

void Utf8::Append(std::string& out, char32_t code)
{
    char bytes[MOST_BYTES];
    out.append(bytes, Encode(code, bytes));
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
