#pragma once
// os::FileList: the entries of one folder as a list a person picks from:
// one row an entry, a folder's name ending in "/", scrolling when there are
// more entries than rows. A primary press selects the entry under it (and
// sends the selection message); two presses on one entry within
// DOUBLE_CLICK_INTERVAL (the platform's double click, timed by
// get_system_time) open it (the control's own message, with int32 "index"
// and bool "by_key", false). Up, Down, Home and End move the selection,
// Return opens it ("by_key" true). Typed characters select the first entry
// whose name starts with them (letters in either case), a pause of
// TYPE_AHEAD_PAUSE starting afresh. The wheel scrolls WHEEL_ROWS rows a
// notch; a press in the scroll bar above or below its thumb scrolls a page,
// and the thumb can be dragged. With no entries the list shows its note
// instead ("This folder is empty", say). Its border is drawn in the accent
// while it has the focus.
//
// A list may grow while a person uses it (MergeEntries): the selection and
// the top row stay on the entries they were on.
//
// Threads: the window's thread, or the creating thread before it runs.

#include "os/Control.h"

#include <vector>

namespace os {

class FileList : public Control {
public:
    struct Entry {
        String name;
        bool folder = false;
    };

    static constexpr float ROW_HEIGHT = 18.0f;
    static constexpr float SCROLL_BAR_WIDTH = 12.0f;
    static constexpr float PADDING = 4.0f;
    static constexpr int64_t DOUBLE_CLICK_INTERVAL = 500000; // microseconds, inclusive
    static constexpr int64_t TYPE_AHEAD_PAUSE = 1000000;     // microseconds
    static constexpr int WHEEL_ROWS = 3;

    // Takes ownership of both messages (either may be null).
    FileList(const Rect& frame, const String& name, Message* openMessage, Message* selectionMessage,
             uint32_t resizeMask = 0, uint32_t flags = 0);
    ~FileList() override;

    // Shows `entries` in the order given, nothing selected, scrolled to the top.
    void SetEntries(std::vector<Entry> entries);
    const std::vector<Entry>& GetEntries() const { return m_Entries; }
    // Adds `batch` to entries already in `before`'s order, each where that
    // order puts it; the selection and the top row stay on their entries.
    void MergeEntries(std::vector<Entry> batch, bool (*before)(const Entry&, const Entry&));
    // The text shown below the entries (or alone when there are none).
    void SetNote(const String& note);
    const String& GetNote() const { return m_Note; }

    // Characters that start no type-ahead but go on up the view tree, as
    // keys the list does not take (a requester's "/" and "~", that begin a
    // typed path).
    void SetPassedOn(const std::string& characters) { m_PassedOn = characters; }

    int GetSelection() const { return m_Selection; }
    // Selects `index` (-1: none), scrolls it into view and, with `notify`,
    // sends the selection message. An index outside the list selects none.
    void Select(int index, bool notify = true);

    // The first entry shown, and how many rows fit.
    int GetTopIndex() const { return m_Top; }
    int GetVisibleRows() const;
    void ScrollTo(int top);
    // Where entry `index`'s row is drawn (view coordinates); invalid when
    // it is scrolled out of view.
    Rect GetRowFrame(int index) const;
    // The entry whose row holds `position`, or -1.
    int GetIndexAt(const Point& position) const;
    // The scroll bar and its thumb; invalid when everything fits.
    Rect GetScrollBarFrame() const;
    Rect GetThumbFrame() const;

    void Paint(const Rect& updateRect) override;
    void MouseDown(const Point& position, uint32_t buttons) override;
    void MouseMove(const Point& position, int transit, uint32_t buttons, Message* data) override;
    void MouseUp(const Point& position, uint32_t buttons, Message* data) override;
    void KeyDown(const InputEvent& key) override;
    void WheelMoved(float steps) override;

    // Read as a list whose entries are its items, the selected one
    // selected; a reader's pick selects as a press on the entry does.
    void DescribeAccessible(AccessibleNode& node) const override;
    void AddAccessibleParts(AccessibleTree& tree, int index) const override;
    bool SelectAccessibleChild(uint32_t part, int index) override;

private:
    void Open(int index, bool byKey);
    // The top row that puts the thumb's top at `y` (view coordinates).
    int TopForThumbAt(float y) const;

    std::vector<Entry> m_Entries;
    String m_Note;
    int m_Selection = -1;
    int m_Top = 0;
    Message* m_SelectionMessage;
    int m_LastPressIndex = -1;
    int64_t m_LastPressTime = 0;
    bool m_DraggingThumb = false;
    float m_ThumbGrab = 0; // the pointer's height above the thumb's top
    std::string m_TypedPrefix;
    int64_t m_LastTypedTime = 0;
    std::string m_PassedOn;
};

} // namespace os
