#include "os/Screen.h"

#include "os/Bitmap.h"
#include "os/ControlLook.h"
#include "os/DefaultColors.h"
#include "os/Desktop.h"
#include "os/Font.h"
#include "os/Menu.h"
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

// The full-width rows of a window on a band.
Rect Band(int screenWidth, const Rect& frame)
{
    return Rect(0, frame.top, static_cast<float>(screenWidth - 1), frame.bottom);
}

Rect ToRect(const Span& s)
{
    return Rect(static_cast<float>(s.left), static_cast<float>(s.top), static_cast<float>(s.right),
                static_cast<float>(s.bottom));
}

// What is left of `region` (pieces that do not overlap) once `hole` is
// taken out: each piece the hole cuts leaves up to four, above, below and
// either side of it.
void Subtract(std::vector<Span>& region, const Span& hole)
{
    std::vector<Span> left;
    left.reserve(region.size() + 4);
    for (const Span& s : region) {
        if (hole.left > s.right || hole.right < s.left || hole.top > s.bottom || hole.bottom < s.top) {
            left.push_back(s);
            continue;
        }
        if (s.top < hole.top) left.push_back(Span{s.left, s.top, s.right, hole.top - 1});
        if (s.bottom > hole.bottom) left.push_back(Span{s.left, hole.bottom + 1, s.right, s.bottom});
        int top = std::max(s.top, hole.top), bottom = std::min(s.bottom, hole.bottom);
        if (s.left < hole.left) left.push_back(Span{s.left, top, hole.left - 1, bottom});
        if (s.right > hole.right) left.push_back(Span{hole.right + 1, top, s.right, bottom});
    }
    region.swap(left);
}

// Whether `r` lies on whole pixels, so that what is drawn over it covers
// exactly its Pixels and nothing under it can show at its edges.
bool Whole(const Rect& r)
{
    return r.left == std::floor(r.left) && r.top == std::floor(r.top) && r.right == std::floor(r.right) &&
           r.bottom == std::floor(r.bottom);
}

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
    const int width = s.right - s.left + 1;
    uint32_t* first = Raster::Row(target.LockRaster(), target.GetBytesPerRow(), s.top) + s.left;
    Raster::FillRun(first, width, Raster::Pack(colour));
    // The rows below copy the first: the C library's copy moves wider words
    // than the fill's loop does, and the background is most of a screen.
    for (int y = s.top + 1; y <= s.bottom; ++y)
        std::memcpy(Raster::Row(target.LockRaster(), target.GetBytesPerRow(), y) + s.left, first, size_t(width) * 4);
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
    if (!(box & area).IsValid()) return;
    const Font& font = Font::GetDefault();
    Font::Metrics m = font.GetMetrics();
    float baseline = std::floor(box.top + (box.Height() + 1 - (m.ascender + m.descender)) / 2 + m.ascender);
    font.Draw(target, box & area, left, baseline, text, Raster::Pack(colour));
}

// Blends `picture` with its top-left at `origin`, clipped to `area`.
void Blend(Bitmap& target, const Bitmap& picture, const Point& origin, const Rect& area)
{
    Rect placed(origin.x, origin.y, origin.x + static_cast<float>(picture.GetWidth() - 1),
                origin.y + static_cast<float>(picture.GetHeight() - 1));
    Span s = Pixels(placed, area);
    if (s.Empty()) return;
    int ox = static_cast<int>(std::floor(origin.x)), oy = static_cast<int>(std::floor(origin.y));
    for (int y = s.top; y <= s.bottom; ++y)
        Raster::BlendRun(Raster::Row(picture.LockRaster(), picture.GetBytesPerRow(), y - oy) + (s.left - ox),
                         Raster::Row(target.LockRaster(), target.GetBytesPerRow(), y) + s.left, s.right - s.left + 1);
}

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

void Screen::ComposeBarrier() { std::lock_guard lock(m_ComposeMutex); }

void Screen::SetLayer(ScreenLayer* layer)
{
    bool had;
    {
        std::lock_guard compose(m_ComposeMutex);
        std::lock_guard lock(m_LayerMutex);
        had = m_Layer != nullptr;
        m_Layer = layer;
    }
    if (had || layer) Changed();
}

std::vector<ScreenLayer::Piece> Screen::ArrangeLayer(const Scene& scene)
{
    std::lock_guard lock(m_LayerMutex);
    if (!m_Layer) return {};
    std::vector<Rect> bars;
    bars.reserve(scene.windows.size());
    // The host's strip is the window on a band (the back one, should there
    // be more); only decorated windows have title bars.
    Rect strip;
    for (const WindowState& state : scene.windows) {
        if ((state.flags & WND_SCREEN_BAND) && !strip.IsValid()) strip = state.frame;
        if (state.flags & WND_NO_DECOR) continue;
        Rect outer = WindowDecor::OuterFrame(state.frame);
        bars.push_back(Rect(outer.left, outer.top, outer.right, state.frame.top - 1));
    }
    Rect screen(0, 0, static_cast<float>(scene.width - 1), static_cast<float>(scene.height - 1));
    return m_Layer->Arrange(screen, strip, bars);
}

const ScreenLayer::Piece* Screen::PieceAt(const Point& screenPoint, std::vector<ScreenLayer::Piece>& pieces)
{
    {
        std::lock_guard lock(m_LayerMutex);
        if (!m_Layer) return nullptr;
    }
    // The open menu lies above the layer.
    Rect menu;
    if (Desktop::Get().HitOpenMenu(screenPoint, &menu, nullptr) && menu.DoIntersect(screenPoint)) return nullptr;
    {
        // The windows are read as a compose reads them: one that goes away
        // first waits for this (ComposeBarrier), so none is read once gone.
        std::lock_guard compose(m_ComposeMutex);
        pieces = ArrangeLayer(Capture());
    }
    // Later pieces lie over earlier ones.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (it->frame.DoIntersect(screenPoint)) return &*it;
    return nullptr;
}

bool Screen::PressLayer(const Point& screenPoint)
{
    std::vector<ScreenLayer::Piece> pieces;
    const ScreenLayer::Piece* piece = PieceAt(screenPoint, pieces);
    if (!piece) return false;
    std::lock_guard lock(m_LayerMutex);
    // The layer may have gone since it was arranged: the press then lands
    // nowhere, as on a notice that went at that moment.
    if (m_Layer) m_Layer->Pressed(piece->id);
    return true;
}

std::vector<ScreenLayer::Piece> Screen::GetLayerPieces()
{
    {
        std::lock_guard lock(m_LayerMutex);
        if (!m_Layer) return {};
    }
    std::lock_guard compose(m_ComposeMutex); // as in PieceAt
    return ArrangeLayer(Capture());
}

bool Screen::IsOnLayer(const Point& screenPoint)
{
    std::vector<ScreenLayer::Piece> pieces;
    return PieceAt(screenPoint, pieces) != nullptr;
}

Screen::Scene Screen::Capture()
{
    Desktop& desktop = Desktop::Get();
    Scene scene;
    Rect screen = desktop.GetScreenFrame();
    scene.width = static_cast<int>(screen.Width()) + 1;
    scene.height = static_cast<int>(screen.Height()) + 1;
    Window* focus = desktop.GetFocusWindow();
    for (Window* window : desktop.GetStackingOrder()) {
        if (!window->IsVisible()) continue;
        uint32_t flags = window->GetFlags();
        Rect frame = window->GetFrame();
        // Without decoration, neither the focus nor the title shows.
        if (flags & WND_NO_DECOR) {
            if (frame.IsValid())
                scene.windows.push_back(WindowState{window, flags, frame, false, window->GetPaintCount(), {}});
            continue;
        }
        scene.windows.push_back(
            WindowState{window, flags, frame, window == focus, window->GetPaintCount(), window->GetTitle().str()});
    }
    if (Menu* menu = desktop.GetOpenMenu()) {
        scene.menu = menu;
        scene.menuItems = menu->GetShownItems(&scene.menuFrame);
        scene.highlighted = menu->GetHighlighted();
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
    // A window changed, came, went or moved in the stack: its place before
    // and now.
    for (size_t i = 0; i < std::max(before.windows.size(), now.windows.size()); ++i) {
        const WindowState* b = i < before.windows.size() ? &before.windows[i] : nullptr;
        const WindowState* n = i < now.windows.size() ? &now.windows[i] : nullptr;
        if (b && n && *b == *n) continue;
        if (b) add(Covered(before, *b));
        if (n) add(Covered(now, *n));
    }
    if (before.pieces != now.pieces) {
        for (const ScreenLayer::Piece& piece : before.pieces)
            if (std::find(now.pieces.begin(), now.pieces.end(), piece) == now.pieces.end()) add(piece.frame);
        for (const ScreenLayer::Piece& piece : now.pieces)
            if (std::find(before.pieces.begin(), before.pieces.end(), piece) == before.pieces.end()) add(piece.frame);
    }
    if (before.menu != now.menu || before.menuFrame != now.menuFrame || before.highlighted != now.highlighted ||
        before.menuItems != now.menuItems) {
        if (before.menu) add(before.menuFrame);
        if (now.menu) add(now.menuFrame);
    }
    return changed & Rect(0, 0, static_cast<float>(now.width - 1), static_cast<float>(now.height - 1));
}

Rect Screen::Covered(const Scene& scene, const WindowState& state)
{
    // Only the state: the window itself may be gone since.
    Rect covered = Desktop::CoveredFrame(state.flags, state.frame);
    if (state.flags & WND_SCREEN_BAND)
        covered = covered | Rect(0, state.frame.top, static_cast<float>(scene.width - 1), state.frame.bottom);
    return covered;
}

void Screen::Compose(Bitmap& target)
{
    std::lock_guard lock(m_ComposeMutex);
    Scene scene = Capture();
    scene.pieces = ArrangeLayer(scene);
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
    scene.pieces = ArrangeLayer(scene);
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
    // Each layer is drawn only where it shows: from the top down, what a
    // layer covers for certain (an opaque rectangle on whole pixels) is
    // taken out of every layer under it, so a window hidden under others
    // is neither read nor drawn, and no pixel is written twice over an
    // opaque layer. A layer that may let what is under it show (off whole
    // pixels, a window whose raster does not fill its frame, the host's
    // pieces) hides nothing and is drawn over what is under it, back to
    // front as ever.
    if (Pixels(area, area).Empty()) return;
    std::vector<Span> covered;
    auto shows = [&](const Rect& rect) {
        std::vector<Span> region;
        Span s = Pixels(rect, area);
        if (s.Empty()) return region;
        region.push_back(s);
        for (const Span& hole : covered) {
            Subtract(region, hole);
            if (region.empty()) break;
        }
        return region;
    };
    auto hides = [&](const Rect& rect) {
        Span s = Pixels(rect, area);
        if (!s.Empty()) covered.push_back(s);
    };

    std::vector<Span> menu;
    if (scene.menu) {
        menu = shows(scene.menuFrame);
        if (!menu.empty() && Whole(scene.menuFrame)) hides(scene.menuFrame);
    }
    // Each window's own pieces, and those of the band under it if it has one.
    const size_t count = scene.windows.size();
    std::vector<std::vector<Span>> own(count), band(count);
    for (size_t i = count; i-- > 0;) {
        const WindowState& state = scene.windows[i];
        Rect covers = Desktop::CoveredFrame(state.flags, state.frame);
        own[i] = shows(covers);
        // Only a window that shows can hide anything not hidden already.
        if (!own[i].empty() && Whole(state.frame)) {
            bool filled = false;
            {
                auto drawing = state.window->LockDrawing();
                const Bitmap* raster = state.window->GetRaster();
                filled = raster && raster->GetWidth() >= static_cast<int>(state.frame.Width()) + 1 &&
                         raster->GetHeight() >= static_cast<int>(state.frame.Height()) + 1;
            }
            if (filled) hides(covers);
        }
        if (state.flags & WND_SCREEN_BAND) {
            Rect rows = Band(scene.width, state.frame);
            band[i] = shows(rows);
            if (!band[i].empty() && Whole(rows)) hides(rows);
        }
    }
    for (const Span& piece : shows(area)) Fill(target, ToRect(piece), ToRect(piece), BACKGROUND);
    for (size_t i = 0; i < count; ++i) {
        const WindowState& state = scene.windows[i];
        for (const Span& piece : band[i]) Fill(target, Band(scene.width, state.frame), ToRect(piece), STRIP);
        for (const Span& piece : own[i]) DrawWindow(target, state, ToRect(piece));
    }
    DrawPieces(target, scene, area);
    for (const Span& piece : menu) DrawMenu(target, scene, ToRect(piece));
}

void Screen::DrawPieces(Bitmap& target, const Scene& scene, const Rect& area)
{
    for (const ScreenLayer::Piece& piece : scene.pieces)
        if (piece.picture && (piece.frame & area).IsValid()) Blend(target, *piece.picture, piece.frame.LeftTop(), area);
}

void Screen::DrawWindow(Bitmap& target, const WindowState& state, const Rect& area)
{
    const Rect& frame = state.frame;
    if (state.flags & WND_NO_DECOR) {
        if (!(frame & area).IsValid()) return;
        auto drawing = state.window->LockDrawing();
        if (Bitmap* raster = state.window->GetRaster()) Copy(target, *raster, frame.LeftTop(), area & frame);
        return;
    }
    Rect outer = WindowDecor::OuterFrame(frame);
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
    Rect frame = scene.menuFrame;
    Fill(target, frame, area, get_default_color(COL_MENU_BACKGROUND));
    for (int i = 0; i < static_cast<int>(scene.menuItems.size()); ++i) {
        const Menu::ShownItem& item = scene.menuItems[static_cast<size_t>(i)];
        Rect box = item.frame;
        if (!(box & area).IsValid()) continue;
        if (item.separator) {
            float y = std::floor((box.top + box.bottom) / 2);
            Fill(target, Rect(box.left + 4, y, box.right - 4, y), area, ControlLook::Edge());
            continue;
        }
        bool lit = i == scene.highlighted;
        if (lit)
            Fill(target, Rect(box.left + 1, box.top, box.right - 1, box.bottom), area,
                 get_default_color(COL_SEL_MENU_BACKGROUND));
        Rect textBox(box.left + 1, box.top, box.right - 1, box.bottom);
        Text(target, textBox, area, box.left + Menu::LABEL_INSET, item.label,
             get_default_color(lit ? COL_SEL_MENU_TEXT : COL_MENU_TEXT));
    }
    Outline(target, frame, area, get_default_color(COL_SHADOW));
}

} // namespace os
