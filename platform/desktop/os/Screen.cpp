#include "os/Screen.h"

#include "os/Bitmap.h"
#include "os/ControlLook.h"
#include "os/DefaultColors.h"
#include "os/Desktop.h"
#include "os/Font.h"
#include "os/Menu.h"
#include "os/MenuItem.h"
#include "os/Raster.h"
#include "os/Window.h"
#include "os/WindowDecor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace os {

namespace {

// The pixels of `rect` (edges included) that lie inside `area`, as whole
// pixel edges; empty when left > right or top > bottom.
struct Span {
    int left, top, right, bottom;
    bool Empty() const { return left > right || top > bottom; }
};

Span Pixels(const Rect& rect, const Rect& area)
{
    Rect r = rect & area;
    if (!r.IsValid()) return Span{0, 0, -1, -1};
    return Span{static_cast<int>(std::ceil(r.left)), static_cast<int>(std::ceil(r.top)),
                static_cast<int>(std::floor(r.right)), static_cast<int>(std::floor(r.bottom))};
}

void Fill(Bitmap& target, const Rect& rect, const Rect& area, const Color32_s& colour)
{
    Span s = Pixels(rect, area);
    if (s.Empty()) return;
    uint32_t pixel = Raster::Pack(colour);
    for (int y = s.top; y <= s.bottom; ++y)
        Raster::FillRun(Raster::Row(target.LockRaster(), target.GetBytesPerRow(), y) + s.left, s.right - s.left + 1,
                        pixel);
}

void Outline(Bitmap& target, const Rect& r, const Rect& area, const Color32_s& colour)
{
    Fill(target, Rect(r.left, r.top, r.right, r.top), area, colour);
    Fill(target, Rect(r.left, r.bottom, r.right, r.bottom), area, colour);
    Fill(target, Rect(r.left, r.top, r.left, r.bottom), area, colour);
    Fill(target, Rect(r.right, r.top, r.right, r.bottom), area, colour);
}

// Copies `raster` with its top-left at `origin`, clipped to `area`.
void Copy(Bitmap& target, const Bitmap& raster, const Point& origin, const Rect& area)
{
    Rect placed(origin.x, origin.y, origin.x + static_cast<float>(raster.GetWidth() - 1),
                origin.y + static_cast<float>(raster.GetHeight() - 1));
    Span s = Pixels(placed, area);
    if (s.Empty()) return;
    int ox = static_cast<int>(std::floor(origin.x)), oy = static_cast<int>(std::floor(origin.y));
    size_t bytes = size_t(s.right - s.left + 1) * 4;
    for (int y = s.top; y <= s.bottom; ++y)
        std::memcpy(Raster::Row(target.LockRaster(), target.GetBytesPerRow(), y) + s.left,
                    Raster::Row(raster.LockRaster(), raster.GetBytesPerRow(), y - oy) + (s.left - ox), bytes);
}

// One line of text in `box`, from `left`, centred vertically, cut at the
// box's edges.
void Text(Bitmap& target, const Rect& box, const Rect& area, float left, const String& text, const Color32_s& colour)
{
    const Font& font = Font::GetDefault();
    Font::Metrics m = font.GetMetrics();
    float baseline = std::floor(box.top + (box.Height() + 1 - (m.ascender + m.descender)) / 2 + m.ascender);
    font.Draw(target, box & area, left, baseline, text, Raster::Pack(colour));
}

Rect Outer(const Rect& frame) { return WindowDecor::OuterFrame(frame); }

} // namespace

Screen& Screen::Get()
{
    // Never destroyed, as the desktop: window threads may still report.
    static Screen* screen = new Screen;
    return *screen;
}

void Screen::SetChangeCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_CallbackMutex);
    m_Callback = std::move(callback);
}

void Screen::Changed()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(m_CallbackMutex);
        if (!m_Callback) return;
        callback = m_Callback;
    }
    callback();
}

void Screen::Retire() { std::lock_guard lock(m_ComposeMutex); }

Screen::Scene Screen::Capture()
{
    Desktop& desktop = Desktop::Get();
    Scene scene;
    Rect screen = desktop.GetScreenFrame();
    scene.width = static_cast<int>(screen.Width()) + 1;
    scene.height = static_cast<int>(screen.Height()) + 1;
    scene.strip = desktop.GetStripWindow();
    Window* focus = desktop.GetFocusWindow();
    for (Window* window : desktop.GetStackingOrder()) {
        if (!window->IsVisible()) continue;
        if (window == scene.strip) {
            scene.stripFrame = window->GetFrame();
            scene.stripPaints = window->GetPaintCount();
            continue;
        }
        scene.windows.push_back(WindowState{window, window->GetFrame(), window == focus, window->GetPaintCount(),
                                            window->GetTitle().str()});
    }
    if (scene.strip && !scene.stripFrame.IsValid()) scene.strip = nullptr;
    if (Menu* menu = desktop.GetOpenMenu()) {
        scene.menu = menu;
        scene.menuFrame = menu->GetScreenFrame();
        scene.highlighted = menu->GetHighlighted();
        scene.menuItems = menu->GetItemCount();
    }
    return scene;
}

Rect Screen::Changes(const Scene& before, const Scene& now)
{
    if (before.width != now.width || before.height != now.height)
        return Rect(0, 0, static_cast<float>(now.width - 1), static_cast<float>(now.height - 1));
    Rect changed;
    auto add = [&](const Rect& r) {
        if (r.IsValid()) changed = changed.IsValid() ? (changed | r) : r;
    };
    auto band = [&](const Scene& s) {
        if (s.strip) add(Rect(0, s.stripFrame.top, static_cast<float>(s.width - 1), s.stripFrame.bottom));
    };
    if (before.strip != now.strip || before.stripFrame != now.stripFrame || before.stripPaints != now.stripPaints) {
        band(before);
        band(now);
    }
    // A window changed, came, went or moved in the stack: its place before
    // and now.
    for (size_t i = 0; i < std::max(before.windows.size(), now.windows.size()); ++i) {
        const WindowState* b = i < before.windows.size() ? &before.windows[i] : nullptr;
        const WindowState* n = i < now.windows.size() ? &now.windows[i] : nullptr;
        if (b && n && *b == *n) continue;
        if (b) add(Outer(b->frame));
        if (n) add(Outer(n->frame));
    }
    if (before.menu != now.menu || before.menuFrame != now.menuFrame || before.highlighted != now.highlighted ||
        before.menuItems != now.menuItems) {
        if (before.menu) add(before.menuFrame);
        if (now.menu) add(now.menuFrame);
    }
    return changed & Rect(0, 0, static_cast<float>(now.width - 1), static_cast<float>(now.height - 1));
}

void Screen::Compose(Bitmap& target)
{
    std::lock_guard lock(m_ComposeMutex);
    Scene scene = Capture();
    if (target.GetWidth() != scene.width || target.GetHeight() != scene.height)
        target = Bitmap(scene.width, scene.height);
    // A whole picture (a screenshot) leaves what ComposeChanged last drew
    // alone: its target still lacks every change since then.
    Draw(target, scene, target.GetBounds());
}

Rect Screen::ComposeChanged(Bitmap& target)
{
    std::lock_guard lock(m_ComposeMutex);
    Scene scene = Capture();
    Rect area;
    if (!m_HaveLast || target.GetWidth() != scene.width || target.GetHeight() != scene.height) {
        if (target.GetWidth() != scene.width || target.GetHeight() != scene.height)
            target = Bitmap(scene.width, scene.height);
        area = target.GetBounds();
    } else {
        area = Changes(m_Last, scene);
    }
    if (area.IsValid()) Draw(target, scene, area);
    m_Last = std::move(scene);
    m_HaveLast = true;
    return area;
}

void Screen::Draw(Bitmap& target, const Scene& scene, const Rect& area)
{
    Fill(target, area, area, BACKGROUND);
    if (Window* strip = scene.strip) {
        Fill(target, Rect(0, scene.stripFrame.top, static_cast<float>(scene.width - 1), scene.stripFrame.bottom), area,
             STRIP);
        auto drawing = strip->LockDrawing();
        if (Bitmap* raster = strip->GetRaster()) Copy(target, *raster, scene.stripFrame.LeftTop(), area);
    }
    for (const WindowState& state : scene.windows) DrawWindow(target, state, area);
    if (scene.menu) DrawMenu(target, scene, area);
}

void Screen::DrawWindow(Bitmap& target, const WindowState& state, const Rect& area)
{
    const Rect& frame = state.frame;
    Rect outer = Outer(frame);
    if (!(outer & area).IsValid()) return;
    Color32_s border = get_default_color(state.focused ? COL_SEL_WND_BORDER : COL_NORMAL_WND_BORDER);
    Outline(target, outer, area, border);
    // The title bar: the focused window's in the accent, the others'
    // quieter, so the window that takes the keys stands out.
    Rect bar = WindowDecor::TitleBar(frame);
    Fill(target, bar, area, state.focused ? ControlLook::Accent() : get_default_color(COL_LISTVIEW_TAB));
    Color32_s ink = state.focused ? get_default_color(COL_SEL_MENU_TEXT) : get_default_color(COL_LISTVIEW_TAB_TEXT);
    Rect close = WindowDecor::CloseBox(frame);
    Fill(target, close, area, state.focused ? get_default_color(COL_SHINE) : ControlLook::Background());
    Outline(target, close, area, get_default_color(COL_SHADOW));
    constexpr float TITLE_GAP = 8.0f;
    // The box starts by the close box: a glyph may reach left of the pen.
    Rect titleBox(close.right + 2, bar.top, bar.right - WindowDecor::CLOSE_BOX_INSET, bar.bottom);
    Text(target, titleBox, area, close.right + TITLE_GAP, String(state.title), ink);
    auto drawing = state.window->LockDrawing();
    if (Bitmap* raster = state.window->GetRaster()) Copy(target, *raster, frame.LeftTop(), area & frame);
}

void Screen::DrawMenu(Bitmap& target, const Scene& scene, const Rect& area)
{
    Menu* menu = scene.menu;
    Rect frame = scene.menuFrame;
    Fill(target, frame, area, get_default_color(COL_MENU_BACKGROUND));
    for (int i = 0; i < menu->GetItemCount(); ++i) {
        MenuItem* item = menu->GetItemAt(i);
        Rect box = menu->GetItemScreenFrame(i);
        if (!(box & area).IsValid()) continue;
        if (item->IsSeparator()) {
            float y = std::floor((box.top + box.bottom) / 2);
            Fill(target, Rect(box.left + 4, y, box.right - 4, y), area, ControlLook::Edge());
            continue;
        }
        bool lit = i == scene.highlighted;
        if (lit)
            Fill(target, Rect(box.left + 1, box.top, box.right - 1, box.bottom), area,
                 get_default_color(COL_SEL_MENU_BACKGROUND));
        Rect textBox(box.left + 1, box.top, box.right - 1, box.bottom);
        Text(target, textBox, area, box.left + Menu::LABEL_INSET, item->GetLabel(),
             get_default_color(lit ? COL_SEL_MENU_TEXT : COL_MENU_TEXT));
    }
    Outline(target, frame, area, get_default_color(COL_SHADOW));
}

} // namespace os
