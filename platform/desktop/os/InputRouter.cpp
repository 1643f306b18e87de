#include "os/InputRouter.h"

#include "os/Desktop.h"
#include "os/Menu.h"
#include "os/MenuItem.h"
#include "os/PointerHit.h"
#include "os/Screen.h"
#include "os/Window.h"
#include "os/WindowDecor.h"

#include <algorithm>
#include <cmath>

namespace os {

namespace {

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

InputEvent PointerEvent(InputEvent::Kind kind, const Point& screen, uint32_t buttons)
{
    InputEvent event;
    event.kind = kind;
    event.point = screen;
    event.buttons = buttons;
    return event;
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

void InputRouter::Send(Window* window, const InputEvent& event)
{
    if (window) Desktop::Get().PostInput(window, [window, event] { window->DispatchInput(event); });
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

void InputRouter::SetPointerWindow(Window* window, const Point& screen)
{
    if (m_PointerWindow && m_PointerWindow != window)
        Send(m_PointerWindow, PointerEvent(InputEvent::POINTER_LEFT, screen, m_Buttons));
    m_PointerWindow = window;
}

Point InputRouter::Bounded(const Point& point)
{
    auto bound = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -COORDINATE_LIMIT, COORDINATE_LIMIT); };
    return Point(bound(point.x), bound(point.y));
}

void InputRouter::Dispatch(const InputEvent& given)
{
    InputEvent event = given;
    event.point = Bounded(given.point);
    const bool pointer = event.kind == InputEvent::POINTER_MOVED || event.kind == InputEvent::BUTTON_DOWN ||
                         event.kind == InputEvent::BUTTON_UP;
    const Window* lit = nullptr;
    bool pressed = false;
    {
        std::lock_guard lock(m_Mutex);
        // The act's one hit test, under the router's lock so that no other
        // act comes between what it found and what is done with it.
        PointerHit hit;
        if (pointer || event.kind == InputEvent::WHEEL) hit = Screen::Get().HitTest(event.point);
        switch (event.kind) {
        case InputEvent::POINTER_MOVED: Moved(event, hit); break;
        case InputEvent::BUTTON_DOWN: Down(event, hit); break;
        case InputEvent::BUTTON_UP: Up(event, hit); break;
        case InputEvent::KEY: KeyAct(event); break;
        case InputEvent::WHEEL: WheelAct(event, hit); break;
        case InputEvent::PASTE: PasteAct(event); break;
        case InputEvent::POINTER_LEFT: break;
        }
        if (pointer) lit = CloseBoxAfter(hit, &pressed);
    }
    if (!pointer) return;
    // Told with no lock held, as the screen's change callback must be.
    bool changed = WindowDecor::SetCloseBoxLook(lit, pressed ? WindowDecor::CloseBoxLook::Pressed
                                                             : WindowDecor::CloseBoxLook::Hovered);
    // A drag's picture follows the pointer until the buttons come up.
    changed = Desktop::Get().FollowDrag(event.point, event.kind == InputEvent::BUTTON_UP) || changed;
    if (changed) Screen::Get().Changed();
}

void InputRouter::Wheel(const Point& screen, float steps) { Dispatch(InputEvent::ForWheel(screen, steps)); }

void InputRouter::Paste(const String& text) { Dispatch(InputEvent::ForPaste(text)); }

void InputRouter::WheelAct(const InputEvent& event, const PointerHit& hit)
{
    if (m_Buttons != 0 || hit.menu) return;
    if (hit.part == PointerHit::Part::Contents) Send(hit.PointerWindow(), event);
}

void InputRouter::PasteAct(const InputEvent& event)
{
    if (Desktop::Get().GetOpenMenu(nullptr)) return;
    Send(Desktop::Get().GetFocusWindow(), event);
}

const Window* InputRouter::CloseBoxAfter(const PointerHit& hit, bool* pressed) const
{
    *pressed = false;
    if (m_Grip == Grip::CloseBox) {
        // Pressed, it shows so while the pointer stays on it.
        if (!WindowDecor::CloseBox(m_GripFrame).DoIntersect(m_Pointer)) return nullptr;
        *pressed = true;
        return m_GripWindow;
    }
    // Lit under the pointer while no button is held. An act that changes
    // what lies under the pointer (a press raising a window, closing the
    // menu) leaves a button held, so the act's hit still tells.
    if (m_Buttons == 0 && hit.part == PointerHit::Part::CloseBox) return hit.PointerWindow();
    return nullptr;
}

void InputRouter::PointerMoved(const Point& screen) { Dispatch(PointerEvent(InputEvent::POINTER_MOVED, screen, 0)); }

void InputRouter::ButtonDown(int button, const Point& screen)
{
    InputEvent event = PointerEvent(InputEvent::BUTTON_DOWN, screen, 0);
    event.button = button;
    Dispatch(event);
}

void InputRouter::ButtonUp(const Point& screen) { Dispatch(PointerEvent(InputEvent::BUTTON_UP, screen, 0)); }

void InputRouter::Key(const String& name) { Dispatch(InputEvent::ForKey(name)); }

void InputRouter::PointerPlaced(const Point& screen)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Pointer = screen;
    }
    // A drag's picture shown from now on starts where the views were told
    // the pointer is; the host moves one showing already itself.
    Desktop::Get().FollowDrag(screen, false);
}

void InputRouter::PointerPlaced(const Point& screen, Window* over)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Pointer = screen;
        SetPointerWindow(over, screen);
    }
    Desktop::Get().FollowDrag(screen, false);
}

InputEvent InputRouter::Follow(const InputEvent& given)
{
    m_Pointer = given.point;
    InputEvent event = PointerEvent(given.kind, given.point, m_Buttons);
    event.button = given.button;
    event.modifiers = given.modifiers;
    return event;
}

void InputRouter::Moved(const InputEvent& given, const PointerHit& hit)
{
    const Point screen = given.point;
    InputEvent event = Follow(given);
    switch (m_Grip) {
    case Grip::TitleBar: {
        // Windows stand on whole pixels, wherever between them the pointer is.
        Point leftTop = screen - m_GripOffset;
        leftTop = Point(std::round(leftTop.x), std::round(leftTop.y));
        Window* window = m_GripWindow;
        Desktop::Get().PostInput(window, [window, leftTop] { window->MoveTo(leftTop); });
        return;
    }
    case Grip::Contents:
        // The window the button went down in follows the pointer.
        Send(m_GripWindow, event);
        return;
    case Grip::Menu:
    case Grip::CloseBox:
    case Grip::None: break;
    }
    if (hit.menu)
        PostToMenu(
            hit.menu, hit.menuOwner,
            [](Menu* m, int index) {
                MenuItem* under = m->GetItemAt(index);
                m->SetHighlighted(under && !under->IsSeparator() ? index : -1);
            },
            hit.onMenu ? hit.menuItem : -1);
    if (m_Grip != Grip::None) return;
    Window* target = hit.PointerWindow();
    SetPointerWindow(target, screen);
    Send(target, event);
}

void InputRouter::Down(const InputEvent& given, const PointerHit& hit)
{
    const Point screen = given.point;
    bool first = m_Buttons == 0;
    m_Buttons |= ButtonMask(given.button);
    InputEvent event = Follow(given);
    if (!first) {
        // A further button while one is held goes where the first went.
        if (m_Grip == Grip::Contents) Send(m_GripWindow, event);
        return;
    }

    if (hit.menu) {
        if (hit.onMenu) {
            // The choice is made where the button comes up.
            m_Grip = Grip::Menu;
            return;
        }
        // A press outside an open menu closes it, and then goes on to
        // whatever lies under it, but for the control that opened it, which
        // would only open it again. Closed here and now, so the next act
        // already finds it closed (the desktop only compares the pointer).
        Desktop::Get().MenuGone(hit.menu);
        if (hit.onAnchor) {
            m_Grip = Grip::None;
            return;
        }
    }

    m_Grip = Grip::None;
    // The host's layer lies over the windows: a press on a notice is the
    // notice's alone, and no window has the pointer.
    if (hit.onPiece) {
        Screen::Get().PressPiece(hit.piece);
        SetPointerWindow(nullptr, screen);
        return;
    }
    // The pointer is where it is pressed, whatever moves were reported.
    Window* target = hit.window;
    SetPointerWindow(target, screen);
    // Raised here, not on the window's thread, so the next act already
    // finds the window in front. A window waiting on its alert takes no
    // press at all: it stays where it is, behind the alert.
    if (!target || !Desktop::Get().RaiseAndFocus(target)) return;
    m_GripWindow = target;
    m_GripFrame = hit.frame;
    m_GripOffset = screen - hit.frame.LeftTop();
    switch (hit.part) {
    case PointerHit::Part::CloseBox: m_Grip = Grip::CloseBox; break;
    case PointerHit::Part::Edge: m_Grip = Grip::TitleBar; break; // the bar or the border
    case PointerHit::Part::Contents:
    case PointerHit::Part::None: m_Grip = Grip::Contents; break;
    }
    // A press on the decoration reaches no view; the window only learns
    // where the pointer is (outside its views).
    if (m_Grip != Grip::Contents) event = PointerEvent(InputEvent::POINTER_MOVED, screen, m_Buttons);
    Send(target, event);
}

void InputRouter::Up(const InputEvent& given, const PointerHit& hit)
{
    const Point screen = given.point;
    InputEvent event = Follow(given);
    m_Buttons = 0;
    Grip grip = m_Grip;
    m_Grip = Grip::None;
    Window* window = m_GripWindow;
    m_GripWindow = nullptr;
    if (grip == Grip::Menu) {
        if (hit.menu && hit.menuItem >= 0)
            PostToMenu(
                hit.menu, hit.menuOwner, [](Menu* m, int index) { m->PickAt(index); }, hit.menuItem);
        // The menu closes on its owner's thread: until the pointer moves,
        // it is still over the menu and no window takes it.
        return;
    }
    if (grip == Grip::CloseBox && WindowDecor::CloseBox(m_GripFrame).DoIntersect(screen))
        Desktop::Get().PostInput(window, [window] { window->RequestClose(); });
    // What the pointer is over now may differ from what it was pressed on.
    // The window the buttons went down in hears of the release first (and,
    // when the pointer is elsewhere now, that it left); the window under the
    // pointer then has it. A release where nothing was held only tells the
    // window which view the pointer is over.
    Window* target = hit.PointerWindow();
    if (grip == Grip::Contents) {
        if (window != target) {
            Send(window, PointerEvent(InputEvent::POINTER_LEFT, screen, 0));
            if (m_PointerWindow == window) m_PointerWindow = nullptr;
        } else {
            SetPointerWindow(target, screen);
        }
        Send(window, event);
        if (window == target) return;
    }
    SetPointerWindow(target, screen);
    event.buttons = 0;
    Send(target, event);
}

void InputRouter::KeyAct(const InputEvent& event)
{
    Window* owner = nullptr;
    if (Menu* menu = Desktop::Get().GetOpenMenu(&owner)) {
        // An open menu takes every key.
        if (event.Is(KeyCode::Escape)) {
            Desktop::Get().MenuGone(menu);
        } else if (event.Is(KeyCode::Up) || event.Is(KeyCode::Down)) {
            PostToMenu(
                menu, owner, [](Menu* m, int step) { m->SetHighlighted(NextItem(m, m->GetHighlighted(), step)); },
                event.Is(KeyCode::Up) ? -1 : 1);
        } else if (event.Is(KeyCode::Return) || event.Is(KeyCode::Space)) {
            PostToMenu(
                menu, owner, [](Menu* m, int) { m->PickAt(m->GetHighlighted()); }, 0);
        }
        return;
    }
    Send(Desktop::Get().GetFocusWindow(), event);
}

} // namespace os
