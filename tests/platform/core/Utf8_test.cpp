// The one reading of UTF-8: code points with a replacement for each bad
// byte, the character edges an editor steps over, and the valid text a
// report writes. The font, the text field, alerts and the Dock all read by
// it, so these cases hold for each of them.

#include <os/Utf8.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(Utf8, DecodingReplacesEachByteThatIsNotValid)
{
    const char32_t R = 0xfffd;
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string codes;
    };
    const Case cases[] = {
        {"ascii", "Ok", U"Ok"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5", U"\u00e9\u20ac\U0001f525"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         {U'a', R, U'b'}},
        {"a sequence cut short at the end", "a\xe2\x82", {U'a', R, R}},
        {"a sequence cut by a plain byte",
         "\xe2"
         "a",
         {R, U'a'}},
        {"overlong slash", "\xc0\xaf", {R, R}},
        {"overlong three-byte", "\xe0\x80\xaf", {R, R, R}},
        {"a surrogate", "\xed\xa0\x80", {R, R, R}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {R, R, R, R}},
        {"bytes never used", "\xfe\xff", {R, R}},
        {"a zero byte is a character", std::string("a\0b", 3), {U'a', U'\0', U'b'}},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got = os::Utf8::Decode(c.bytes);
        EXPECT_EQ(std::u32string(got.begin(), got.end()), c.codes) << c.name;
    }
}

TEST(Utf8, EdgesStepOverWholeCharactersAndSingleBadBytes)
{
    // "a", "é" (2 bytes), a stray continuation byte, "€" (3 bytes).
    const std::string text = "a\xc3\xa9\x80\xe2\x82\xac";
    std::vector<size_t> forward, backward;
    for (size_t at = 0; at < text.size(); at = os::Utf8::NextEdge(text, at)) forward.push_back(at);
    for (size_t at = text.size(); at > 0; at = os::Utf8::PreviousEdge(text, at)) backward.push_back(at);
    EXPECT_EQ(forward, (std::vector<size_t>{0, 1, 3, 4}));
    EXPECT_EQ(backward, (std::vector<size_t>{7, 4, 3, 1}));
}

TEST(Utf8, AHeadIsCutOnACharactersEdge)
{
    struct Case {
        std::string text;
        size_t most;
        std::string head;
    };
    const std::vector<Case> cases = {
        {"abc", 5, "abc"},                            // short enough: whole
        {"a\xc3\xa9", 2, "a"},                        // inside "é": left out whole
        {"a\xe2\x82\xac", 3, "a"},                    // inside "€"
        {"\xf0\x9f\x94\xa5x", 3, ""},                 // inside a four-byte flame
        {"\xf0\x9f\x94\xa5x", 4, "\xf0\x9f\x94\xa5"}, // on its edge
        {"a\x80\x80\x80", 2, "a\x80"},                // bad bytes are characters of their own
        {"a\xc3", 1, "a"},                            // a sequence cut short ends at its lead
    };
    for (const Case& c : cases) EXPECT_EQ(os::Utf8::Head(c.text, c.most), c.head) << c.text << " at " << c.most;
}

TEST(Utf8, EveryReadingAgreesOnTheCharacters)
{
    // Messy texts: each walk (forwards, backwards, decoding, replacing)
    // must find the same characters, or a caret, a glyph and a report
    // would fall out of step.
    const std::string texts[] = {
        "plain",
        "a\xc3\xa9\x80\xe2\x82\xac",
        "\xe2\x82\xe2\x82\xac\xc3",
        "\xf0\x9f\x94\xa5\xf0\x9f\x94",
        "\xed\xa0\x80\xc0\xaf\xf4\x90\x80\x80\xff",
        std::string("\0\x80\0", 3),
    };
    for (const std::string& text : texts) {
        std::vector<size_t> forward, backward;
        for (size_t at = 0; at < text.size(); at = os::Utf8::NextEdge(text, at)) forward.push_back(at);
        for (size_t at = text.size(); at > 0;) backward.insert(backward.begin(), at = os::Utf8::PreviousEdge(text, at));
        EXPECT_EQ(forward, backward) << text;
        std::vector<char32_t> codes = os::Utf8::Decode(text);
        ASSERT_EQ(codes.size(), forward.size()) << text;
        for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(os::Utf8::CodeAt(text, forward[i]), codes[i]) << text;
        EXPECT_EQ(os::Utf8::Decode(os::Utf8::Replaced(text)), codes) << "replaced, the text reads the same: " << text;
    }
}

TEST(Utf8, ReplacedTextIsValidWithOneReplacementForEachBadByte)
{
    const std::string R = "\xef\xbf\xbd";
    struct Case {
        std::string text, replaced;
    } cases[] = {
        {"ok \xc3\xa9", "ok \xc3\xa9"},   {"bad\xc3", "bad" + R},      {"cut\xe2\x82", "cut" + R + R},
        {"\xff\xfe.iso", R + R + ".iso"}, {"\xed\xa0\x80", R + R + R},
    };
    for (const Case& c : cases) EXPECT_EQ(os::Utf8::Replaced(c.text), c.replaced) << c.text;
}

TEST(Utf8, OneCharacterIsOneValidSequenceOrOneByte)
{
    struct Case {
        std::string text;
        bool one;
    } cases[] = {
        {"a", true},   {"\xff", true},      {"\xc3\xa9", true},  {"\xf0\x9f\x94\xa5", true}, {"", false},
        {"ab", false}, {"\xc0\xaf", false}, {"\xe2\x82", false}, {"Return", false},
    };
    for (const Case& c : cases) EXPECT_EQ(os::Utf8::IsOneCharacter(c.text), c.one) << c.text;
}

} // namespace

TEST(Utf8, AStepTellsACharacterCutShortFromABadByte)
{
    // A reader in pieces waits for more only where more could still make
    // a valid character.
    using F = os::Utf8::Found;
    struct Case {
        std::string bytes;
        F found;
        size_t length;
    };
    const Case cases[] = {
        {"", F::Incomplete, 0},
        {"a", F::Character, 1},
        {"\xe2\x82\xac", F::Character, 3},
        {"\xe2", F::Incomplete, 1},
        {"\xe2\x82", F::Incomplete, 2},
        {"\xf0\x9f\x94", F::Incomplete, 3},
        {"\xe2"
         "a",
         F::BadByte, 1},
        {"\xe0\x80", F::BadByte, 1}, // can only be overlong
        {"\xed\xa0", F::BadByte, 1}, // can only be a surrogate
        {"\xf4\x90", F::BadByte, 1}, // can only lie past U+10FFFF
        {"\xc0", F::BadByte, 1},
        {"\x9b", F::BadByte, 1},
    };
    for (const Case& c : cases) {
        os::Utf8::Step step = os::Utf8::DecodeStep(c.bytes);
        EXPECT_EQ(step.found, c.found) << testing::PrintToString(c.bytes);
        EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(os::Utf8::DecodeStep("\xe2\x82\xac").code, U'\u20ac');
}

TEST(Utf8, EncodingWritesTheShortestFormThatReadsBackAndRefusesWhatNoTextHolds)
{
    struct Case {
        char32_t code;
        std::string bytes; // empty: refused
    };
    const Case cases[] = {
        {U'\0', std::string(1, '\0')},
        {0x7f, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xd7ff, "\xed\x9f\xbf"},
        {0xd800, ""},
        {0xdfff, ""},
        {0xe000, "\xee\x80\x80"},
        {0xffff, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
        {0x110000, ""},
        {0xffffffff, ""},
    };
    for (const Case& c : cases) {
        std::string appended = "x";
        os::Utf8::Append(appended, c.code);
        EXPECT_EQ(appended, "x" + c.bytes) << std::hex << uint32_t(c.code);
        if (c.bytes.empty()) continue;
        os::Utf8::Step step = os::Utf8::DecodeStep(c.bytes);
        EXPECT_EQ(step.found, os::Utf8::Found::Character) << std::hex << uint32_t(c.code);
        EXPECT_EQ(step.code, c.code);
        EXPECT_EQ(step.length, c.bytes.size());
    }
}

TEST(Utf8, CountingAndCuttingTakeABadByteAsACharacterOfItsOwn)
{
    // "a", "€" (3 bytes), a stray continuation byte, "é" cut short, "b".
    const std::string text = "a\xe2\x82\xac\x80\xc3"
                             "b";
    EXPECT_EQ(os::Utf8::Count(text), 5u);
    EXPECT_EQ(os::Utf8::Count(""), 0u);
    EXPECT_EQ(os::Utf8::Count("\xe2\x82"), 2u);
    // Kept to `most` bytes, the text ends at the last edge there.
    const size_t cuts[] = {0, 1, 1, 1, 4, 5, 6, 7, 7};
    for (size_t most = 0; most < std::size(cuts); ++most)
        EXPECT_EQ(os::Utf8::CutAt(text, most), cuts[most]) << "most " << most;
}
