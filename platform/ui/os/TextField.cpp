/*
 * Edits one line of bytes held in m_Text, with two offsets into it: the cursor and the anchor,
 * which are equal when nothing is selected. Keys, pointer presses and Paste change these under
 * m_TextMutex, drop the measured edges an edit may have moved, then release the lock, scroll if
 * needed and ask for a repaint. The kept edges in m_Edges tie byte offsets to pixel positions; the
 * pointer code turns pixels into offsets with them, and scrolling and painting go the other way.
 * The mutex is not recursive, so helpers that expect it held must not lock it, and ScrollToCursor,
 * which locks it, must be called without it.
 */
#include "os/TextField.h"

#include "os/DefaultColors.h"
#include "os/Font.h"
#include "os/Utf8.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace os {

namespace {

// One character to type: a byte that is no control character (a byte that
// starts no valid sequence types itself, as a file name may hold it), or
// one whole UTF-8 sequence. Key names are longer than either.
bool IsCharacter(const std::string& name)
{
    // A single byte of 0x80 or more passes here although it is no whole UTF-8 sequence. The cast
    // matters: where char is signed such a byte is negative and would fail the test against 0x20.
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        return c >= 0x20 && c != 0x7f;
    }
    return Utf8::IsOneCharacter(name);
}

} // namespace

// Members are initialised in the order the class declares them, so m_Text must stay declared
// before m_Cursor, and m_Cursor before m_Anchor, as each is read by the next.
TextField::TextField(const Rect& frame, const String& name, const String& text, Message* message, uint32_t resizeMask,
                     uint32_t flags)
    : Control(frame, name, String(), message, resizeMask, flags),
      m_Text(text.str()),
      m_Cursor(m_Text.size()),
      m_Anchor(m_Cursor)
{}

TextField::~TextField() = default;

void TextField::SetText(const String& text, bool selectAll)
{
    {
        std::lock_guard lock(m_TextMutex);
        m_Text = text.str();
        m_Cursor = m_Text.size();
        // With "abc" and selectAll the anchor is 0 and the cursor 3; without it both are 3.
        m_Anchor = selectAll ? 0 : m_Cursor;
        ForgetEdgesFrom(0);
    }
    Invalidate();
}

void TextField::GetSelection(size_t* from, size_t* to) const
{
    // Both ends are read under one lock, so they belong to the same state of the text. Either
    // pointer may be null when the caller wants only the other end.
    std::lock_guard lock(m_TextMutex);
    if (from) *from = std::min(m_Anchor, m_Cursor);
    if (to) *to = std::max(m_Anchor, m_Cursor);
}

void TextField::Select(size_t from, size_t to)
{
    {
        std::lock_guard lock(m_TextMutex);
        auto edge = [this](size_t offset) {
            offset = std::min(offset, m_Text.size());
            // Stepping to the next edge and back again finds the start of the character: in "aé",
            // offset 2 lies inside the two-byte é, the next edge is 3 and the one before that is
            // 1. The text's end has no next character and is kept as it is.
            return offset == m_Text.size() ? offset : Utf8::PreviousEdge(m_Text, Utf8::NextEdge(m_Text, offset));
        };
        // The ends are not put in order: a `from` greater than `to` leaves the cursor at the left
        // end, and readers take the smaller and the larger of the two.
        m_Anchor = edge(from);
        m_Cursor = edge(to);
    }
    Invalidate();
}

// Leaves cursor and anchor together at the left end of what was removed, which is where callers
// then insert. With no selection it changes nothing, and BackSpace and Delete use that answer to
// take out a single character instead.
bool TextField::EraseSelection()
{
    if (m_Anchor == m_Cursor) return false;
    size_t from = std::min(m_Anchor, m_Cursor), to = std::max(m_Anchor, m_Cursor);
    m_Text.erase(from, to - from);
    ForgetEdgesFrom(from);
    m_Cursor = m_Anchor = from;
    return true;
}

void TextField::Paste(const String& text)
{
    std::string clean;
    // Works byte by byte, which keeps UTF-8 whole because each byte of a longer sequence is 0x80
    // or more. "a\nb" goes in as "ab".
    for (char c : text.str())
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
    {
        std::lock_guard lock(m_TextMutex);
        // Comes before the insertion, as it may move m_Cursor. It runs even when nothing of the
        // pasted text is left, so the selection is removed then too.
        EraseSelection();
        m_Text.insert(m_Cursor, clean);
        ForgetEdgesFrom(m_Cursor);
        m_Cursor += clean.size();
        m_Anchor = m_Cursor;
    }
    ScrollToCursor();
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

// The width is a fixed 160 whatever the text; the height follows the font. An ascender of 12.3 and
// a descender of 3.4 give 16 once rounded up, and 24 with the padding above and below.
Point TextField::GetPreferredSize(bool) const
{
    FontHeight height = GetFontHeight();
    return Point(160, std::ceil(height.ascender + height.descender) + 2 * PADDING);
}

void TextField::ForgetEdgesFrom(size_t offset)
{
    // An edge stays where it is while the bytes that decide it do: those
    // before it, and the longest character (4 bytes) from the edge before.
    constexpr size_t LONGEST_CHARACTER = 4;
    // The first edge stays, as the other methods rely on m_Edges.back(). For six one-byte
    // characters, all measured, an edit at offset 5 drops the edges at 6, 5, 4 and 3: the edge at
    // 3 goes because 2 + 4 is past 5, while the one at 2 stays because 1 + 4 is not.
    while (m_Edges.size() > 1 &&
           (m_Edges.back().offset > offset || m_Edges[m_Edges.size() - 2].offset + LONGEST_CHARACTER > offset))
        m_Edges.pop_back();
}

bool TextField::MeasureNextEdge()
{
    const Edge last = m_Edges.back();
    if (last.offset >= m_Text.size()) return false;
    size_t next = Utf8::NextEdge(m_Text, last.offset);
    // Kerning pairs the character with the one before it, so it is
    // measured after that one; the pen's steps add up exactly.
    size_t before = m_Edges.size() > 1 ? m_Edges[m_Edges.size() - 2].offset : last.offset;
    const Font& font = Font::GetDefault();
    double pair = font.GetWidth(String(m_Text.substr(before, next - before)));
    double previous = before < last.offset ? font.GetWidth(String(m_Text.substr(before, last.offset - before))) : 0.0;
    // If "A" is 10 wide and "AV" 18, the edge after V lies at 10 + 18 - 10 = 18, kerning included.
    // For the first character there is no pair, and `previous` is 0.
    m_Edges.push_back({next, last.x + pair - previous});
    return true;
}

size_t TextField::EdgeIndexAt(double x)
{
    while (m_Edges.back().x <= x && MeasureNextEdge()) {
    }
    // The search finds the first edge beyond x, and the one before it is the answer. Among edges
    // at the same x, as after a character of no width, that is the last. An x left of the text
    // gives index 0.
    auto after = std::upper_bound(m_Edges.begin(), m_Edges.end(), x,
                                  [](double value, const Edge& edge) { return value < edge.x; });
    return after == m_Edges.begin() ? 0 : static_cast<size_t>(after - m_Edges.begin()) - 1;
}

double TextField::EdgeX(size_t offset)
{
    // Measures forward only as far as `offset`, so after an edit the cost is that of the
    // characters whose edges were dropped or not yet reached.
    while (m_Edges.back().offset < offset && MeasureNextEdge()) {
    }
    auto after = std::upper_bound(m_Edges.begin(), m_Edges.end(), offset,
                                  [](size_t value, const Edge& edge) { return value < edge.offset; });
    return after == m_Edges.begin() ? 0.0 : std::prev(after)->x;
}

size_t TextField::EdgeNearest(double x)
{
    size_t index = EdgeIndexAt(x);
    // Halfway goes to the left edge: between edges at 10 and 18, x = 14 gives 10 and x = 15 gives
    // 18. Past the text's end there is no further edge, so the end itself is taken.
    if (index + 1 < m_Edges.size() && m_Edges[index + 1].x - x < x - m_Edges[index].x) ++index;
    return m_Edges[index].offset;
}

void TextField::ScrollToCursor()
{
    double x;
    {
        std::lock_guard lock(m_TextMutex);
        x = EdgeX(m_Cursor);
    }
    // Held to at least one pixel, so a field narrower than its padding still has a positive width
    // to scroll within.
    float inner = std::max(1.0f, GetBounds().Width() - 2 * PADDING);
    // Scrolls no further than needed. With 100 pixels inside and the cursor at 250, the scroll
    // becomes 150; if the cursor then goes back to 120, it becomes 120.
    if (x - m_Scroll > inner) m_Scroll = static_cast<float>(x - inner);
    if (x < m_Scroll) m_Scroll = static_cast<float>(x);
    if (m_Scroll < 0) m_Scroll = 0;
}

void TextField::MouseDown(const Point& position, uint32_t buttons)
{
    // The middle button only places the cursor, for the paste it brings.
    if (buttons == MOUSE_MIDDLE && IsEnabled()) MakeFocus(true);
    else if (!AcceptPress(buttons)) return;
    {
        std::lock_guard lock(m_TextMutex);
        // Turns view coordinates into text coordinates, the reverse of what Paint does: a press at
        // 54 with a scroll of 30 is at 54 - 4 + 30 = 80 in the text.
        m_Cursor = m_Anchor = EdgeNearest(position.x - PADDING + m_Scroll);
    }
    m_Selecting = buttons == MOUSE_PRIMARY;
    Invalidate();
}

void TextField::MouseMove(const Point& position, int, uint32_t, Message*)
{
    if (!m_Selecting) return;
    {
        std::lock_guard lock(m_TextMutex);
        size_t edge = EdgeNearest(position.x - PADDING + m_Scroll);
        // A move that stays nearest the same edge changes nothing, so it costs no repaint. The
        // anchor is left where the press put it, which is what makes the drag select.
        if (edge == m_Cursor) return;
        m_Cursor = edge;
    }
    ScrollToCursor();
    Invalidate();
}

void TextField::MouseUp(const Point& position, uint32_t buttons, Message* data)
{
    if (!m_Selecting) return;
    // Takes the release position into the selection. It must run while m_Selecting is still true,
    // or MouseMove would return at once.
    MouseMove(position, MOUSE_INSIDE, buttons, data);
    m_Selecting = false;
}

void TextField::KeyDown(const InputEvent& key)
{
    bool extend = (key.modifiers & MOD_SHIFT) != 0;
    bool moves = key.Is(KeyCode::Left) || key.Is(KeyCode::Right) || key.Is(KeyCode::Home) || key.Is(KeyCode::End);
    // Control and Alt hold back typing only; the move keys, BackSpace and Delete act the same with
    // them held.
    bool chord = (key.modifiers & (MOD_CONTROL | MOD_ALT)) != 0;
    bool selectAll = key.Is(KeyCode::Character) && (key.modifiers & MOD_CONTROL) && !(key.modifiers & MOD_ALT) &&
                     (key.text == "a" || key.text == "A");
    bool handled = true;
    {
        std::lock_guard lock(m_TextMutex);
        size_t from = std::min(m_Anchor, m_Cursor), to = std::max(m_Anchor, m_Cursor);
        if (moves) {
            // The selection's edge wins whichever end the cursor is at: with 2 to 5 selected, Left
            // goes to 2 and Right to 5, without a further step.
            if (!extend && from != to && (key.Is(KeyCode::Left) || key.Is(KeyCode::Right)))
                m_Cursor = key.Is(KeyCode::Left) ? from : to;
            else if (key.Is(KeyCode::Left)) m_Cursor = Utf8::PreviousEdge(m_Text, m_Cursor);
            else if (key.Is(KeyCode::Right)) m_Cursor = Utf8::NextEdge(m_Text, m_Cursor);
            else if (key.Is(KeyCode::Home)) m_Cursor = 0;
            else m_Cursor = m_Text.size();
            if (!extend) m_Anchor = m_Cursor;
        } else if (selectAll) {
            m_Anchor = 0;
            m_Cursor = m_Text.size();
        } else if (key.Is(KeyCode::BackSpace)) {
            if (!EraseSelection()) {
                size_t before = Utf8::PreviousEdge(m_Text, m_Cursor);
                m_Text.erase(before, m_Cursor - before);
                ForgetEdgesFrom(before);
                m_Cursor = m_Anchor = before;
            }
        } else if (key.Is(KeyCode::Delete)) {
            if (!EraseSelection()) {
                m_Text.erase(m_Cursor, Utf8::NextEdge(m_Text, m_Cursor) - m_Cursor);
                ForgetEdgesFrom(m_Cursor);
            }
        } else if (!chord && (key.Is(KeyCode::Space) || (key.Is(KeyCode::Character) && IsCharacter(key.text.str())))) {
            std::string character = key.Is(KeyCode::Space) ? " " : key.text.str();
            EraseSelection();
            m_Text.insert(m_Cursor, character);
            ForgetEdgesFrom(m_Cursor);
            m_Cursor += character.size();
            m_Anchor = m_Cursor;
        } else {
            handled = false;
        }
    }
    // Dealt with after the lock is released, so that whatever the message or the parent's handling
    // leads to can call GetText without waiting on a lock this thread holds.
    if (!handled) {
        if (key.Is(KeyCode::Return)) Invoke();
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
    // Only the characters that show are laid out, from the one the left
    // edge cuts (and one more, whose glyph may reach over) to the one the
    // right edge cuts, so a long text costs a key no more than a short one.
    std::string shown;
    double shownX, cursorX, fromX = 0, toX = 0;
    std::string selected;
    {
        // What is to be drawn is copied out under the lock, and the drawing happens after it, so a
        // thread that sets the text does not wait for the painting.
        std::lock_guard lock(m_TextMutex);
        size_t first = EdgeIndexAt(m_Scroll);
        if (first > 0) --first;
        size_t last = EdgeIndexAt(m_Scroll + bounds.Width()) + 1;
        if (last < m_Edges.size()) ++last;
        size_t end = last < m_Edges.size() ? m_Edges[last].offset : m_Text.size();
        shown = m_Text.substr(m_Edges[first].offset, end - m_Edges[first].offset);
        shownX = m_Edges[first].x;
        cursorX = EdgeX(m_Cursor);
        if (m_Anchor != m_Cursor) {
            // Only the part of the selection that shows.
            size_t from = std::max(std::min(m_Anchor, m_Cursor), m_Edges[first].offset);
            size_t to = std::min(std::max(m_Anchor, m_Cursor), end);
            // False when the whole selection is scrolled out of view; `selected` then stays empty
            // and no highlight is drawn.
            if (from < to) {
                fromX = EdgeX(from);
                toX = EdgeX(to);
                selected = m_Text.substr(from, to - from);
            }
        }
    }
    FontHeight height = GetFontHeight();
    // Centres the span from ascender to descender. For a height of 20, an ascender of 12 and a
    // descender of 4 it gives 14, so the text runs from 2 to 18.
    float baseline = std::floor((bounds.Height() + height.ascender - height.descender) / 2);
    SetFgColor(get_default_color(COL_MENU_TEXT));
    DrawString(String(shown), Point(static_cast<float>(PADDING - m_Scroll + shownX), baseline));
    if (!selected.empty()) {
        // The selection: its characters again, light on the accent.
        float left = static_cast<float>(PADDING - m_Scroll + fromX);
        float right = static_cast<float>(std::ceil(PADDING - m_Scroll + toX));
        // Without the focus it is drawn muted: the accent marks where the
        // keys go.
        bool focused = HasFocus();
        // Kept inside the border's lines, since a selection that runs on beyond the view would
        // otherwise paint over them.
        FillRect(Rect(std::max(std::floor(left), bounds.left + 1), bounds.top + 2, std::min(right, bounds.right - 1),
                      bounds.bottom - 2),
                 get_default_color(focused ? COL_SEL_MENU_BACKGROUND : COL_NORMAL));
        SetFgColor(get_default_color(focused ? COL_SEL_MENU_TEXT : COL_MENU_TEXT));
        DrawString(String(selected), Point(left, baseline));
        // The cursor line below is drawn in the foreground colour, so the selection's light text
        // colour must not stay set.
        SetFgColor(get_default_color(COL_MENU_TEXT));
    }
    if (HasFocus()) {
        float x = static_cast<float>(std::floor(PADDING - m_Scroll + cursorX));
        DrawLine(Point(x, baseline - height.ascender), Point(x, baseline + height.descender));
    }
}

} // namespace os

namespace os {

void TextField::DescribeAccessible(AccessibleNode& node) const
{
    // The base class fills the node first, and the lines below then replace its role and take away
    // its actions; in the other order they would be overwritten.
    Control::DescribeAccessible(node);
    node.actions.clear();
    node.role = ACC_ROLE_TEXT;
    node.text = GetText();
}

} // namespace os
