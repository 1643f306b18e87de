// What a screen reader is handed of a window: the tree each window gives
// its accessibility observer when its queue runs dry, built from what its
// views say of themselves.

#include "TestSupport.h"

#include <os/Accessible.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/Desktop.h>
#include <os/DropdownMenu.h>
#include <os/FileList.h>
#include <os/HLayoutNode.h>
#include <os/LayoutView.h>
#include <os/Slider.h>
#include <os/StringView.h>
#include <os/VLayoutNode.h>
#include <os/Window.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

// Keeps the last tree of each window and counts the trees handed over.
class Observer : public os::AccessibilityObserver {
public:
    void TreeChanged(const os::Window* window, os::AccessibleTree tree) override
    {
        std::lock_guard lock(m_Mutex);
        m_Trees[window] = std::move(tree);
        ++m_Count;
    }
    os::AccessibleTree Tree(const os::Window* window)
    {
        std::lock_guard lock(m_Mutex);
        return m_Trees[window];
    }
    int Count()
    {
        std::lock_guard lock(m_Mutex);
        return m_Count;
    }

private:
    std::mutex m_Mutex;
    std::map<const os::Window*, os::AccessibleTree> m_Trees;
    int m_Count = 0;
};

// The first node named `name`, of `role` when given.
const os::AccessibleNode* Named(const os::AccessibleTree& tree, const std::string& name, int role = -1)
{
    for (const os::AccessibleNode& node : tree.nodes)
        if (node.name == name.c_str() && (role < 0 || node.role == static_cast<os::accessible_role>(role)))
            return &node;
    return nullptr;
}

TEST(StripMnemonic, ReadsTheLabelAsItIsHeard)
{
    struct Case {
        const char* label;
        const char* heard;
    } cases[] = {
        {"_Apply", "Apply"}, {"Und_o", "Undo"}, {"a__b", "a_b"}, {"trailing_", "trailing"}, {"", ""}, {"__", "_"},
    };
    for (const Case& c : cases) EXPECT_EQ(os::StripMnemonic(c.label).str(), c.heard) << c.label;
}

class AccessibleTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::AccessibilityObserver::Register(&m_Observer);
        m_Window = new os::Window(os::Rect(100, 50, 399, 249), "settings", "Torchlet Settings");
        m_List = new os::DropdownMenu(os::Rect(10, 10, 149, 29), "list");
        m_List->AppendItem("Choose Drive...");
        m_List->AppendItem("/dev/disk/ata/cda/raw");
        m_Slider = new os::Slider(os::Rect(10, 40, 149, 69), "slider", nullptr);
        m_Slider->SetMinMax(1, 50);
        m_Box = new os::CheckBox(os::Rect(10, 80, 149, 99), "box", "_Automatic", nullptr);
        m_Apply = new os::Button(os::Rect(10, 110, 89, 129), "apply", "_Apply", nullptr);
        for (os::View* view :
             std::vector<os::View*>{new os::StringView(os::Rect(160, 10, 289, 29), "label", "Write Device:"), m_List,
                                    m_Slider, m_Box, m_Apply})
            m_Window->AddChild(view);
        m_Window->Show();
        ASSERT_TRUE(testsupport::WaitForIdle(10s));
        Fence();
    }
    void TearDown() override
    {
        m_Window->RequestClose();
        EXPECT_TRUE(testsupport::WaitUntil([] { return os::Desktop::Get().CountWindows() == 0; }, 10s));
        EXPECT_TRUE(testsupport::WaitForIdle(10s));
        os::AccessibilityObserver::Register(nullptr);
    }
    void OnWindow(std::function<void()> task)
    {
        ASSERT_EQ(m_Window->PostTask(std::move(task)), 0);
        ASSERT_TRUE(testsupport::WaitForIdle(10s));
    }
    // The window hands its tree over as its queue runs dry, after the
    // last task has counted as done: a task behind it runs once that is
    // over.
    void Fence()
    {
        OnWindow([] {});
    }
    // The window's tree once `ready` holds of it. The window hands its tree
    // over when its queue has run dry, which may be just after a fence
    // returns, so a test waits for the one it means, with a deadline.
    os::AccessibleTree TreeWhen(const std::function<bool(const os::AccessibleTree&)>& ready)
    {
        os::AccessibleTree tree;
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                tree = m_Observer.Tree(m_Window);
                return ready(tree);
            },
            10s));
        return tree;
    }

    Observer m_Observer;
    os::Window* m_Window = nullptr;
    os::DropdownMenu* m_List = nullptr;
    os::Slider* m_Slider = nullptr;
    os::CheckBox* m_Box = nullptr;
    os::Button* m_Apply = nullptr;
};

TEST_F(AccessibleTreeTest, EachViewReadsAsItsRoleNameValueAndPlaceOnTheScreen)
{
    os::AccessibleTree tree = m_Observer.Tree(m_Window);
    ASSERT_FALSE(tree.nodes.empty());
    EXPECT_EQ(tree.nodes[0].role, os::ACC_ROLE_FRAME);
    EXPECT_EQ(tree.nodes[0].name.str(), "Torchlet Settings");
    EXPECT_TRUE(tree.nodes[0].states & os::ACC_STATE_SHOWING);

    const os::AccessibleNode* apply = Named(tree, "Apply");
    ASSERT_NE(apply, nullptr) << "a control is named by its label without the mark";
    EXPECT_EQ(apply->role, os::ACC_ROLE_PUSH_BUTTON);
    EXPECT_EQ(apply->parent, 0);
    EXPECT_EQ(apply->frame, os::Rect(110, 160, 189, 179)) << "on the screen, not in the window";
    ASSERT_EQ(apply->actions.size(), 1u);
    EXPECT_EQ(apply->actions[0].point, os::Point(149.5f, 169.5f));
    EXPECT_TRUE(apply->states & os::ACC_STATE_FOCUSABLE);
    EXPECT_TRUE(apply->states & os::ACC_STATE_ENABLED);

    const os::AccessibleNode* box = Named(tree, "Automatic");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role, os::ACC_ROLE_CHECK_BOX);
    EXPECT_FALSE(box->states & os::ACC_STATE_CHECKED);

    const os::AccessibleNode* label = Named(tree, "Write Device:");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->role, os::ACC_ROLE_LABEL);
    EXPECT_TRUE(label->actions.empty());

    // The list's items are parts of the box: a list inside it, the chosen
    // item selected.
    const os::AccessibleNode* drive = Named(tree, "/dev/disk/ata/cda/raw", os::ACC_ROLE_LIST_ITEM);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->role, os::ACC_ROLE_LIST_ITEM);
    const os::AccessibleNode& list = tree.nodes[static_cast<size_t>(drive->parent)];
    EXPECT_EQ(list.role, os::ACC_ROLE_LIST);
    EXPECT_EQ(tree.nodes[static_cast<size_t>(list.parent)].role, os::ACC_ROLE_COMBO_BOX);
    EXPECT_FALSE(drive->states & os::ACC_STATE_SELECTED);
}

TEST_F(AccessibleTreeTest, ChangesAreInTheNextTreeUnderTheSameIds)
{
    os::AccessibleTree before = m_Observer.Tree(m_Window);
    OnWindow([this] {
        m_Box->SetValue(os::Variant(true), false);
        m_Slider->SetValue(os::Variant(24.0f), false);
        m_List->SetSelection(1, false);
        m_Apply->SetEnable(false);
        m_Apply->MakeFocus(true);
    });
    // The tree that holds the changes: Apply no longer enabled.
    os::AccessibleTree after = TreeWhen([](const os::AccessibleTree& tree) {
        return std::any_of(tree.nodes.begin(), tree.nodes.end(), [](const os::AccessibleNode& node) {
            return node.name.str() == "Apply" && !(node.states & os::ACC_STATE_ENABLED);
        });
    });
    ASSERT_EQ(after.nodes.size(), before.nodes.size());
    for (size_t i = 0; i < after.nodes.size(); ++i) EXPECT_EQ(after.nodes[i].id, before.nodes[i].id) << i;
    EXPECT_TRUE(Named(after, "Automatic")->states & os::ACC_STATE_CHECKED);
    EXPECT_TRUE(Named(after, "/dev/disk/ata/cda/raw", os::ACC_ROLE_LIST_ITEM)->states & os::ACC_STATE_SELECTED);
    EXPECT_FALSE(Named(after, "Apply")->states & os::ACC_STATE_ENABLED);
    EXPECT_TRUE(Named(after, "Apply")->states & os::ACC_STATE_HAS_FOCUS_CHILD);
    for (const os::AccessibleNode& node : after.nodes)
        if (node.role == os::ACC_ROLE_SLIDER) {
            EXPECT_TRUE(node.hasValue);
            EXPECT_EQ(node.value, 24);
            EXPECT_EQ(node.minimum, 1);
            EXPECT_EQ(node.maximum, 50);
        }
}

TEST_F(AccessibleTreeTest, AQueueThatRanDryWithNothingChangedHandsOverNoNewTree)
{
    int count = m_Observer.Count();
    Fence();
    Fence();
    EXPECT_EQ(m_Observer.Count(), count);
    OnWindow([this] { m_Box->SetValue(os::Variant(true), false); });
    Fence();
    EXPECT_EQ(m_Observer.Count(), count + 1) << "one change, repainted once: one tree";
}

// A control with no words of its own is named by the label before it in
// its row, as a form lays "Write Speed:" out before its slider; a label
// after it, one above it in a column, or a control's own words are not.
TEST_F(AccessibleTreeTest, AControlWithoutWordsIsNamedByTheLabelBeforeItInItsRow)
{
    os::Slider* speed = nullptr;
    os::DropdownMenu* device = nullptr;
    os::Slider* before = nullptr;
    os::Slider* below = nullptr;
    os::CheckBox* own = nullptr;
    OnWindow([&] {
        auto* root = new os::VLayoutNode("root");
        auto* row = new os::HLayoutNode("speed");
        row->AddChild(new os::StringView(os::Rect(), "speedLabel", "Write _Speed:"));
        row->AddChild(speed = new os::Slider(os::Rect(), "speed", nullptr));
        root->AddChild(row);
        row = new os::HLayoutNode("device");
        row->AddChild(new os::StringView(os::Rect(), "deviceLabel", "Write Device:"));
        row->AddChild(device = new os::DropdownMenu(os::Rect(), "device"));
        row->AddChild(new os::StringView(os::Rect(), "ownLabel", "Own:"));
        row->AddChild(own = new os::CheckBox(os::Rect(), "own", "_Automatic", nullptr));
        root->AddChild(row);
        row = new os::HLayoutNode("trailing");
        row->AddChild(before = new os::Slider(os::Rect(), "before", nullptr));
        row->AddChild(new os::StringView(os::Rect(), "after", "After:"));
        root->AddChild(row);
        root->AddChild(new os::StringView(os::Rect(), "heading", "Heading"));
        root->AddChild(below = new os::Slider(os::Rect(), "below", nullptr));
        m_Window->AddChild(new os::LayoutView(os::Rect(0, 140, 299, 199), "form", root));
    });
    Fence();
    auto holds = [](const os::AccessibleTree& tree, const os::View* view) {
        return std::any_of(tree.nodes.begin(), tree.nodes.end(),
                           [&](const os::AccessibleNode& node) { return node.id == view->GetAccessibleId(); });
    };
    os::AccessibleTree tree = TreeWhen([&](const os::AccessibleTree& tree) { return holds(tree, below); });
    auto nameOf = [&tree](const os::View* view) {
        for (const os::AccessibleNode& node : tree.nodes)
            if (node.id == view->GetAccessibleId()) return node.name.str();
        return std::string("(not in the tree)");
    };
    struct Case {
        const os::View* view;
        const char* name;
    } cases[] = {
        {speed, "Write Speed:"}, {device, "Write Device:"}, {before, ""}, {below, ""}, {own, "Automatic"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(nameOf(cases[i].view), cases[i].name) << i;
    EXPECT_EQ(nameOf(m_Slider), "") << "a view outside a layout has no row";
}

// A requester's files read as a list of items, as the rows read on the
// screen; a row scrolled out of view is not showing; a reader's pick
// selects as a press does, and one past the entries is refused.
TEST_F(AccessibleTreeTest, AFileListReadsAsAListOfItsEntries)
{
    os::FileList* files = nullptr;
    OnWindow([&] {
        // Two rows tall: the third entry is scrolled out of view.
        files =
            new os::FileList(os::Rect(160, 40, 289, 40 + 2 * os::FileList::ROW_HEIGHT - 1), "files", nullptr, nullptr);
        files->SetEntries({{"..", true}, {"Settings", true}, {"image.iso", false}});
        m_Window->AddChild(files);
    });
    bool refused = true, picked = false;
    OnWindow([&] {
        refused = !files->SelectAccessibleChild(0, 3);
        picked = files->SelectAccessibleChild(0, 2);
    });
    EXPECT_TRUE(refused);
    EXPECT_TRUE(picked);
    // The tree that holds the pick: its last entry selected.
    os::AccessibleTree tree = TreeWhen([&](const os::AccessibleTree& tree) {
        for (const os::AccessibleNode& node : tree.nodes)
            if (node.id == files->GetAccessibleId() && node.children.size() == 3)
                return (tree.nodes[static_cast<size_t>(node.children[2])].states & os::ACC_STATE_SELECTED) != 0;
        return false;
    });
    const os::AccessibleNode* list = nullptr;
    for (const os::AccessibleNode& node : tree.nodes)
        if (node.id == files->GetAccessibleId()) list = &node;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role, os::ACC_ROLE_LIST);
    EXPECT_TRUE(list->actions.empty()) << "a press in the middle picks no entry in particular";
    ASSERT_EQ(list->children.size(), 3u);
    const char* names[] = {".. (parent folder)", "Settings/", "image.iso"};
    for (size_t i = 0; i < 3; ++i) {
        const os::AccessibleNode& item = tree.nodes[static_cast<size_t>(list->children[i])];
        EXPECT_EQ(item.role, os::ACC_ROLE_LIST_ITEM) << i;
        EXPECT_EQ(item.name.str(), names[i]) << i;
        EXPECT_EQ((item.states & os::ACC_STATE_SELECTED) != 0, files->GetSelection() == static_cast<int>(i)) << i;
        EXPECT_EQ((item.states & os::ACC_STATE_SHOWING) != 0, files->GetRowFrame(static_cast<int>(i)).IsValid()) << i;
    }
    EXPECT_EQ(files->GetSelection(), 2);
    EXPECT_FALSE(tree.nodes[static_cast<size_t>(list->children[0])].states & os::ACC_STATE_SHOWING)
        << "selecting the last entry scrolled the first out of view";
}

} // namespace
