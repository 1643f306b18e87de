#pragma once
// X11Display: one window on an X display, the size of the screen, that
// shows a FrameSource's pixels and feeds the real pointer and keyboard to
// an InputSink.
//
// Threads: every call but Wake and Stop belongs to one thread, the one
// that made the object (Xlib is used from that thread alone). Wake and
// Stop may be called from any thread and from a signal handler.
//
// Pixels travel through a shared-memory image when the server offers one
// (a local display) and through the connection otherwise. Losing the
// connection never ends the process: Run returns End::Lost and the object
// only cleans up its own memory after that.

#include "FrameSource.h"
#include "InputSink.h"

#include <os/Bitmap.h>
#include <os/Rect.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class X11Display {
public:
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
    // it is. Throws Error when no display is named, it cannot be opened,
    // or it has no true-colour visual of 24 bits.
    X11Display(int width, int height, const Identity& identity, const char* name = nullptr);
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
    // display goes away. The whole frame is presented first; `ready` is
    // called once the server holds it in the mapped window. After that
    // each Wake presents what the source changed, and input goes to
    // `sink`. Sleeps in the event wait between events: no polling.
    End Run(FrameSource& source, InputSink& sink, const std::function<void()>& ready = {});

    // Shows `rect` (clipped to the window) of `frame`, which has the
    // window's size, in the window and returns once the server has it.
    // GetFrame's pixels go as they are; any other frame's are copied there
    // first (on a shared-memory display).
    void Present(const os::Bitmap& frame, const os::Rect& rect);
    // Has the kernel give the frame's memory its pages now, so that the
    // first compose does not stop on each of them (a screen's frame is
    // hundreds), and a shared-memory server read the frame once, still
    // black as the window's background, so that the first frame shown
    // costs it no more than any later one. The pixels are unchanged. For a
    // caller with time to spare before Run (its host still starting); Run
    // works without it. Ends early, the rest of the frame left to the
    // first compose, once `enough` (if given) says the caller's time ran
    // out; it is asked between batches of pages.
    void PrepareFrame(const std::function<bool()>& enough = {});
    // The frame Run composes into: on a shared-memory display the memory
    // the server reads, so presenting it costs no copy.
    os::Bitmap& GetFrame() { return *m_Frame; }
    bool IsLost() const { return m_Lost.load(); }
    bool UsesSharedMemory() const { return m_Shm != nullptr; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    // The window's id on the display.
    unsigned long GetWindow() const { return m_Window; }

    // The name a key with this keysym has for the InputSink, or "" for a
    // key that has none (modifiers, function keys).
    static std::string KeyName(unsigned long keysym);

private:
    struct Shm;
    struct Connection;

    // Sets the properties that say who the window is.
    void SetIdentity(const Identity& identity);
    // Makes the image the server reads and the frame over it.
    void MakeImage();
    void CopyRows(const os::Bitmap& frame, int left, int top, unsigned width, unsigned height);
    // Handles one event; sets `end` when the window is gone.
    void Handle(const void* event, InputSink& sink, bool& end);
    void DrainWake();

    int m_Width;
    int m_Height;
    std::unique_ptr<Connection> m_X;
    unsigned long m_Window = 0;
    std::unique_ptr<Shm> m_Shm;
    std::unique_ptr<os::Bitmap> m_Frame;
    os::Rect m_Exposed;
    bool m_Mapped = false;
    bool m_Composed = false; // Run has composed its first frame
    int m_WakeFd = -1;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Lost{false};
};
