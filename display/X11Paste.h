#pragma once
// X11Paste: a paste asked of another program on the X display, the
// primary selection (the middle button) or the clipboard (Ctrl+V), as
// UTF-8 text. The owner may send a large text in pieces (an incremental
// transfer); every piece is taken off, so the owner runs to its end and
// is free again, but only the first MOST_PASTE bytes are kept, never cut
// inside a character. What an owner sends is outside input: anything not
// text is dropped whole.
//
// Threads: belongs to the thread that uses the connection, as Xlib does.

#include <cstddef>
#include <string>

typedef struct _XDisplay Display;

class X11Paste {
public:
    // A paste keeps this many bytes at most: more than a field's line
    // needs, and a bound on what an owner can make the Dock hold.
    static constexpr size_t MOST_PASTE = 64 * 1024;

    // Asks its atoms of `display`, which must outlive the object. A window
    // that asks must select PropertyChangeMask, or a paste that comes in
    // pieces never ends.
    explicit X11Paste(Display* display);

    // Asks the primary selection's or the clipboard's owner for its text,
    // to be put on `window` (one of ours) at the server time `time`. Any
    // paste still coming is dropped once the answer comes.
    void AskPrimary(unsigned long window, unsigned long time);
    void AskClipboard(unsigned long window, unsigned long time);

    // Takes `event` (an XEvent) when it is part of a paste asked for;
    // returns true and sets `pasted` when a paste came whole with it.
    bool Take(const void* event, std::string& pasted);

    // `text` cut to MOST_PASTE bytes at most, never inside a character:
    // the character the limit falls in goes too.
    static std::string Cut(std::string text);

private:
    void Ask(unsigned long selection, unsigned long window, unsigned long time);

    Display* m_Display;
    unsigned long m_Utf8 = 0, m_Clipboard = 0, m_Property = 0, m_Incr = 0;
    // A paste coming in pieces: to which window, what is kept of it so far,
    // and whether every piece was text.
    unsigned long m_InPiecesTo = 0;
    bool m_IsText = true;
    std::string m_Text;
};
