#pragma once
// os::Screen: the whole screen as a person sees it, composed from what the
// desktop knows: the background, every shown window back to front with its
// decoration (os::WindowDecor; none for WND_NO_DECOR, a band the screen's
// width behind a WND_SCREEN_BAND window), the host's own layer above them
// (os::ScreenLayer: its notices), and the open menu above all. A host takes
// pictures with Compose, a live display redraws only what changed with
// ComposeChanged and learns of changes through the change callback.
//
// What changed travels here: a window's repaint comes with the regions it
// repainted (WindowPainted, from os::Window through the desktop), and only those
// are composed again, with what a window's move, opening, closing or
// restacking uncovers, its title, focus or close box, the layer and the
// open menu (found by comparing the desktop with the last compose).
//
// Threads: any thread may compose; composing reads each window's raster
// under the window's drawing lock (os::Window::LockDrawing). A window or
// menu that goes away first waits for a compose in progress to finish
// drawing (ComposeBarrier), so a compose never reads a window that is
// gone. The compose lock is held only while drawing, never while a band is
// handed to a presenter: a display waiting for its server keeps no window
// from going and no press from being looked at. Do not destroy windows or
// close menus from inside Paint: the compose may be waiting on that very
// window's drawing lock.

#include "os/Color32.h"
#include "os/DesktopViewer.h"
#include "os/Menu.h"
#include "os/PointerHit.h"
#include "os/Rect.h"
#include "os/ScreenLayer.h"
#include "os/WindowDecor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace os {

class Bitmap;
class Painter;
class Window;

class Screen final : public DesktopViewer {
public:
    static Screen& Get();

    // The desktop behind every window, and the band behind a
    // WND_SCREEN_BAND window (a host's strip).
    static constexpr Color32_s BACKGROUND{0x4e, 0x5d, 0x78, 0xff};
    static constexpr Color32_s STRIP{0x2a, 0x32, 0x46, 0xff};

    // Draws the whole screen into `target`, which is first made the
    // screen's size if it is not.
    void Compose(Bitmap& target);
    // Writes the whole screen as it looks now to `path` as a PNG (as
    // os::PngEncoder writes a bitmap), drawn a band of rows at a time into
    // a small tile and written out band by band, so no screen-sized
    // picture is ever made. The compose lock is held until the file is
    // written, so the picture is of one moment and a window going away
    // meanwhile waits for it. Not from inside Paint. Throws PlatformError
    // when the file can't be written; a partly written file is removed.
    void WritePicture(const String& path);
    // Draws only what changed since the last ComposeChanged (a Compose
    // between, for a picture of its own, does not count) into `target`
    // (all of it the first time, or when the target's size is not the
    // screen's) and returns the union of what it drew; an invalid Rect
    // when nothing changed.
    Rect ComposeChanged(Bitmap& target);
    // What a live display that keeps no picture of its own is given: one
    // band of the screen (whole pixels, screen coordinates, edges
    // included), drawn into the tile last lent with its top-left at the
    // tile's. It returns the tile the next band is drawn into, of the same
    // size (the same one, or another while the display still reads this).
    using BandPresenter = std::function<Bitmap&(const Rect& band)>;
    // The same changes as ComposeChanged (with it, the first call draws
    // all), and `also` besides (an area to be drawn again; invalid for
    // none), drawn band by band: each changed region (a window's repaint
    // is one for each region it repainted) goes in bands of at most the
    // tile's size, drawn into `tile` for the first band and into the tile
    // `present` returned for each later one, and handed to `present`. One
    // capture of the desktop serves every band, so the bands make one
    // picture; `present` runs without the compose lock, and a window that
    // goes meanwhile is left out of the bands after it (its going is a
    // change the next call draws). Returns the union of the bands, or an
    // invalid Rect when nothing was drawn (also for an empty tile).
    Rect ComposeChanged(Bitmap& tile, const BandPresenter& present, const Rect& also);
    // Called, from whichever thread made the change and without platform
    // locks held, whenever something visible changed. Null removes it.
    void SetChangeCallback(std::function<void()> callback);

    // The host's layer, drawn above the windows and below the open menu;
    // null for none. When this returns, no compose and no press uses the
    // layer it replaced any more.
    void SetLayer(ScreenLayer* layer);
    // The layer's pieces as the desktop stands now, as the next compose
    // would place them. It captures the desktop as a compose does, under
    // the compose lock: not from inside Paint.
    std::vector<ScreenLayer::Piece> GetLayerPieces();

    // What lies at `screenPoint` for one act of the pointer: the desktop's
    // part (os::Desktop::HitTest) and the layer's piece there, arranged
    // from that same reading of the desktop under the layer lock alone (no
    // compose lock: a compose in progress is not waited for). The input
    // router asks once an act.
    PointerHit HitTest(const Point& screenPoint);
    // A primary press on the layer's piece `id` (a PointerHit's piece): the
    // layer is told (ScreenLayer::Pressed), if it is still there, and the
    // change is told once its lock is released.
    void PressPiece(int id);

    // For a host that shows each window on a display's window of its own
    // (no compose): runs `look` under the compose lock, so every window the
    // desktop lists meanwhile stays alive until it returns. Not from inside
    // Paint.
    void WithDesktop(const std::function<void()>& look);
    // Draws the open menu into `target`, made the menu frame's size with
    // the frame's top-left at its (0, 0); returns the frame, or an invalid
    // Rect (and leaves `target`) when no menu is open.
    Rect DrawOpenMenu(Bitmap& target);

    // Called by the platform: something visible changed.
    void Changed();
    // For a host that shows each window on a display's window of its own
    // (no compose): how many times `window` was damaged, a version of its
    // pixels that is counted before the change is told; and what it
    // damaged since the last TakeDamage (window coordinates), taken away.
    uint64_t GetDamageCount(const Window* window);
    std::vector<Rect> TakeDamage(const Window* window);
    // A barrier: returns once any compose in progress when it was called
    // has ended, so what that compose captured may go. The desktop calls it
    // (LetGo) before a window or a menu goes away.
    void ComposeBarrier();

    // What the desktop tells its viewer (os::DesktopViewer): Changed and
    // ComposeBarrier.
    void DesktopChanged() override { Changed(); }
    void LetGo() override { ComposeBarrier(); }
    // What a window repainted is kept until a ComposeChanged draws it (or
    // TakeDamage takes it), then told as a change.
    void WindowPainted(Window* window, const std::vector<Rect>& damage) override;
    void WindowGone(const Window* window) override;

private:
    Screen() = default;
    // What is on screen, enough to tell what changed.
    struct WindowState {
        Window* window;
        uint32_t flags;
        Rect frame;
        bool focused;
        std::string title;
        WindowDecor::CloseBoxLook closeBox;
        bool operator==(const WindowState&) const = default;
    };
    struct Scene {
        int width = 0, height = 0;
        std::vector<WindowState> windows;
        Menu* menu = nullptr;
        Rect menuFrame;
        int highlighted = -1;
        std::vector<Menu::ShownItem> menuItems; // read with the frame, as the owner may change them
        std::vector<ScreenLayer::Piece> pieces;
        ScreenLayer::Piece drag; // a drag's picture, above all (null for none)
    };
    // What the desktop shows now; under m_ComposeMutex, which keeps every
    // window it reads alive.
    static Scene Capture();
    // The layer's pieces for `scene`'s windows, under the layer lock.
    std::vector<ScreenLayer::Piece> ArrangeLayer(const Scene& scene);
    // What a window damaged, window coordinates; a window's regions are
    // merged into their union past MAX_DAMAGE, so a window that paints
    // often keeps few.
    struct Damage {
        std::vector<Rect> regions;
        uint64_t count = 0;
    };
    static constexpr size_t MAX_DAMAGE = 16;
    using DamageMap = std::map<const Window*, std::vector<Rect>>;
    // Takes every window's damage away, for a compose.
    DamageMap TakeAllDamage();
    // The regions of the screen to compose again, from what the desktop
    // was to what it is and what its windows damaged since; none
    // overlaps another.
    static std::vector<Rect> Changes(const Scene& before, const Scene& now, const DamageMap& damage);
    // Leaves out of `scene` the windows that have left the desktop since it
    // was captured; under the compose lock.
    static void DropGone(Scene& scene);
    // What the window covers on screen: its decoration or its band too.
    static Rect Covered(const Scene& scene, const WindowState& state);
    // `area` (screen coordinates) drawn with the screen's point (0, 0) at
    // `origin` in the target.
    static void Draw(Bitmap& target, const Scene& scene, const Rect& area, const Point& origin = Point(0, 0));
    // Each through a painter of the compose, clipped to the area drawn.
    static void DrawWindow(const Painter& painter, const WindowState& state);
    static void DrawMenu(const Painter& painter, const Scene& scene);
    static void DrawPieces(const Painter& painter, const Scene& scene);

    // One ComposeChanged at a time; taken before the compose lock, and held
    // while bands are presented.
    std::mutex m_ChangedMutex;
    std::mutex m_ComposeMutex;
    Scene m_Last;
    bool m_HaveLast = false;
    // Taken alone.
    std::mutex m_DamageMutex;
    std::map<const Window*, Damage> m_Damage;
    // Taken after the compose lock when both are held.
    std::mutex m_LayerMutex;
    ScreenLayer* m_Layer = nullptr;
    std::mutex m_CallbackMutex;
    std::function<void()> m_Callback;
};

} // namespace os
