#include "os/Window.h"

#include "os/Bitmap.h"
#include "os/Button.h"
#include "os/Control.h"
#include "os/ControlLook.h"
#include "os/LayoutView.h"
#include "os/Painter.h"
#include "os/Raster.h"
#include "os/Regions.h"
#include "os/StringView.h"
#include "os/View.h"
#include "os/WindowHost.h"

#include <algorithm>
#include <cmath>

namespace os {

Window::Window(const Rect& frame, const String& name, const String& title, uint32_t flags, uint32_t)
    : Looper(name), m_Flags(flags), m_Frame(frame), m_Title(title)
{
    m_TopView = new View(GetBounds(), "top_view");
    m_TopView->m_Window = this;
    AddHandler(m_TopView);
    WindowHost::Get().AddWindow(this);
}

Window::~Window()
{
    WindowHost::Get().RemoveWindow(this);
    // Detach the views first, so each sees DetachedFromWindow while the
    // window still exists, then free them.
    std::vector<View*> children = m_TopView->GetChildren();
    for (View* child : children) {
        m_TopView->RemoveChild(child);
        delete child;
    }
    m_TopView->m_Window = nullptr;
    delete m_TopView;
}

void Window::AddChild(View* view, bool assignHandlers) { m_TopView->AddChild(view, assignHandlers); }

void Window::RemoveChild(View* view) { m_TopView->RemoveChild(view); }

View* Window::FindView(const String& name) const { return m_TopView->FindView(name); }

void Window::Show(bool show)
{
    {
        std::lock_guard lock(m_StateMutex);
        if (m_Visible == show || m_Closing) return;
        m_Visible = show;
    }
    if (show && !IsRunning()) Run();
    // A window coming into view paints all of itself.
    if (show) m_TopView->Invalidate(true);
    WindowHost::Get().NotifyShown(this, show);
}

bool Window::IsVisible() const
{
    std::lock_guard lock(m_StateMutex);
    return m_Visible;
}

void Window::MakeFocus(bool focus) { WindowHost::Get().SetFocus(this, focus); }

bool Window::HasFocus() const { return WindowHost::Get().GetFocusWindow() == this; }

void Window::CenterInScreen()
{
    Rect screen = WindowHost::Get().GetScreenFrame();
    Rect frame = GetFrame();
    float left = std::floor(screen.left + (screen.Width() - frame.Width()) / 2);
    float top = std::floor(screen.top + (screen.Height() - frame.Height()) / 2);
    // A window larger than the screen keeps its title bar, with the close
    // box, on it: what it covers starts no further up or left than the
    // screen does.
    Rect contents(left, top, left + frame.Width(), top + frame.Height());
    Rect covered = (m_Flags & WND_NO_DECOR) ? contents : WindowHost::Get().DecoratedFrame(contents);
    left += std::max(0.0f, screen.left - covered.left);
    top += std::max(0.0f, screen.top - covered.top);
    MoveTo(Point(left, top));
}

bool Window::IsCentred() const
{
    Rect screen = WindowHost::Get().GetScreenFrame();
    Rect frame = GetFrame();
    float cx = (frame.left + frame.right) - (screen.left + screen.right);
    float cy = (frame.top + frame.bottom) - (screen.top + screen.bottom);
    return std::fabs(cx) <= 1.0f && std::fabs(cy) <= 1.0f;
}

Rect Window::GetFrame() const
{
    std::lock_guard lock(m_StateMutex);
    return m_Frame;
}

Rect Window::GetBounds() const
{
    Rect frame = GetFrame();
    if (!frame.IsValid()) return Rect(0, 0, -1, -1);
    return Rect(0, 0, frame.Width(), frame.Height());
}

void Window::SetFrame(const Rect& frame)
{
    Rect old;
    {
        std::lock_guard lock(m_StateMutex);
        old = m_Frame;
        m_Frame = frame;
        if (m_Raster && (m_Raster->GetWidth() != static_cast<int>(frame.Width()) + 1 ||
                         m_Raster->GetHeight() != static_cast<int>(frame.Height()) + 1)) {
            // A view may be drawing into the old raster right now: keep it
            // until the window goes.
            m_OldRasters.push_back(std::move(m_Raster));
            m_RasterPointer.store(nullptr, std::memory_order_release);
        }
    }
    // The top view's SetFrame marks the layout changed, whatever the frame.
    m_TopView->SetFrame(GetBounds());
    WindowHost::Get().WindowChanged(this);
    if (old.LeftTop() != frame.LeftTop()) FrameMoved(frame.LeftTop() - old.LeftTop());
    if (old.Size() != frame.Size()) FrameSized(frame.Size() - old.Size());
}

void Window::MoveTo(const Point& leftTop)
{
    // On whole pixels, and near enough the screen that adding the size
    // keeps it exact: a float far out has no room for the fraction, and a
    // window moved there and back would come back narrower.
    auto place = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(std::round(v), -MOVE_LIMIT, MOVE_LIMIT); };
    Rect frame = GetFrame();
    float left = place(leftTop.x), top = place(leftTop.y);
    SetFrame(Rect(left, top, left + frame.Width(), top + frame.Height()));
}

String Window::GetTitle() const
{
    std::lock_guard lock(m_StateMutex);
    return m_Title;
}

void Window::SetTitle(const String& title)
{
    {
        std::lock_guard lock(m_StateMutex);
        m_Title = title;
    }
    WindowHost::Get().WindowChanged(this);
}

void Window::RequestClose()
{
    if (!IsRunning()) {
        if (OkToQuit()) Quit();
        return;
    }
    PostTask([this] {
        if (OkToQuit()) Quit();
    });
}

void Window::Quit()
{
    {
        std::lock_guard lock(m_StateMutex);
        m_Closing = true;
        m_Visible = false;
    }
    WindowHost::Get().SetFocus(this, false);
    Looper::Quit();
}

Bitmap* Window::MakeRaster()
{
    std::lock_guard lock(m_StateMutex);
    if (!m_Raster && m_Frame.IsValid()) {
        int w = static_cast<int>(m_Frame.Width()) + 1;
        int h = static_cast<int>(m_Frame.Height()) + 1;
        if (w > 0 && h > 0) {
            // A window's background, where no view paints.
            m_Raster = std::make_unique<Bitmap>(w, h);
            Rect all = m_Raster->GetBounds();
            Painter(*m_Raster, all).FillRect(all, Raster::Pack(ControlLook::Background()));
        }
    }
    m_RasterPointer.store(m_Raster.get(), std::memory_order_release);
    return m_Raster.get();
}

int Window::GetFlushCount() const
{
    std::lock_guard lock(m_StateMutex);
    return m_Flushes;
}

constinit thread_local const Window* Window::DrawingLock::s_Held = nullptr;

Window::DrawingLock::DrawingLock(Window* window) : m_Window(window), m_Outer(s_Held)
{
    window->m_DrawingMutex.lock();
    DrawingLock::s_Held = window;
}

void Window::DrawingLock::Unlock()
{
    Window* window = m_Window;
    if (!window) return;
    m_Window = nullptr;
    bool flushed = window->m_FlushedWhileDrawing;
    window->m_FlushedWhileDrawing = false;
    std::vector<Rect> damage;
    damage.swap(window->m_DamageWhileDrawing);
    DrawingLock::s_Held = m_Outer;
    window->m_DrawingMutex.unlock();
    if (flushed) window->Painted(damage);
}

void Window::Flush()
{
    {
        std::lock_guard lock(m_StateMutex);
        ++m_Flushes;
    }
    // Drawing outside Paint may have touched any pixel: the whole window
    // is told. A flush while this thread draws under the lock is told when
    // it is let go.
    Rect all = GetBounds();
    if (DrawingLock::s_Held == this) {
        m_FlushedWhileDrawing = true;
        m_DamageWhileDrawing.push_back(all);
    } else {
        Painted({all});
    }
}

void Window::Painted(const std::vector<Rect>& damage)
{
    m_PaintCount.fetch_add(1, std::memory_order_acq_rel);
    WindowHost::Get().WindowPainted(this, damage);
}

void Window::InvalidateView(View* view, const Rect& rect)
{
    bool schedule = false;
    {
        std::lock_guard lock(m_PaintMutex);
        Rect& dirty = m_Dirty[view];
        dirty = dirty | rect;
        if (!m_PaintScheduled) schedule = m_PaintScheduled = true;
    }
    if (schedule && PostTask([this] { PaintPending(); }) != 0) {
        std::lock_guard lock(m_PaintMutex);
        m_PaintScheduled = false;
    }
}

void Window::ForgetView(View* view)
{
    std::lock_guard lock(m_PaintMutex);
    m_Dirty.erase(view);
    if (m_FocusChild == view) m_FocusChild = nullptr;
    if (m_PointerView == view) m_PointerView = nullptr;
    if (m_PressedView == view) m_PressedView = nullptr;
    m_FoundLayout = 0;
}

void Window::PaintPending()
{
    std::map<View*, Rect> dirty;
    {
        std::lock_guard lock(m_PaintMutex);
        dirty.swap(m_Dirty);
        m_PaintScheduled = false;
    }
    if (dirty.empty()) return;
    Bitmap* raster = GetRaster();
    // What was marked dirty, as regions of the window. A view that paints
    // its whole bounds would cover its children, and a region repainted
    // for a child must first show what lies behind it, so every view that
    // shows in a region repaints there, each parent before its children,
    // and its drawing is kept inside the region. Views that left the window
    // since are skipped; overlapping regions are painted as one.
    std::vector<Rect> regions;
    std::vector<View*> pending = {m_TopView};
    while (!pending.empty()) {
        View* view = pending.back();
        pending.pop_back();
        if (auto found = dirty.find(view); found != dirty.end()) {
            Point offset = view->ConvertToWindow(Point(0, 0));
            Rect region = ((found->second & view->GetBounds()) + offset) & view->VisibleWindowRect(raster, offset);
            AddRegion(regions, region);
        }
        const std::vector<View*>& children = view->GetChildren();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    // The order is taken before any Paint runs.
    struct Update {
        View* view;
        Rect update; // the view's coordinates
        View::PaintClip clip;
    };
    std::vector<Update> order;
    for (const Rect& region : regions) {
        pending = {m_TopView};
        while (!pending.empty()) {
            View* view = pending.back();
            pending.pop_back();
            Point offset = view->ConvertToWindow(Point(0, 0));
            Rect shown = view->VisibleWindowRect(raster, offset) & region;
            // The children lie inside their parent's visible part.
            if (!shown.IsValid()) continue;
            View::PaintClip clip{static_cast<int>(std::ceil(shown.left)), static_cast<int>(std::ceil(shown.top)),
                                 static_cast<int>(std::floor(shown.right)), static_cast<int>(std::floor(shown.bottom))};
            if (clip.left <= clip.right && clip.top <= clip.bottom) order.push_back({view, shown - offset, clip});
            const std::vector<View*>& children = view->GetChildren();
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    DrawingLock drawing(this);
    for (const Update& update : order) {
        update.view->SetPaintClip(&update.clip);
        update.view->Paint(update.update);
        update.view->SetPaintClip(nullptr);
    }
    // A round of painting counts as a flush of what it repainted, told as
    // the lock goes.
    m_FlushedWhileDrawing = true;
    m_DamageWhileDrawing.insert(m_DamageWhileDrawing.end(), regions.begin(), regions.end());
}

namespace {

View* DeepestAt(View* view, const Point& point)
{
    const std::vector<View*>& children = view->GetChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        View* child = *it;
        Rect frame = child->GetFrame();
        if (frame.IsValid() && frame.DoIntersect(point)) return DeepestAt(child, point - frame.LeftTop());
    }
    return view;
}

// The enabled controls under `view`, in the tree's order.
void Controls(View* view, std::vector<View*>& out)
{
    if (auto* control = dynamic_cast<Control*>(view); control && control->IsEnabled() && view->GetFrame().IsValid())
        out.push_back(view);
    for (View* child : view->GetChildren()) Controls(child, out);
}

} // namespace

View* Window::FindViewAt(const Point& windowPoint) const
{
    if (!m_TopView || !GetBounds().DoIntersect(windowPoint)) return nullptr;
    return DeepestAt(m_TopView, windowPoint);
}

View* Window::ViewUnder(const Point& screen)
{
    // The window's place and its views' frames and tree all count in the
    // layout generation (LayoutChanged), so while it stands and the
    // pointer stays put, the view found last is still the one there: a
    // move, its press and its release look once.
    const Point at = screen - GetFrame().LeftTop();
    const uint64_t layout = GetLayoutGeneration();
    if (layout != m_FoundLayout || !(at == m_FoundAt)) {
        m_FoundView = FindViewAt(at);
        m_FoundAt = at;
        m_FoundLayout = layout;
    }
    return m_FoundView;
}

void Window::DispatchInput(const InputEvent& event)
{
    // What the act's views delivered is handled once their calls are done,
    // in the order delivered, before this act is over.
    struct Depth {
        Window* window;
        explicit Depth(Window* w) : window(w) { ++window->m_Dispatching; }
        ~Depth()
        {
            if (--window->m_Dispatching == 0) window->m_Delivered.clear();
        }
    } depth(this);
    DispatchAct(event);
    if (m_Dispatching > 1) return;
    for (size_t i = 0; i < m_Delivered.size(); ++i) {
        Message message = m_Delivered[i];
        DispatchMessage(&message, this);
    }
}

status_t Window::Deliver(Message* message)
{
    if (!message) return -1;
    if (m_Dispatching == 0 || !IsLooperThread()) return PostMessage(message, this);
    m_Delivered.push_back(*message);
    return 0;
}

void Window::KeyUnhandled(const InputEvent& key)
{
    if (key.Is(KeyCode::Escape) && key.modifiers == 0 && m_EscapeCloses && !(m_Flags & WND_NO_DECOR)) {
        RequestClose();
        return;
    }
    if (key.Is(KeyCode::Character) && (key.modifiers & MOD_ALT) && !(key.modifiers & MOD_CONTROL) &&
        PressMarked(key.text))
        return;
    Message message(View::UNHANDLED_KEY);
    message.AddString("key", key.GetKeyName());
    message.AddInt32("modifiers", static_cast<int32_t>(key.modifiers));
    Deliver(&message);
}

void Window::DispatchAct(const InputEvent& event)
{
    switch (event.kind) {
    case InputEvent::POINTER_MOVED:
        if (!m_Held) {
            Hover(event.point, event.buttons, true);
        } else if (View* view = m_PressedView) {
            Point at = view->ConvertFromScreen(event.point);
            view->MouseMove(at, view->GetBounds().DoIntersect(at) ? MOUSE_INSIDE : MOUSE_OUTSIDE, event.buttons,
                            nullptr);
        }
        break;
    case InputEvent::BUTTON_DOWN: Press(event); break;
    case InputEvent::BUTTON_UP: Release(event); break;
    case InputEvent::POINTER_LEFT:
        // The view a button went down in keeps the pointer until the
        // buttons come up.
        if (m_Held) m_LeftWhileHeld = true;
        else PointerLeft(event.point, event.buttons);
        break;
    case InputEvent::KEY: {
        // Alt+Tab is the desktop's, not the window's.
        if (event.Is(KeyCode::Tab) && !(event.modifiers & MOD_ALT) && FocusNext((event.modifiers & MOD_SHIFT) ? -1 : 1))
            break;
        View* view = GetFocusChild();
        if (!view) view = m_TopView;
        if (view) view->KeyDown(event);
        break;
    }
    case InputEvent::WHEEL:
        if (View* view = ViewUnder(event.point)) view->WheelMoved(event.steps);
        break;
    case InputEvent::PASTE:
        if (View* view = GetFocusChild()) view->Paste(event.text);
        break;
    }
}

void Window::Hover(const Point& screen, uint32_t buttons, bool moved)
{
    View* view = ViewUnder(screen);
    View* previous = m_PointerView;
    if (view == previous) {
        // Found under the pointer, the view has it inside.
        if (view && moved) view->MouseMove(view->ConvertFromScreen(screen), MOUSE_INSIDE, buttons, nullptr);
        return;
    }
    m_PointerView = view;
    if (previous) previous->MouseMove(previous->ConvertFromScreen(screen), MOUSE_EXITED, buttons, nullptr);
    // The view that left may have taken others away with it.
    if (view && m_PointerView == view)
        view->MouseMove(view->ConvertFromScreen(screen), MOUSE_ENTERED, buttons, nullptr);
}

void Window::PointerLeft(const Point& screen, uint32_t buttons)
{
    View* previous = m_PointerView;
    m_PointerView = nullptr;
    if (previous) previous->MouseMove(previous->ConvertFromScreen(screen), MOUSE_EXITED, buttons, nullptr);
}

void Window::Press(const InputEvent& event)
{
    // A further button while one is held goes where the first went; the
    // first finds the pointer where it is pressed, whatever moves came, and
    // forgets a press whose release never came (the window was waiting on
    // an alert when it was made).
    if (event.buttons == ButtonMask(event.button)) {
        m_Held = false;
        m_PressedView = nullptr;
        m_LeftWhileHeld = false;
    }
    if (!m_Held) Hover(event.point, event.buttons, false);
    m_Held = true;
    View* view = m_PressedView;
    // Found by the hover just made, unless the transits it told changed
    // the views.
    if (!view) view = ViewUnder(event.point);
    if (!view) return;
    m_PressedView = view;
    view->MouseDown(view->ConvertFromScreen(event.point), static_cast<uint32_t>(event.button));
}

void Window::Release(const InputEvent& event)
{
    View* view = m_PressedView;
    m_PressedView = nullptr;
    m_Held = false;
    if (view) view->MouseUp(view->ConvertFromScreen(event.point), event.buttons, nullptr);
    // No button is held now; what the pointer is over may differ from what
    // it was pressed on, or the pointer left the window meanwhile.
    if (m_LeftWhileHeld) {
        m_LeftWhileHeld = false;
        PointerLeft(event.point, 0);
    } else {
        Hover(event.point, 0, false);
    }
}

bool Window::FocusNext(int step)
{
    std::vector<View*> controls;
    if (m_TopView) Controls(m_TopView, controls);
    if (controls.empty()) return false;
    const auto count = static_cast<std::ptrdiff_t>(controls.size());
    auto at = std::find(controls.begin(), controls.end(), GetFocusChild());
    // From no control, Tab starts at the first and Shift+Tab at the last.
    std::ptrdiff_t index =
        at == controls.end() ? (step > 0 ? 0 : count - 1) : ((at - controls.begin()) + step + count) % count;
    controls[static_cast<size_t>(index)]->MakeFocus(true);
    return true;
}

bool Window::PressMarked(const String& letter)
{
    std::vector<View*> controls;
    if (m_TopView) Controls(m_TopView, controls);
    // The letter as a label would mark it, so case and all compare alike.
    const String wanted = Button::MarkedLetter("_" + letter.str());
    if (wanted.empty() || letter.str() == "_") return false;
    for (View* view : controls) {
        auto* button = dynamic_cast<Button*>(view);
        if (button && Button::MarkedLetter(button->GetLabel()) == wanted) {
            button->Invoke();
            return true;
        }
    }
    return false;
}

void Window::FrameMoved(const Point&) {}
void Window::FrameSized(const Point&) {}
void Window::ScreenModeChanged(const Point&, int) {}
void Window::DesktopActivated(int, bool) {}
void Window::DesktopsChanged(uint32_t, uint32_t) {}
void Window::WindowsChanged() {}

} // namespace os

namespace os {

namespace {

Rect ScreenFrameOf(const View* view)
{
    Rect bounds = view->GetBounds();
    return Rect(view->ConvertToScreen(Point(bounds.left, bounds.top)),
                view->ConvertToScreen(Point(bounds.right, bounds.bottom)));
}

} // namespace

View* Window::FindAccessibleView(uint64_t id) const
{
    if (id & AccessibilityObserver::PART_BIT)
        id = (id & ~AccessibilityObserver::PART_BIT) >> AccessibilityObserver::PART_BITS;
    std::vector<const View*> open(m_TopView->GetChildren().begin(), m_TopView->GetChildren().end());
    while (!open.empty()) {
        const View* view = open.back();
        open.pop_back();
        if (view->GetAccessibleId() == id) return const_cast<View*>(view);
        open.insert(open.end(), view->GetChildren().begin(), view->GetChildren().end());
    }
    return nullptr;
}

AccessibleTree Window::DescribeAccessibleTree() const
{
    AccessibleTree tree;
    tree.window = this;
    uint32_t shown = IsVisible() ? ACC_STATE_SHOWING | ACC_STATE_VISIBLE : 0u;
    AccessibleNode self;
    self.id = m_TopView->GetAccessibleId();
    self.role = ACC_ROLE_FRAME;
    self.name = GetTitle();
    self.frame = GetFrame();
    self.states = shown | ACC_STATE_ENABLED;
    tree.Add(std::move(self), -1);
    const View* focus = GetFocusChild();
    // Depth first, parents before children, as the views stand in the tree.
    struct Pending {
        const View* view;
        int parent;
    };
    std::vector<Pending> pending;
    const std::vector<View*>& top = m_TopView->GetChildren();
    for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back({*it, 0});
    while (!pending.empty()) {
        Pending next = pending.back();
        pending.pop_back();
        AccessibleNode node;
        node.id = next.view->GetAccessibleId();
        node.frame = ScreenFrameOf(next.view);
        node.states = shown;
        next.view->DescribeAccessible(node);
        next.view->ApplyHostDescription(node);
        // A control with no words of its own (a slider, a list) is read by
        // the label before it in its row, not as "slider" alone.
        if (node.name.empty() && node.role != ACC_ROLE_LABEL)
            if (auto* layout = dynamic_cast<const LayoutView*>(next.view->GetParent()))
                if (const StringView* label = layout->FindRowLabel(next.view))
                    node.name = StripMnemonic(label->GetText());
        if (next.view == focus) node.states |= ACC_STATE_HAS_FOCUS_CHILD;
        int index = tree.Add(std::move(node), next.parent);
        next.view->AddAccessibleParts(tree, index);
        const std::vector<View*>& children = next.view->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, index});
    }
    DescribeAccessible(tree);
    return tree;
}

void Window::DescribeAccessible(AccessibleTree&) const {}

bool Window::Idle()
{
    if (AccessibilityObserver* observer = AccessibilityObserver::Get()) {
        // Whatever a reader reads, a person sees: every change to it
        // repaints, moves or refocuses something. A queue that ran dry
        // with none of that (a click on a button that looks the same
        // after) leaves the last tree standing.
        Described now{GetPaintCount(), GetLayoutGeneration(), GetFocusChild(), IsVisible(), GetTitle()};
        if (!m_Described || !(*m_Described == now)) {
            m_Described = std::move(now);
            observer->TreeChanged(this, DescribeAccessibleTree());
        }
    }
    return Looper::Idle();
}

} // namespace os
