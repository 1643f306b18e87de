/*
 * Shows one chosen string out of a list in a box, and opens a Menu to choose another. The strings
 * and the selected index share m_ItemsMutex, and each edit adjusts the index so that it stays -1
 * or names an existing item. OpenList rebuilds the menu from a copy of the strings; a chosen entry
 * comes back to HandleMessage as a message with its index. That path, the wheel and an
 * accessibility request all end in SetSelection, which checks the index, repaints and sends the
 * selection message.
 */
#include "os/DropdownMenu.h"

#include "os/ControlLook.h"
#include "os/Menu.h"
#include "os/Message.h"

#include <algorithm>
#include <cmath>

namespace os {

DropdownMenu::DropdownMenu(const Rect& frame, const String& name, uint32_t resizeMask, uint32_t flags)
    : Control(frame, name, String(), nullptr, resizeMask, flags)
{}

DropdownMenu::~DropdownMenu()
{
    // An open list has this control as its items' target, so it is closed before the control goes.
    CloseList();
    delete m_SelectionMessage;
}

void DropdownMenu::AppendItem(const String& text)
{
    {
        std::lock_guard lock(m_ItemsMutex);
        m_Items.push_back(text);
    }
    Invalidate();
}

void DropdownMenu::InsertItem(int index, const String& text)
{
    {
        std::lock_guard lock(m_ItemsMutex);
        int at = std::clamp(index, 0, static_cast<int>(m_Items.size()));
        m_Items.insert(m_Items.begin() + at, text);
        // Keeps the same string selected when one goes in at or before it: with item 1 selected,
        // an insert at 1 makes the selection 2. An index of -1 is below any clamped position and
        // stays.
        if (m_Selection >= at) ++m_Selection;
    }
    Invalidate();
}

void DropdownMenu::DeleteItem(int index)
{
    {
        std::lock_guard lock(m_ItemsMutex);
        if (index < 0 || index >= static_cast<int>(m_Items.size())) return;
        m_Items.erase(m_Items.begin() + index);
        // Deleting the selected item leaves nothing selected, without a message. Deleting an
        // earlier one moves the index down: selection 3 becomes 2 when item 0 goes.
        if (m_Selection == index) m_Selection = -1;
        else if (m_Selection > index) --m_Selection;
    }
    Invalidate();
}

void DropdownMenu::Clear()
{
    {
        std::lock_guard lock(m_ItemsMutex);
        m_Items.clear();
        m_Selection = -1;
    }
    Invalidate();
}

int DropdownMenu::GetItemCount() const
{
    std::lock_guard lock(m_ItemsMutex);
    return static_cast<int>(m_Items.size());
}

String DropdownMenu::GetItem(int index) const
{
    std::lock_guard lock(m_ItemsMutex);
    if (index < 0 || index >= static_cast<int>(m_Items.size())) return String();
    return m_Items[static_cast<size_t>(index)];
}

std::vector<String> DropdownMenu::GetItems() const
{
    // Returns a copy, so painting, measuring and list building can loop over it without holding
    // the lock.
    std::lock_guard lock(m_ItemsMutex);
    return m_Items;
}

int DropdownMenu::FindItem(const String& text) const
{
    std::lock_guard lock(m_ItemsMutex);
    // Exact comparison; of equal strings the first one's index is returned.
    auto it = std::find(m_Items.begin(), m_Items.end(), text);
    return it == m_Items.end() ? -1 : static_cast<int>(it - m_Items.begin());
}

int DropdownMenu::GetSelection() const
{
    std::lock_guard lock(m_ItemsMutex);
    return m_Selection;
}

String DropdownMenu::GetCurrentString() const
{
    // Index and string are read under one lock. Calling GetSelection and then GetItem would let
    // another thread change the items in between.
    std::lock_guard lock(m_ItemsMutex);
    if (m_Selection < 0) return String();
    return m_Items[static_cast<size_t>(m_Selection)];
}

// Changes the index only, with no repaint or message; those are left to SetSelection and SetValue,
// which do neither when this returns false.
bool DropdownMenu::Select(int index)
{
    std::lock_guard lock(m_ItemsMutex);
    if (index < 0 || index >= static_cast<int>(m_Items.size())) return false;
    m_Selection = index;
    return true;
}

void DropdownMenu::SetSelection(int index, bool notify)
{
    if (!Select(index)) return;
    Invalidate();
    // Sends m_SelectionMessage even when the index was already selected. Callers that want a
    // message only on a change compare first, as WheelMoved does.
    if (notify && m_SelectionMessage) Invoke(m_SelectionMessage);
}

void DropdownMenu::SetSelectionMessage(Message* message)
{
    // The control owns the message. Passing the one it already holds must return here, or it would
    // be deleted and then kept.
    if (message == m_SelectionMessage) return;
    delete m_SelectionMessage;
    m_SelectionMessage = message;
}

void DropdownMenu::SetReadOnly(bool readOnly)
{
    std::lock_guard lock(m_ItemsMutex);
    m_ReadOnly = readOnly;
}

bool DropdownMenu::GetReadOnly() const
{
    std::lock_guard lock(m_ItemsMutex);
    return m_ReadOnly;
}

void DropdownMenu::SetValue(const Variant& value, bool invoke)
{
    // An index out of range is refused before the repaint and the message. Invoke() sends the
    // invoker's own message here, not m_SelectionMessage.
    if (!Select(value.AsInt32())) return;
    Invalidate();
    if (invoke) Invoke();
}

// The value is the selected index itself, so the value stored in Control is not used.
Variant DropdownMenu::GetValue() const { return Variant(GetSelection()); }

namespace {
// The arrow's square at the box's right end, and the longest item a box
// sizes itself to show.
constexpr float ARROW_WIDTH = 16.0f;
constexpr float MIN_WIDTH = 80.0f;
constexpr float MAX_PREFERRED_WIDTH = 400.0f;
} // namespace

Point DropdownMenu::GetPreferredSize(bool) const
{
    float widest = 0;
    for (const String& item : GetItems()) widest = std::max(widest, GetStringWidth(item));
    FontHeight height = GetFontHeight();
    // A widest item of 120.3 pixels gives 121 + 8 + 16 + 2 = 147. One of 30 gives 56, which the
    // clamp raises to 80; very long items stop at 400 and are shortened by Paint.
    float width = std::ceil(widest) + 2 * ControlLook::TEXT_INSET + ARROW_WIDTH + 2;
    return Point(std::clamp(width, MIN_WIDTH, MAX_PREFERRED_WIDTH), std::ceil(height.ascender + height.descender) + 6);
}

void DropdownMenu::Paint(const Rect& updateRect)
{
    FillRect(updateRect, ControlLook::Background());
    // The box keeps one line's height, centred in a taller frame.
    Rect bounds = GetBounds();
    // Rect edges are inclusive, hence the + 1 and - 1. In a frame 40 pixels high from top 0, a box
    // of 20 gets top 10 and bottom 29.
    float boxHeight = std::min(bounds.Height() + 1, GetPreferredSize(false).y);
    bounds.top = std::floor(bounds.top + (bounds.Height() + 1 - boxHeight) / 2);
    bounds.bottom = bounds.top + boxHeight - 1;
    bool enabled = IsEnabled();
    ControlLook::Box(this, bounds, ControlLook::Field(), ControlLook::Edge());
    Rect arrow(bounds.right - ARROW_WIDTH, bounds.top, bounds.right, bounds.bottom);
    // The selection, shortened to end before the arrow's part; the open
    // list shows it whole.
    SetFgColor(ControlLook::Text(enabled));
    // The text starts one inset in, so that inset comes off the room: with edges 0 and 99 the
    // arrow starts at 83 and the text gets 79 pixels.
    float room = arrow.left - bounds.left - ControlLook::TEXT_INSET;
    DrawString(ControlLook::Shorten(this, GetCurrentString(), room),
               Point(bounds.left + ControlLook::TEXT_INSET, ControlLook::CentredBaseline(this, bounds)));
    // The arrow's part: a face of its own with a triangle pointing down.
    ControlLook::Box(this, arrow, ControlLook::ButtonFace(false), ControlLook::Edge());
    float cx = std::floor((arrow.left + arrow.right) / 2), cy = std::floor((arrow.top + arrow.bottom) / 2) - 1;
    // Each row loses a pixel at both ends, so the four rows are 7, 5, 3 and 1 pixels wide.
    for (float row = 0; row < 4; ++row)
        FillRect(Rect(cx - 3 + row, cy + row, cx + 3 - row, cy + row), ControlLook::Text(enabled));
    if (HasFocus()) ControlLook::Focus(this, Rect(bounds.left, bounds.top, arrow.left, bounds.bottom));
}

void DropdownMenu::OpenList()
{
    std::vector<String> items = GetItems();
    if (items.empty() || !GetWindow()) return;
    // The menu is made at the first opening and reused. Its old entries are removed below, so
    // edits made to the items since then show up.
    if (!m_List) m_List = std::make_unique<Menu>(Rect(), "dropdown_list", ITEMS_IN_COLUMN);
    if (m_List->IsOpen()) return;
    while (m_List->GetItemCount() > 0) m_List->RemoveItem(m_List->GetItemCount() - 1);
    for (size_t i = 0; i < items.size(); ++i) {
        auto* message = new Message(LIST_ITEM_CHOSEN);
        // The index travels in the message because the menu reports only which entry was chosen.
        // It counts items as they were at opening; SetSelection ignores one that is past the end
        // on arrival.
        message->AddInt32("index", static_cast<int32_t>(i));
        m_List->AddItem(items[i], message);
    }
    m_List->SetTargetForItems(this);
    Rect bounds = GetBounds();
    // Width() is one less than the pixels covered, so adding 1 makes the list at least as wide as
    // the box.
    m_List->SetMinWidth(bounds.Width() + 1);
    // A press on the box while the list is open only closes it.
    m_List->SetAnchorFrame(bounds + ConvertToScreen(Point(0, 0)));
    // Opening clears a menu's highlight: the selection is highlighted after.
    m_List->Open(ConvertToScreen(Point(bounds.left, bounds.bottom + 1)));
    m_List->SetHighlighted(GetSelection());
}

void DropdownMenu::CloseList()
{
    if (!m_List || !m_List->IsOpen()) return;
    m_List->Close();
}

bool DropdownMenu::IsListOpen() const { return m_List && m_List->IsOpen(); }

void DropdownMenu::HandleMessage(Message* message)
{
    if (message->GetCode() != LIST_ITEM_CHOSEN) {
        Control::HandleMessage(message);
        return;
    }
    // Without an "index" field nothing is selected. Messages with other codes go to the base class
    // above.
    int32_t index = -1;
    if (message->FindInt32("index", &index) == 0) SetSelection(index, true);
    Invalidate();
}

bool DropdownMenu::SelectAccessibleChild(uint32_t part, int index)
{
    // Only part 0, the list that AddAccessibleParts adds, has children to select. The choice then
    // notifies just as one made in the open list does.
    if (part != 0 || !IsEnabled() || index < 0 || index >= static_cast<int>(GetItems().size())) return false;
    SetSelection(index, true);
    return true;
}

void DropdownMenu::MouseDown(const Point& position, uint32_t buttons)
{
    // The bounds are tested first because AcceptPress moves the focus. Control::MouseDown is not
    // called, so no tracking starts and the release produces no click.
    if (!GetBounds().DoIntersect(position) || !AcceptPress(buttons)) return;
    OpenList();
}

void DropdownMenu::WheelMoved(float steps)
{
    int count = GetItemCount();
    if (!IsEnabled() || IsListOpen() || count == 0 || steps == 0) return;
    // Any turn counts as at least one notch: 0.3 rounds to 0 and is raised to 1, while -2.6 gives
    // 3, with the direction taken from the sign later.
    int notches = static_cast<int>(std::max(1L, std::lround(std::fabs(steps))));
    int from = GetSelection();
    // With nothing selected, the first turn towards the person selects
    // the first item, away from them the last.
    int to = from < 0 ? (steps > 0 ? notches - 1 : count - notches) : from + (steps > 0 ? notches : -notches);
    // Stops at the ends instead of wrapping: with 5 items and item 3 selected, 4 notches down aim
    // at 7 and land on 4. At an end already, nothing is sent.
    to = std::clamp(to, 0, count - 1);
    if (to != from) SetSelection(to, true);
}

void DropdownMenu::KeyDown(const InputEvent& key)
{
    // Up and Down open the list too; they don't move the selection in the closed box. A disabled
    // control passes these keys to the base class.
    if (IsEnabled() &&
        (key.Is(KeyCode::Return) || key.Is(KeyCode::Space) || key.Is(KeyCode::Up) || key.Is(KeyCode::Down)))
        OpenList();
    else Control::KeyDown(key);
}

} // namespace os

namespace os {

void DropdownMenu::DescribeAccessible(AccessibleNode& node) const
{
    // The base call comes first, filling in the name, states and click action; the role and text
    // are then set on top.
    Control::DescribeAccessible(node);
    node.role = ACC_ROLE_COMBO_BOX;
    node.text = GetCurrentString();
}

void DropdownMenu::AddAccessibleParts(AccessibleTree& tree, int index) const
{
    // The items as a list inside the box, the chosen one selected, as a
    // reader reads a closed list; an open list is the desktop's menu too.
    AccessibleNode list;
    // Part 0 is the list and item i is part i + 1, so the first item's id can't clash with the
    // list's.
    list.id = AccessibilityObserver::PartId(GetAccessibleId(), 0);
    list.role = ACC_ROLE_LIST;
    list.frame = tree.nodes[static_cast<size_t>(index)].frame;
    list.states =
        tree.nodes[static_cast<size_t>(index)].states & (ACC_STATE_SHOWING | ACC_STATE_VISIBLE | ACC_STATE_ENABLED);
    uint32_t itemStates = list.states | ACC_STATE_SELECTABLE;
    int listIndex = tree.Add(std::move(list), index);
    std::vector<String> items = GetItems();
    int selection = GetSelection();
    for (size_t i = 0; i < items.size(); ++i) {
        AccessibleNode item;
        item.id = AccessibilityObserver::PartId(GetAccessibleId(), static_cast<uint32_t>(i + 1));
        item.role = ACC_ROLE_LIST_ITEM;
        item.name = items[i];
        item.text = items[i];
        // Items have no place of their own while the list is closed, so each takes the box's
        // frame. The node is looked up by index each time, as adding nodes may move them.
        item.frame = tree.nodes[static_cast<size_t>(listIndex)].frame;
        item.states = itemStates | (static_cast<int>(i) == selection ? ACC_STATE_SELECTED : 0u);
        tree.Add(std::move(item), listIndex);
    }
}

} // namespace os
