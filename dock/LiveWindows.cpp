#include "LiveWindows.h"

#include <os/Alert.h>
#include <os/Desktop.h>
#include <os/FileRequester.h>
#include <os/InputEvent.h>
#include <os/InputRouter.h>
#include <os/Menu.h>
#include <os/Painter.h>
#include <os/Raster.h>
#include <os/Screen.h>
#include <os/Window.h>

#include <algorithm>

namespace {

// The desktop's window named `id`, if it is still there; only while the
// desktop is held (os::Screen::WithDesktop).
os::Window* WindowNamed(uintptr_t id)
{
    for (os::Window* window : os::Desktop::Get().GetWindows())
        if (reinterpret_cast<uintptr_t>(window) == id) return window;
    return nullptr;
}

// Notices are listed under ids no window or menu can have: odd numbers.
uintptr_t PieceId(int id) { return (static_cast<uintptr_t>(static_cast<unsigned>(id)) << 1) | 1; }
// The drag's picture is listed under an odd id no notice can have.
constexpr uintptr_t DRAG_ID = ~uintptr_t(0);

} // namespace

std::vector<WindowSource::Shown> LiveWindows::List()
{
    std::vector<Shown> shown;
    os::Screen::Get().WithDesktop([&] {
        os::Desktop& desktop = os::Desktop::Get();
        std::vector<os::Window*> stacking = desktop.GetStackingOrder();
        for (os::Window* window : stacking) {
            if (!window->IsVisible()) continue;
            Shown s;
            s.id = reinterpret_cast<uintptr_t>(window);
            s.frame = window->GetFrame();
            if (!s.frame.IsValid()) continue;
            s.title = window->GetTitle().str();
            s.version = os::Screen::Get().GetDamageCount(window);
            uint32_t flags = window->GetFlags();
            if ((flags & os::WND_SCREEN_BAND) && m_StripInUse && !m_StripInUse()) continue;
            if (flags & os::WND_SCREEN_BAND) s.kind = Kind::Strip;
            else if (dynamic_cast<os::Alert*>(window) || dynamic_cast<os::FileRequester*>(window))
                s.kind = Kind::Dialog;
            if (s.kind == Kind::Dialog) {
                // Its owner is the window whose thread waits on it.
                if (const os::Looper* waiting = window->GetModalOwner()) {
                    for (os::Window* other : stacking)
                        if (static_cast<const os::Looper*>(other) == waiting)
                            s.owner = reinterpret_cast<uintptr_t>(other);
                    s.modal = s.owner != 0;
                }
            }
            shown.push_back(std::move(s));
        }
    });
    // The strip first, so a dialog's owner is always made before it.
    std::stable_partition(shown.begin(), shown.end(), [](const Shown& s) { return s.kind == Kind::Strip; });
    std::map<uintptr_t, os::ScreenLayer::Piece> pieces;
    for (const os::ScreenLayer::Piece& piece : os::Screen::Get().GetLayerPieces()) {
        Shown s;
        s.id = PieceId(piece.id);
        s.kind = Kind::Notice;
        s.frame = piece.frame;
        s.title = "Torchlet";
        s.version = reinterpret_cast<uintptr_t>(piece.picture.get());
        pieces[s.id] = piece;
        shown.push_back(std::move(s));
    }
    m_Pieces = std::move(pieces);
    // The open menu over all, drawn afresh each time: it is small.
    os::Rect frame = os::Screen::Get().DrawOpenMenu(m_Menu);
    if (frame.IsValid()) {
        Shown s;
        s.id = reinterpret_cast<uintptr_t>(os::Desktop::Get().GetOpenMenu());
        s.kind = Kind::Menu;
        s.frame = frame;
        s.version = ++m_MenuDraws;
        m_MenuId = s.id;
        shown.push_back(std::move(s));
    } else {
        m_MenuId = 0;
    }
    // The drag's picture over that too: it follows the pointer.
    m_Drag = os::Desktop::Get().GetDragPiece();
    if (m_Drag.picture) {
        Shown s;
        s.id = DRAG_ID;
        s.kind = Kind::Drag;
        s.frame = m_Drag.frame;
        s.version = reinterpret_cast<uintptr_t>(m_Drag.picture.get());
        shown.push_back(std::move(s));
    }
    return shown;
}

bool LiveWindows::Present(uintptr_t id, bool whole, const Put& put)
{
    auto all = [](const os::Bitmap& pixels) { return std::vector<os::Rect>{pixels.GetBounds()}; };
    // The menu and the notices are drawn afresh each time they change.
    if (id == m_MenuId && id != 0) {
        put(m_Menu, all(m_Menu));
        return true;
    }
    if (id == DRAG_ID) {
        if (!m_Drag.picture) return false;
        put(*m_Drag.picture, all(*m_Drag.picture));
        return true;
    }
    if (auto piece = m_Pieces.find(id); piece != m_Pieces.end()) {
        if (!piece->second.picture) return false;
        // A notice's picture has clear corners: over the desktop's colour.
        os::Bitmap over(piece->second.picture->GetWidth(), piece->second.picture->GetHeight());
        os::Painter painter(over, over.GetBounds());
        painter.FillRect(over.GetBounds(), os::Raster::Pack(os::Screen::BACKGROUND));
        painter.SetMode(os::DM_BLEND);
        painter.DrawBitmap(*piece->second.picture, os::Point(0, 0));
        put(over, all(over));
        return true;
    }
    bool drawn = false;
    os::Screen::Get().WithDesktop([&] {
        os::Window* window = WindowNamed(id);
        if (!window) return;
        // Taken first, then the pixels: a repaint told after this is
        // presented next time, and none is lost.
        std::vector<os::Rect> damage = os::Screen::Get().TakeDamage(window);
        auto drawing = window->LockDrawing();
        if (const os::Bitmap* raster = window->PeekRaster()) {
            put(*raster, whole ? all(*raster) : damage);
            drawn = true;
        }
    });
    return drawn;
}

void LiveWindows::Placed(uintptr_t id, const os::Point& leftTop)
{
    os::Screen::Get().WithDesktop([&] {
        os::Window* window = WindowNamed(id);
        if (!window) return;
        os::Desktop::Get().PostToWindow(window, [window, leftTop] { window->MoveTo(leftTop); });
    });
}

void LiveWindows::Close(uintptr_t id)
{
    os::Window* window = nullptr;
    bool dialog = false;
    os::Screen::Get().WithDesktop([&] {
        window = WindowNamed(id);
        dialog = window && (dynamic_cast<os::Alert*>(window) || dynamic_cast<os::FileRequester*>(window));
    });
    if (!window) return;
    if (dialog) {
        // An alert's close is its Escape, a requester's its Cancel: the
        // key the window takes for it, given the focus first.
        if (os::Desktop::Get().RaiseAndFocus(window))
            os::InputRouter::Get().Dispatch(os::InputEvent::ForKey(os::KeyCode::Escape));
        return;
    }
    os::Desktop::Get().PostInput(window, [window] { window->RequestClose(); });
}

void LiveWindows::Focused(uintptr_t id)
{
    os::Window* window = nullptr;
    os::Screen::Get().WithDesktop([&] { window = WindowNamed(id); });
    if (window && os::Desktop::Get().GetFocusWindow() != window) os::Desktop::Get().RaiseAndFocus(window);
}

void LiveWindows::WorkArea(const os::Rect& area)
{
    if (m_WorkArea) m_WorkArea(area);
}
