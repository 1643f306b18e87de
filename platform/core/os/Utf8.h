#pragma once
// os::Utf8: the one reading of UTF-8 in the platform, shared by the font,
// the text field, alerts and the Dock, so a text is cut, drawn, edited and
// reported by the same characters.
//
// Texts are bytes (a file name can hold any byte), so reading never fails:
// a valid character is a shortest-form sequence of one to four bytes, no
// surrogate and nothing past U+10FFFF; every other byte is a character of
// its own, which stands for U+FFFD wherever a code point is needed. A
// valid sequence starts with a byte that no sequence continues with, so
// the characters found walking backwards are those found walking forwards.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace os {

class Utf8 {
public:
    // What a byte that is not valid UTF-8 stands for.
    static constexpr char32_t REPLACEMENT = 0xfffd;

    // What one step of reading finds at the start of some bytes.
    enum class Found {
        Character,  // a valid sequence: `code` and its `length`
        BadByte,    // the first byte is a character of its own (length 1)
        Incomplete, // the bytes begin a valid sequence but end before it
                    // does (also when there are none): wait for more
    };
    struct Step {
        Found found;
        char32_t code;
        size_t length;
    };
    // Reads the character at the start of `text`, allocating nothing: the
    // step of a reader that takes its input in pieces. A text read whole
    // takes an Incomplete at its end as a bad byte.
    static Step DecodeStep(std::string_view text);

    // The length of the valid sequence that starts at text[offset], or 0
    // when none does (also at or past the end).
    static size_t SequenceAt(std::string_view text, size_t offset);
    // The edge after the character at `offset` (the end at or past it).
    static size_t NextEdge(std::string_view text, size_t offset);
    // The edge before the character that ends at `offset` (0 at the start).
    static size_t PreviousEdge(std::string_view text, size_t offset);
    // The longest head of `text` of at most `most` bytes that ends on a
    // character's edge: a valid sequence that the cut would split is left
    // out whole.
    static std::string_view Head(std::string_view text, size_t most);
    // Whether `text` is one character: one valid sequence, or one byte.
    static bool IsOneCharacter(std::string_view text);
    // How many characters `text` holds.
    static size_t Count(std::string_view text);
    // The last edge at or before `most` bytes: where a text kept to `most`
    // bytes ends without cutting into a character (the whole text when it
    // is no longer).
    static size_t CutAt(std::string_view text, size_t most);

    // The code point of the character at `offset` (REPLACEMENT for a bad
    // byte); `offset` must lie inside `text`.
    static char32_t CodeAt(std::string_view text, size_t offset);
    // Every character's code point, in order.
    static std::vector<char32_t> Decode(std::string_view text);
    // The longest a character's bytes are.
    static constexpr size_t MOST_BYTES = 4;
    // Writes the shortest form of `code` to `out` (room for MOST_BYTES),
    // allocating nothing; returns its length, or 0 (nothing written) for a
    // surrogate or anything past U+10FFFF, which no valid text holds.
    static size_t Encode(char32_t code, char* out);
    // Appends the shortest form of `code` to `out`; nothing for what Encode
    // refuses.
    static void Append(std::string& out, char32_t code);
    // `text` with each bad byte replaced by U+FFFD's three bytes, so it is
    // valid UTF-8 (what a report that must be valid UTF-8 writes).
    static std::string Replaced(std::string_view text);
};

} // namespace os
