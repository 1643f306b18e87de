#pragma once
// os::Menu: a pop-up list of items. Opening it registers it as the
// desktop's open menu, where a host sees its labels and picks one for the
// user; picking sends the item's message to the item's target and closes
// the menu. The menu owns its items.
//
// Threads: the owner adds and removes items, and only the owner uses the
// items themselves (GetItemAt, FindItem); where they lie and what they
// show may be read from any thread (the screen's, the pointer's) while the
// owner changes them.

#include "os/View.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace os {

class Image;
class MenuItem;

enum MenuLayout_e { ITEMS_IN_COLUMN = 0, ITEMS_IN_ROW = 1, ITEMS_CUSTOM_LAYOUT = 2 };

class Menu : public View {
public:
    Menu(const Rect& frame, const String& title, MenuLayout_e layout, uint32_t resizeMask = 0, uint32_t flags = 0);
    // Closes the menu if open and deletes its items.
    ~Menu() override;

    // Appends a new item that owns `message`.
    bool AddItem(const String& label, Message* message, const String& shortcut = String(), Image* image = nullptr);
    // Appends a ready-made item (a separator, say); the menu owns it.
    bool AddItem(MenuItem* item);
    // Deletes the item at `index`; false when there is none.
    bool RemoveItem(int index);
    int GetItemCount() const;
    MenuItem* GetItemAt(int index) const;
    // The first item that is not a separator with exactly this label.
    MenuItem* FindItem(const String& label) const;
    // Aims every item at `target`.
    void SetTargetForItems(Handler* target);

    const String& GetTitle() const { return m_Title; }
    MenuLayout_e GetLayout() const { return m_Layout; }

    // Shows the menu with its top-left at `screenPosition`.
    void Open(const Point& screenPosition);
    void Close();
    bool IsOpen() const;
    Point GetOpenPosition() const { return m_OpenPosition; }
    // What a user's choice does: invokes the item and closes the menu.
    // Returns false when no item has that label.
    bool Pick(const String& label);
    // The same for the item at `index`; false for a separator or no item.
    bool PickAt(int index);

    // Where the open menu lies on screen and where each item lies in it,
    // so the screen draws it and the pointer hits it in the same places.
    // Items stand in a column: an item is ITEM_HEIGHT pixels high, a
    // separator SEPARATOR_HEIGHT; the width fits the widest label in the
    // desktop's font with LABEL_INSET on each side, and at least the
    // minimum width.
    static constexpr float ITEM_HEIGHT = 20.0f;
    static constexpr float SEPARATOR_HEIGHT = 8.0f;
    static constexpr float LABEL_INSET = 12.0f;
    void SetMinWidth(float width);
    // Where on screen the control that opens the menu lies (a list's box),
    // set before Open: a press there while the menu is open only closes
    // it. Invalid (the default) for a menu without one.
    void SetAnchorFrame(const Rect& screenFrame) { m_AnchorFrame = screenFrame; }
    Rect GetAnchorFrame() const { return m_AnchorFrame; }
    Rect GetScreenFrame() const;
    Rect GetItemScreenFrame(int index) const;
    // The item at a screen point, or -1 outside the items.
    int GetItemIndexAt(const Point& screenPoint) const;
    // What the menu shows, all read at one moment: each item's place on
    // screen, label and kind, and (when asked) the menu's frame.
    struct ShownItem {
        Rect frame;
        String label;
        bool separator = false;
        bool operator==(const ShownItem&) const = default;
    };
    std::vector<ShownItem> GetShownItems(Rect* screenFrame = nullptr) const;
    // The item drawn highlighted (under the pointer), or -1.
    void SetHighlighted(int index);
    int GetHighlighted() const { return m_Highlighted; }

private:
    // Under m_ItemsMutex: the frame, and the top of each item in it.
    Rect FrameLocked() const;
    std::vector<float> ItemTopsLocked() const;
    // Tells the screen of a change to the items of an open menu.
    void ItemsChanged();

    String m_Title;
    MenuLayout_e m_Layout;
    mutable std::mutex m_ItemsMutex; // m_Items, m_LabelWidth(Known), m_MinWidth
    std::vector<MenuItem*> m_Items;
    Point m_OpenPosition;
    Rect m_AnchorFrame;
    std::atomic<int> m_Highlighted{-1};
    // The widest label, measured when the menu's frame is first wanted
    // after items came or went: a menu is built long before it opens, and
    // measuring text costs more than building it.
    mutable float m_LabelWidth = 0;
    mutable bool m_LabelWidthKnown = true;
    float m_MinWidth = 0;
    static float LabelWidth(const MenuItem* item);
};

} // namespace os
