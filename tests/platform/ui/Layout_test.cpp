// The headless layout: how a node shares its length among its children,
// and how a layout view adopts and places the views of its tree.

#include <os/HLayoutNode.h>
#include <os/HLayoutSpacer.h>
#include <os/LayoutView.h>
#include <os/StringView.h>
#include <os/VLayoutNode.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// In the maxs column it marks a child whose share may grow without a cap.
constexpr float U = os::LAYOUT_UNLIMITED;

// The vectors run in parallel, one entry per child. The loop below counts by weights alone, so a
// new case needs every list at the same length.
struct ShareCase {
    const char* what;
    float length;
    std::vector<float> weights, mins, maxs;
    std::vector<float> sizes; // pixels each child gets, laid end to end
};

// Worked cases: three equal shares of 100 end at 33.3, 66.7 and 100, and those edges rounded give
// 33, 34 and 33. With one child capped at 10, the other two split the remaining 90 into 45 each.
// Minimums of 60 and 90 want 150, so each is scaled by 100/150 to 40 and 60.
const ShareCase kShareCases[] = {
    {"equal weights", 100, {1, 1}, {0, 0}, {U, U}, {50, 50}},
    {"weights 1:3", 100, {1, 3}, {0, 0}, {U, U}, {25, 75}},
    {"fractions round to whole pixels, no gaps", 100, {1, 1, 1}, {0, 0, 0}, {U, U, U}, {33, 34, 33}},
    {"a minimum beats the weighted share", 100, {1, 1}, {80, 0}, {U, U}, {80, 20}},
    {"a maximum caps it, the others take the rest", 100, {1, 1, 1}, {0, 0, 0}, {10, U, U}, {10, 45, 45}},
    {"all capped: the rest stays free", 100, {1, 1}, {0, 0}, {10, 20}, {10, 20}},
    {"minimums that don't fit shrink in proportion", 100, {1, 1}, {60, 90}, {U, U}, {40, 60}},
    {"weight 0 gets its minimum", 100, {0, 1}, {15, 0}, {U, U}, {15, 85}},
    {"a fixed gap between two", 300, {1, 1, 1}, {0, 100, 0}, {U, 100, U}, {100, 100, 100}},
};

TEST(LayoutNode, SharesItsLengthByWeightWithinMinimumsAndMaximums)
{
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(c.what);
        os::HLayoutNode row("row");
        std::vector<os::LayoutNode*> children;
        for (size_t i = 0; i < c.weights.size(); ++i) {
            // Nothing here deletes the children; the row on the stack takes them over.
            auto* child = new os::LayoutNode("child", c.weights[i]);
            child->SetMinSize(os::Point(c.mins[i], 0));
            // The row is 30 pixels high, so a height of 8 shows that the maximum also holds across
            // the row, not just along it.
            child->SetMaxSize(os::Point(c.maxs[i], 8));
            row.AddChild(child);
            children.push_back(child);
        }
        // A Rect's right and bottom edges belong to it, hence the - 1: a length of 100 from 10
        // ends at 109. Starting away from 0,0 catches a layout that forgets the row's own
        // position.
        row.Layout(os::Rect(10, 20, 10 + c.length - 1, 20 + 29));
        float left = 10;
        for (size_t i = 0; i < children.size(); ++i) {
            os::Rect frame = children[i]->GetFrame();
            EXPECT_EQ(frame.left, left) << "child " << i;
            EXPECT_EQ(frame.Width() + 1, c.sizes[i]) << "child " << i;
            EXPECT_EQ(frame.top, 20) << "child " << i;
            EXPECT_EQ(frame.Height() + 1, 8) << "child " << i << ": held to its maximum height";
            // The next child must begin on the very next pixel, so a gap or an overlap between two
            // children fails on the following turn.
            left = frame.right + 1;
        }
    }
}

TEST(LayoutNode, BordersAndChildrenAddUpToTheMinimumSize)
{
    os::VLayoutNode column("column");
    // Left, top, right, bottom: the top differs from the rest, so a mixed-up side changes the sum.
    column.SetBorders(os::Rect(5, 3, 5, 5));
    auto* row = new os::HLayoutNode("row");
    row->AddChild(new os::HLayoutSpacer("gap", 100, 100));
    auto* text = new os::StringView(os::Rect(), "text", "12345");
    // Asked of the view itself, so the expected size follows the font in use instead of fixed
    // numbers.
    const os::Point textSize = text->GetPreferredSize(false); // the text's width and height in the font
    row->AddChild(text, 1);
    column.AddChild(row);
    auto* fixed = new os::LayoutNode("fixed");
    // With a minimum width of 0 this node adds only height; the row alone decides the column's
    // width.
    fixed->SetMinSize(os::Point(0, 40));
    column.AddChild(fixed);
    // Along its direction a node adds up its children, across it the largest counts: widths add in
    // the row, heights in the column, and the borders come on top once.
    EXPECT_EQ(column.GetMinimumSize(), os::Point(5 + 100 + textSize.x + 5, 3 + textSize.y + 40 + 5));
    // The node made for a view is found under the view's name.
    EXPECT_EQ(column.FindNode("text")->GetView()->GetName(), "text");
    EXPECT_EQ(column.FindNode("missing"), nullptr);
}

TEST(LayoutView, AdoptsTheLeafViewsAndPlacesThemInsideTheBorders)
{
    auto* root = new os::VLayoutNode("root");
    root->SetBorders(os::Rect(5, 3, 5, 5));
    auto* top = new os::StringView(os::Rect(), "top", "top");
    auto* bottom = new os::StringView(os::Rect(), "bottom", "bottom");
    root->AddChild(top, 1);
    root->AddChild(bottom, 3);

    // The constructor alone must adopt and place the views; no layout call follows before the
    // checks.
    os::LayoutView view(os::Rect(0, 0, 99, 207), "layout", root);
    EXPECT_EQ(top->GetParent(), &view);
    EXPECT_EQ(view.FindView("bottom"), bottom);
    EXPECT_EQ(view.FindNode("root"), root);
    // 200 pixels inside the borders, shared 1:3.
    EXPECT_EQ(top->GetFrame(), os::Rect(5, 3, 94, 52));
    // Three quarters of 200 is 150 pixels, from 53, just below the top view, to 202. The bottom
    // border takes the last 5 of the 208.
    EXPECT_EQ(bottom->GetFrame(), os::Rect(5, 53, 94, 202));

    // Now 408 high and 50 wide: less the borders that leaves 400 by 40, and a quarter of the
    // height is 100, rows 3 to 102.
    view.SetFrame(os::Rect(0, 0, 49, 407));
    EXPECT_EQ(top->GetFrame(), os::Rect(5, 3, 44, 102));

    // Growing the tree lays it out again and adopts the new view.
    auto* extra = new os::StringView(os::Rect(), "extra", "extra");
    // The weights now add up to 8, so the top view falls from 100 pixels to 400 / 8 = 50.
    root->AddChild(extra, 4);
    EXPECT_EQ(extra->GetParent(), &view);
    EXPECT_EQ(top->GetFrame(), os::Rect(5, 3, 44, 52));
}

TEST(LayoutView, NestedLayoutViewsLayOutTheirOwnTreesInTheirOwnCoordinates)
{
    auto* innerRoot = new os::HLayoutNode("innerRoot");
    auto* label = new os::StringView(os::Rect(), "label", "label");
    innerRoot->AddChild(label, 1);
    // The empty frame is no slip: the outer layout gives the inner view its size, and that must in
    // turn lay out the inner tree.
    auto* inner = new os::LayoutView(os::Rect(), "inner", innerRoot);

    auto* outerRoot = new os::VLayoutNode("outerRoot");
    outerRoot->SetBorders(os::Rect(10, 10, 10, 10));
    outerRoot->AddChild(inner, 1);
    os::LayoutView outer(os::Rect(0, 0, 119, 119), "outer", outerRoot);

    EXPECT_EQ(inner->GetFrame(), os::Rect(10, 10, 109, 109));
    EXPECT_EQ(label->GetParent(), inner);
    // Counted from the inner view's corner, so it starts at 0,0 and not at 10,10.
    EXPECT_EQ(label->GetFrame(), os::Rect(0, 0, 99, 99));
    // The label is a child of the inner view, so the search has to go down through nested views.
    EXPECT_EQ(outer.FindView("label"), label);
}

TEST(LayoutView, ReplacingTheRootOrNeverPlacingATreeLeaksNothing)
{
    // Run under the address sanitizer, a lost view or node shows as a leak.
    auto* first = new os::VLayoutNode("first");
    first->AddChild(new os::StringView(os::Rect(), "old", "old"), 1);
    os::LayoutView view(os::Rect(0, 0, 99, 99), "view", first);
    auto* second = new os::VLayoutNode("second");
    second->AddChild(new os::StringView(os::Rect(), "new", "new"), 1);
    view.SetRoot(second);
    // Looked up by name, since the replaced tree and its views may no longer be touched through
    // their pointers.
    EXPECT_EQ(view.FindView("old"), nullptr);
    EXPECT_NE(view.FindView("new"), nullptr);
    EXPECT_EQ(view.GetChildren().size(), 1u);

    // This tree never meets a LayoutView, so no parent view owns the orphan; the tree has to free
    // it when it goes out of scope.
    os::VLayoutNode unplaced("unplaced");
    unplaced.AddChild(new os::StringView(os::Rect(), "orphan", "orphan"), 1);
}

} // namespace
