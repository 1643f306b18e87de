#pragma once
// os::TextField: one line of text a person types into. It takes the keys
// while it has the focus: printable characters (and Space) go in at the
// cursor, BackSpace and Delete take out the character before and after
// it, Left, Right, Home and End move it, and Return sends the field's
// message (a control's, to its window unless a target is set). Other keys
// go on up the view tree. A primary press gives the field the focus and
// puts the cursor at the nearest character edge.
//
// The text is bytes, usually UTF-8; the cursor moves a whole character at
// a time (os::Utf8), and a byte that starts no valid character counts as
// one.
//
// Threads: the text may be read and set from any thread; keys, the
// pointer and painting run on the window's thread.

#include "os/Control.h"

#include <mutex>

namespace os {

class TextField : public Control {
public:
    // Takes ownership of `message`.
    TextField(const Rect& frame, const String& name, const String& text, Message* message, uint32_t resizeMask = 0,
              uint32_t flags = 0);
    ~TextField() override;

    // Replaces the text and puts the cursor at its end.
    void SetText(const String& text);
    String GetText() const;
    // The cursor as a byte offset into the text.
    size_t GetCursor() const;

    // The inner margin between the border and the text.
    static constexpr float PADDING = 4.0f;

    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;
    void MouseDown(const Point& position, uint32_t buttons) override;
    void KeyDown(const String& key) override;

private:
    // Keeps the cursor inside the visible part by scrolling the text.
    void ScrollToCursor();

    mutable std::mutex m_TextMutex;
    std::string m_Text;
    size_t m_Cursor = 0;
    float m_Scroll = 0; // the window's thread only: pixels of text left of the view
};

} // namespace os
