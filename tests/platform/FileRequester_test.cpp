// What a file requester reports for a name taken in a folder: always an
// absolute path, built from the text alone.

#include <os/FileRequester.h>

#include <gtest/gtest.h>

namespace {

TEST(FileRequester, MakeAbsoluteJoinsOnlyRelativeNames)
{
    struct Case {
        const char* chosen;
        const char* folder;
        const char* reported;
    } cases[] = {
        {"/abs/x.iso", "/work", "/abs/x.iso"},
        {"//abs//x.iso", "/work", "//abs//x.iso"},
        {"x.iso", "/work", "/work/x.iso"},
        {"-version", "/work", "/work/-version"},
        {"blank=all", "/", "/blank=all"},
        {"../up/./x", "/work/", "/work/../up/./x"},
        {"a b\n\"c\"", "/w d", "/w d/a b\n\"c\""},
        {"", "/work", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(os::FileRequester::MakeAbsolute(c.chosen, c.folder), c.reported);
    }
}

} // namespace
