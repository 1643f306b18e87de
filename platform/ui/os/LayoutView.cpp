#include "os/LayoutView.h"

#include "os/HLayoutNode.h"
#include "os/LayoutNode.h"
#include "os/StringView.h"

namespace os {

LayoutView::LayoutView(const Rect& frame, const String& name, LayoutNode* root, uint32_t resizeMask, uint32_t flags)
    : View(frame, name, resizeMask, flags)
{
    SetRoot(root);
}

LayoutView::~LayoutView()
{
    // The adopted views are still our children here, so the nodes leave
    // them alone; View's destructor deletes them afterwards.
    delete m_Root;
}

void LayoutView::SetRoot(LayoutNode* root)
{
    if (root == m_Root || (root && (root->GetParent() || root->GetLayoutView()))) return;
    if (m_Root) {
        // Hand the old tree's views back to it, so they go with it.
        m_Root->SetLayoutView(nullptr);
        delete m_Root;
    }
    m_Root = root;
    if (m_Root) {
        m_Root->SetLayoutView(this);
        Layout();
    }
}

LayoutNode* LayoutView::FindNode(const String& name) const { return m_Root ? m_Root->FindNode(name) : nullptr; }

namespace {

// The node that holds `view` under `node`, or null.
const LayoutNode* NodeOf(const LayoutNode* node, const View* view)
{
    if (node->GetView() == view) return node;
    for (const LayoutNode* child : node->GetChildren())
        if (const LayoutNode* found = NodeOf(child, view)) return found;
    return nullptr;
}

} // namespace

const StringView* LayoutView::FindRowLabel(const View* view) const
{
    const LayoutNode* node = m_Root && view ? NodeOf(m_Root, view) : nullptr;
    const LayoutNode* row = node ? node->GetParent() : nullptr;
    // Only a row: in a column the text above a control is as often a
    // heading of what follows as its label.
    if (!row || !dynamic_cast<const HLayoutNode*>(row)) return nullptr;
    const std::vector<LayoutNode*>& cells = row->GetChildren();
    for (size_t i = 1; i < cells.size(); ++i)
        if (cells[i] == node) return dynamic_cast<const StringView*>(cells[i - 1]->GetView());
    return nullptr;
}

Rect LayoutView::GetLayoutArea() const
{
    Rect bounds = GetBounds();
    return Rect(bounds.left + m_Insets.left, bounds.top + m_Insets.top, bounds.right - m_Insets.right,
                bounds.bottom - m_Insets.bottom);
}

void LayoutView::Layout()
{
    if (!m_Root || !GetFrame().IsValid()) return;
    m_Root->Layout(GetLayoutArea());
}

void LayoutView::SetFrame(const Rect& frame)
{
    View::SetFrame(frame);
    Layout();
}

Point LayoutView::GetPreferredSize(bool) const
{
    Point need = m_Root ? m_Root->GetMinimumSize() : Point(0, 0);
    return Point(need.x + m_Insets.left + m_Insets.right, need.y + m_Insets.top + m_Insets.bottom);
}

} // namespace os
