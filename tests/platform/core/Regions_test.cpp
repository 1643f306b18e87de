// The regions a window repaints and the screen composes again never
// overlap: a region that meets others takes them in, also one met only
// once an earlier merge has grown it.

#include <os/Regions.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

bool Same(const os::Rect& a, const os::Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Regions, AddingMergesWhatMeetsAndKeepsTheRestApart)
{
    struct Case {
        const char* what;
        std::vector<os::Rect> added;
        std::vector<os::Rect> kept;
    };
    const Case cases[] = {
        {"apart", {{0, 0, 9, 9}, {20, 0, 29, 9}}, {{0, 0, 9, 9}, {20, 0, 29, 9}}},
        {"an empty region adds nothing", {{0, 0, 9, 9}, os::Rect()}, {{0, 0, 9, 9}}},
        {"a shared edge meets", {{0, 0, 9, 9}, {9, 0, 19, 9}}, {{0, 0, 19, 9}}},
        {"a bridge takes in both sides", {{0, 0, 9, 9}, {20, 0, 29, 9}, {5, 0, 25, 4}}, {{0, 0, 29, 9}}},
        // The third meets only the second, and their union the first,
        // which the merge must look at again once it has passed it over.
        {"grown into one passed over", {{20, 0, 29, 16}, {0, 20, 29, 29}, {0, 15, 9, 25}}, {{0, 0, 29, 29}}},
    };
    for (const Case& c : cases) {
        std::vector<os::Rect> regions;
        for (const os::Rect& r : c.added) os::AddRegion(regions, r);
        ASSERT_EQ(regions.size(), c.kept.size()) << c.what;
        for (size_t i = 0; i < regions.size(); ++i) EXPECT_TRUE(Same(regions[i], c.kept[i])) << c.what << " #" << i;
    }
}

} // namespace
