/*
 * Draws a scrollable list of names and turns presses, keys, wheel steps and an accessibility
 * reader's picks into two messages, one for selecting an entry and one for opening it. The state
 * is the entries plus three indexes into them (the selection, the top row and the last entry
 * pressed), so code that replaces or shifts the entries has to reset or move these too. Places are
 * worked out afresh from the bounds, the entry count and the top row: painting, hit testing and
 * the accessible parts share GetRowFrame and so agree. Input ends in Select, ScrollTo or Open,
 * which check or clamp what they are given.
 */
#include "os/FileList.h"

#include "os/Accessible.h"

#include "os/ControlLook.h"
#include "os/DefaultColors.h"
#include "os/Message.h"
#include "os/Time.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace os {

// The open message becomes the control's own, which Open reads back with GetMessage; the selection
// message is kept here, so the destructor deletes only that one.
FileList::FileList(const Rect& frame, const String& name, Message* openMessage, Message* selectionMessage,
                   uint32_t resizeMask, uint32_t flags)
    : Control(frame, name, String(), openMessage, resizeMask, flags), m_SelectionMessage(selectionMessage)
{}

FileList::~FileList() { delete m_SelectionMessage; }

void FileList::SetEntries(std::vector<Entry> entries)
{
    m_Entries = std::move(entries);
    m_Selection = -1;
    m_Top = 0;
    // Without this, a press in the new entries could pair with one on the same index in the old
    // ones and count as a double click.
    m_LastPressIndex = -1;
    Invalidate();
}

// `before` must be the order the present entries already have, since only the batch is sorted
// here. An entry that ties with an old one goes after it. Sends no message, as the selected entry
// stays the same even when its index changes.
void FileList::MergeEntries(std::vector<Entry> batch, bool (*before)(const Entry&, const Entry&))
{
    if (batch.empty()) return;
    std::sort(batch.begin(), batch.end(), before);
    // One pass: every old entry moves down by the new ones merged in ahead
    // of it, which is how the marks that name old entries follow them.
    std::vector<Entry> merged;
    merged.reserve(m_Entries.size() + batch.size());
    // moved[i] is the new index of old entry i. With old entries b, d and a batch a, c the result
    // is a, b, c, d, and moved begins 1, 3: a selection on d goes from 1 to 3.
    std::vector<int> moved(m_Entries.size() + 1);
    size_t b = 0;
    // The extra turn, at old == size, appends what is left of the batch; the size test comes
    // first, so `before` is not called with an entry past the end.
    for (size_t old = 0; old <= m_Entries.size(); ++old) {
        while (b < batch.size() && (old == m_Entries.size() || before(batch[b], m_Entries[old])))
            merged.push_back(std::move(batch[b++]));
        moved[old] = static_cast<int>(merged.size());
        if (old < m_Entries.size()) merged.push_back(std::move(m_Entries[old]));
    }
    // A negative index means none and stays as it is.
    auto follow = [&moved](int index) { return index < 0 ? index : moved[static_cast<size_t>(index)]; };
    m_Selection = follow(m_Selection);
    m_LastPressIndex = follow(m_LastPressIndex);
    // A list not scrolled yet shows its start, whatever comes in ahead.
    if (m_Top > 0 && m_Top < static_cast<int>(m_Entries.size())) m_Top = follow(m_Top);
    // Replaced only now, because the bound on the top row above needs the old count.
    m_Entries = std::move(merged);
    Invalidate();
}

void FileList::SetNote(const String& note)
{
    m_Note = note;
    Invalidate();
}

int FileList::GetVisibleRows() const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return 0;
    // Bounds include their last pixel, hence the + 1. A row that fits only in part is not counted:
    // 100 pixels give 5 rows of 18. The minimum of one lets paging and scrolling advance even in a
    // very low view.
    return std::max(1, static_cast<int>((bounds.Height() + 1) / ROW_HEIGHT));
}

void FileList::ScrollTo(int top)
{
    // The last page stays full: with 20 entries and 5 rows the top goes no further than 15.
    int most = std::max(0, static_cast<int>(m_Entries.size()) - GetVisibleRows());
    top = std::clamp(top, 0, most);
    if (top == m_Top) return;
    m_Top = top;
    Invalidate();
}

// Scrolls no further than needed: with 5 rows from the top at 0, selecting 7 scrolls to 3, so that
// 7 is the last row shown.
void FileList::Select(int index, bool notify)
{
    if (index < 0 || index >= static_cast<int>(m_Entries.size())) index = -1;
    m_Selection = index;
    if (index >= 0) {
        if (index < m_Top) ScrollTo(index);
        else if (index >= m_Top + GetVisibleRows()) ScrollTo(index - GetVisibleRows() + 1);
    }
    Invalidate();
    // Sent after the selection is set, so a receiver that asks GetSelection finds the new one; it
    // is sent for -1 as well.
    if (notify && m_SelectionMessage) Invoke(m_SelectionMessage);
}

Rect FileList::GetScrollBarFrame() const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid() || static_cast<int>(m_Entries.size()) <= GetVisibleRows()) return Rect();
    return Rect(bounds.right - SCROLL_BAR_WIDTH + 1, bounds.top, bounds.right, bounds.bottom);
}

// The thumb covers the share of the bar that the visible rows are of all entries. On a bar of 100
// pixels with 20 entries, 5 rows and the top at 10, it starts 50 pixels down and is 25 long. It is
// at least 8 long where the bar has room, and is cut off at the bar's end. A valid bar means there
// are entries, so the count is not zero.
Rect FileList::GetThumbFrame() const
{
    Rect bar = GetScrollBarFrame();
    if (!bar.IsValid()) return Rect();
    float count = static_cast<float>(m_Entries.size());
    float height = bar.Height() + 1;
    float top = bar.top + std::floor(height * static_cast<float>(m_Top) / count);
    float length = std::max(8.0f, std::floor(height * static_cast<float>(GetVisibleRows()) / count));
    float bottom = std::min(bar.bottom, top + length - 1);
    return Rect(bar.left, std::min(top, bottom), bar.right, bottom);
}

Rect FileList::GetRowFrame(int index) const
{
    Rect bounds = GetBounds();
    int row = index - m_Top;
    if (!bounds.IsValid() || index < 0 || index >= static_cast<int>(m_Entries.size()) || row < 0 ||
        row >= GetVisibleRows())
        return Rect();
    // Rows stop short of the scroll bar, so a selected row's background does not run under it.
    float right = GetScrollBarFrame().IsValid() ? bounds.right - SCROLL_BAR_WIDTH : bounds.right;
    float top = bounds.top + static_cast<float>(row) * ROW_HEIGHT;
    return Rect(bounds.left, top, right, top + ROW_HEIGHT - 1);
}

int FileList::GetIndexAt(const Point& position) const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid() || !bounds.DoIntersect(position)) return -1;
    if (Rect bar = GetScrollBarFrame(); bar.IsValid() && bar.DoIntersect(position)) return -1;
    int index = m_Top + static_cast<int>((position.y - bounds.top) / ROW_HEIGHT);
    // The strip below the last whole row can compute to an entry that is not shown; GetRowFrame is
    // invalid for it, so a press there hits nothing.
    return index >= 0 && index < static_cast<int>(m_Entries.size()) && GetRowFrame(index).IsValid() ? index : -1;
}

// The reverse of GetThumbFrame's top: 50 pixels down a bar of 100 with 20 entries is row 10. The
// result may lie outside the list; ScrollTo clamps it.
int FileList::TopForThumbAt(float y) const
{
    Rect bar = GetScrollBarFrame();
    if (!bar.IsValid()) return 0;
    float fraction = (y - bar.top) / (bar.Height() + 1);
    return static_cast<int>(std::lround(fraction * static_cast<float>(m_Entries.size())));
}

void FileList::Open(int index, bool byKey)
{
    if (index < 0 || index >= static_cast<int>(m_Entries.size()) || !GetMessage()) return;
    // A copy is filled in, so the control's own message stays as it was given; the names are
    // removed first so that each holds one value.
    Message message(*GetMessage());
    message.RemoveName("index");
    message.AddInt32("index", index);
    message.RemoveName("by_key");
    message.AddBool("by_key", byKey);
    Invoke(&message);
}

void FileList::MouseDown(const Point& position, uint32_t buttons)
{
    if (!AcceptPress(buttons)) return;
    if (Rect bar = GetScrollBarFrame(); bar.IsValid() && bar.DoIntersect(position)) {
        Rect thumb = GetThumbFrame();
        if (position.y < thumb.top) {
            ScrollTo(m_Top - GetVisibleRows());
        } else if (position.y > thumb.bottom) {
            ScrollTo(m_Top + GetVisibleRows());
        } else {
            m_DraggingThumb = true;
            m_ThumbGrab = position.y - thumb.top;
        }
        // A press in the scroll bar breaks a pair, so presses on an entry before and after it do
        // not open that entry.
        m_LastPressIndex = -1;
        return;
    }
    int index = GetIndexAt(position);
    int64_t now = get_system_time();
    bool twice = index >= 0 && index == m_LastPressIndex && m_LastPressTime + DOUBLE_CLICK_INTERVAL >= now;
    // Forgetting the entry after a pair makes a third quick press start a new pair instead of
    // opening again.
    m_LastPressIndex = twice ? -1 : index;
    m_LastPressTime = now;
    // A press on the selected entry sends no selection message; one on empty space clears the
    // selection.
    if (index != m_Selection) Select(index, true);
    if (twice) Open(index, false);
}

void FileList::MouseMove(const Point& position, int, uint32_t, Message*)
{
    // Taking off the grab keeps the same point of the thumb under the pointer, so it does not jump
    // to the pointer when a drag starts.
    if (m_DraggingThumb) ScrollTo(TopForThumbAt(position.y - m_ThumbGrab));
}

void FileList::MouseUp(const Point& position, uint32_t buttons, Message* data)
{
    if (!m_DraggingThumb) return;
    // The release point is applied while the drag flag is still set, as MouseMove does nothing
    // without it.
    MouseMove(position, MOUSE_INSIDE, buttons, data);
    m_DraggingThumb = false;
}

void FileList::WheelMoved(float steps) { ScrollTo(m_Top + static_cast<int>(std::lround(steps * WHEEL_ROWS))); }

void FileList::KeyDown(const InputEvent& key)
{
    int count = static_cast<int>(m_Entries.size());
    // Passed-on characters skip the type-ahead and reach Control::KeyDown at the end, as do
    // characters typed with Control or Alt.
    bool passed = key.Is(KeyCode::Character) && key.text.str().size() == 1 &&
                  m_PassedOn.find(key.text.str()[0]) != std::string::npos;
    if (!passed &&
        (key.Is(KeyCode::Space) || (key.Is(KeyCode::Character) && !(key.modifiers & (MOD_CONTROL | MOD_ALT))))) {
        int64_t now = get_system_time();
        if (now - m_LastTypedTime > TYPE_AHEAD_PAUSE) m_TypedPrefix.clear();
        m_LastTypedTime = now;
        // The prefix grows even when nothing matches: after "x" finds nothing, a quick "a" looks
        // for "xa".
        m_TypedPrefix += key.Is(KeyCode::Space) ? std::string(" ") : key.text.str();
        // Compares byte by byte; the cast is needed because tolower is undefined for negative char
        // values.
        auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
        for (int i = 0; i < count; ++i) {
            const std::string& entry = m_Entries[static_cast<size_t>(i)].name.str();
            // The parent entry is not found by typing, so a "." looks for names that begin with a
            // dot.
            if (entry == ".." || entry.size() < m_TypedPrefix.size()) continue;
            if (std::equal(m_TypedPrefix.begin(), m_TypedPrefix.end(), entry.begin(),
                           [&](char a, char b) { return lower(a) == lower(b); })) {
                Select(i);
                break;
            }
        }
        return;
    }
    if (key.Is(KeyCode::Return)) {
        // With nothing selected this passes -1, which Open ignores.
        Open(m_Selection, true);
    } else if (key.Is(KeyCode::Up) && count > 0) {
        // From no selection, Up starts at the last entry and Down at the first; at the ends they
        // stay there.
        Select(m_Selection < 0 ? count - 1 : std::max(0, m_Selection - 1));
    } else if (key.Is(KeyCode::Down) && count > 0) {
        Select(m_Selection < 0 ? 0 : std::min(count - 1, m_Selection + 1));
    } else if (key.Is(KeyCode::Home) && count > 0) {
        Select(0);
    } else if (key.Is(KeyCode::End) && count > 0) {
        Select(count - 1);
    } else {
        Control::KeyDown(key);
    }
}

void FileList::Paint(const Rect&)
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return;
    FillRect(bounds, get_default_color(COL_SHINE));
    FontHeight height = GetFontHeight();
    // The baseline that centres the text in a row: an ascender of 10 and a descender of 4 give 12,
    // leaving 2 pixels above and below.
    float inset = std::floor((ROW_HEIGHT + height.ascender - height.descender) / 2);
    int rows = GetVisibleRows();
    for (int row = 0; row < rows; ++row) {
        int index = m_Top + row;
        Rect frame = GetRowFrame(index);
        // Rows are filled from the top, so the first invalid frame means the entries have ended.
        if (!frame.IsValid()) break;
        const Entry& entry = m_Entries[static_cast<size_t>(index)];
        bool selected = index == m_Selection;
        if (selected) FillRect(frame, get_default_color(COL_SEL_MENU_BACKGROUND));
        SetFgColor(get_default_color(selected ? COL_SEL_MENU_TEXT : COL_MENU_TEXT));
        String label = entry.name == ".." ? String(".. (parent folder)")
                       : entry.folder     ? String(entry.name.str() + "/")
                                          : entry.name;
        DrawString(ControlLook::Shorten(this, label, frame.Width() + 1 - 2 * PADDING),
                   Point(frame.left + PADDING, frame.top + inset));
    }
    if (!m_Note.empty()) {
        // The note takes the first free row under the entries, and is left out when they fill the
        // view.
        int used = std::min(rows, static_cast<int>(m_Entries.size()) - m_Top);
        if (used < rows) {
            SetFgColor(get_default_color(COL_SHADOW));
            DrawString(m_Note,
                       Point(bounds.left + PADDING, bounds.top + static_cast<float>(used) * ROW_HEIGHT + inset));
        }
    }
    if (Rect bar = GetScrollBarFrame(); bar.IsValid()) {
        FillRect(bar, get_default_color(COL_SCROLLBAR_BG));
        FillRect(GetThumbFrame(), get_default_color(COL_SCROLLBAR_KNOB));
    }
    // The border comes last, over the rows and the scroll bar that reach the edges.
    SetFgColor(get_default_color(HasFocus() ? COL_SEL_WND_BORDER : COL_SHADOW));
    DrawLine(bounds.LeftTop(), Point(bounds.right, bounds.top));
    DrawLine(Point(bounds.right, bounds.top), bounds.RightBottom());
    DrawLine(bounds.RightBottom(), Point(bounds.left, bounds.bottom));
    DrawLine(Point(bounds.left, bounds.bottom), bounds.LeftTop());
}

void FileList::DescribeAccessible(AccessibleNode& node) const
{
    Control::DescribeAccessible(node);
    // A press picks whichever entry is under it: the items stand for that.
    node.actions.clear();
    node.role = ACC_ROLE_LIST;
    if (m_Entries.empty()) node.text = m_Note;
}

void FileList::AddAccessibleParts(AccessibleTree& tree, int index) const
{
    const AccessibleNode& list = tree.nodes[static_cast<size_t>(index)];
    // The list's frame and states are copied before the loop, so the reference into the tree's
    // nodes is not used once Add has been called.
    Rect frame = list.frame;
    uint32_t shown = list.states & (ACC_STATE_SHOWING | ACC_STATE_VISIBLE);
    uint32_t states = (list.states & ACC_STATE_ENABLED) | ACC_STATE_SELECTABLE;
    Rect bounds = GetBounds();
    // A part's id holds PART_BITS of index; a folder past that is read up
    // to there.
    size_t count = std::min(m_Entries.size(), size_t{1} << AccessibilityObserver::PART_BITS);
    for (size_t i = 0; i < count; ++i) {
        AccessibleNode item;
        // The id comes from the index, not the entry, so a merge that puts others ahead of an
        // entry changes its id.
        item.id = AccessibilityObserver::PartId(GetAccessibleId(), static_cast<uint32_t>(i));
        item.role = ACC_ROLE_LIST_ITEM;
        // As the row reads on the screen.
        const Entry& entry = m_Entries[i];
        item.name = entry.name == ".." ? String(".. (parent folder)") : entry.folder ? entry.name + "/" : entry.name;
        item.text = item.name;
        item.states = states | (static_cast<int>(i) == m_Selection ? ACC_STATE_SELECTED : 0u);
        // A row scrolled out of view is not on the screen: it is placed on
        // the list, as not showing.
        Rect row = GetRowFrame(static_cast<int>(i));
        item.frame = frame;
        if (row.IsValid()) {
            // Moves the row from view coordinates to those of the list's node: with the node's top
            // at 100 and the bounds' at 0, a row at 36 lands at 136.
            item.frame = Rect(frame.left + row.left - bounds.left, frame.top + row.top - bounds.top,
                              frame.left + row.right - bounds.left, frame.top + row.bottom - bounds.top);
            item.states |= shown;
        }
        tree.Add(std::move(item), index);
    }
}

bool FileList::SelectAccessibleChild(uint32_t, int index)
{
    if (!IsEnabled() || index < 0 || index >= static_cast<int>(m_Entries.size())) return false;
    // Notifies even when the entry is already selected.
    Select(index, true);
    return true;
}

} // namespace os
