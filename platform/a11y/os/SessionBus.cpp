/*
 * Turns an address, found here or supplied by the caller, into a registered connection, loading
 * libdbus first because its function table is null until then.
 */
#include "os/SessionBus.h"

#include "os/DbusLibrary.h"

#include <cstdlib>
#include <unistd.h>

namespace os {

std::string SessionBus::FindAddress()
{
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) return given;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // A runtime directory of /run/user/1000 gives unix:path=/run/user/1000/bus; only existence
        // is checked, so a dead socket fails later, in Open.
        std::string socket = std::string(runtime) + "/bus";
        if (access(socket.c_str(), F_OK) == 0) return "unix:path=" + socket;
    }
    return {};
}

SessionBus::Opened SessionBus::Open(const std::string& address)
{
    Opened opened;
    if (!DbusLibrary::Load()) {
        opened.error = DbusLibrary::Failure();
        return opened;
    }
    DBusError error;
    Dbus().error_init(&error);
    DBusConnection* connection = Dbus().connection_open_private(address.c_str(), &error);
    if (connection) {
        opened.reached = true;
        Dbus().connection_set_exit_on_disconnect(connection, false);
        // On refusal the connection is closed here, leaving `reached` true beside a null
        // `connection`.
        if (Dbus().bus_register(connection, &error)) opened.connection = connection;
        else Close(connection);
    }
    // Copied before error_free releases the message.
    if (Dbus().error_is_set(&error)) opened.error = error.message ? error.message : "";
    Dbus().error_free(&error);
    return opened;
}

void SessionBus::Close(DBusConnection* connection)
{
    if (!connection) return;
    // libdbus requires a private connection to be closed before its last reference goes.
    Dbus().connection_close(connection);
    Dbus().connection_unref(connection);
}

} // namespace os
