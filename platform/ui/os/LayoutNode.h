#pragma once
// os::LayoutNode: one node of a layout tree, which gives the views of a
// os::LayoutView their frames. A node has a name, a weight, borders (the
// space it keeps free inside its own frame, per side) and a minimum and
// maximum size; it holds either child nodes or one view (a leaf).
//
// Layout is headless and deterministic. A node's frame is what its parent
// gave it; the part inside its borders goes to its children. This base
// class gives every child the whole of that part; VLayoutNode and
// HLayoutNode share its length along their axis among the children by
// weight (see LayoutNode.cpp for the rule), each child taking the whole
// width across the axis up to its maximum. A leaf's view takes the leaf's
// inner frame. Sizes are counts of whole pixels; a frame of w pixels has
// Width() w - 1, its edges inclusive as in os::Rect.
//
// Ownership: a node owns its child nodes. A leaf owns its view until the
// tree is given to a layout view, which then adopts the view as its child
// (so the view is in the window and can be found by name); from then on
// the view tree owns it.

#include "os/Point.h"
#include "os/Rect.h"
#include "os/String.h"

#include <vector>

namespace os {

class LayoutView;
class View;

// The axis along which a layout node, a slider or a separator runs.
enum orientation { HORIZONTAL = 0, VERTICAL = 1 };

// A size that no layout reaches: the default maximum.
inline constexpr float LAYOUT_UNLIMITED = 1.0e6f;

class LayoutNode {
public:
    explicit LayoutNode(const String& name, float weight = 1.0f);
    LayoutNode(const LayoutNode&) = delete;
    LayoutNode& operator=(const LayoutNode&) = delete;
    // Deletes the child nodes, and a leaf's view that no layout view has
    // adopted.
    virtual ~LayoutNode();

    const String& GetName() const { return m_Name; }
    float GetWeight() const { return m_Weight; }
    void SetWeight(float weight);

    // The free space per side inside the node's frame: left, top, right and
    // bottom of the rectangle are the widths of those borders.
    void SetBorders(const Rect& borders);
    const Rect& GetBorders() const { return m_Borders; }

    // Limits set on this node; the layout also never makes a node smaller
    // than its contents need (GetMinimumSize).
    void SetMinSize(const Point& size);
    void SetMaxSize(const Point& size);
    const Point& GetMinSize() const { return m_MinSize; }
    const Point& GetMaxSize() const { return m_MaxSize; }
    // The smallest size the node takes: its set minimum, and its borders
    // around what its children need, or for a leaf around its view's
    // preferred size (View::GetPreferredSize(false)).
    Point GetMinimumSize() const;
    // The largest size it takes: the set maximum, never below the minimum.
    Point GetMaximumSize() const;

    // Adds `child` at the end, taking ownership. A node already in another
    // tree is refused.
    void AddChild(LayoutNode* child);
    // Wraps `view` in a new leaf named after the view, with `weight`, adds
    // it at the end and returns the leaf.
    LayoutNode* AddChild(View* view, float weight = 1.0f);
    const std::vector<LayoutNode*>& GetChildren() const { return m_Children; }
    LayoutNode* GetParent() const { return m_Parent; }
    // This node or the first one below it with `name`, depth first. It
    // does not look into the trees of layout views placed in this one.
    LayoutNode* FindNode(const String& name);
    // The view of a leaf, or null.
    View* GetView() const { return m_View; }
    LayoutView* GetLayoutView() const { return m_LayoutView; }

    // The frame the last layout gave the node, in the layout view's
    // coordinates; an invalid rectangle before the first layout.
    const Rect& GetFrame() const { return m_Frame; }
    // Gives the node `frame` and lays out what is inside it.
    void Layout(const Rect& frame);

protected:
    // Places the children inside `inner` (the frame less the borders).
    virtual void LayoutChildren(const Rect& inner);
    // What the children need inside the borders, as LayoutChildren places
    // them.
    virtual Point GetContentMinimumSize() const;
    // Shares `inner` among the children along `axis` by weight.
    void LayoutAlong(const Rect& inner, orientation axis);
    // What the children need when laid out along `axis`.
    Point ChildrenMinimumAlong(orientation axis) const;

private:
    friend class LayoutView;
    void SetLayoutView(LayoutView* layoutView);
    void Relayout();
    // GetMaximumSize for a node whose minimum is `min`.
    Point MaximumAbove(const Point& min) const;

    String m_Name;
    float m_Weight;
    Rect m_Borders{0, 0, 0, 0};
    Point m_MinSize{0, 0};
    Point m_MaxSize{LAYOUT_UNLIMITED, LAYOUT_UNLIMITED};
    Rect m_Frame;
    LayoutNode* m_Parent = nullptr;
    std::vector<LayoutNode*> m_Children;
    View* m_View = nullptr;
    LayoutView* m_LayoutView = nullptr;
};

} // namespace os
