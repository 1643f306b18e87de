#include "os/TextField.h"

#include "os/DefaultColors.h"
#include "os/Utf8.h"

#include <algorithm>
#include <cmath>

namespace os {

namespace {

// One character to type: a byte that is no control character (a byte that
// starts no valid sequence types itself, as a file name may hold it), or
// one whole UTF-8 sequence. Key names are longer than either.
bool IsCharacter(const std::string& name)
{
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        return c >= 0x20 && c != 0x7f;
    }
    return Utf8::IsOneCharacter(name);
}

} // namespace

TextField::TextField(const Rect& frame, const String& name, const String& text, Message* message, uint32_t resizeMask,
                     uint32_t flags)
    : Control(frame, name, String(), message, resizeMask, flags), m_Text(text.str()), m_Cursor(m_Text.size())
{}

TextField::~TextField() = default;

void TextField::SetText(const String& text)
{
    {
        std::lock_guard lock(m_TextMutex);
        m_Text = text.str();
        m_Cursor = m_Text.size();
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

void TextField::MouseDown(const Point& position, uint32_t buttons)
{
    if (buttons != MOUSE_PRIMARY || !IsEnabled()) return;
    MakeFocus(true);
    {
        std::lock_guard lock(m_TextMutex);
        // The character edge nearest the press.
        float target = position.x - PADDING + m_Scroll;
        size_t best = 0;
        float bestDistance = std::fabs(target);
        for (size_t edge = Utf8::NextEdge(m_Text, 0); edge <= m_Text.size(); edge = Utf8::NextEdge(m_Text, edge)) {
            float distance = std::fabs(GetStringWidth(String(m_Text.substr(0, edge))) - target);
            if (distance < bestDistance) best = edge, bestDistance = distance;
            if (edge == m_Text.size()) break;
        }
        m_Cursor = best;
    }
    Invalidate();
}

void TextField::KeyDown(const String& key)
{
    const std::string& name = key.str();
    bool handled = true;
    {
        std::lock_guard lock(m_TextMutex);
        if (name == "Left") m_Cursor = Utf8::PreviousEdge(m_Text, m_Cursor);
        else if (name == "Right") m_Cursor = Utf8::NextEdge(m_Text, m_Cursor);
        else if (name == "Home") m_Cursor = 0;
        else if (name == "End") m_Cursor = m_Text.size();
        else if (name == "BackSpace") {
            size_t from = Utf8::PreviousEdge(m_Text, m_Cursor);
            m_Text.erase(from, m_Cursor - from);
            m_Cursor = from;
        } else if (name == "Delete") {
            m_Text.erase(m_Cursor, Utf8::NextEdge(m_Text, m_Cursor) - m_Cursor);
        } else if (name == "Space" || IsCharacter(name)) {
            std::string character = name == "Space" ? " " : name;
            m_Text.insert(m_Cursor, character);
            m_Cursor += character.size();
        } else {
            handled = false;
        }
    }
    if (!handled) {
        if (name == "Return") Invoke();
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
    size_t cursor;
    {
        std::lock_guard lock(m_TextMutex);
        text = m_Text;
        cursor = m_Cursor;
    }
    FontHeight height = GetFontHeight();
    float baseline = std::floor((bounds.Height() + height.ascender - height.descender) / 2);
    SetFgColor(get_default_color(COL_MENU_TEXT));
    DrawString(String(text), Point(PADDING - m_Scroll, baseline));
    if (HasFocus()) {
        float x = std::floor(PADDING - m_Scroll + GetStringWidth(String(text.substr(0, cursor))));
        DrawLine(Point(x, baseline - height.ascender), Point(x, baseline + height.descender));
    }
}

} // namespace os
