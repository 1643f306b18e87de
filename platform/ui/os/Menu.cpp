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
    m_Items.push_back(item);
    m_LabelWidth = std::max(m_LabelWidth, LabelWidth(item));
    return true;
}

bool Menu::RemoveItem(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_Items.size()) return false;
    delete m_Items[static_cast<size_t>(index)];
    m_Items.erase(m_Items.begin() + index);
    m_LabelWidth = 0;
    for (MenuItem* item : m_Items) m_LabelWidth = std::max(m_LabelWidth, LabelWidth(item));
    return true;
}

float Menu::LabelWidth(const MenuItem* item)
{
    return item->IsSeparator() ? 0.0f : std::ceil(Font::GetDefault().GetWidth(item->GetLabel()));
}

MenuItem* Menu::GetItemAt(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Items.size()) return nullptr;
    return m_Items[static_cast<size_t>(index)];
}

MenuItem* Menu::FindItem(const String& label) const
{
    for (MenuItem* item : m_Items)
        if (!item->IsSeparator() && item->GetLabel() == label) return item;
    return nullptr;
}

void Menu::SetTargetForItems(Handler* target)
{
    for (MenuItem* item : m_Items) item->SetTarget(target);
}

void Menu::Open(const Point& screenPosition)
{
    // Where an open menu lies is read under the desktop's lock from other
    // threads (the pointer's): an open menu closes before it moves.
    if (IsOpen()) WindowHost::Get().MenuGone(this);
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

Rect Menu::GetScreenFrame() const
{
    float width = std::max({MIN_WIDTH, m_MinWidth, m_LabelWidth + 2 * LABEL_INSET}), height = 0;
    for (MenuItem* item : m_Items) height += item->IsSeparator() ? SEPARATOR_HEIGHT : ITEM_HEIGHT;
    return Rect(m_OpenPosition.x, m_OpenPosition.y, m_OpenPosition.x + width - 1,
                m_OpenPosition.y + std::max(height, 1.0f) - 1);
}

void Menu::SetHighlighted(int index)
{
    if (m_Highlighted.exchange(index) != index && IsOpen()) WindowHost::Get().MenuChanged(this);
}

Rect Menu::GetItemScreenFrame(int index) const
{
    Rect frame = GetScreenFrame();
    float top = frame.top;
    for (int i = 0; i < GetItemCount(); ++i) {
        float height = m_Items[static_cast<size_t>(i)]->IsSeparator() ? SEPARATOR_HEIGHT : ITEM_HEIGHT;
        if (i == index) return Rect(frame.left, top, frame.right, top + height - 1);
        top += height;
    }
    return Rect();
}

int Menu::GetItemIndexAt(const Point& screenPoint) const
{
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemScreenFrame(i).DoIntersect(screenPoint)) return i;
    return -1;
}

} // namespace os
