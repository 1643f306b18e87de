#pragma once
// WindowSource: what a live display that gives each window of the desktop
// an X window of its own shows, and whom it tells what the X server and
// the window manager did with them. Every window presents its own pixels:
// no picture of the whole screen is composed. Ids are names only: one may
// name a window that has gone by the time it is used, and every call
// checks.
//
// Threads: every call comes from the display's thread and must return
// soon; Present holds the window's drawing lock while `put` runs.

#include <os/Bitmap.h>
#include <os/Rect.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WindowSource {
public:
    // What a window is to the window manager.
    enum class Kind {
        Strip,  // a dock window along the top edge, its band reserved
        Normal, // a top-level window the window manager frames
        Dialog, // an alert or a requester, transient for its owner
        Menu,   // an override-redirect popup that holds the pointer
        Notice, // a notification window that never takes the focus
        Drag,   // the picture of what is dragged, under the pointer, which
                // it never takes
    };

    struct Shown {
        uintptr_t id = 0;
        Kind kind = Kind::Normal;
        os::Rect frame; // screen coordinates, edges included
        std::string title;
        uintptr_t owner = 0;  // a dialog's owner (0: none)
        bool modal = false;   // the owner waits on it
        uint64_t version = 0; // changes whenever the pixels change, counted before Present hands them on
    };

    virtual ~WindowSource() = default;

    // The windows shown now, back to front.
    virtual std::vector<Shown> List() = 0;
    // Hands `put` the pixels of `id` (its frame's size or larger, the
    // frame's top-left at the bitmap's) and what of them changed since the
    // last Present of `id` (the pixels' coordinates, edges included; none
    // when nothing did), or all of them with `whole` (a window just mapped,
    // resized or exposed); false when it has none now.
    using Put = std::function<void(const os::Bitmap& pixels, const std::vector<os::Rect>& damage)>;
    virtual bool Present(uintptr_t id, bool whole, const Put& put) = 0;
    // The window manager put `id` with its top-left at `leftTop`.
    virtual void Placed(uintptr_t id, const os::Point& leftTop) = 0;
    // The window manager asked `id` to close (WM_DELETE_WINDOW); the
    // strip's close is the display's end and never comes here.
    virtual void Close(uintptr_t id) = 0;
    // `id` took the keyboard focus on the X server.
    virtual void Focused(uintptr_t id) = 0;
    // The part of the screen the window manager leaves to windows (the
    // desktop's work area, edges included), told at the start and at each
    // change.
    virtual void WorkArea(const os::Rect& /*area*/) {}
};
