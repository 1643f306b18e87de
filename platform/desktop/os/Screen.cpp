#include "os/Screen.h"

#include "os/Bitmap.h"
#include "os/ControlLook.h"
#include "os/DefaultColors.h"
#include "os/Desktop.h"
#include "os/Font.h"
#include "os/Menu.h"
#include "os/Painter.h"
#include "os/PngWriter.h"
#include "os/Raster.h"
#include "os/Regions.h"
#include "os/Window.h"
#include "os/WindowDecor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace os {

namespace {

// A picture written to a file is drawn this many rows at a time: a tile
// that stays in the processor's cache while the encoder reads it.
constexpr int PICTURE_BAND_ROWS = 32;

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

// The painter for the pixels of `piece` (screen coordinates), within
// `painter`'s, whose origin is where the screen's (0, 0) lies in its
// target (whole pixels).
Painter Within(const Painter& painter, const Span& piece)
{
    int x = static_cast<int>(painter.GetOrigin().x), y = static_cast<int>(painter.GetOrigin().y);
    return painter.Within(piece.left + x, piece.top + y, piece.right + x, piece.bottom + y);
}

// What `painter` may draw on, in its own (the screen's) coordinates.
Rect Area(const Painter& painter) { return painter.GetClip() - painter.GetOrigin(); }

// The baseline of one line of text centred vertically in `box`.
float CentredBaseline(const Rect& box)
{
    Font::Metrics m = Font::GetDefault().GetMetrics();
    return std::floor(box.top + (box.Height() + 1 - (m.ascender + m.descender)) / 2 + m.ascender);
}

// Titles and menu labels are the same from one compose to the next, each
// drawn over a box of one flat colour: each is kept as the finished
// picture of its box, so a compose copies it where it would blend every
// glyph again. Kept: the most recently drawn, a few of them, none large.
constexpr size_t MAX_LABEL_PICTURES = 32;
constexpr size_t MAX_LABEL_PICTURE_BYTES = 64 * 1024;

class LabelPictures {
public:
    // The picture of `box` filled with `under` and `text` drawn in `ink`
    // from (left, baseline), both given from the box's top-left; null
    // when it is too large to keep.
    const Bitmap* Get(const String& text, uint32_t ink, uint32_t under, int width, int height, float left,
                      float baseline)
    {
        if (size_t(width) * size_t(height) * 4 > MAX_LABEL_PICTURE_BYTES) return nullptr;
        std::lock_guard lock(m_Mutex);
        ++m_Clock;
        for (Entry& e : m_Entries)
            if (e.ink == ink && e.under == under && e.left == left && e.baseline == baseline &&
                e.picture.GetWidth() == width && e.picture.GetHeight() == height && e.text == text) {
                e.used = m_Clock;
                return &e.picture;
            }
        if (m_Entries.size() >= MAX_LABEL_PICTURES)
            m_Entries.erase(std::min_element(m_Entries.begin(), m_Entries.end(),
                                             [](const Entry& a, const Entry& b) { return a.used < b.used; }));
        m_Entries.push_back(Entry{text, ink, under, left, baseline, Bitmap(width, height), m_Clock});
        Bitmap& picture = m_Entries.back().picture;
        Painter painter(picture, picture.GetBounds());
        painter.FillRect(picture.GetBounds(), under);
        painter.DrawText(text, Point(left, baseline), ink);
        return &picture;
    }

private:
    struct Entry {
        String text;
        uint32_t ink, under;
        float left, baseline;
        Bitmap picture;
        uint64_t used;
    };
    // Composes are one at a time (the compose lock); this is in case.
    std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
    uint64_t m_Clock = 0;
};

LabelPictures& Labels()
{
    // Never destroyed, as the screen.
    static LabelPictures* labels = new LabelPictures;
    return *labels;
}

// One line of text in `box`, from `left`, centred vertically, cut at the
// box's edges; `under` is the flat colour the box was just filled with.
void Text(const Painter& painter, const Rect& box, float left, const String& text, const Color32_s& colour,
          const Color32_s& under)
{
    const Painter clipped = painter.Clipped(box);
    if (clipped.IsEmpty()) return;
    const float baseline = CentredBaseline(box);
    // A box on whole pixels, drawn with a painter on whole pixels, lands
    // on the same pixels from its picture as drawn in place.
    const Point& origin = painter.GetOrigin();
    if (Whole(box) && std::floor(origin.x) == origin.x && std::floor(origin.y) == origin.y) {
        const int width = static_cast<int>(box.Width()) + 1, height = static_cast<int>(box.Height()) + 1;
        if (const Bitmap* picture = Labels().Get(text, Raster::Pack(colour), Raster::Pack(under), width, height,
                                                 left - box.left, baseline - box.top)) {
            clipped.DrawBitmap(*picture, box.LeftTop());
            return;
        }
    }
    clipped.DrawText(text, Point(left, baseline), Raster::Pack(colour));
}

// A window's raster, its top-left at its frame's, cut at the frame.
void CopyRaster(const Painter& painter, Window* window, const Rect& frame)
{
    auto drawing = window->LockDrawing();
    if (Bitmap* raster = window->GetRaster()) painter.Clipped(frame).DrawBitmap(*raster, frame.LeftTop());
}

// The whole pixels `r` touches.
Rect OutToPixels(const Rect& r)
{
    return Rect(std::floor(r.left), std::floor(r.top), std::ceil(r.right), std::ceil(r.bottom));
}

} // namespace

Screen& Screen::Get()
{
    // Never destroyed, as the desktop: window threads may still report.
    static Screen* screen = new Screen;
    return *screen;
}

namespace {
// The desktop tells the screen of its changes from the moment the library
// loads, before any window can open.
[[maybe_unused]] const bool g_Viewing = (Desktop::Get().SetViewer(&Screen::Get()), true);
} // namespace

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

void Screen::WindowPainted(Window* window, const std::vector<Rect>& damage)
{
    {
        std::lock_guard lock(m_DamageMutex);
        Damage& kept = m_Damage[window];
        for (const Rect& region : damage) AddRegion(kept.regions, region);
        if (kept.regions.size() > MAX_DAMAGE) {
            Rect all;
            for (const Rect& region : kept.regions) all = all | region;
            kept.regions.assign(1, all);
        }
        ++kept.count;
    }
    Changed();
}

void Screen::WindowGone(const Window* window)
{
    std::lock_guard lock(m_DamageMutex);
    m_Damage.erase(window);
}

uint64_t Screen::GetDamageCount(const Window* window)
{
    std::lock_guard lock(m_DamageMutex);
    auto found = m_Damage.find(window);
    return found == m_Damage.end() ? 0 : found->second.count;
}

std::vector<Rect> Screen::TakeDamage(const Window* window)
{
    std::lock_guard lock(m_DamageMutex);
    auto found = m_Damage.find(window);
    if (found == m_Damage.end()) return {};
    return std::exchange(found->second.regions, {});
}

Screen::DamageMap Screen::TakeAllDamage()
{
    DamageMap taken;
    std::lock_guard lock(m_DamageMutex);
    for (auto& [window, damage] : m_Damage)
        if (!damage.regions.empty()) taken.emplace(window, std::exchange(damage.regions, {}));
    return taken;
}

void Screen::DropGone(Scene& scene)
{
    std::vector<Window*> alive = Desktop::Get().GetWindows();
    for (WindowState& state : scene.windows)
        if (state.window && std::find(alive.begin(), alive.end(), state.window) == alive.end()) state.window = nullptr;
}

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
    // be more); only decorated windows have title bars (as
    // Desktop::HitTest finds them).
    Rect strip;
    for (const WindowState& state : scene.windows) {
        if ((state.flags & WND_SCREEN_BAND) && !strip.IsValid()) strip = state.frame;
        if (!(state.flags & WND_NO_DECOR)) bars.push_back(WindowDecor::TopEdge(state.frame));
    }
    Rect screen(0, 0, static_cast<float>(scene.width - 1), static_cast<float>(scene.height - 1));
    return m_Layer->Arrange(screen, strip, bars);
}

PointerHit Screen::HitTest(const Point& screenPoint)
{
    bool layered;
    {
        std::lock_guard lock(m_LayerMutex);
        layered = m_Layer != nullptr;
    }
    ScreenLayer::Room room;
    PointerHit hit = Desktop::Get().HitTest(screenPoint, layered ? &room : nullptr);
    if (!layered) return hit;
    // Only rectangles cross from the desktop's reading to the layer, so no
    // window need stay alive for it: the compose lock is not taken.
    std::lock_guard lock(m_LayerMutex);
    if (!m_Layer) return hit;
    std::vector<ScreenLayer::Piece> pieces = m_Layer->Arrange(room.screen, room.strip, room.titleBars);
    // Later pieces lie over earlier ones.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (it->frame.DoIntersect(screenPoint)) {
            hit.onPiece = true;
            hit.piece = it->id;
            break;
        }
    return hit;
}

void Screen::PressPiece(int id)
{
    {
        std::lock_guard lock(m_LayerMutex);
        // The layer may have gone since it was arranged: the press then
        // lands nowhere, as on a notice that went at that moment.
        if (!m_Layer) return;
        m_Layer->Pressed(id);
    }
    // Told with the layer's lock released: the callback may compose.
    Changed();
}

std::vector<ScreenLayer::Piece> Screen::GetLayerPieces()
{
    {
        std::lock_guard lock(m_LayerMutex);
        if (!m_Layer) return {};
    }
    // Under the compose lock, as a compose: a window going away waits for
    // it (ComposeBarrier), so Capture never reads one that is gone.
    std::lock_guard compose(m_ComposeMutex);
    return ArrangeLayer(Capture());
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
                scene.windows.push_back(WindowState{window, flags, frame, false, {}, WindowDecor::CloseBoxLook::Plain});
            continue;
        }
        scene.windows.push_back(WindowState{window, flags, frame, window == focus, window->GetTitle().str(),
                                            WindowDecor::GetCloseBoxLook(window)});
    }
    if (Menu* menu = desktop.GetOpenMenu()) {
        scene.menu = menu;
        scene.menuItems = menu->GetShownItems(&scene.menuFrame);
        scene.highlighted = menu->GetHighlighted();
    }
    scene.drag = desktop.GetDragPiece();
    return scene;
}

std::vector<Rect> Screen::Changes(const Scene& before, const Scene& now, const DamageMap& damage)
{
    const Rect screen(0, 0, static_cast<float>(now.width - 1), static_cast<float>(now.height - 1));
    if (before.width != now.width || before.height != now.height) return {screen};
    std::vector<Rect> changed;
    auto add = [&](const Rect& r) { AddRegion(changed, OutToPixels(r) & screen); };
    // A window changed, came, went or moved in the stack: its place before
    // and now. One that stayed as it was shows again only what it repainted.
    for (size_t i = 0; i < std::max(before.windows.size(), now.windows.size()); ++i) {
        const WindowState* b = i < before.windows.size() ? &before.windows[i] : nullptr;
        const WindowState* n = i < now.windows.size() ? &now.windows[i] : nullptr;
        if (b && n && *b == *n) {
            if (auto found = damage.find(n->window); found != damage.end())
                for (const Rect& region : found->second) add((region + n->frame.LeftTop()) & n->frame);
            continue;
        }
        if (b) add(Covered(before, *b));
        if (n) add(Covered(now, *n));
    }
    if (before.pieces != now.pieces) {
        for (const ScreenLayer::Piece& piece : before.pieces)
            if (std::find(now.pieces.begin(), now.pieces.end(), piece) == now.pieces.end()) add(piece.frame);
        for (const ScreenLayer::Piece& piece : now.pieces)
            if (std::find(before.pieces.begin(), before.pieces.end(), piece) == before.pieces.end()) add(piece.frame);
    }
    if (before.drag != now.drag) {
        if (before.drag.picture) add(before.drag.frame);
        if (now.drag.picture) add(now.drag.frame);
    }
    if (before.menu != now.menu || before.menuFrame != now.menuFrame || before.highlighted != now.highlighted ||
        before.menuItems != now.menuItems) {
        if (before.menu) add(before.menuFrame);
        if (now.menu) add(now.menuFrame);
    }
    return changed;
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

void Screen::WritePicture(const String& path)
{
    std::lock_guard lock(m_ComposeMutex);
    Scene scene = Capture();
    scene.pieces = ArrangeLayer(scene);
    PngWriter writer(path, scene.width, scene.height);
    Bitmap tile(scene.width, std::min(PICTURE_BAND_ROWS, scene.height));
    for (int top = 0; top < scene.height; top += tile.GetHeight()) {
        const int rows = std::min(tile.GetHeight(), scene.height - top);
        Rect band(0, static_cast<float>(top), static_cast<float>(scene.width - 1), static_cast<float>(top + rows - 1));
        Draw(tile, scene, band, Point(0, static_cast<float>(-top)));
        writer.WriteRows(tile, rows);
    }
    writer.Finish();
}

Rect Screen::ComposeChanged(Bitmap& target)
{
    std::lock_guard changing(m_ChangedMutex);
    std::lock_guard lock(m_ComposeMutex);
    DamageMap damage = TakeAllDamage();
    Scene scene = Capture();
    scene.pieces = ArrangeLayer(scene);
    std::vector<Rect> regions;
    if (!m_HaveLast || target.GetWidth() != scene.width || target.GetHeight() != scene.height) {
        if (target.GetWidth() != scene.width || target.GetHeight() != scene.height)
            target = Bitmap(scene.width, scene.height);
        regions.push_back(target.GetBounds());
    } else {
        regions = Changes(m_Last, scene, damage);
    }
    Rect drawn;
    for (const Rect& region : regions) {
        Draw(target, scene, region);
        drawn = drawn | region;
    }
    m_Last = std::move(scene);
    m_HaveLast = true;
    return drawn;
}

Rect Screen::ComposeChanged(Bitmap& tile, const BandPresenter& present, const Rect& also)
{
    std::lock_guard changing(m_ChangedMutex);
    std::unique_lock lock(m_ComposeMutex);
    // The damage is taken before the desktop is captured: a repaint told
    // after it is drawn again by the next call, never lost.
    DamageMap damage = TakeAllDamage();
    Scene scene = Capture();
    scene.pieces = ArrangeLayer(scene);
    const Rect screen(0, 0, static_cast<float>(scene.width - 1), static_cast<float>(scene.height - 1));
    std::vector<Rect> regions = m_HaveLast && m_Last.width == scene.width && m_Last.height == scene.height
                                    ? Changes(m_Last, scene, damage)
                                    : std::vector<Rect>{screen};
    AddRegion(regions, OutToPixels(also) & screen);
    // What the next call compares with is the desktop as captured, the
    // windows that go while the bands are presented among it.
    m_Last = scene;
    m_HaveLast = true;
    Rect drawn;
    if (tile.GetWidth() <= 0 || tile.GetHeight() <= 0) return drawn;
    const int rows = tile.GetHeight(), columns = tile.GetWidth();
    Bitmap* into = &tile;
    bool locked = true;
    for (const Rect& region : regions) {
        // Out to whole pixels: every pixel the region touches is drawn, as
        // each band is presented whole.
        int left = static_cast<int>(std::floor(region.left)), top = static_cast<int>(std::floor(region.top));
        int right = std::min(static_cast<int>(std::ceil(region.right)), scene.width - 1);
        int bottom = std::min(static_cast<int>(std::ceil(region.bottom)), scene.height - 1);
        for (int y = top; y <= bottom; y += rows) {
            for (int x = left; x <= right; x += columns) {
                Rect band(static_cast<float>(x), static_cast<float>(y),
                          static_cast<float>(std::min(right, x + columns - 1)),
                          static_cast<float>(std::min(bottom, y + rows - 1)));
                if (!locked) {
                    lock.lock();
                    locked = true;
                    DropGone(scene);
                }
                Draw(*into, scene, band, Point(static_cast<float>(-x), static_cast<float>(-y)));
                // The presenter may wait for its server: the desktop is
                // let go meanwhile.
                lock.unlock();
                locked = false;
                into = &present(band);
                drawn = drawn | band;
            }
        }
    }
    return drawn;
}

void Screen::WithDesktop(const std::function<void()>& look)
{
    std::lock_guard lock(m_ComposeMutex);
    look();
}

Rect Screen::DrawOpenMenu(Bitmap& target)
{
    std::lock_guard lock(m_ComposeMutex);
    Scene scene;
    Menu* menu = Desktop::Get().GetOpenMenu();
    if (!menu) return Rect();
    scene.menu = menu;
    scene.menuItems = menu->GetShownItems(&scene.menuFrame);
    scene.highlighted = menu->GetHighlighted();
    const Rect& frame = scene.menuFrame;
    if (!frame.IsValid()) return Rect();
    int width = static_cast<int>(frame.Width()) + 1, height = static_cast<int>(frame.Height()) + 1;
    if (target.GetWidth() != width || target.GetHeight() != height) target = Bitmap(width, height);
    Point origin(-frame.left, -frame.top);
    Painter painter(target, frame + origin, origin);
    DrawMenu(painter, scene);
    return frame;
}

void Screen::Draw(Bitmap& target, const Scene& scene, const Rect& area, const Point& origin)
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
        if (!state.window) continue; // gone since the capture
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
    Painter painter(target, area + origin, origin);
    for (const Span& piece : shows(area)) Within(painter, piece).FillRect(ToRect(piece), Raster::Pack(BACKGROUND));
    for (size_t i = 0; i < count; ++i) {
        const WindowState& state = scene.windows[i];
        for (const Span& piece : band[i])
            Within(painter, piece).FillRect(Band(scene.width, state.frame), Raster::Pack(STRIP));
        for (const Span& piece : own[i]) DrawWindow(Within(painter, piece), state);
    }
    DrawPieces(painter, scene);
    for (const Span& piece : menu) DrawMenu(Within(painter, piece), scene);
    if (scene.drag.picture && (scene.drag.frame & area).IsValid()) {
        Painter blending = painter;
        blending.SetMode(DM_BLEND);
        blending.DrawBitmap(*scene.drag.picture, scene.drag.frame.LeftTop());
    }
}

void Screen::DrawPieces(const Painter& painter, const Scene& scene)
{
    // The layer's pictures have clear parts of their own: they are blended.
    Painter blending = painter;
    blending.SetMode(DM_BLEND);
    Rect area = Area(painter);
    for (const ScreenLayer::Piece& piece : scene.pieces)
        if (piece.picture && (piece.frame & area).IsValid()) blending.DrawBitmap(*piece.picture, piece.frame.LeftTop());
}

void Screen::DrawWindow(const Painter& painter, const WindowState& state)
{
    const Rect& frame = state.frame;
    Rect area = Area(painter);
    if (state.flags & WND_NO_DECOR) {
        if ((frame & area).IsValid()) CopyRaster(painter, state.window, frame);
        return;
    }
    Rect outer = WindowDecor::OuterFrame(frame);
    if (!(outer & area).IsValid()) return;
    Color32_s border = get_default_color(state.focused ? COL_SEL_WND_BORDER : COL_NORMAL_WND_BORDER);
    painter.StrokeRect(outer, Raster::Pack(border));
    // The title bar: the focused window's in the accent, the others'
    // quieter, so the window that takes the keys stands out.
    Rect bar = WindowDecor::TitleBar(frame);
    const Color32_s barColour = state.focused ? ControlLook::Accent() : get_default_color(COL_LISTVIEW_TAB);
    painter.FillRect(bar, Raster::Pack(barColour));
    Color32_s ink = state.focused ? get_default_color(COL_SEL_MENU_TEXT) : get_default_color(COL_LISTVIEW_TAB_TEXT);
    Rect close = WindowDecor::CloseBox(frame);
    // The close box: a cross in a box, lit under the pointer and sunk
    // while pressed on.
    const WindowDecor::CloseBoxLook look = state.closeBox;
    Color32_s face = look == WindowDecor::CloseBoxLook::Pressed ? ControlLook::ButtonFace(true)
                     : look == WindowDecor::CloseBoxLook::Hovered
                         ? get_default_color(COL_SHINE)
                         : (state.focused ? ControlLook::Field() : ControlLook::Background());
    painter.FillRect(close, Raster::Pack(face));
    painter.StrokeRect(close, Raster::Pack(get_default_color(COL_SHADOW)));
    uint32_t cross =
        Raster::Pack(look == WindowDecor::CloseBoxLook::Plain ? get_default_color(COL_SHADOW) : ControlLook::Text());
    constexpr float CROSS_INSET = 3.0f;
    float span = close.Width() - 2 * CROSS_INSET;
    for (float i = 0; i <= span; ++i) {
        // Two pixels thick, so it reads as a cross at this size.
        for (float d = 0; d < 2; ++d) {
            float y = close.top + CROSS_INSET + i;
            float x = close.left + CROSS_INSET + i;
            if (x + d <= close.right - CROSS_INSET) painter.FillRect(Rect(x + d, y, x + d, y), cross);
            float mirrored = close.right - CROSS_INSET - i;
            if (mirrored - d >= close.left + CROSS_INSET)
                painter.FillRect(Rect(mirrored - d, y, mirrored - d, y), cross);
        }
    }
    constexpr float TITLE_GAP = 8.0f;
    // The box starts by the close box: a glyph may reach left of the pen.
    Rect titleBox(close.right + 2, bar.top, bar.right - WindowDecor::CLOSE_BOX_INSET, bar.bottom);
    Text(painter, titleBox, close.right + TITLE_GAP, String(state.title), ink, barColour);
    CopyRaster(painter, state.window, frame);
}

void Screen::DrawMenu(const Painter& painter, const Scene& scene)
{
    Rect frame = scene.menuFrame;
    Rect area = Area(painter);
    painter.FillRect(frame, Raster::Pack(get_default_color(COL_MENU_BACKGROUND)));
    for (int i = 0; i < static_cast<int>(scene.menuItems.size()); ++i) {
        const Menu::ShownItem& item = scene.menuItems[static_cast<size_t>(i)];
        Rect box = item.frame;
        if (!(box & area).IsValid()) continue;
        if (item.separator) {
            float y = std::floor((box.top + box.bottom) / 2);
            painter.FillRect(Rect(box.left + 4, y, box.right - 4, y), Raster::Pack(ControlLook::Edge()));
            continue;
        }
        bool lit = i == scene.highlighted;
        const Color32_s under = get_default_color(lit ? COL_SEL_MENU_BACKGROUND : COL_MENU_BACKGROUND);
        if (lit) painter.FillRect(Rect(box.left + 1, box.top, box.right - 1, box.bottom), Raster::Pack(under));
        Rect textBox(box.left + 1, box.top, box.right - 1, box.bottom);
        Text(painter, textBox, box.left + Menu::LABEL_INSET, item.label,
             get_default_color(lit ? COL_SEL_MENU_TEXT : COL_MENU_TEXT), under);
    }
    painter.StrokeRect(frame, Raster::Pack(get_default_color(COL_SHADOW)));
}

} // namespace os
