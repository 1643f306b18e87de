// What reaches a terminal from outside: controls, escapes, C1 and the
// bidirectional overrides shown visibly, the rest as it came, however the
// words are cut into pieces.

#include <os/TerminalFilter.h>
#include <os/Utf8.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs `text` through one filter in the pieces `cuts` marks.
std::string InPieces(const std::string& text, const std::vector<size_t>& cuts)
{
    // One filter serves all the pieces, so bytes it holds back at a cut are still there when the
    // next piece comes.
    os::TerminalFilter filter;
    std::string out;
    size_t from = 0;
    // The text's end is added as a last cut. A cut at 3 in a text of 3 bytes therefore gives a
    // piece of 3 bytes and then an empty one.
    std::vector<size_t> ends = cuts;
    ends.push_back(text.size());
    for (size_t to : ends) {
        // The buffer is made as large as the output could get, then shrunk to the count that
        // Filter says it wrote.
        std::string piece(os::TerminalFilter::OutputSize(to - from), '\0');
        piece.resize(filter.Filter(text.data() + from, to - from, piece.data()));
        out += piece;
        EXPECT_LE(filter.Held(), os::TerminalFilter::MAX_HELD);
        from = to;
    }
    // With no new input there must still be room for the held bytes, which Finish writes out.
    std::string rest(os::TerminalFilter::OutputSize(0), '\0');
    rest.resize(filter.Finish(rest.data()));
    EXPECT_EQ(filter.Held(), 0u);
    return out + rest;
}

struct Case {
    const char* name;
    std::string in;
    std::string shown;
};

// Some literals are split because a hex escape takes in every hex digit after it: "\x9b2J" would
// read 9b2 as one number. The C0 case gives its length, 5, as its first byte is a zero.
const Case CASES[] = {
    {"plain text, tab and line breaks", "a\tb\r\nc\n", "a\tb\r\nc\n"},
    {"a progress line rewritten", "10%\r20%\n", "10%\r20%\n"},
    {"title and screen escapes", "a\x1b]0;TAKEN\x07\x1b[?1049h", "a^[]0;TAKEN^G^[[?1049h"},
    {"other C0 and DEL", std::string("\0\x08\x0b\x0c\x7f", 5), "^@^H^K^L^?"},
    {"C1 as UTF-8",
     "\xc2\x9b"
     "2J\xc2\x80\xc2\x9f",
     "\\u009b2J\\u0080\\u009f"},
    {"C1 as raw bytes",
     "\x9b"
     "2J\x80\x9f",
     "\\x9b2J\\x80\\x9f"},
    {"an overlong ESC", "\xc0\x9b", "\xc0\\x9b"},
    {"a lead byte cut by a plain one",
     "\xc2"
     "A",
     "\xc2"
     "A"},
    {"a sequence cut short at the end", "\xe2\x80", "\xe2\\x80"},
    {"a surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
    {"bidirectional overrides and isolates",
     "\xe2\x80\xaa\xe2\x80\xae"
     "abc\xe2\x81\xa6\xe2\x81\xa9",
     "\\u202a\\u202eabc\\u2066\\u2069"},
    {"their neighbours pass", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    {"letters of two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5\xc2\xa0",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5\xc2\xa0"},
    {"bytes that are no UTF-8 above C1", "\xa0\xfe\xff", "\xa0\xfe\xff"},
};

TEST(TerminalFilter, ShowsControlsEscapesC1AndOverridesVisiblyAndPassesTheRest)
{
    for (const Case& c : CASES) EXPECT_EQ(os::TerminalFilter::Shown(c.in), c.shown) << c.name;
}

TEST(TerminalFilter, ShowsTheSameWhereverTheWordsAreCut)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> everyByte;
        for (size_t k = 1; k < c.in.size(); ++k) everyByte.push_back(k);
        EXPECT_EQ(InPieces(c.in, everyByte), c.shown) << "a byte at a time";
        // Cuts at 0 and at the full size are included, so an empty piece comes first or last.
        for (size_t k = 0; k <= c.in.size(); ++k) EXPECT_EQ(InPieces(c.in, {k}), c.shown) << "cut at " << k;
    }
}

TEST(TerminalFilter, KeepsOnlyWhatCouldStillBecomeACharacter)
{
    // What the copier that takes over counts on: all but the kept bytes
    // are out, so it starts at the first of them.
    os::TerminalFilter filter;
    char out[os::TerminalFilter::OutputSize(4)];
    // The last two bytes begin a character of three, so they are held and only "ab" comes out.
    EXPECT_EQ(std::string(out, filter.Filter("ab\xe2\x82", 4, out)), "ab");
    EXPECT_EQ(filter.Held(), 2u);
    EXPECT_EQ(std::string(out, filter.Filter("\xac", 1, out)), "\xe2\x82\xac");
    EXPECT_EQ(filter.Held(), 0u);
    EXPECT_EQ(std::string(out, filter.Filter("\xf0\x9f\x94", 3, out)), "");
    EXPECT_EQ(filter.Held(), 3u);
    // Once no more can come, the lead byte passes as it is, while 9f and 94 lie in the C1 range 80
    // to 9f and are written out.
    EXPECT_EQ(std::string(out, filter.Finish(out)), "\xf0\\x9f\\x94");
}

} // namespace
