/*
 * Keeps a menu's items behind a mutex and works out from them, on demand, where the menu and its
 * rows lie on screen. Whether the menu is open is not stored here: Open, Close and IsOpen go
 * through WindowHost. FrameLocked and ItemTopsLocked do the geometry for drawing and hit-testing
 * alike and expect the caller to hold the mutex, which is not recursive. Calls to the host are
 * made with the mutex released, so the host can read the menu back without a deadlock.
 */
#include "os/Menu.h"

#include "os/Font.h"
#include "os/MenuItem.h"
#include "os/WindowHost.h"

#include <algorithm>
#include <cmath>

namespace os {

Menu::Menu(const Rect& frame, const String& title, MenuLayout_e layout, uint32_t resizeMask, uint32_t flags)
    : View(frame, title, resizeMask, flags), m_Title(title), m_Layout(layout)
{}

Menu::~Menu()
{
    // The host is told while the items still exist, so it can still read them during this call.
    WindowHost::Get().MenuGone(this);
    for (MenuItem* item : m_Items) delete item;
}

bool Menu::AddItem(const String& label, Message* message, const String& shortcut, Image* image)
{
    return AddItem(new MenuItem(label, message, shortcut, image));
}

bool Menu::AddItem(MenuItem* item)
{
    if (!item) return false;
    item->m_SuperMenu = this;
    {
        std::lock_guard lock(m_ItemsMutex);
        m_Items.push_back(item);
        m_LabelWidthKnown = false;
    }
    ItemsChanged();
    return true;
}

bool Menu::RemoveItem(int index)
{
    MenuItem* removed;
    {
        std::lock_guard lock(m_ItemsMutex);
        if (index < 0 || static_cast<size_t>(index) >= m_Items.size()) return false;
        removed = m_Items[static_cast<size_t>(index)];
        m_Items.erase(m_Items.begin() + index);
        m_LabelWidthKnown = false;
    }
    // No reader holds the item: readers copy what they show under the lock.
    delete removed;
    ItemsChanged();
    return true;
}

void Menu::ItemsChanged()
{
    if (IsOpen()) WindowHost::Get().MenuChanged(this);
}

int Menu::GetItemCount() const
{
    std::lock_guard lock(m_ItemsMutex);
    return static_cast<int>(m_Items.size());
}

// The cached label width stays good, since FrameLocked combines the minimum with it afresh each
// time.
void Menu::SetMinWidth(float width)
{
    std::lock_guard lock(m_ItemsMutex);
    m_MinWidth = width;
}

// A separator counts as 0 and so never widens the menu; a label of 41.2 pixels is rounded up to
// 42.
float Menu::LabelWidth(const MenuItem* item)
{
    return item->IsSeparator() ? 0.0f : std::ceil(Font::GetDefault().GetWidth(item->GetLabel()));
}

MenuItem* Menu::GetItemAt(int index) const
{
    std::lock_guard lock(m_ItemsMutex);
    if (index < 0 || static_cast<size_t>(index) >= m_Items.size()) return nullptr;
    return m_Items[static_cast<size_t>(index)];
}

MenuItem* Menu::FindItem(const String& label) const
{
    std::lock_guard lock(m_ItemsMutex);
    for (MenuItem* item : m_Items)
        if (!item->IsSeparator() && item->GetLabel() == label) return item;
    return nullptr;
}

// Covers the items present now; one added later keeps its own target.
void Menu::SetTargetForItems(Handler* target)
{
    std::lock_guard lock(m_ItemsMutex);
    for (MenuItem* item : m_Items) item->SetTarget(target);
}

void Menu::Open(const Point& screenPosition)
{
    // Where an open menu lies is read under the desktop's lock from other
    // threads (the pointer's): an open menu closes before it moves.
    if (IsOpen()) WindowHost::Get().MenuGone(this);
    // Set before the host learns of the menu, so the first frame it reads is at the new place.
    m_OpenPosition = screenPosition;
    m_Highlighted = -1;
    WindowHost::Get().SetOpenMenu(this);
}

void Menu::Close()
{
    m_Highlighted = -1;
    WindowHost::Get().MenuGone(this);
}

bool Menu::IsOpen() const { return WindowHost::Get().GetOpenMenu() == this; }

bool Menu::Pick(const String& label)
{
    MenuItem* item = FindItem(label);
    if (!item) return false;
    // Closed before the message goes out, so a handler that reopens this menu from within Invoke
    // is not undone by a late Close.
    Close();
    item->Invoke();
    return true;
}

bool Menu::PickAt(int index)
{
    MenuItem* item = GetItemAt(index);
    if (!item || item->IsSeparator()) return false;
    Close();
    item->Invoke();
    return true;
}

namespace {
constexpr float MIN_WIDTH = 80.0f;
} // namespace

// Edges are inclusive. A widest label of 50 needs 50 + 24 = 74 pixels, so the minimum of 80 wins,
// and a menu opened at x 100 ends at 179. An empty menu still gets a height of 1.
Rect Menu::FrameLocked() const
{
    if (!m_LabelWidthKnown) {
        m_LabelWidth = 0;
        for (MenuItem* item : m_Items) m_LabelWidth = std::max(m_LabelWidth, LabelWidth(item));
        m_LabelWidthKnown = true;
    }
    float width = std::max({MIN_WIDTH, m_MinWidth, m_LabelWidth + 2 * LABEL_INSET}), height = 0;
    for (MenuItem* item : m_Items) height += item->IsSeparator() ? SEPARATOR_HEIGHT : ITEM_HEIGHT;
    return Rect(m_OpenPosition.x, m_OpenPosition.y, m_OpenPosition.x + width - 1,
                m_OpenPosition.y + std::max(height, 1.0f) - 1);
}

// For a menu opened at y 10 with an item, a separator and an item, the tops are 10, 30, 38 and 58;
// row i ends at tops[i + 1] - 1.
std::vector<float> Menu::ItemTopsLocked() const
{
    // One more than the items: the last one's bottom edge plus one.
    std::vector<float> tops;
    tops.reserve(m_Items.size() + 1);
    float top = m_OpenPosition.y;
    for (MenuItem* item : m_Items) {
        tops.push_back(top);
        top += item->IsSeparator() ? SEPARATOR_HEIGHT : ITEM_HEIGHT;
    }
    tops.push_back(top);
    return tops;
}

Rect Menu::GetScreenFrame() const
{
    std::lock_guard lock(m_ItemsMutex);
    return FrameLocked();
}

void Menu::SetHighlighted(int index)
{
    // The exchange returns the old index in one atomic step, so setting the same index again
    // causes no redraw.
    if (m_Highlighted.exchange(index) != index && IsOpen()) WindowHost::Get().MenuChanged(this);
}

Rect Menu::GetItemScreenFrame(int index) const
{
    std::lock_guard lock(m_ItemsMutex);
    if (index < 0 || static_cast<size_t>(index) >= m_Items.size()) return Rect();
    Rect frame = FrameLocked();
    std::vector<float> tops = ItemTopsLocked();
    size_t at = static_cast<size_t>(index);
    return Rect(frame.left, tops[at], frame.right, tops[at + 1] - 1);
}

// Separators are hit too and give their index; PickAt is what refuses them.
int Menu::GetItemIndexAt(const Point& screenPoint) const
{
    std::lock_guard lock(m_ItemsMutex);
    Rect frame = FrameLocked();
    std::vector<float> tops = ItemTopsLocked();
    for (size_t i = 0; i < m_Items.size(); ++i)
        if (Rect(frame.left, tops[i], frame.right, tops[i + 1] - 1).DoIntersect(screenPoint))
            return static_cast<int>(i);
    return -1;
}

std::vector<Menu::ShownItem> Menu::GetShownItems(Rect* screenFrame) const
{
    std::lock_guard lock(m_ItemsMutex);
    Rect frame = FrameLocked();
    if (screenFrame) *screenFrame = frame;
    std::vector<float> tops = ItemTopsLocked();
    std::vector<ShownItem> shown;
    shown.reserve(m_Items.size());
    for (size_t i = 0; i < m_Items.size(); ++i)
        shown.push_back({Rect(frame.left, tops[i], frame.right, tops[i + 1] - 1), m_Items[i]->GetLabel(),
                         m_Items[i]->IsSeparator()});
    return shown;
}

} // namespace os
