/*
 * Keeps the window list, the stacking order, the focus and the open menu under m_Mutex, and the
 * drag picture under its own m_DragMutex. A method that changes this state and has listeners to
 * tell does so in fixed steps: it edits under the lock, copies the listener pointers, unlocks,
 * tells the viewer, then calls the listeners. Raise and FocusFront are the shared steps for
 * stacking and focus, and expect m_Mutex to be held already. Hit tests and posting hold the same
 * lock while they touch a window, which keeps it from leaving the registry meanwhile.
 */
#include "os/Desktop.h"

#include "os/Bitmap.h"
#include "os/DesktopListener.h"
#include "os/DesktopViewer.h"
#include "os/Menu.h"
#include "os/System.h"
#include "os/Window.h"
#include "os/WindowDecor.h"

#include <algorithm>
#include <cmath>

namespace os {

Desktop& Desktop::Get()
{
    // Never destroyed: a window's thread may still be leaving the registry
    // while the process exits.
    static Desktop* desktop = new Desktop;
    return *desktop;
}

namespace {
// The toolkit's windows tell the desktop from the moment the library loads.
[[maybe_unused]] const bool g_Registered = (WindowHost::Register(&Desktop::Get()), true);
} // namespace

Rect Desktop::DecoratedFrame(const Rect& contents) const { return WindowDecor::OuterFrame(contents); }

void Desktop::WindowChanged(Window*) { Changed(); }

void Desktop::SetViewer(DesktopViewer* viewer) { m_Viewer.store(viewer); }

void Desktop::Changed() const
{
    // Loaded once into a local, so the pointer tested is the pointer called even if SetViewer
    // swaps it in between.
    if (DesktopViewer* viewer = m_Viewer.load()) viewer->DesktopChanged();
}

// Call with m_Mutex free: this waits for the viewer to finish reading the desktop, and that
// reading may itself need the lock.
void Desktop::LetGo() const
{
    if (DesktopViewer* viewer = m_Viewer.load()) viewer->LetGo();
}

void Desktop::WindowPainted(Window* window, const std::vector<Rect>& damage)
{
    if (DesktopViewer* viewer = m_Viewer.load()) viewer->WindowPainted(window, damage);
}

void Desktop::MenuChanged(Menu*) { Changed(); }

namespace {

// The host's listener, then the accessibility observer, each when set.
template <typename Call>
void Tell(DesktopListener* listener, DesktopListener* observer, Call call)
{
    // Callers pass pointers copied under m_Mutex and call this after unlocking. The mutex is not
    // recursive, so a listener that asks the desktop something would otherwise deadlock.
    if (listener) call(listener);
    if (observer) call(observer);
}

} // namespace

void Desktop::SetObserver(DesktopListener* observer)
{
    std::lock_guard lock(m_Mutex);
    m_Observer = observer;
}

void Desktop::SetListener(DesktopListener* listener)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Listener = listener;
    }
    // Outside the desktop's lock: a job call in progress may be asking the
    // desktop something, and this waits for it.
    set_job_listener(listener);
}

std::vector<Window*> Desktop::GetWindows() const
{
    std::lock_guard lock(m_Mutex);
    // A copy, so the caller can walk it without the lock. Its pointers may go stale once the lock
    // is released; PostToWindow checks a pointer against the registry before using it.
    return m_Windows;
}

size_t Desktop::CountWindows() const
{
    std::lock_guard lock(m_Mutex);
    return m_Windows.size();
}

Window* Desktop::GetFocusWindow() const
{
    std::lock_guard lock(m_Mutex);
    return m_Focus;
}

Menu* Desktop::GetOpenMenu() const
{
    std::lock_guard lock(m_Mutex);
    return m_OpenMenu;
}

Rect Desktop::GetScreenFrame() const
{
    std::lock_guard lock(m_Mutex);
    // Edges are inclusive, hence the minus one: a 1024 by 768 screen gives the frame 0, 0, 1023,
    // 767.
    return Rect(0, 0, static_cast<float>(m_ScreenWidth - 1), static_cast<float>(m_ScreenHeight - 1));
}

void Desktop::SetScreenSize(int width, int height)
{
    {
        std::lock_guard lock(m_Mutex);
        m_ScreenWidth = width;
        m_ScreenHeight = height;
    }
    Changed();
}

std::vector<Window*> Desktop::GetStackingOrder() const
{
    std::lock_guard lock(m_Mutex);
    return m_Stacking;
}

void Desktop::BringToFront(Window* window)
{
    {
        std::lock_guard lock(m_Mutex);
        // An unlisted window changes nothing, so the viewer is not told either.
        if (std::find(m_Stacking.begin(), m_Stacking.end(), window) == m_Stacking.end()) return;
        Raise(window);
    }
    Changed();
}

void Desktop::Raise(Window* window)
{
    auto it = std::find(m_Stacking.begin(), m_Stacking.end(), window);
    if (it != m_Stacking.end()) {
        m_Stacking.erase(it);
        m_Stacking.push_back(window);
    }
    // Stable, so each group keeps its order. With backmost B1 and B2 and a plain W stacked B1, B2,
    // W, raising B1 first gives B2, W, B1, and the partition then gives B2, B1, W: in front of its
    // kind, still behind W.
    std::stable_partition(m_Stacking.begin(), m_Stacking.end(),
                          [](const Window* w) { return (w->GetFlags() & WND_BACKMOST) != 0; });
}

Rect Desktop::CoveredFrame(uint32_t flags, const Rect& contents)
{
    return (flags & WND_NO_DECOR) ? contents : WindowDecor::OuterFrame(contents);
}

bool Desktop::RaiseAndFocus(Window* window)
{
    DesktopListener* listener;
    DesktopListener* observer;
    Window* focused = nullptr;
    bool taken = true;
    {
        std::lock_guard lock(m_Mutex);
        // Only the address is compared until the window is found in the list, since the caller may
        // hold a pointer to one already gone.
        if (std::find(m_Windows.begin(), m_Windows.end(), window) == m_Windows.end()) return false;
        if (window->IsWaitingOnUser()) {
            // The window stays behind its alert; the alert comes forward.
            taken = false;
            // Walks from the front and stops at the first match, so with several visible alerts
            // the frontmost is taken.
            for (auto it = m_Stacking.rbegin(); it != m_Stacking.rend() && !focused; ++it)
                if ((*it)->GetModalOwner() == window && (*it)->IsVisible()) focused = *it;
            // Waiting, but with no visible alert to bring forward: stacking and focus stay as they
            // were and nobody is told.
            if (!focused) return false;
        } else {
            focused = window;
        }
        Raise(focused);
        m_Focus = focused;
        listener = m_Listener;
        observer = m_Observer;
    }
    Changed();
    // Told even when the focus was already there, and also when the result is false because an
    // alert took the focus in the window's place.
    Tell(listener, observer, [&](DesktopListener* told) { told->WindowFocused(focused); });
    return taken;
}

// Asks `leaving` for its modal owner, so it must still be alive, though it may already be off the
// stacking list, as it is when RemoveWindow calls.
Window* Desktop::FocusFront(Window* leaving)
{
    // Cleared first because the search below runs only while m_Focus is null; if no visible window
    // is left, it stays null.
    m_Focus = nullptr;
    // An alert's answer gives the focus back to the window that waited on
    // it, brought forward again.
    if (const Looper* owner = leaving->GetModalOwner())
        for (Window* window : m_Stacking)
            if (window == owner && window->IsVisible()) {
                // Raise reorders the very vector this loop walks, so the loop has to be left right
                // after it.
                Raise(window);
                return m_Focus = window;
            }
    for (auto it = m_Stacking.rbegin(); it != m_Stacking.rend() && !m_Focus; ++it)
        if (*it != leaving && (*it)->IsVisible()) m_Focus = *it;
    // A window waiting on an alert hands the focus on to the alert.
    if (Window* waiting = m_Focus; waiting && waiting->IsWaitingOnUser())
        for (Window* window : m_Stacking)
            if (window != leaving && window->GetModalOwner() == waiting && window->IsVisible()) m_Focus = window;
    // The loop above goes back to front without stopping, so the frontmost visible alert wins. If
    // there is none, the waiting window itself keeps the focus.
    return m_Focus;
}

Window* Desktop::FindWindowAt(const Point& screenPoint, Rect* frame, uint32_t* flags) const
{
    std::lock_guard lock(m_Mutex);
    // Every window listed is alive: its destructor waits for this lock
    // before it leaves.
    for (auto it = m_Stacking.rbegin(); it != m_Stacking.rend(); ++it) {
        Window* window = *it;
        if (!window->IsVisible()) continue;
        // Read once, so the frame handed back is the one that was tested even if the window moves
        // meanwhile.
        Rect contents = window->GetFrame();
        if (CoveredFrame(window->GetFlags(), contents).DoIntersect(screenPoint)) {
            if (frame) *frame = contents;
            if (flags) *flags = window->GetFlags();
            return window;
        }
    }
    // On a miss `frame` and `flags` are left untouched.
    return nullptr;
}

bool Desktop::PostToWindow(Window* window, std::function<void()> task) const
{
    std::lock_guard lock(m_Mutex);
    // The lookup comes before any call on the window, and the lock is held until the task is
    // queued.
    if (std::find(m_Windows.begin(), m_Windows.end(), window) == m_Windows.end()) return false;
    if (!window->IsRunning() || window->IsWaitingOnUser()) return false;
    return window->PostTask(std::move(task)) == 0;
}

bool Desktop::PostInput(Window* window, std::function<void()> task) const
{
    std::lock_guard lock(m_Mutex);
    if (std::find(m_Windows.begin(), m_Windows.end(), window) == m_Windows.end()) return false;
    if (!window->IsRunning() || window->IsWaitingOnUser()) return false;
    // The task runs on the window's thread, which the window outlives.
    uint64_t waits = window->GetWaitCount();
    // The wait count taken at queueing is compared again on the window's thread. If it was 3 then
    // and reads 4 now, an alert came up in between and the act is dropped, even if that alert has
    // been answered since, which IsWaitingOnUser could no longer tell. True therefore means
    // queued, not run.
    return window->PostTask([window, waits, task = std::move(task)] {
        if (window->GetWaitCount() == waits) task();
    }) == 0;
}

Menu* Desktop::GetOpenMenu(Window** owner) const
{
    std::lock_guard lock(m_Mutex);
    if (owner) *owner = m_OpenMenu ? m_MenuOwner : nullptr;
    return m_OpenMenu;
}

PointerHit Desktop::HitTest(const Point& screenPoint, ScreenLayer::Room* room) const
{
    PointerHit hit;
    hit.point = screenPoint;
    std::lock_guard lock(m_Mutex);
    // The menu's destructor takes this lock (MenuGone) before it goes, and
    // a window's before it leaves, so all read here is alive.
    if (m_OpenMenu) {
        // Filled whenever a menu is open, wherever the point is; onMenu and onAnchor say whether
        // the point is on it.
        hit.menu = m_OpenMenu;
        hit.menuOwner = m_MenuOwner;
        hit.menuFrame = m_OpenMenu->GetScreenFrame();
        hit.menuItem = m_OpenMenu->GetItemIndexAt(screenPoint);
        hit.onMenu = hit.menuFrame.DoIntersect(screenPoint);
        hit.onAnchor = m_OpenMenu->GetAnchorFrame().DoIntersect(screenPoint);
    }
    if (room) {
        room->screen = Rect(0, 0, static_cast<float>(m_ScreenWidth - 1), static_cast<float>(m_ScreenHeight - 1));
        // Reset first because the caller may pass a room used before, and the loop below only
        // takes a strip while none is set.
        room->strip = Rect();
        room->titleBars.clear();
    }
    // Back to front, as the screen draws them: the last window holding
    // the point is the front one.
    for (Window* window : m_Stacking) {
        // Unlike FindWindowAt, the walk can't stop at the first hit, since `room` needs the other
        // visible windows too.
        if (!window->IsVisible()) continue;
        const uint32_t flags = window->GetFlags();
        const Rect contents = window->GetFrame();
        const bool decorated = !(flags & WND_NO_DECOR);
        if (room && (decorated || contents.IsValid())) {
            // The host's strip is the window on a band (the back one,
            // should there be more); only decorated windows have title bars.
            if ((flags & WND_SCREEN_BAND) && !room->strip.IsValid()) room->strip = contents;
            if (decorated) room->titleBars.push_back(WindowDecor::TopEdge(contents));
        }
        if (CoveredFrame(flags, contents).DoIntersect(screenPoint)) {
            hit.window = window;
            hit.frame = contents;
            hit.flags = flags;
        }
    }
    if (hit.window) {
        // The close box is tested before the edge, so it wins where both would match. An
        // undecorated window covers just its frame, so its part is Contents.
        const bool decorated = !(hit.flags & WND_NO_DECOR);
        if (decorated && WindowDecor::CloseBox(hit.frame).DoIntersect(screenPoint))
            hit.part = PointerHit::Part::CloseBox;
        else if (decorated && !hit.frame.DoIntersect(screenPoint)) hit.part = PointerHit::Part::Edge;
        else hit.part = PointerHit::Part::Contents;
    }
    return hit;
}

void Desktop::AddWindow(Window* window)
{
    std::lock_guard lock(m_Mutex);
    m_Windows.push_back(window);
    m_Stacking.push_back(window);
    // Sorts the new window in among its kind, so a backmost one starts behind the plain ones. No
    // one is told yet; NotifyShown does that.
    Raise(window);
}

void Desktop::RemoveWindow(Window* window)
{
    DesktopListener* listener;
    DesktopListener* observer;
    Window* focused = nullptr;
    {
        std::lock_guard lock(m_Mutex);
        auto it = std::find(m_Windows.begin(), m_Windows.end(), window);
        // A second removal ends here, so listeners hear of a closing once.
        if (it == m_Windows.end()) return;
        m_Windows.erase(it);
        // Off the stacking list before FocusFront runs, so the window can't be picked again.
        std::erase(m_Stacking, window);
        if (m_Focus == window) focused = FocusFront(window);
        // Only the owner is cleared; the menu itself stays open until SetOpenMenu or MenuGone
        // changes that.
        if (m_MenuOwner == window) m_MenuOwner = nullptr;
        listener = m_Listener;
        observer = m_Observer;
    }
    // A compose that listed the window finishes before the window goes.
    LetGo();
    // Must follow LetGo: a compose still running could otherwise use the window after the viewer
    // had dropped what it painted.
    if (DesktopViewer* viewer = m_Viewer.load()) viewer->WindowGone(window);
    Changed();
    Tell(listener, observer, [&](DesktopListener* told) {
        told->WindowClosed(window);
        if (focused) told->WindowFocused(focused);
    });
}

void Desktop::NotifyShown(Window* window, bool shown)
{
    DesktopListener* listener;
    DesktopListener* observer;
    Window* focused = nullptr;
    {
        std::lock_guard lock(m_Mutex);
        // A hidden window stays in the stacking list, and FocusFront skips it by address. Showing
        // a window raises it but leaves the focus alone.
        if (!shown && m_Focus == window) focused = FocusFront(window);
        if (shown) Raise(window);
        listener = m_Listener;
        observer = m_Observer;
    }
    Changed();
    Tell(listener, observer, [&](DesktopListener* told) {
        if (shown) told->WindowShown(window);
        else told->WindowHidden(window);
        if (focused) told->WindowFocused(focused);
    });
}

void Desktop::SetFocus(Window* window, bool focus)
{
    DesktopListener* listener;
    DesktopListener* observer;
    Window* focused = nullptr;
    {
        std::lock_guard lock(m_Mutex);
        if (focus) focused = m_Focus = window;
        else if (m_Focus == window) focused = FocusFront(window);
        listener = m_Listener;
        observer = m_Observer;
    }
    Changed();
    // Null when a window gives up a focus it did not have, or when no visible window is left to
    // take it; listeners then hear nothing.
    if (focused) Tell(listener, observer, [&](DesktopListener* told) { told->WindowFocused(focused); });
}

void Desktop::SetOpenMenu(Menu* menu)
{
    DesktopListener* listener;
    DesktopListener* observer;
    Menu* previous;
    {
        std::lock_guard lock(m_Mutex);
        previous = m_OpenMenu;
        // The owner is the current looper if that is a window, and null on other threads or when
        // the menu is being cleared.
        m_OpenMenu = menu;
        // The caller is the thread the menu belongs to: a view's thread.
        m_MenuOwner = menu ? dynamic_cast<Window*>(Looper::GetCurrent()) : nullptr;
        listener = m_Listener;
        observer = m_Observer;
    }
    Changed();
    Tell(listener, observer, [&](DesktopListener* told) {
        // Going from menu A to B reports A closed, then B opened. Setting the same menu again
        // reports only the opening.
        if (previous && previous != menu) told->MenuClosed(previous);
        if (menu) told->MenuOpened(menu);
    });
}

void Desktop::MenuGone(Menu* menu)
{
    DesktopListener* listener;
    DesktopListener* observer;
    bool wasOpen;
    {
        std::lock_guard lock(m_Mutex);
        // Compares addresses only. Both the menu's destructor and the input router call this, so a
        // menu closed by a press and destroyed later is reported closed once.
        wasOpen = m_OpenMenu == menu;
        if (wasOpen) {
            m_OpenMenu = nullptr;
            m_MenuOwner = nullptr;
        }
        listener = m_Listener;
        observer = m_Observer;
    }
    // A compose may hold the menu from before another menu replaced it.
    LetGo();
    if (!wasOpen) return;
    Changed();
    Tell(listener, observer, [&](DesktopListener* told) { told->MenuClosed(menu); });
}

void Desktop::ShowDragPicture(const Bitmap& picture, const Point& hotSpot)
{
    // Copied before locking, which keeps the lock short. Shared ownership lets a piece from
    // GetDragPiece keep the picture after the drag has ended.
    auto copy = std::make_shared<const Bitmap>(picture);
    {
        std::lock_guard lock(m_DragMutex);
        m_DragPicture = std::move(copy);
        m_DragHotSpot = hotSpot;
    }
    Changed();
}

bool Desktop::FollowDrag(const Point& pointer, bool end)
{
    std::lock_guard lock(m_DragMutex);
    // Stored even with no picture showing, so that one shown later starts at the right place.
    m_DragPointer = pointer;
    if (!m_DragPicture) return false;
    // Still returns true, because the screen must be drawn again without the picture. The caller
    // passes that on; the viewer is not told from here.
    if (end) m_DragPicture.reset();
    return true;
}

ScreenLayer::Piece Desktop::GetDragPiece() const
{
    std::lock_guard lock(m_DragMutex);
    ScreenLayer::Piece piece;
    piece.id = -1;
    if (!m_DragPicture) return piece;
    // Rounded down to whole pixels. With the pointer at x 100.6 and a hot spot of 8, the left edge
    // is 92, and a picture 32 wide ends at 123, edges included.
    Point at(std::floor(m_DragPointer.x - m_DragHotSpot.x), std::floor(m_DragPointer.y - m_DragHotSpot.y));
    piece.frame = Rect(at.x, at.y, at.x + static_cast<float>(m_DragPicture->GetWidth() - 1),
                       at.y + static_cast<float>(m_DragPicture->GetHeight() - 1));
    piece.picture = m_DragPicture;
    return piece;
}

void Desktop::NotifyDrag(View* view, const Message& message)
{
    DesktopListener* listener;
    DesktopListener* observer;
    {
        std::lock_guard lock(m_Mutex);
        listener = m_Listener;
        observer = m_Observer;
    }
    // The viewer is not told, as nothing visible changed here; ShowDragPicture does that for the
    // picture.
    Tell(listener, observer, [&](DesktopListener* told) { told->DragStarted(view, message); });
}

} // namespace os
