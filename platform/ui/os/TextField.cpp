#include "os/TextField.h"

#include "os/DefaultColors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace os {

namespace {

// The length of the valid UTF-8 sequence at text[offset], or 0 when the
// byte there starts none.
size_t SequenceAt(const std::string& text, size_t offset)
{
    unsigned char lead = static_cast<unsigned char>(text[offset]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xc2 && lead <= 0xdf ? 2
                    : (lead >> 4) == 0xe           ? 3
                    : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                   : 0;
    if (length == 0 || offset + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[offset + k]) & 0xc0) != 0x80) return 0;
    return length;
}

// One character to type: a byte that is no control character (a byte that
// starts no valid sequence types itself, as a file name may hold it), or
// one whole UTF-8 sequence. Key names are longer than either.
bool IsCharacter(const std::string& name)
{
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        return c >= 0x20 && c != 0x7f;
    }
    return name.size() <= 4 && SequenceAt(name, 0) == name.size();
}

// Keys that move the cursor, each with Shift to select as it moves.
constexpr const char* SHIFT = "Shift+";

} // namespace

TextField::TextField(const Rect& frame, const String& name, const String& text, Message* message, uint32_t resizeMask,
                     uint32_t flags)
    : Control(frame, name, String(), message, resizeMask, flags),
      m_Text(text.str()),
      m_Cursor(m_Text.size()),
      m_Anchor(m_Cursor)
{}

TextField::~TextField() = default;

size_t TextField::NextEdge(const std::string& text, size_t offset)
{
    if (offset >= text.size()) return text.size();
    size_t length = SequenceAt(text, offset);
    return offset + std::max<size_t>(length, 1);
}

size_t TextField::PreviousEdge(const std::string& text, size_t offset)
{
    offset = std::min(offset, text.size());
    if (offset == 0) return 0;
    // The character before is a valid sequence ending here, or one byte.
    for (size_t back = 2; back <= 4 && back <= offset; ++back)
        if (SequenceAt(text, offset - back) == back) return offset - back;
    return offset - 1;
}

void TextField::SetText(const String& text, bool selectAll)
{
    {
        std::lock_guard lock(m_TextMutex);
        m_Text = text.str();
        m_Cursor = m_Text.size();
        m_Anchor = selectAll ? 0 : m_Cursor;
    }
    Invalidate();
}

String TextField::GetText() const
{
    std::lock_guard lock(m_TextMutex);
    return String(m_Text);
}

size_t TextField::GetCursor() const
{
    std::lock_guard lock(m_TextMutex);
    return m_Cursor;
}

void TextField::GetSelection(size_t* from, size_t* to) const
{
    std::lock_guard lock(m_TextMutex);
    if (from) *from = std::min(m_Anchor, m_Cursor);
    if (to) *to = std::max(m_Anchor, m_Cursor);
}

void TextField::Select(size_t from, size_t to)
{
    {
        std::lock_guard lock(m_TextMutex);
        // An offset inside a character moves back to its start.
        auto edge = [this](size_t offset) {
            offset = std::min(offset, m_Text.size());
            return offset == m_Text.size() ? offset : PreviousEdge(m_Text, NextEdge(m_Text, offset));
        };
        m_Anchor = edge(from);
        m_Cursor = edge(to);
    }
    Invalidate();
}

bool TextField::EraseSelection()
{
    if (m_Anchor == m_Cursor) return false;
    size_t from = std::min(m_Anchor, m_Cursor), to = std::max(m_Anchor, m_Cursor);
    m_Text.erase(from, to - from);
    m_Cursor = m_Anchor = from;
    return true;
}

void TextField::Paste(const String& text)
{
    std::string clean;
    for (char c : text.str())
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
    {
        std::lock_guard lock(m_TextMutex);
        EraseSelection();
        m_Text.insert(m_Cursor, clean);
        m_Cursor += clean.size();
        m_Anchor = m_Cursor;
    }
    ScrollToCursor();
    Invalidate();
}

Point TextField::GetPreferredSize(bool) const
{
    FontHeight height = GetFontHeight();
    return Point(160, std::ceil(height.ascender + height.descender) + 2 * PADDING);
}

void TextField::ScrollToCursor()
{
    std::string text;
    size_t cursor;
    {
        std::lock_guard lock(m_TextMutex);
        text = m_Text;
        cursor = m_Cursor;
    }
    float inner = std::max(1.0f, GetBounds().Width() - 2 * PADDING);
    float x = GetStringWidth(String(text.substr(0, cursor)));
    if (x - m_Scroll > inner) m_Scroll = x - inner;
    if (x < m_Scroll) m_Scroll = x;
    if (m_Scroll < 0) m_Scroll = 0;
}

size_t TextField::EdgeAt(float x) const
{
    float target = x - PADDING + m_Scroll;
    size_t best = 0;
    float bestDistance = std::fabs(target);
    for (size_t edge = NextEdge(m_Text, 0); edge <= m_Text.size(); edge = NextEdge(m_Text, edge)) {
        float distance = std::fabs(GetStringWidth(String(m_Text.substr(0, edge))) - target);
        if (distance < bestDistance) best = edge, bestDistance = distance;
        if (edge == m_Text.size()) break;
    }
    return best;
}

void TextField::MouseDown(const Point& position, uint32_t buttons)
{
    if ((buttons != MOUSE_PRIMARY && buttons != MOUSE_MIDDLE) || !IsEnabled()) return;
    MakeFocus(true);
    {
        std::lock_guard lock(m_TextMutex);
        m_Cursor = m_Anchor = EdgeAt(position.x);
    }
    m_Selecting = buttons == MOUSE_PRIMARY;
    Invalidate();
}

void TextField::MouseMove(const Point& position, int, uint32_t, Message*)
{
    if (!m_Selecting) return;
    {
        std::lock_guard lock(m_TextMutex);
        size_t edge = EdgeAt(position.x);
        if (edge == m_Cursor) return;
        m_Cursor = edge;
    }
    ScrollToCursor();
    Invalidate();
}

void TextField::MouseUp(const Point& position, uint32_t buttons, Message* data)
{
    if (!m_Selecting) return;
    MouseMove(position, MOUSE_INSIDE, buttons, data);
    m_Selecting = false;
}

void TextField::KeyDown(const String& key)
{
    std::string name = key.str();
    bool extend = name.rfind(SHIFT, 0) == 0;
    if (extend) name.erase(0, std::strlen(SHIFT));
    bool handled = true;
    {
        std::lock_guard lock(m_TextMutex);
        bool moves = name == "Left" || name == "Right" || name == "Home" || name == "End";
        if (extend && !moves) {
            handled = false;
        } else if (moves) {
            size_t from = std::min(m_Anchor, m_Cursor), to = std::max(m_Anchor, m_Cursor);
            if (!extend && from != to && (name == "Left" || name == "Right")) m_Cursor = name == "Left" ? from : to;
            else if (name == "Left") m_Cursor = PreviousEdge(m_Text, m_Cursor);
            else if (name == "Right") m_Cursor = NextEdge(m_Text, m_Cursor);
            else if (name == "Home") m_Cursor = 0;
            else m_Cursor = m_Text.size();
            if (!extend) m_Anchor = m_Cursor;
        } else if (name == "Ctrl+A") {
            m_Anchor = 0;
            m_Cursor = m_Text.size();
        } else if (name == "BackSpace") {
            if (!EraseSelection()) {
                size_t from = PreviousEdge(m_Text, m_Cursor);
                m_Text.erase(from, m_Cursor - from);
                m_Cursor = m_Anchor = from;
            }
        } else if (name == "Delete") {
            if (!EraseSelection()) m_Text.erase(m_Cursor, NextEdge(m_Text, m_Cursor) - m_Cursor);
        } else if (name == "Space" || IsCharacter(name)) {
            std::string character = name == "Space" ? " " : name;
            EraseSelection();
            m_Text.insert(m_Cursor, character);
            m_Cursor += character.size();
            m_Anchor = m_Cursor;
        } else {
            handled = false;
        }
    }
    if (!handled) {
        if (name == "Return" && !extend) Invoke();
        else Control::KeyDown(key);
        return;
    }
    ScrollToCursor();
    Invalidate();
}

void TextField::Paint(const Rect&)
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return;
    FillRect(bounds, get_default_color(COL_SHINE));
    SetFgColor(get_default_color(HasFocus() ? COL_SEL_WND_BORDER : COL_SHADOW));
    DrawLine(bounds.LeftTop(), Point(bounds.right, bounds.top));
    DrawLine(Point(bounds.right, bounds.top), bounds.RightBottom());
    DrawLine(bounds.RightBottom(), Point(bounds.left, bounds.bottom));
    DrawLine(Point(bounds.left, bounds.bottom), bounds.LeftTop());
    std::string text;
    size_t cursor, from, to;
    {
        std::lock_guard lock(m_TextMutex);
        text = m_Text;
        cursor = m_Cursor;
        from = std::min(m_Anchor, m_Cursor);
        to = std::max(m_Anchor, m_Cursor);
    }
    FontHeight height = GetFontHeight();
    float baseline = std::floor((bounds.Height() + height.ascender - height.descender) / 2);
    SetFgColor(get_default_color(COL_MENU_TEXT));
    DrawString(String(text), Point(PADDING - m_Scroll, baseline));
    if (from != to) {
        // The selection: its characters again, light on the accent.
        float left = std::floor(PADDING - m_Scroll + GetStringWidth(String(text.substr(0, from))));
        float right = std::ceil(PADDING - m_Scroll + GetStringWidth(String(text.substr(0, to))));
        FillRect(
            Rect(std::max(left, bounds.left + 1), bounds.top + 2, std::min(right, bounds.right - 1), bounds.bottom - 2),
            get_default_color(COL_SEL_MENU_BACKGROUND));
        SetFgColor(get_default_color(COL_SEL_MENU_TEXT));
        DrawString(String(text.substr(from, to - from)), Point(left, baseline));
    }
    if (HasFocus()) {
        SetFgColor(get_default_color(COL_MENU_TEXT));
        float x = std::floor(PADDING - m_Scroll + GetStringWidth(String(text.substr(0, cursor))));
        DrawLine(Point(x, baseline - height.ascender), Point(x, baseline + height.descender));
    }
}

} // namespace os
