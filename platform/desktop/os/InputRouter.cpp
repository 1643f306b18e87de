#include "os/InputRouter.h"

#include "os/Control.h"
#include "os/Desktop.h"
#include "os/Menu.h"
#include "os/MenuItem.h"
#include "os/Screen.h"
#include "os/View.h"
#include "os/Window.h"
#include "os/WindowDecor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace os {

namespace {

// The held-buttons mask of a button number: bit 0 primary, bit 1
// secondary, bit 2 middle.
uint32_t ButtonMask(int button)
{
    switch (button) {
    case InputRouter::BUTTON_PRIMARY: return 0x1u;
    case InputRouter::BUTTON_SECONDARY: return 0x2u;
    case InputRouter::BUTTON_MIDDLE: return 0x4u;
    default: return 0;
    }
}

Point WindowPoint(Window* window, const Point& screen) { return screen - window->GetFrame().LeftTop(); }

View* Find(View* view, const Point& point)
{
    const std::vector<View*>& children = view->GetChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        View* child = *it;
        Rect frame = child->GetFrame();
        if (frame.IsValid() && frame.DoIntersect(point)) return Find(child, point - frame.LeftTop());
    }
    return view;
}

// The next item of `menu` from `from` in direction `step` that is not a
// separator, or `from` when there is none.
int NextItem(Menu* menu, int from, int step)
{
    int count = menu->GetItemCount();
    int index = from;
    for (int i = 0; i < count; ++i) {
        index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
        MenuItem* item = menu->GetItemAt(index);
        if (item && !item->IsSeparator()) return index;
    }
    return from;
}

// The enabled controls under `view`, in the tree's order.
void Controls(View* view, std::vector<View*>& out)
{
    if (auto* control = dynamic_cast<Control*>(view); control && control->IsEnabled() && view->GetFrame().IsValid())
        out.push_back(view);
    for (View* child : view->GetChildren()) Controls(child, out);
}

} // namespace

InputRouter& InputRouter::Get()
{
    // Never destroyed: a display's thread may still report while the
    // process exits.
    static InputRouter* router = new InputRouter;
    return *router;
}

Point InputRouter::GetPointer() const
{
    std::lock_guard lock(m_Mutex);
    return m_Pointer;
}

View* InputRouter::FindViewAt(Window* window, const Point& windowPoint)
{
    View* top = window ? window->GetTopView() : nullptr;
    if (!top || !window->GetBounds().DoIntersect(windowPoint)) return nullptr;
    return Find(top, windowPoint);
}

void InputRouter::PostToMenu(Menu* menu, Window* owner, void (*act)(Menu*, int), int argument)
{
    // The menu lives on its owner's thread: it is still the one open when
    // the act gets there, or the act is dropped.
    auto task = [menu, act, argument] {
        if (Desktop::Get().GetOpenMenu(nullptr) == menu) act(menu, argument);
    };
    if (owner) Desktop::Get().PostToWindow(owner, task);
    else task();
}

void InputRouter::PointerMoved(const Point& screen)
{
    std::lock_guard lock(m_Mutex);
    m_Pointer = screen;
    switch (m_Grip) {
    case Grip::TitleBar: {
        // Windows stand on whole pixels, wherever between them the pointer is.
        Point leftTop = screen - m_GripOffset;
        leftTop = Point(std::round(leftTop.x), std::round(leftTop.y));
        Window* window = m_GripWindow;
        Desktop::Get().PostToWindow(window, [window, leftTop] { window->MoveTo(leftTop); });
        return;
    }
    case Grip::Contents: {
        Window* window = m_GripWindow;
        uint32_t buttons = m_Buttons;
        Desktop::Get().PostToWindow(window, [window, screen, buttons] { MoveHeldIn(window, screen, buttons); });
        return;
    }
    case Grip::Menu:
    case Grip::CloseBox:
    case Grip::None: break;
    }
    Window* owner = nullptr;
    Menu* menu = Desktop::Get().GetOpenMenu(&owner);
    Rect frame;
    int item = -1;
    if (menu && Desktop::Get().HitOpenMenu(screen, &frame, &item))
        PostToMenu(
            menu, owner,
            [](Menu* m, int index) {
                MenuItem* under = m->GetItemAt(index);
                m->SetHighlighted(under && !under->IsSeparator() ? index : -1);
            },
            frame.DoIntersect(screen) ? item : -1);
    if (m_Grip == Grip::None) Hover(screen, true);
}

void InputRouter::Hover(const Point& screen, bool moved)
{
    // Over the open menu, no window is under the pointer.
    Rect menuFrame;
    bool overMenu = Desktop::Get().HitOpenMenu(screen, &menuFrame, nullptr) && menuFrame.DoIntersect(screen);
    // Over a piece of the host's layer (a notice), neither.
    Window* target = overMenu || Screen::Get().IsOnLayer(screen) ? nullptr : Desktop::Get().FindWindowAt(screen);
    uint32_t buttons = m_Buttons;
    if (m_PointerWindow && m_PointerWindow != target) {
        Window* previous = m_PointerWindow;
        Desktop::Get().PostToWindow(previous, [previous, screen, buttons] { LeaveIn(previous, screen, buttons); });
    }
    m_PointerWindow = target;
    if (target)
        Desktop::Get().PostToWindow(target,
                                    [target, screen, buttons, moved] { HoverIn(target, screen, buttons, moved); });
}

void InputRouter::ButtonDown(int button, const Point& screen)
{
    std::lock_guard lock(m_Mutex);
    m_Pointer = screen;
    uint32_t mask = ButtonMask(button);
    bool first = m_Buttons == 0;
    m_Buttons |= mask;
    if (!first) {
        // A further button while one is held goes where the first went.
        if (m_Grip == Grip::Contents) {
            Window* window = m_GripWindow;
            Desktop::Get().PostToWindow(window, [window, screen, button] { PressIn(window, screen, button); });
        }
        return;
    }

    Window* owner = nullptr;
    Menu* menu = Desktop::Get().GetOpenMenu(&owner);
    Rect menuFrame;
    bool onAnchor = false;
    if (menu && Desktop::Get().HitOpenMenu(screen, &menuFrame, nullptr, &onAnchor)) {
        if (menuFrame.DoIntersect(screen)) {
            // The choice is made where the button comes up.
            m_Grip = Grip::Menu;
            return;
        }
        // A press outside an open menu closes it, and then goes on to
        // whatever lies under it, but for the control that opened it, which
        // would only open it again. Closed here and now, so the next act
        // already finds it closed (the desktop only compares the pointer).
        Desktop::Get().MenuGone(menu);
        if (onAnchor) {
            m_Grip = Grip::None;
            return;
        }
    }

    // The pointer is where it is pressed, whatever moves were reported.
    Hover(screen, false);
    // The host's layer lies over the windows: a press on a notice is the
    // notice's alone.
    if (Screen::Get().PressLayer(screen)) {
        m_Grip = Grip::None;
        return;
    }
    Rect frame;
    uint32_t flags = 0;
    Window* target = Desktop::Get().FindWindowAt(screen, &frame, &flags);
    if (!target) {
        m_Grip = Grip::None;
        return;
    }
    // Raised here, not on the window's thread, so the next act already
    // finds the window in front. A window waiting on its alert takes no
    // press at all: it stays where it is, behind the alert.
    if (!Desktop::Get().RaiseAndFocus(target)) {
        m_Grip = Grip::None;
        return;
    }
    m_GripWindow = target;
    m_GripFrame = frame;
    m_GripOffset = screen - frame.LeftTop();
    bool decorated = !(flags & WND_NO_DECOR);
    if (decorated && WindowDecor::CloseBox(frame).DoIntersect(screen)) m_Grip = Grip::CloseBox;
    else if (decorated && !frame.DoIntersect(screen)) m_Grip = Grip::TitleBar; // the bar or the border
    else m_Grip = Grip::Contents;
    if (m_Grip == Grip::Contents)
        Desktop::Get().PostToWindow(target, [target, screen, button] { PressIn(target, screen, button); });
}

void InputRouter::ButtonUp(const Point& screen)
{
    std::lock_guard lock(m_Mutex);
    m_Pointer = screen;
    uint32_t buttons = m_Buttons;
    m_Buttons = 0;
    Grip grip = m_Grip;
    m_Grip = Grip::None;
    Window* window = m_GripWindow;
    m_GripWindow = nullptr;
    switch (grip) {
    case Grip::Menu: {
        Window* owner = nullptr;
        Menu* menu = Desktop::Get().GetOpenMenu(&owner);
        Rect frame;
        int item = -1;
        if (menu && Desktop::Get().HitOpenMenu(screen, &frame, &item) && item >= 0)
            PostToMenu(
                menu, owner, [](Menu* m, int index) { m->PickAt(index); }, item);
        // The menu closes on its owner's thread: until the pointer moves,
        // it is still over the menu and no window takes it.
        return;
    }
    case Grip::CloseBox:
        if (WindowDecor::CloseBox(m_GripFrame).DoIntersect(screen))
            Desktop::Get().PostToWindow(window, [window] { window->RequestClose(); });
        break;
    case Grip::Contents:
        Desktop::Get().PostToWindow(window, [window, screen, buttons] { ReleaseIn(window, screen, buttons); });
        break;
    case Grip::TitleBar:
    case Grip::None: break;
    }
    // What the pointer is over now may differ from what it was pressed on.
    Hover(screen, false);
}

void InputRouter::Key(const String& name)
{
    std::lock_guard lock(m_Mutex);
    Window* owner = nullptr;
    if (Menu* menu = Desktop::Get().GetOpenMenu(&owner)) {
        // An open menu takes every key.
        if (name == "Escape") {
            Desktop::Get().MenuGone(menu);
        } else if (name == "Up" || name == "Down") {
            PostToMenu(
                menu, owner, [](Menu* m, int step) { m->SetHighlighted(NextItem(m, m->GetHighlighted(), step)); },
                name == "Up" ? -1 : 1);
        } else if (name == "Return" || name == "Space") {
            PostToMenu(
                menu, owner, [](Menu* m, int) { m->PickAt(m->GetHighlighted()); }, 0);
        }
        return;
    }
    Window* focus = Desktop::Get().GetFocusWindow();
    if (focus) Desktop::Get().PostToWindow(focus, [focus, name] { KeyIn(focus, name); });
}

void InputRouter::HoverIn(Window* window, const Point& screen, uint32_t buttons, bool moved)
{
    View* view = FindViewAt(window, WindowPoint(window, screen));
    View* previous = window->m_PointerView;
    if (view == previous) {
        // Found under the pointer, the view has it inside.
        if (view && moved) view->MouseMove(view->ConvertFromScreen(screen), MOUSE_INSIDE, buttons, nullptr);
        return;
    }
    window->m_PointerView = view;
    if (previous) previous->MouseMove(previous->ConvertFromScreen(screen), MOUSE_EXITED, buttons, nullptr);
    // The view that left may have taken others away with it.
    if (view && window->m_PointerView == view)
        view->MouseMove(view->ConvertFromScreen(screen), MOUSE_ENTERED, buttons, nullptr);
}

void InputRouter::LeaveIn(Window* window, const Point& screen, uint32_t buttons)
{
    View* previous = window->m_PointerView;
    window->m_PointerView = nullptr;
    if (previous) previous->MouseMove(previous->ConvertFromScreen(screen), MOUSE_EXITED, buttons, nullptr);
}

void InputRouter::PressIn(Window* window, const Point& screen, int button)
{
    View* view = window->m_PressedView;
    if (!view) view = FindViewAt(window, WindowPoint(window, screen));
    if (!view) return;
    window->m_PressedView = view;
    view->MouseDown(view->ConvertFromScreen(screen), static_cast<uint32_t>(button));
}

void InputRouter::MoveHeldIn(Window* window, const Point& screen, uint32_t buttons)
{
    View* view = window->m_PressedView;
    if (!view) return;
    Point at = view->ConvertFromScreen(screen);
    view->MouseMove(at, view->GetBounds().DoIntersect(at) ? MOUSE_INSIDE : MOUSE_OUTSIDE, buttons, nullptr);
}

void InputRouter::ReleaseIn(Window* window, const Point& screen, uint32_t buttons)
{
    View* view = window->m_PressedView;
    window->m_PressedView = nullptr;
    if (view) view->MouseUp(view->ConvertFromScreen(screen), buttons, nullptr);
}

bool InputRouter::FocusNext(Window* window)
{
    std::vector<View*> controls;
    if (View* top = window->GetTopView()) Controls(top, controls);
    if (controls.empty()) return false;
    auto at = std::find(controls.begin(), controls.end(), window->GetFocusChild());
    View* next = at == controls.end() || at + 1 == controls.end() ? controls.front() : *(at + 1);
    next->MakeFocus(true);
    return true;
}

void InputRouter::KeyIn(Window* window, const String& name)
{
    if (name == "Tab" && FocusNext(window)) return;
    View* view = window->GetFocusChild();
    if (!view) view = window->GetTopView();
    if (view) view->KeyDown(name);
}

} // namespace os
