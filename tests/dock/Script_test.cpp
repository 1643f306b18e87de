// The script's words: quoting, escapes, comments and the lines the Dock
// must refuse rather than guess at.

#include "Script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

struct Case {
    const char* line;
    std::vector<std::string> words; // expected; ignored when `fails`
    bool fails = false;
};

const Case kCases[] = {
    {"click 1 2", {"click", "1", "2"}},
    {"  move\t3.5   -4  ", {"move", "3.5", "-4"}},
    {"", {}},
    {" \t ", {}},
    {"# a comment", {}},
    {"   # an indented comment", {}},
    {"pick #1", {"pick", "#1"}},
    {"pick \"Erase Disk (Fast)...\"", {"pick", "Erase Disk (Fast)..."}},
    {"choose \"a \\\"b\\\" c\"", {"choose", "a \"b\" c"}},
    {"choose \"back\\\\slash\"", {"choose", "back\\slash"}},
    {"choose \"two\\nlines\"", {"choose", "two\nlines"}},
    {"device \"\"", {"device", ""}},
    {"\"quoted\" \"words\"\t\"only\"", {"quoted", "words", "only"}},
    {"choose /a\\b", {"choose", "/a\\b"}}, // a bare backslash is just a byte
    {"choose \"\xff\xfe\"", {"choose", "\xff\xfe"}},
    {"choose \"not closed", {}, true},
    {"choose \"ends in a backslash\\", {}, true},
    {"choose \"tab\\t\"", {}, true},
    {"choose \"a\"b", {}, true},
    {"choose a\"b\"", {}, true},
};

TEST(ScriptTokenise, SplitsEachLineAsTheTableSays)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        // Both outputs start out dirty, so the checks hold only if Tokenise clears the words on
        // failure and the error on success.
        std::vector<std::string> words = {"left over"};
        std::string error = "left over";
        bool ok = Script::Tokenise(c.line, words, error);
        if (c.fails) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(words.empty());
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(error, "");
            EXPECT_EQ(words, c.words);
        }
    }
}

TEST(ScriptNext, NumbersEveryLineAndDropsLineEnds)
{
    // Five lines: a comment, a command ended by \r\n, a blank line, an unclosed quote, and a last
    // word without a line break.
    std::string text = "# head\r\nclick 1 2\r\n\nbad \"quote\nlast";
    FILE* file = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(file, nullptr);
    Script script(file);
    std::vector<Script::Line> lines;
    for (Script::Line line; script.Next(line);) lines.push_back(line);
    std::fclose(file);

    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].number, static_cast<int>(i + 1));
    EXPECT_TRUE(lines[0].words.empty());
    EXPECT_EQ(lines[1].words, (std::vector<std::string>{"click", "1", "2"}));
    EXPECT_TRUE(lines[2].words.empty());
    // Blank and refused lines both come back without words; only the error tells them apart.
    EXPECT_TRUE(lines[2].error.empty());
    EXPECT_FALSE(lines[3].error.empty());
    EXPECT_EQ(lines[4].words, (std::vector<std::string>{"last"})); // no final line break
}

TEST(ScriptNext, AReadErrorEndsTheLinesAndIsKept)
{
    // Two lines, then the input fails as a disc or a hung-up terminal can.
    struct Source {
        std::string text = "click 1 2\nstate\n";
        size_t at = 0;
    } source;
    cookie_io_functions_t io{};
    // A lambda without captures converts to the plain function pointer that the C struct needs, so
    // its state comes in through the cookie.
    io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        auto* s = static_cast<Source*>(cookie);
        // Returning -1 with errno set is a failure, where 0 would be a normal end. The 16 bytes of
        // text go out first, and the next read fails.
        if (s->at == s->text.size()) {
            errno = EIO;
            return -1;
        }
        size_t n = std::min(size, s->text.size() - s->at);
        s->text.copy(buffer, n, s->at);
        s->at += n;
        return static_cast<ssize_t>(n);
    };
    FILE* file = fopencookie(&source, "r", io);
    ASSERT_NE(file, nullptr);
    Script script(file);
    std::vector<Script::Line> lines;
    for (Script::Line line; script.Next(line);) lines.push_back(line);
    std::fclose(file);
    ASSERT_EQ(lines.size(), 2u);
    // The stream is closed by now, so the error must have been stored when the read failed.
    EXPECT_EQ(script.GetReadError(), EIO);

    std::string text = "state\n";
    FILE* whole = fmemopen(text.data(), text.size(), "r");
    Script plain(whole);
    // Runs the script to its end, so that the ordinary end of input has been met before the error
    // is asked for.
    for (Script::Line line; plain.Next(line);) {
    }
    std::fclose(whole);
    EXPECT_EQ(plain.GetReadError(), 0) << "the end of the input is no error";
}

} // namespace
