/*
 * Stateless helpers that probe the socket and the byte order, and turn X state bits into input
 * events.
 */
#include "X11Support.h"

#include <cerrno>
#include <sys/socket.h>

namespace x11support {

bool HasHungUp(int fd)
{
    char byte;
    ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Unread bytes give 1, so the end shows only once they are taken; EAGAIN just means nothing
    // waits.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool IsLittleEndian()
{
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

// Once this returns, Xlib calls the exit handler, which X11Windows sets to mark m_Lost.
int OnIOError(Display*) { return 0; }

uint32_t Modifiers(unsigned int state)
{
    // Other bits, such as Lock and the held buttons, are dropped.
    return ((state & ShiftMask) ? os::MOD_SHIFT : 0u) | ((state & ControlMask) ? os::MOD_CONTROL : 0u) |
           ((state & Mod1Mask) ? os::MOD_ALT : 0u);
}

os::InputEvent Pointer(os::InputEvent::Kind kind, const os::Point& at, unsigned int state)
{
    os::InputEvent event;
    event.kind = kind;
    event.point = at;
    event.modifiers = Modifiers(state);
    return event;
}

} // namespace x11support
