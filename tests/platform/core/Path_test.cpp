// os::Path: the plug-in takes its own file's path apart with it.

#include <os/Path.h>

#include <gtest/gtest.h>

namespace {

// An input path and what is expected of it: its normal form, last component and parent directory.
struct Case {
    const char* path;
    const char* normal;
    const char* leaf;
    const char* dir;
};

// Normalising works on the text alone: repeated and trailing slashes go, but ".." stays. The
// parent of "/c" is "/", while "/" itself has neither leaf nor parent.
const Case kCases[] = {
    {"/a/b/Torchlet.so", "/a/b/Torchlet.so", "Torchlet.so", "/a/b"},
    {"//a///b//", "/a/b", "b", "/a"},
    {"/c", "/c", "c", "/"},
    {"/", "/", "", ""},
    {"leaf", "leaf", "leaf", ""},
    {"rel/x/", "rel/x", "x", "rel"},
    {"", "", "", ""},
    {"/a/../b", "/a/../b", "b", "/a/.."},
};

TEST(Path, NormalisesAndSplits)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        os::Path path{os::String(c.path)};
        EXPECT_EQ(path.GetPath(), c.normal);
        EXPECT_EQ(os::String(path), c.normal);
        EXPECT_EQ(path.GetLeaf(), c.leaf);
        EXPECT_EQ(path.GetDir().GetPath(), c.dir);
        EXPECT_EQ(path.IsEmpty(), *c.normal == '\0');
    }
}

TEST(Path, AppendAddsOneComponent)
{
    // The trailing slash must not end up doubled when a component is joined on.
    os::Path path("/home/user/");
    path.Append("Settings");
    path.Append("Torchlet/Settings");
    EXPECT_EQ(path.GetPath(), "/home/user/Settings/Torchlet/Settings");

    os::Path root("/");
    root.Append("x");
    EXPECT_EQ(root.GetPath(), "/x");

    // Appending to an empty path adds no slash, which would turn a relative name into an absolute
    // one.
    os::Path empty;
    empty.Append("name");
    EXPECT_EQ(empty.GetPath(), "name");
}

} // namespace
