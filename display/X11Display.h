#pragma once
// X11Display: one window on an X display, the size of the screen, that
// shows a FrameSource's pixels and feeds the real pointer and keyboard to
// an InputSink.
//
// Threads: every call but Wake and Stop belongs to one thread, the one
// that made the object (Xlib is used from that thread alone). Wake and
// Stop may be called from any thread and from a signal handler.
//
// The display keeps no picture of the window: the source draws into a
// tile of TILE_ROWS rows of the window's width, a band at a time, and
// each band is put in the window as it is drawn. Pixels travel through a
// shared-memory image when the server offers one (a local display): then
// there are TILE_SLOTS tiles in the one segment, taken in turn, so the
// next band is drawn while the server reads the last, and a tile is drawn
// into again only once the server has said it read it. Otherwise they
// travel through the connection, which takes a copy, from one tile.
// Losing the connection never ends the process: Run returns End::Lost,
// no wait for the server outlasts the connection, and the object only
// cleans up its own memory after that.

#include "FrameSource.h"
#include "InputSink.h"
#include "X11Paste.h"

#include <os/Bitmap.h>
#include <os/Rect.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class X11Display {
public:
    // How many rows a tile holds (fewer for a shorter window), and how
    // many tiles share the segment on a shared-memory display: a band is
    // a request the server answers when it has read it, a row of a tile 4
    // bytes a pixel of the window's width.
    static constexpr int TILE_ROWS = 64;
    static constexpr int TILE_SLOTS = 2;

    // One picture of the window's icon: width x height pixels, 0xAARRGGBB
    // words, top row first.
    struct Icon {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> argb;
    };

    // Who the window is to a window manager, a task bar and a window
    // switcher: its title, its class (WM_CLASS: the instance, then the
    // class a desktop entry's StartupWMClass names) and its icon at each
    // size it comes in (none: the window manager's own).
    struct Identity {
        std::string title;
        std::string instance = "torchlet";
        std::string className = "Torchlet";
        std::vector<Icon> icons;
    };

    // The display could not be opened or used; what() is one line for a
    // person.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // A window that fits where a window manager lets it lie: when the
    // room left it is smaller than the size asked, the window takes the
    // room, no smaller than the least size. The room is the work area
    // (_NET_WORKAREA of the current desktop, the display's size without
    // one) less the frame a running window manager puts round the window
    // (_NET_FRAME_EXTENTS, asked for before the window is mapped of a
    // window manager that lists the question among what it supports, and
    // waited for up to FRAME_WAIT_MS).
    struct Fit {
        bool toWorkArea;
        int leastWidth, leastHeight;
    };
    static constexpr int FRAME_WAIT_MS = 5000;

    // Why Run returned.
    enum class End {
        Closed,  // the window was closed (its close box, or destroyed)
        Stopped, // Stop was called
        Lost,    // the connection to the display went away
    };

    // Connects to `name` (null: the DISPLAY variable), makes a window of
    // width x height that is `identity` and maps it. Besides the title,
    // class and icons it names this process and this machine
    // (_NET_WM_PID, WM_CLIENT_MACHINE), so that a desktop can tell whose
    // it is. With `fit`, the size may come out smaller (GetWidth,
    // GetHeight). Throws Error when no display is named, it cannot be
    // opened, or it has no true-colour visual of 24 bits.
    X11Display(int width, int height, const Identity& identity, const char* name = nullptr, Fit fit = {false, 1, 1});
    // The same, with the default class and no icon.
    X11Display(int width, int height, const std::string& title, const char* name = nullptr);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // Asks Run to compose what changed and present it. Async-signal-safe.
    void Wake();
    // Asks Run to return End::Stopped. Async-signal-safe.
    void Stop();

    // Shows `source` until the window is closed, Stop is called or the
    // display goes away. The whole picture is presented first; `ready` is
    // called once the server holds it in the mapped window. After that
    // each Wake presents what the source changed, an area the server lost
    // (an Expose) is drawn again, and input goes to `sink`. Sleeps in the
    // event wait between events: no polling.
    End Run(FrameSource& source, InputSink& sink, const std::function<void()>& ready = {});

    // Has `source` draw what changed and `also` through the tiles, and
    // presents each band as it is drawn (as Run does on each Wake);
    // returns the union of the bands once the server has them all.
    os::Rect Show(FrameSource& source, const os::Rect& also);
    // Shows `rect` (clipped to the window) of `frame`, which has the
    // window's size, in the window and returns once the server has it.
    // The rows are copied through the tiles a band at a time.
    void Present(const os::Bitmap& frame, const os::Rect& rect);
    // Has the kernel give the tiles' memory its pages now, so that the
    // first compose does not stop on each of them, and a shared-memory
    // server read each tile once, still black as the window's background,
    // so that the first frame shown costs it no more than any later one.
    // The pixels are unchanged. For a caller with time to spare before Run
    // (its host still starting); Run works without it. Ends early, the
    // rest left to the first compose, once `enough` (if given) says the
    // caller's time ran out; it is asked between batches of pages.
    void PrepareFrame(const std::function<bool()>& enough = {});
    // The tiles the source draws into, `index` from 0 to GetTileCount():
    // on a shared-memory display the memory the server reads, so
    // presenting a band costs no copy. The first is lent first.
    os::Bitmap& GetTile(int index = 0) { return *m_Tiles.at(static_cast<size_t>(index)); }
    int GetTileCount() const { return static_cast<int>(m_Tiles.size()); }
    bool IsLost() const { return m_Lost.load(); }
    bool UsesSharedMemory() const { return m_Shm != nullptr; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    // The window's id on the display.
    unsigned long GetWindow() const { return m_Window; }

    // The key act a keysym makes for the InputSink, held with `modifiers`
    // (os::modifier_key bits): a named key's code, or its character;
    // nothing for a key that is neither (modifiers, most function keys).
    static std::optional<os::InputEvent> KeyEvent(unsigned long keysym, uint32_t modifiers = 0);
    // That key's name as a script names it (os::InputEvent::GetKeyName),
    // or "" for a key that has none.
    static std::string KeyName(unsigned long keysym);

private:
    struct Shm;
    struct Connection;

    // The room `fit` leaves the window (see Fit); {0, 0} when unknown.
    std::pair<int, int> RoomLeft(unsigned long root);
    // Sets the properties that say who the window is.
    void SetIdentity(const Identity& identity);
    // Makes the image the server reads and the tiles over it.
    void MakeImage();
    // Puts `band` (window coordinates), which tile `slot` holds at its
    // top-left, in the window. On a shared-memory display the server reads
    // the tile later: AwaitSlot says when it has.
    void PutBand(const os::Rect& band, int slot);
    // The tile after `slot`, once the server has read what was last put
    // from it: what a source is lent for its next band.
    os::Bitmap& NextTile(int& slot);
    // Returns once the server has read every band put from tile `slot`,
    // or the connection is gone; other events stay queued for Run.
    void AwaitSlot(int slot);
    // Returns once the server has every band put, as AwaitSlot.
    void AwaitAll();
    // Waits until the server has done everything asked of it.
    void Sync();
    // Whether the server has gone; notes it when it has.
    bool CheckLost();
    // Handles one event; sets `end` when the window is gone.
    void Handle(const void* event, InputSink& sink, bool& end);
    void DrainWake();

    int m_Width;
    int m_Height;
    std::unique_ptr<Connection> m_X;
    unsigned long m_Window = 0;
    std::unique_ptr<Shm> m_Shm;
    int m_TileRows;
    std::vector<std::unique_ptr<os::Bitmap>> m_Tiles;
    // For each tile, the request that last put a band from it, until the
    // server says it has read it (0: none outstanding).
    std::vector<unsigned long> m_Outstanding;
    os::Rect m_Exposed;
    bool m_Mapped = false;
    bool m_Composed = false; // the tile has held a picture
    std::unique_ptr<X11Paste> m_Paste;
    int m_WakeFd = -1;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Lost{false};
};
