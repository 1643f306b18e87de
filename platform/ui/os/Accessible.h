#pragma once
// What a screen reader is told of the toolkit: each window, as it stands
// when its queue runs dry, described as a tree of accessible nodes, one
// for each view and for the parts a window draws itself (an alert's text
// and buttons). A view describes itself (View::DescribeAccessible): its
// role, its name, its value, what can be pressed; a new control is
// readable by giving those.
//
// Threads: a window builds its tree on its own thread and hands the copy
// to the registered observer, which keeps it under its own lock; a reader
// is answered from that copy, so a window busy or waiting on an alert is
// still read. With no observer registered nothing is built.

#include "os/Rect.h"
#include "os/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace os {

class Window;

// What a node is to a reader.
enum accessible_role : uint32_t {
    ACC_ROLE_FILLER,
    ACC_ROLE_PANEL,
    ACC_ROLE_FRAME,
    ACC_ROLE_DIALOG,
    ACC_ROLE_ALERT,
    ACC_ROLE_PUSH_BUTTON,
    ACC_ROLE_CHECK_BOX,
    ACC_ROLE_SLIDER,
    ACC_ROLE_COMBO_BOX,
    ACC_ROLE_LIST,
    ACC_ROLE_LIST_ITEM,
    ACC_ROLE_MENU,
    ACC_ROLE_MENU_ITEM,
    ACC_ROLE_LABEL,
    ACC_ROLE_TEXT,
    ACC_ROLE_SEPARATOR,
    ACC_ROLE_ICON,
    ACC_ROLE_NOTIFICATION,
    ACC_ROLE_PROGRESS_BAR,
};

// A node's states, as bits.
enum accessible_state : uint32_t {
    ACC_STATE_FOCUSED = 1u << 0,   // the focus of the window that has the desktop's focus
    ACC_STATE_FOCUSABLE = 1u << 1, // Tab or a press can give it the focus
    ACC_STATE_CHECKED = 1u << 2,
    ACC_STATE_CHECKABLE = 1u << 3,
    ACC_STATE_ENABLED = 1u << 4,
    ACC_STATE_SHOWING = 1u << 5, // its window is on the screen
    ACC_STATE_VISIBLE = 1u << 6,
    ACC_STATE_MODAL = 1u << 7,            // an alert that holds its caller until answered
    ACC_STATE_SELECTED = 1u << 8,         // the chosen item of a list
    ACC_STATE_SELECTABLE = 1u << 9,       // an item of a list
    ACC_STATE_ACTIVE = 1u << 10,          // a window with the desktop's focus
    ACC_STATE_HAS_FOCUS_CHILD = 1u << 11, // internal: the window's focus child, focused while its window is
};

// What a reader can do to a node: a press of `button` (os::mouse_button),
// `clicks` times in a row, at `point` on the screen, made through the same
// input path as a person's hand.
struct AccessibleAction {
    String name;
    int button = 1;
    int clicks = 1;
    Point point;
};

struct AccessibleNode {
    uint64_t id = 0; // unique in the process for the node's life
    accessible_role role = ACC_ROLE_FILLER;
    String name;
    String text; // a label's or a field's words
    uint32_t states = 0;
    Rect frame; // on the screen, edges included
    bool hasValue = false;
    double value = 0, minimum = 0, maximum = 0, step = 0;
    std::vector<AccessibleAction> actions;
    int parent = -1;           // index in the tree, -1 for the window
    std::vector<int> children; // indices in the tree
};

// A window's nodes; the first is the window itself.
struct AccessibleTree {
    const Window* window = nullptr;
    std::vector<AccessibleNode> nodes;
    // Appends `node` as a child of `parent` (an index; -1 for none) and
    // gives its index.
    int Add(AccessibleNode node, int parent);
};

// Hears each window's tree. One is registered for the process at most.
class AccessibilityObserver {
public:
    virtual ~AccessibilityObserver() = default;
    // The registered observer, or null (then no tree is built).
    static AccessibilityObserver* Get();
    static void Register(AccessibilityObserver* observer);
    // A new id for a view.
    static uint64_t NewId();
    // The id of part `part` of the view with id `owner` (a list's items, an
    // alert's buttons): the same part of the same view keeps its id from
    // one tree to the next, and no part's id is a view's.
    static uint64_t PartId(uint64_t owner, uint32_t part) { return PART_BIT | owner << PART_BITS | part; }
    static constexpr int PART_BITS = 20;
    static constexpr uint64_t PART_BIT = 1ull << 63;
    // `tree` is how `window` stands now; on the window's thread.
    virtual void TreeChanged(const Window* window, AccessibleTree tree) = 0;
};

// A label as a reader hears it: "_x" is x, "__" one underscore.
String StripMnemonic(const String& label);

} // namespace os
