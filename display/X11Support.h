#pragma once
// X11Support: what both displays (one window, X11Display; a window for each
// of the desktop's, X11Windows) need of Xlib alike: telling a server that
// hung up, the pixel order, and turning the server's pointer and modifier
// state into the platform's input.

#include <os/InputEvent.h>
#include <os/Rect.h>

#include <X11/Xlib.h>

#include <cstdint>

namespace x11support {

// The depth of the true-colour visual both displays ask for.
constexpr int DEPTH = 24;
// Where the pointer is said to be once it left our windows with no button
// held: off every screen point, so nothing stays under it.
constexpr float OUTSIDE = -1000000.0f;

// Whether the server has closed the connection on `fd`: the socket reads
// as its end with nothing left in it. Looks without taking anything, so
// Xlib never meets the end itself.
bool HasHungUp(int fd);
// Whether this machine keeps the low byte of a word first (an image's
// byte order must say which).
bool IsLittleEndian();
// The connection's end, the first thing Xlib calls when it breaks; each
// display then notes the loss itself (HasHungUp) instead of Xlib ending
// the process.
int OnIOError(Display* display);
// The modifier keys an X state holds.
uint32_t Modifiers(unsigned int state);
// A pointer act at `at` with the modifiers of `state`.
os::InputEvent Pointer(os::InputEvent::Kind kind, const os::Point& at, unsigned int state);
inline os::InputEvent Pointer(os::InputEvent::Kind kind, float x, float y, unsigned int state)
{
    return Pointer(kind, os::Point(x, y), state);
}

} // namespace x11support
