#pragma once
// os::SessionBus: how a host of the platform reaches a bus of the
// person's desktop with libdbus: the session bus only where one is there
// already (the library's own fallback would start one for the X display,
// which outlives the host), and a private connection of the caller's own,
// registered, that never ends the process when the bus goes.
//
// Threads: none of its own; a connection is its caller's to use from one
// thread at a time.

#include <string>

struct DBusConnection;

namespace os {

class SessionBus {
public:
    // The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the
    // socket `bus` in XDG_RUNTIME_DIR where it exists; "" for none.
    static std::string FindAddress();

    struct Opened {
        DBusConnection* connection = nullptr; // null when it failed
        bool reached = false;                 // the bus answered (and then refused us)
        std::string error;                    // libdbus's words on why, if any
    };
    // Opens a private connection to `address` and says hello to the bus.
    // A connection returned is the caller's to Close.
    static Opened Open(const std::string& address);
    // Closes and lets go of `connection` (null: nothing).
    static void Close(DBusConnection* connection);
};

} // namespace os
