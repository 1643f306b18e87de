#include "os/FileList.h"

#include "os/DefaultColors.h"
#include "os/Message.h"
#include "os/Time.h"

#include <algorithm>
#include <cmath>

namespace os {

FileList::FileList(const Rect& frame, const String& name, Message* openMessage, Message* selectionMessage,
                   uint32_t resizeMask, uint32_t flags)
    : Control(frame, name, String(), openMessage, resizeMask, flags), m_SelectionMessage(selectionMessage)
{}

FileList::~FileList() { delete m_SelectionMessage; }

void FileList::SetEntries(std::vector<Entry> entries)
{
    m_Entries = std::move(entries);
    m_Selection = -1;
    m_Top = 0;
    m_LastPressIndex = -1;
    Invalidate();
}

void FileList::SetNote(const String& note)
{
    m_Note = note;
    Invalidate();
}

int FileList::GetVisibleRows() const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return 0;
    return std::max(1, static_cast<int>((bounds.Height() + 1) / ROW_HEIGHT));
}

void FileList::ScrollTo(int top)
{
    int most = std::max(0, static_cast<int>(m_Entries.size()) - GetVisibleRows());
    top = std::clamp(top, 0, most);
    if (top == m_Top) return;
    m_Top = top;
    Invalidate();
}

void FileList::Select(int index, bool notify)
{
    if (index < 0 || index >= static_cast<int>(m_Entries.size())) index = -1;
    m_Selection = index;
    if (index >= 0) {
        if (index < m_Top) ScrollTo(index);
        else if (index >= m_Top + GetVisibleRows()) ScrollTo(index - GetVisibleRows() + 1);
    }
    Invalidate();
    if (notify && m_SelectionMessage) Invoke(m_SelectionMessage);
}

Rect FileList::GetScrollBarFrame() const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid() || static_cast<int>(m_Entries.size()) <= GetVisibleRows()) return Rect();
    return Rect(bounds.right - SCROLL_BAR_WIDTH + 1, bounds.top, bounds.right, bounds.bottom);
}

Rect FileList::GetThumbFrame() const
{
    Rect bar = GetScrollBarFrame();
    if (!bar.IsValid()) return Rect();
    float count = static_cast<float>(m_Entries.size());
    float height = bar.Height() + 1;
    float top = bar.top + std::floor(height * static_cast<float>(m_Top) / count);
    float length = std::max(8.0f, std::floor(height * static_cast<float>(GetVisibleRows()) / count));
    float bottom = std::min(bar.bottom, top + length - 1);
    return Rect(bar.left, std::min(top, bottom), bar.right, bottom);
}

Rect FileList::GetRowFrame(int index) const
{
    Rect bounds = GetBounds();
    int row = index - m_Top;
    if (!bounds.IsValid() || index < 0 || index >= static_cast<int>(m_Entries.size()) || row < 0 ||
        row >= GetVisibleRows())
        return Rect();
    float right = GetScrollBarFrame().IsValid() ? bounds.right - SCROLL_BAR_WIDTH : bounds.right;
    float top = bounds.top + static_cast<float>(row) * ROW_HEIGHT;
    return Rect(bounds.left, top, right, top + ROW_HEIGHT - 1);
}

int FileList::GetIndexAt(const Point& position) const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid() || !bounds.DoIntersect(position)) return -1;
    if (Rect bar = GetScrollBarFrame(); bar.IsValid() && bar.DoIntersect(position)) return -1;
    int index = m_Top + static_cast<int>((position.y - bounds.top) / ROW_HEIGHT);
    return index >= 0 && index < static_cast<int>(m_Entries.size()) && GetRowFrame(index).IsValid() ? index : -1;
}

void FileList::Open(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Entries.size()) || !GetMessage()) return;
    Message message(*GetMessage());
    message.RemoveName("index");
    message.AddInt32("index", index);
    Invoke(&message);
}

void FileList::MouseDown(const Point& position, uint32_t buttons)
{
    if (!AcceptPress(buttons)) return;
    if (Rect bar = GetScrollBarFrame(); bar.IsValid() && bar.DoIntersect(position)) {
        Rect thumb = GetThumbFrame();
        if (position.y < thumb.top) ScrollTo(m_Top - GetVisibleRows());
        else if (position.y > thumb.bottom) ScrollTo(m_Top + GetVisibleRows());
        m_LastPressIndex = -1;
        return;
    }
    int index = GetIndexAt(position);
    int64_t now = get_system_time();
    bool twice = index >= 0 && index == m_LastPressIndex && m_LastPressTime + DOUBLE_CLICK_INTERVAL >= now;
    m_LastPressIndex = twice ? -1 : index;
    m_LastPressTime = now;
    if (index != m_Selection) Select(index, true);
    if (twice) Open(index);
}

void FileList::KeyDown(const InputEvent& key)
{
    int count = static_cast<int>(m_Entries.size());
    if (key.Is(KeyCode::Return)) {
        Open(m_Selection);
    } else if (key.Is(KeyCode::Up) && count > 0) {
        Select(m_Selection < 0 ? count - 1 : std::max(0, m_Selection - 1));
    } else if (key.Is(KeyCode::Down) && count > 0) {
        Select(m_Selection < 0 ? 0 : std::min(count - 1, m_Selection + 1));
    } else if (key.Is(KeyCode::Home) && count > 0) {
        Select(0);
    } else if (key.Is(KeyCode::End) && count > 0) {
        Select(count - 1);
    } else {
        Control::KeyDown(key);
    }
}

void FileList::Paint(const Rect&)
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return;
    FillRect(bounds, get_default_color(COL_SHINE));
    FontHeight height = GetFontHeight();
    float inset = std::floor((ROW_HEIGHT + height.ascender - height.descender) / 2);
    int rows = GetVisibleRows();
    for (int row = 0; row < rows; ++row) {
        int index = m_Top + row;
        Rect frame = GetRowFrame(index);
        if (!frame.IsValid()) break;
        const Entry& entry = m_Entries[static_cast<size_t>(index)];
        bool selected = index == m_Selection;
        if (selected) FillRect(frame, get_default_color(COL_SEL_MENU_BACKGROUND));
        SetFgColor(get_default_color(selected ? COL_SEL_MENU_TEXT : COL_MENU_TEXT));
        String label = entry.name == ".." ? String(".. (parent folder)")
                       : entry.folder     ? String(entry.name.str() + "/")
                                          : entry.name;
        DrawString(label, Point(frame.left + PADDING, frame.top + inset));
    }
    if (!m_Note.empty()) {
        int used = std::min(rows, static_cast<int>(m_Entries.size()) - m_Top);
        if (used < rows) {
            SetFgColor(get_default_color(COL_SHADOW));
            DrawString(m_Note,
                       Point(bounds.left + PADDING, bounds.top + static_cast<float>(used) * ROW_HEIGHT + inset));
        }
    }
    if (Rect bar = GetScrollBarFrame(); bar.IsValid()) {
        FillRect(bar, get_default_color(COL_SCROLLBAR_BG));
        FillRect(GetThumbFrame(), get_default_color(COL_SCROLLBAR_KNOB));
    }
    SetFgColor(get_default_color(COL_SHADOW));
    DrawLine(bounds.LeftTop(), Point(bounds.right, bounds.top));
    DrawLine(Point(bounds.right, bounds.top), bounds.RightBottom());
    DrawLine(bounds.RightBottom(), Point(bounds.left, bounds.bottom));
    DrawLine(Point(bounds.left, bounds.bottom), bounds.LeftTop());
}

} // namespace os
