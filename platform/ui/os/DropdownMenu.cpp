#include "os/DropdownMenu.h"

#include "os/DefaultColors.h"
#include "os/Window.h"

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

namespace os {

void DropdownMenu::SetOpen(bool open)
{
    if (m_Open.exchange(open) == open) return;
    m_Highlighted = open ? GetSelection() : -1;
    if (Window* window = GetWindow()) {
        if (open) window->SetPointerGrab(this);
        else if (window->GetPointerGrab() == this) window->SetPointerGrab(nullptr);
    }
    Invalidate();
}

Rect DropdownMenu::GetListFrame() const
{
    Rect bounds = GetBounds();
    if (!bounds.IsValid()) return Rect();
    float height = std::max(1, GetItemCount()) * LIST_ITEM_HEIGHT;
    return Rect(bounds.left, bounds.bottom + 1, bounds.right, bounds.bottom + height);
}

Rect DropdownMenu::GetListItemFrame(int index) const
{
    Rect list = GetListFrame();
    if (!list.IsValid() || index < 0 || index >= GetItemCount()) return Rect();
    float top = list.top + static_cast<float>(index) * LIST_ITEM_HEIGHT;
    return Rect(list.left, top, list.right, top + LIST_ITEM_HEIGHT - 1);
}

int DropdownMenu::GetListItemAt(const Point& position) const
{
    if (!IsOpen()) return -1;
    Rect list = GetListFrame();
    if (!list.IsValid() || !list.DoIntersect(position)) return -1;
    int index = static_cast<int>((position.y - list.top) / LIST_ITEM_HEIGHT);
    return index < GetItemCount() ? index : -1;
}

void DropdownMenu::Choose(int index)
{
    SetOpen(false);
    SetSelection(index, true);
}

void DropdownMenu::MouseDown(const Point& position, uint32_t buttons)
{
    if (!IsOpen()) {
        if (buttons == MOUSE_PRIMARY && IsEnabled() && GetBounds().DoIntersect(position)) {
            MakeFocus(true);
            SetOpen(true);
        }
        return;
    }
    int index = GetListItemAt(position);
    if (index >= 0) Choose(index);
    else SetOpen(false);
}

void DropdownMenu::MouseMove(const Point& position, int, uint32_t, Message*)
{
    if (!IsOpen()) return;
    int index = GetListItemAt(position);
    if (index != m_Highlighted.exchange(index)) Invalidate();
}

void DropdownMenu::MouseUp(const Point& position, uint32_t, Message*)
{
    // A press on the box, held down to an item and let go there.
    int index = GetListItemAt(position);
    if (index >= 0) Choose(index);
}

void DropdownMenu::KeyDown(const String& key)
{
    if (!IsOpen()) {
        if (IsEnabled() && (key == "Return" || key == "Space" || key == "Up" || key == "Down")) SetOpen(true);
        else Control::KeyDown(key);
        return;
    }
    int count = GetItemCount();
    int highlighted = m_Highlighted.load();
    if (key == "Escape") {
        SetOpen(false);
    } else if (key == "Return" || key == "Space") {
        if (highlighted >= 0 && highlighted < count) Choose(highlighted);
        else SetOpen(false);
    } else if ((key == "Up" || key == "Down") && count > 0) {
        int next = highlighted < 0 ? (key == "Down" ? 0 : count - 1)
                                   : std::clamp(highlighted + (key == "Down" ? 1 : -1), 0, count - 1);
        m_Highlighted = next;
        Invalidate();
    }
}

} // namespace os
