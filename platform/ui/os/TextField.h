#pragma once
// os::TextField: one line of text a person types into. It takes the keys
// while it has the focus: printable characters (and Space) go in at the
// cursor, replacing the selection when there is one; BackSpace and Delete
// take out the selection, or else the character before and after the
// cursor; Left, Right, Home and End move the cursor (a selection collapses
// to its edge), and with Shift held they move it while the other end of
// the selection stays; Control and A selects everything; Return sends the
// field's message (a control's, to its window unless a target is set).
// Other keys go on up the view tree. A primary press gives the field the
// focus and puts the cursor at the nearest character edge; dragging with
// the button held selects from there. A middle press does the same
// without selecting, so that a paste of the display's selection that
// follows (Paste) lands where it was pressed.
//
// The text is bytes, usually UTF-8; the cursor moves a whole character at
// a time (os::Utf8), and a byte that starts no valid character counts as
// one.
//
// Threads: the text may be read and set from any thread; keys, the
// pointer and painting run on the window's thread.

#include "os/Control.h"

#include <mutex>
#include <vector>

namespace os {

class TextField : public Control {
public:
    // Takes ownership of `message`.
    TextField(const Rect& frame, const String& name, const String& text, Message* message, uint32_t resizeMask = 0,
              uint32_t flags = 0);
    ~TextField() override;

    // Replaces the text and puts the cursor at its end; with `selectAll`
    // the whole text is selected, so that what is typed next replaces it
    // and Return alone takes it.
    void SetText(const String& text, bool selectAll = false);
    String GetText() const;
    // The cursor as a byte offset into the text.
    size_t GetCursor() const;
    // The selection as byte offsets [from, to); from == to when nothing is
    // selected.
    void GetSelection(size_t* from, size_t* to) const;
    // Selects [from, to) of the text (each end held to the text and moved
    // back to the start of a character it falls inside); the cursor goes
    // to `to`.
    void Select(size_t from, size_t to);
    // Puts `text` in at the cursor as typing would, replacing the
    // selection. A line break or other control character in it is left out,
    // as this field holds one line.
    void Paste(const String& text) override;

    // The inner margin between the border and the text.
    static constexpr float PADDING = 4.0f;

    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;
    void DescribeAccessible(AccessibleNode& node) const override;
    void MouseDown(const Point& position, uint32_t buttons) override;
    void MouseMove(const Point& position, int transit, uint32_t buttons, Message* data) override;
    void MouseUp(const Point& position, uint32_t buttons, Message* data) override;
    void KeyDown(const InputEvent& key) override;

private:
    // Keeps the cursor inside the visible part by scrolling the text.
    void ScrollToCursor();
    // Takes out the selection; false when there is none. Under m_TextMutex.
    bool EraseSelection();

    // Where the character edges lie, measured from the text's left end and
    // kept for a leading part of the text, so a key measures only the few
    // characters it changed or moved over, never the whole text before the
    // cursor. All under m_TextMutex.
    struct Edge {
        size_t offset; // into m_Text
        double x;      // pixels from the text's left end
    };
    // Drops the edges an edit at byte `offset` may move.
    void ForgetEdgesFrom(size_t offset);
    // Measures one more edge; false at the text's end.
    bool MeasureNextEdge();
    // The x of the edge at `offset` (of the last edge before it when
    // `offset` falls inside a character).
    double EdgeX(size_t offset);
    // The offset of the edge nearest `x`.
    size_t EdgeNearest(double x);
    // The index of the last edge at or left of `x` (measuring on until
    // the edges reach past it or the text ends).
    size_t EdgeIndexAt(double x);

    mutable std::mutex m_TextMutex;
    std::string m_Text;
    size_t m_Cursor = 0;
    size_t m_Anchor = 0;                 // the selection's other end; == m_Cursor when none
    bool m_Selecting = false;            // the window's thread only: a drag selects
    std::vector<Edge> m_Edges{{0, 0.0}}; // never empty: the text's left end
    float m_Scroll = 0;                  // the window's thread only: pixels of text left of the view
};

} // namespace os
