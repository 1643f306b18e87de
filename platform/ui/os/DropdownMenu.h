#pragma once
// os::DropdownMenu: a list of texts of which one may be selected, shown
// as a box with the selection and opened as a list. Items are addressed
// by a zero-based index; the selection follows its item when others are
// inserted or deleted before it.
//
// Two messages: the selection message (SetSelectionMessage) is sent when
// the selection is set with notification; the control's own message is
// sent by SetValue with notification, as for every control.
//
// A person opens the list with a primary press on the box (or Return,
// Space, Up or Down while it has the focus). The open list is the
// desktop's open menu, so it takes the pointer and keys as every menu
// does: the item under the pointer highlighted, a click or Return on one
// selects it with notification, Up and Down move the highlight, Escape, a
// press on the box or anywhere else closes it without a change. The
// wheel over the closed box selects the item before (turned away from the
// person) or after (towards them) with notification, a notch an item,
// stopping at the ends.
//
// Threads: the items and the selection may be read from any thread (a
// host reports them); changes belong to the window's thread.

#include "os/Control.h"

#include <memory>
#include <vector>

namespace os {

class Menu;

class DropdownMenu : public Control {
public:
    DropdownMenu(const Rect& frame, const String& name, uint32_t resizeMask = 0, uint32_t flags = 0);
    ~DropdownMenu() override;

    void AppendItem(const String& text);
    // Inserts before the item at `index`; an index past the end appends,
    // a negative one inserts at the front.
    void InsertItem(int index, const String& text);
    // Removes the item at `index` (nothing outside the list). Deleting the
    // selected item leaves nothing selected.
    void DeleteItem(int index);
    void Clear();
    int GetItemCount() const;
    // The text of item `index`, or the empty string outside the list.
    String GetItem(int index) const;
    std::vector<String> GetItems() const;
    // The index of the first item with exactly this text, or -1.
    int FindItem(const String& text) const;

    // The selected index; -1 when nothing is selected (an empty list).
    int GetSelection() const;
    // Selects item `index` and, with `notify`, sends the selection
    // message. An index outside the list changes nothing and sends
    // nothing.
    void SetSelection(int index, bool notify = true);
    // The selected item's text, or the empty string.
    String GetCurrentString() const;

    // Takes ownership of `message`; the old one is deleted.
    void SetSelectionMessage(Message* message);
    Message* GetSelectionMessage() const { return m_SelectionMessage; }

    // A read-only list offers only its items; the user can't type a text.
    void SetReadOnly(bool readOnly);
    bool GetReadOnly() const;

    // The value is the selected index (an int); SetValue selects like
    // SetSelection and refuses (sends nothing) an index outside the list.
    void SetValue(const Variant& value, bool invoke = true) override;
    Variant GetValue() const override;

    // The list a person chooses from: an os::Menu of the items, opened
    // just below the box as the desktop's open menu (so it is drawn above
    // every window and hit like any menu), the selection highlighted.
    // Choosing an item selects it with notification. On the window's
    // thread; opening an empty list does nothing.
    static constexpr int32_t LIST_ITEM_CHOSEN = 20000020;
    void OpenList();
    void CloseList();
    bool IsListOpen() const;
    // The open list, or null before it first opened.
    Menu* GetList() const { return m_List.get(); }

    // Wide enough for the widest item (up to a limit) and the arrow.
    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;
    void DescribeAccessible(AccessibleNode& node) const override;
    void AddAccessibleParts(AccessibleTree& tree, int index) const override;
    // Part 0, the list: picks item `index` as a pick from the open list does.
    bool SelectAccessibleChild(uint32_t part, int index) override;
    void HandleMessage(Message* message) override;

    void MouseDown(const Point& position, uint32_t buttons) override;
    void KeyDown(const InputEvent& key) override;
    void WheelMoved(float steps) override;

private:
    std::unique_ptr<Menu> m_List;
    // Selects under the lock; false when the index is outside the list.
    bool Select(int index);

    mutable std::mutex m_ItemsMutex;
    std::vector<String> m_Items;
    int m_Selection = -1;
    bool m_ReadOnly = false;
    Message* m_SelectionMessage = nullptr;
};

} // namespace os
