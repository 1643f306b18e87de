/*
 * Computes the frames of a layout tree in two directions: minimum sizes are gathered from the
 * leaves upwards, then Layout hands frames from the root downwards. Setters and AddChild ask the
 * layout view for a new pass through Relayout, which does nothing while the tree has no layout
 * view. SetLayoutView carries the layout view down the tree and moves the leaves' views into it. A
 * subclass changes the arrangement by overriding LayoutChildren and GetContentMinimumSize, which
 * have to agree with each other.
 */
#include "os/LayoutNode.h"

#include "os/LayoutView.h"

#include <algorithm>
#include <cmath>

namespace os {

namespace {

float Along(const Point& size, orientation axis) { return axis == HORIZONTAL ? size.x : size.y; }
float Across(const Point& size, orientation axis) { return axis == HORIZONTAL ? size.y : size.x; }

// Pixels covered by the rectangle's side; none for an invalid one.
float PixelsAlong(const Rect& rect, orientation axis)
{
    // Edges are inclusive, so 0 to 99 has an extent of 99 but covers 100 pixels. The clamp catches
    // borders wider than the frame, which turn the inner rectangle inside out.
    float extent = axis == HORIZONTAL ? rect.Width() : rect.Height();
    return std::max(extent + 1.0f, 0.0f);
}

} // namespace

LayoutNode::LayoutNode(const String& name, float weight) : m_Name(name), m_Weight(weight) {}

LayoutNode::~LayoutNode()
{
    for (LayoutNode* child : m_Children) {
        child->m_Parent = nullptr;
        delete child;
    }
    // A view with a parent belongs to the view tree; deleting it here as well would free it twice.
    if (m_View && !m_View->GetParent()) delete m_View;
}

void LayoutNode::SetWeight(float weight)
{
    m_Weight = weight;
    Relayout();
}

void LayoutNode::SetBorders(const Rect& borders)
{
    m_Borders = borders;
    Relayout();
}

void LayoutNode::SetMinSize(const Point& size)
{
    m_MinSize = size;
    Relayout();
}

void LayoutNode::SetMaxSize(const Point& size)
{
    m_MaxSize = size;
    Relayout();
}

// Takes the largest need and not the sum, because the base LayoutChildren places all children at
// the same corner, on top of one another.
Point LayoutNode::GetContentMinimumSize() const
{
    Point need(0, 0);
    if (m_View) {
        Point preferred = m_View->GetPreferredSize(false);
        need.x = std::max(need.x, preferred.x);
        need.y = std::max(need.y, preferred.y);
    }
    for (const LayoutNode* child : m_Children) {
        Point size = child->GetMinimumSize();
        need.x = std::max(need.x, size.x);
        need.y = std::max(need.y, size.y);
    }
    return need;
}

Point LayoutNode::ChildrenMinimumAlong(orientation axis) const
{
    float along = 0, across = 0;
    for (const LayoutNode* child : m_Children) {
        Point size = child->GetMinimumSize();
        along += Along(size, axis);
        across = std::max(across, Across(size, axis));
    }
    return axis == HORIZONTAL ? Point(along, across) : Point(across, along);
}

Point LayoutNode::GetMinimumSize() const
{
    Point content = GetContentMinimumSize();
    // The set minimum is compared after the borders are added, so it includes them: content 50
    // wide with borders of 5 and 5 needs 60, and a set minimum of 40 changes nothing.
    content.x += m_Borders.left + m_Borders.right;
    content.y += m_Borders.top + m_Borders.bottom;
    return Point(std::max(content.x, m_MinSize.x), std::max(content.y, m_MinSize.y));
}

Point LayoutNode::GetMaximumSize() const { return MaximumAbove(GetMinimumSize()); }

Point LayoutNode::MaximumAbove(const Point& min) const
{
    // The minimum wins a conflict: a maximum of 30 with a minimum of 50 gives 50. Passing the
    // minimum in spares callers that already have it a second walk of the subtree.
    return Point(std::max(m_MaxSize.x, min.x), std::max(m_MaxSize.y, min.y));
}

void LayoutNode::AddChild(LayoutNode* child)
{
    // A refused child is dropped silently and its ownership stays with the caller.
    if (!child || child == this || child->m_Parent) return;
    child->m_Parent = this;
    m_Children.push_back(child);
    if (m_LayoutView) {
        child->SetLayoutView(m_LayoutView);
        Relayout();
    }
}

LayoutNode* LayoutNode::AddChild(View* view, float weight)
{
    if (!view) return nullptr;
    auto* leaf = new LayoutNode(view->GetName(), weight);
    // The view has to be set before the leaf is added, because adding it to a tree that has a
    // layout view hands the view over at once.
    leaf->m_View = view;
    AddChild(leaf);
    return leaf;
}

LayoutNode* LayoutNode::FindNode(const String& name)
{
    if (m_Name == name) return this;
    for (LayoutNode* child : m_Children)
        if (LayoutNode* found = child->FindNode(name)) return found;
    return nullptr;
}

void LayoutNode::SetLayoutView(LayoutView* layoutView)
{
    // Takes the view out of the old layout view only if it is still that one's child; a view since
    // moved elsewhere is left alone.
    if (m_View && m_LayoutView && m_LayoutView != layoutView && m_View->GetParent() == m_LayoutView)
        m_LayoutView->RemoveChild(m_View);
    m_LayoutView = layoutView;
    if (m_View && layoutView) layoutView->AddChild(m_View);
    for (LayoutNode* child : m_Children) child->SetLayoutView(layoutView);
}

void LayoutNode::Relayout()
{
    if (m_LayoutView) m_LayoutView->Layout();
}

void LayoutNode::Layout(const Rect& frame)
{
    // The stored frame includes the borders; the view and the children get only the part inside
    // them.
    m_Frame = frame;
    Rect inner(frame.left + m_Borders.left, frame.top + m_Borders.top, frame.right - m_Borders.right,
               frame.bottom - m_Borders.bottom);
    if (m_View) m_View->SetFrame(inner);
    LayoutChildren(inner);
}

void LayoutNode::LayoutChildren(const Rect& inner)
{
    for (LayoutNode* child : m_Children) {
        Point max = child->GetMaximumSize();
        float width = std::min(PixelsAlong(inner, HORIZONTAL), max.x);
        float height = std::min(PixelsAlong(inner, VERTICAL), max.y);
        child->Layout(Rect(inner.left, inner.top, inner.left + width - 1, inner.top + height - 1));
    }
}

// The children share the inner length by weight. Each gets
// length * weight / (sum of weights); a child that would get less than
// its minimum gets its minimum, one that would get more than its maximum
// gets its maximum, and the rest is shared again among the others, until
// every share fits. When the minimums alone don't fit, each child gets
// its minimum scaled down in proportion. Space that no child takes (all
// at their maximum) stays free after the last child. Across the axis a
// child gets the whole inner width, up to its maximum, from the start.
void LayoutNode::LayoutAlong(const Rect& inner, orientation axis)
{
    size_t count = m_Children.size();
    if (count == 0) return;
    double length = PixelsAlong(inner, axis);
    float crossLength = PixelsAlong(inner, axis == HORIZONTAL ? VERTICAL : HORIZONTAL);

    // A child's minimum walks its whole subtree: take it once.
    std::vector<double> mins(count), maxs(count), weights(count), sizes(count, 0.0);
    std::vector<float> crossMaxs(count);
    std::vector<bool> fixed(count, false);
    double sumMin = 0;
    for (size_t i = 0; i < count; ++i) {
        const LayoutNode* child = m_Children[i];
        Point min = child->GetMinimumSize();
        Point max = child->MaximumAbove(min);
        mins[i] = Along(min, axis);
        maxs[i] = Along(max, axis);
        crossMaxs[i] = Across(max, axis);
        weights[i] = std::max(child->GetWeight(), 0.0f);
        sumMin += mins[i];
    }

    // With minimums 60 and 40 in a length of 50, the children get 30 and 20. The inner test avoids
    // dividing by zero when both the length and the minimums are zero.
    if (sumMin >= length) {
        for (size_t i = 0; i < count; ++i) sizes[i] = sumMin > 0 ? mins[i] * length / sumMin : 0.0;
    } else {
        // Each repeated round has fixed at least one more child, so the loop ends. For example,
        // length 100, equal weights and minimums 70 and 0: the first share of 50 is too small and
        // is fixed at 70, then the second child gets the remaining 30.
        for (;;) {
            double remaining = length, weight = 0;
            size_t free = 0;
            for (size_t i = 0; i < count; ++i) {
                if (fixed[i]) remaining -= sizes[i];
                else {
                    weight += weights[i];
                    ++free;
                }
            }
            if (free == 0) break;
            // Only children without weight are left, so there is nothing to divide by; they take
            // their minimums and the rest of the length stays free.
            if (weight <= 0) {
                for (size_t i = 0; i < count; ++i)
                    if (!fixed[i]) sizes[i] = mins[i];
                break;
            }
            bool changed = false;
            for (size_t i = 0; i < count; ++i) {
                if (fixed[i]) continue;
                if (remaining * weights[i] / weight < mins[i]) {
                    sizes[i] = mins[i];
                    fixed[i] = changed = true;
                }
            }
            // Maximums wait until no minimum is violated, because fixing a minimum shrinks the
            // other shares. In the example above, a maximum of 40 on the second child would
            // wrongly catch its first share of 50, though its final 30 fits.
            if (changed) continue;
            for (size_t i = 0; i < count; ++i) {
                if (fixed[i]) continue;
                if (remaining * weights[i] / weight > maxs[i]) {
                    sizes[i] = maxs[i];
                    fixed[i] = changed = true;
                }
            }
            // Children held at their maximum leave more for the others, so the shares are worked
            // out again.
            if (changed) continue;
            for (size_t i = 0; i < count; ++i)
                if (!fixed[i]) sizes[i] = remaining * weights[i] / weight;
            break;
        }
    }

    // Edges are rounded from the running total, so the children tile the
    // length without gaps or overlaps whatever the fractions.
    double start = axis == HORIZONTAL ? inner.left : inner.top;
    float crossStart = axis == HORIZONTAL ? inner.top : inner.left;
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        // Three equal shares of 100 from 0 give 0 to 32, 33 to 66 and 67 to 99. Rounding each size
        // by itself would give 33 three times and lose a pixel.
        float from = static_cast<float>(std::round(start + total));
        total += sizes[i];
        float to = static_cast<float>(std::round(start + total)) - 1;
        float cross = std::min(crossLength, crossMaxs[i]);
        float crossEnd = crossStart + cross - 1;
        m_Children[i]->Layout(axis == HORIZONTAL ? Rect(from, crossStart, to, crossEnd)
                                                 : Rect(crossStart, from, crossEnd, to));
    }
}

} // namespace os
