// The console's list of the names Tab completes: columns that fit the
// terminal, so that no name is cut at its edge.

#include "Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Console, CompletionsAreListedInColumnsThatFitTheTerminal)
{
    const std::vector<std::string> names = {"screenshot", "screen-move", "screen-press", "screen-release",
                                            "screen-drag"};
    struct Case {
        int columns;
        std::string rows;
    };
    const Case cases[] = {
        // 14 wide and two blanks a column: five fit in 80 (the last one
        // needs no blanks after it).
        {80, "screenshot      screen-move     screen-press    screen-release  screen-drag\n"},
        {40, "screenshot      screen-move\nscreen-press    screen-release\nscreen-drag\n"},
        // Exactly two need 30 columns and one spare.
        {31, "screenshot      screen-move\nscreen-press    screen-release\nscreen-drag\n"},
        {30, "screenshot\nscreen-move\nscreen-press\nscreen-release\nscreen-drag\n"},
        // Narrower than a name: one a row, whole.
        {8, "screenshot\nscreen-move\nscreen-press\nscreen-release\nscreen-drag\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Console::LayOut(names, c.columns), c.rows) << c.columns << " columns";
    EXPECT_EQ(Console::LayOut({"quit"}, 80), "quit\n");
}

} // namespace
