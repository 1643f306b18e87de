#include "X11Paste.h"

#include <os/Utf8.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace {

// A character has at most four bytes: read this far, the text tells
// whether the character the limit falls in is whole before it.
constexpr size_t PASTE_READ = X11Paste::MOST_PASTE + 4;

// What was on a window's property when it was taken off.
struct Taken {
    bool there = false;
    Atom type = None;
    int format = 0;
    size_t size = 0; // in bytes, all of it, also what was not kept
};

// Takes `property` off `window`: up to `room` of its bytes are appended to
// `text` (a piece in 8-bit format only), the rest is dropped. Deleting it
// is also what tells an owner sending in pieces to send the next.
Taken TakeProperty(Display* display, Window window, Atom property, std::string& text, size_t room)
{
    Taken taken;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // Lengths are in 32-bit units, whatever the format.
    long words = static_cast<long>((room + 3) / 4);
    if (XGetWindowProperty(display, window, property, 0, words, True, AnyPropertyType, &taken.type, &format, &count,
                           &left, &data) == Success &&
        taken.type != None) {
        taken.there = true;
        taken.format = format;
        // Items of 8, 16 or 32 bits on the wire (32-bit ones are longs here).
        taken.size = static_cast<size_t>(count) * static_cast<size_t>(format / 8) + static_cast<size_t>(left);
        if (format == 8) text.append(reinterpret_cast<const char*>(data), std::min<size_t>(count, room));
    }
    if (data) XFree(data);
    // Taken with delete only when it was read to its end.
    if (left > 0) XDeleteProperty(display, window, property);
    return taken;
}

} // namespace

X11Paste::X11Paste(Display* display) : m_Display(display)
{
    char* names[] = {const_cast<char*>("UTF8_STRING"), const_cast<char*>("CLIPBOARD"),
                     const_cast<char*>("TORCHLET_PASTE"), const_cast<char*>("INCR")};
    unsigned long* atoms[] = {&m_Utf8, &m_Clipboard, &m_Property, &m_Incr};
    constexpr int ATOMS = sizeof names / sizeof names[0];
    Atom interned[ATOMS] = {};
    XInternAtoms(display, names, ATOMS, False, interned);
    for (int i = 0; i < ATOMS; ++i) *atoms[i] = interned[i];
}

void X11Paste::AskPrimary(unsigned long window, unsigned long time) { Ask(XA_PRIMARY, window, time); }

void X11Paste::AskClipboard(unsigned long window, unsigned long time) { Ask(m_Clipboard, window, time); }

void X11Paste::Ask(unsigned long selection, unsigned long window, unsigned long time)
{
    XConvertSelection(m_Display, selection, m_Utf8, m_Property, window, time);
}

bool X11Paste::Take(const void* raw, std::string& pasted)
{
    const XEvent& event = *static_cast<const XEvent*>(raw);
    if (event.type == SelectionNotify) {
        // A new answer ends whatever paste was still coming in pieces.
        m_InPiecesTo = 0;
        m_Text.clear();
        const XSelectionEvent& answer = event.xselection;
        if (answer.property != m_Property) return false; // no selection, or none as text
        std::string text;
        Taken taken = TakeProperty(m_Display, answer.requestor, m_Property, text, PASTE_READ);
        if (taken.type == m_Incr) {
            // Too large to send at once: taking the property off asked for
            // the first piece; each comes as a new value of it.
            m_InPiecesTo = answer.requestor;
            m_IsText = true;
            return false;
        }
        if (!taken.there || taken.format != 8 || (taken.type != m_Utf8 && taken.type != XA_STRING)) return false;
        pasted = Cut(std::move(text));
        return true;
    }
    if (event.type != PropertyNotify) return false;
    const XPropertyEvent& change = event.xproperty;
    if (m_InPiecesTo == 0 || change.window != m_InPiecesTo || change.atom != m_Property ||
        change.state != PropertyNewValue)
        return false;
    // Every piece is taken off, kept or not, so the owner sends to the end
    // and is free again; only the first PASTE_READ bytes are kept.
    Taken taken = TakeProperty(m_Display, change.window, m_Property, m_Text, PASTE_READ - m_Text.size());
    if (!taken.there) return false;
    if (taken.format != 8 || (taken.type != m_Utf8 && taken.type != XA_STRING)) m_IsText = false;
    if (taken.size > 0) return false;
    // An empty piece is the last.
    m_InPiecesTo = 0;
    std::string text = std::move(m_Text);
    m_Text.clear();
    if (!m_IsText) return false;
    pasted = Cut(std::move(text));
    return true;
}

std::string X11Paste::Cut(std::string text)
{
    text.resize(os::Utf8::CutAt(text, MOST_PASTE));
    return text;
}
