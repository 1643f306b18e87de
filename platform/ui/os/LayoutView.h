#pragma once
// os::LayoutView: a view whose children are placed by a tree of layout
// nodes (os::LayoutNode). Giving it a root adopts the views of the tree's
// leaves as its children and lays them out; the layout runs again
// whenever the view's frame is set and whenever the tree changes, and
// each view ends up with its leaf's inner frame.
//
// The layout view owns its root node; the nodes own nothing once their
// views are adopted (the views are then the layout view's children).

#include "os/View.h"

namespace os {

class LayoutNode;
class StringView;

class LayoutView : public View {
public:
    // Takes ownership of `root` (may be null: set it later).
    LayoutView(const Rect& frame, const String& name, LayoutNode* root = nullptr, uint32_t resizeMask = 0,
               uint32_t flags = 0);
    // Deletes the root node and, with the view, the adopted views.
    ~LayoutView() override;

    // Replaces the root, taking ownership, and lays the tree out. The old
    // tree is deleted with its views. A node that is already in a tree is
    // refused.
    void SetRoot(LayoutNode* root);
    LayoutNode* GetRoot() const { return m_Root; }
    // The node with `name` in this view's tree, or null.
    LayoutNode* FindNode(const String& name) const;
    // The label that names `view` for a screen reader: the StringView just
    // before it in the same row (an HLayoutNode) of this view's tree, as a
    // form puts "Write Speed:" before its slider. Null when there is none.
    const StringView* FindRowLabel(const View* view) const;

    // Lays the tree out over GetLayoutArea(); nothing while the view has
    // no valid frame.
    void Layout();
    // The part of the bounds the tree fills; all of them here.
    virtual Rect GetLayoutArea() const;

    void SetFrame(const Rect& frame) override;
    // What the tree needs, plus what the view keeps around it.
    Point GetPreferredSize(bool largest) const override;

protected:
    // Width of the edges GetLayoutArea leaves around the tree; a subclass
    // that draws a frame sets them.
    void SetLayoutInsets(const Rect& insets) { m_Insets = insets; }

private:
    LayoutNode* m_Root = nullptr;
    Rect m_Insets{0, 0, 0, 0};
};

} // namespace os
