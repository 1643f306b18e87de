#include "os/DropdownMenu.h"

#include "os/DefaultColors.h"

#include <algorithm>

namespace os {

DropdownMenu::DropdownMenu(const Rect& frame, const String& name, uint32_t resizeMask, uint32_t flags)
    : Control(frame, name, String(), nullptr, resizeMask, flags)
{
}

DropdownMenu::~DropdownMenu() { delete m_SelectionMessage; }

void DropdownMenu::AppendItem(const String& text)
{
    {
        std::lock_guard lock(m_ItemsMutex);
        m_Items.push_back(text);
    }
    Invalidate();
}

void DropdownMenu::InsertItem(int index, const String& text)
{
    {
        std::lock_guard lock(m_ItemsMutex);
        int at = std::clamp(index, 0, static_cast<int>(m_Items.size()));
        m_Items.insert(m_Items.begin() + at, text);
        if (m_Selection >= at) ++m_Selection;
    }
    Invalidate();
}

void DropdownMenu::DeleteItem(int index)
{
    {
        std::lock_guard lock(m_ItemsMutex);
        if (index < 0 || index >= static_cast<int>(m_Items.size())) return;
        m_Items.erase(m_Items.begin() + index);
        if (m_Selection == index) m_Selection = -1;
        else if (m_Selection > index) --m_Selection;
    }
    Invalidate();
}

void DropdownMenu::Clear()
{
    {
        std::lock_guard lock(m_ItemsMutex);
        m_Items.clear();
        m_Selection = -1;
    }
    Invalidate();
}

int DropdownMenu::GetItemCount() const
{
    std::lock_guard lock(m_ItemsMutex);
    return static_cast<int>(m_Items.size());
}

String DropdownMenu::GetItem(int index) const
{
    std::lock_guard lock(m_ItemsMutex);
    if (index < 0 || index >= static_cast<int>(m_Items.size())) return String();
    return m_Items[static_cast<size_t>(index)];
}

std::vector<String> DropdownMenu::GetItems() const
{
    std::lock_guard lock(m_ItemsMutex);
    return m_Items;
}

int DropdownMenu::FindItem(const String& text) const
{
    std::lock_guard lock(m_ItemsMutex);
    auto it = std::find(m_Items.begin(), m_Items.end(), text);
    return it == m_Items.end() ? -1 : static_cast<int>(it - m_Items.begin());
}

int DropdownMenu::GetSelection() const
{
    std::lock_guard lock(m_ItemsMutex);
    return m_Selection;
}

String DropdownMenu::GetCurrentString() const
{
    std::lock_guard lock(m_ItemsMutex);
    if (m_Selection < 0) return String();
    return m_Items[static_cast<size_t>(m_Selection)];
}

bool DropdownMenu::Select(int index)
{
    std::lock_guard lock(m_ItemsMutex);
    if (index < 0 || index >= static_cast<int>(m_Items.size())) return false;
    m_Selection = index;
    return true;
}

void DropdownMenu::SetSelection(int index, bool notify)
{
    if (!Select(index)) return;
    Invalidate();
    if (notify && m_SelectionMessage) Invoke(m_SelectionMessage);
}

void DropdownMenu::SetSelectionMessage(Message* message)
{
    if (message == m_SelectionMessage) return;
    delete m_SelectionMessage;
    m_SelectionMessage = message;
}

void DropdownMenu::SetReadOnly(bool readOnly)
{
    std::lock_guard lock(m_ItemsMutex);
    m_ReadOnly = readOnly;
}

bool DropdownMenu::GetReadOnly() const
{
    std::lock_guard lock(m_ItemsMutex);
    return m_ReadOnly;
}

void DropdownMenu::SetValue(const Variant& value, bool invoke)
{
    if (!Select(value.AsInt32())) return;
    Invalidate();
    if (invoke) Invoke();
}

Variant DropdownMenu::GetValue() const { return Variant(GetSelection()); }

Point DropdownMenu::GetPreferredSize(bool) const { return Point(80, 20); }

void DropdownMenu::Paint(const Rect& updateRect)
{
    Control::Paint(updateRect);
    // The box's edge, so a snapshot shows where the list sits.
    SetFgColor(get_default_color(COL_SHADOW));
    Rect bounds = GetBounds();
    DrawLine(bounds.LeftTop(), Point(bounds.right, bounds.top));
    DrawLine(Point(bounds.left, bounds.bottom), bounds.RightBottom());
}

} // namespace os
