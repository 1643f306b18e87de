#pragma once
// X11Windows: every window of the desktop as an X window of its own on the
// user's display, managed by the user's window manager: the strip a dock
// window along the top whose band is reserved, settings windows framed
// top-level windows, alerts and requesters dialogs, the open menu an
// override-redirect popup that holds the pointer and keys, notices
// notification windows, the picture of a drag an override-redirect window
// under the pointer that takes no input. Each is presented from its own pixels (the
// window's raster); pointer and keys go to an InputSink in screen
// coordinates, which are the X screen's.
//
// Threads: as X11Display, every call but Wake and Stop belongs to the
// thread that made the object; those two are async-signal-safe.

#include "InputSink.h"
#include "WindowSource.h"
#include "X11Display.h"
#include "X11Paste.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class X11Windows {
public:
    using End = X11Display::End;
    using Identity = X11Display::Identity;

    // Connects to `name` (null: DISPLAY). `identity` gives every window its
    // class and icon (the title is each window's own). Throws
    // X11Display::Error as X11Display does.
    explicit X11Windows(const Identity& identity, const char* name = nullptr);
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    // The X screen's size: the desktop's screen.
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

    void Wake();
    void Stop();
    // What the X screen shows now, every program's windows too (the root's
    // pixels), read on Run's thread; any thread but Run's may ask. False
    // when Run is not running or the picture could not be read.
    bool CaptureScreen(os::Bitmap& into);

    // Shows what `source` lists until the strip is closed through the
    // window manager (End::Closed), Stop is called or the connection goes.
    // `ready` is called once the strip is mapped and presented.
    End Run(WindowSource& source, InputSink& sink, const std::function<void()>& ready = {});

    // Whether a window manager runs on `name` (null: DISPLAY): one that
    // names its check window on the root (_NET_SUPPORTING_WM_CHECK).
    static bool HasWindowManager(const char* name = nullptr);

    // How many bytes of pixels were put to the server so far, for
    // measuring what a change costs; any thread.
    uint64_t GetBytesPut() const { return m_BytesPut.load(std::memory_order_relaxed); }

private:
    struct Connection;
    struct Shown;

    // With a button held, has a window of ours other than `going` hold
    // the pointer until the buttons are up, so the release comes to us;
    // false when no button is held or no window can.
    bool HoldPointer(unsigned long going);
    // Makes, moves, restacks, redraws and unmaps windows to match `now`.
    void Reconcile(WindowSource& source, const std::vector<WindowSource::Shown>& now);
    unsigned long Make(const WindowSource::Shown& shown);
    // Puts what changed of `shown`'s pixels in its window, or all of them
    // with `whole`.
    void Draw(WindowSource& source, Shown& shown, bool whole);
    void Handle(const void* event, WindowSource& source, InputSink& sink, bool& end);
    Shown* Find(unsigned long window);
    // Tells `source` the work area the window manager leaves (the whole
    // screen where it names none).
    void ReadWorkArea(WindowSource& source);
    // Where `shown`'s window lies on the root now.
    void Locate(WindowSource& source, Shown& shown);
    void DrainWake();
    bool CheckLost();
    End Loop(WindowSource& source, InputSink& sink, const std::function<void()>& ready);
    // Answers a CaptureScreen waiting, on Run's thread.
    void AnswerCapture();

    int m_Width = 0, m_Height = 0;
    std::unique_ptr<Connection> m_X;
    Identity m_Identity;
    std::unique_ptr<X11Paste> m_Paste;
    std::map<uintptr_t, std::unique_ptr<Shown>> m_Shown;
    unsigned long m_Strip = 0; // the strip's window, once made
    bool m_StripReady = false;
    bool m_Grabbed = false;
    // The window a held press went to (0: no button held), and whether
    // the pointer is held by another of ours for it since that one went.
    unsigned long m_PressedOn = 0;
    bool m_HeldOver = false;
    int m_WakeFd = -1;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Lost{false};
    std::atomic<uint64_t> m_BytesPut{0};
    std::mutex m_CaptureMutex;
    std::condition_variable m_Captured;
    bool m_Running = false; // Run takes captures
    bool m_CaptureAsked = false;
    bool m_CaptureDone = false;
    bool m_CaptureOk = false;
    os::Bitmap* m_CaptureInto = nullptr;
};
