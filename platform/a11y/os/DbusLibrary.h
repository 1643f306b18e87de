#pragma once
// os::DbusLibrary: libdbus, loaded at the first use of a bus rather than
// at the start, so a host that never reaches a bus (no screen reader, no
// notice to the desktop) never maps it and what it brings with it
// (libsystemd and its compression and crypto libraries, about 1 MB
// resident). Its headers give the types and constants; the functions are
// called through the table Functions() hands out, each member named as
// the library's function without its `dbus_` prefix.
//
// Threads: Load from any thread, any number of times; it loads once.

#include <dbus/dbus.h>

// Every libdbus function the platform and its hosts call.
#define OS_DBUS_FUNCTIONS(X)                                                                                           \
    X(bus_add_match)                                                                                                   \
    X(bus_get_unique_name)                                                                                             \
    X(bus_register)                                                                                                    \
    X(connection_close)                                                                                                \
    X(connection_dispatch)                                                                                             \
    X(connection_flush)                                                                                                \
    X(connection_get_is_connected)                                                                                     \
    X(connection_get_unix_fd)                                                                                          \
    X(connection_open_private)                                                                                         \
    X(connection_pop_message)                                                                                          \
    X(connection_read_write)                                                                                           \
    X(connection_register_fallback)                                                                                    \
    X(connection_send)                                                                                                 \
    X(connection_send_with_reply_and_block)                                                                            \
    X(connection_set_exit_on_disconnect)                                                                               \
    X(connection_unref)                                                                                                \
    X(error_free)                                                                                                      \
    X(error_init)                                                                                                      \
    X(error_is_set)                                                                                                    \
    X(message_append_args)                                                                                             \
    X(message_get_args)                                                                                                \
    X(message_get_interface)                                                                                           \
    X(message_get_member)                                                                                              \
    X(message_get_path)                                                                                                \
    X(message_get_sender)                                                                                              \
    X(message_get_type)                                                                                                \
    X(message_has_interface)                                                                                           \
    X(message_has_member)                                                                                              \
    X(message_has_path)                                                                                                \
    X(message_is_method_call)                                                                                          \
    X(message_is_signal)                                                                                               \
    X(message_iter_append_basic)                                                                                       \
    X(message_iter_close_container)                                                                                    \
    X(message_iter_get_arg_type)                                                                                       \
    X(message_iter_get_basic)                                                                                          \
    X(message_iter_get_element_type)                                                                                   \
    X(message_iter_init)                                                                                               \
    X(message_iter_init_append)                                                                                        \
    X(message_iter_next)                                                                                               \
    X(message_iter_open_container)                                                                                     \
    X(message_iter_recurse)                                                                                            \
    X(message_new_error)                                                                                               \
    X(message_new_method_call)                                                                                         \
    X(message_new_method_return)                                                                                       \
    X(message_new_signal)                                                                                              \
    X(message_set_no_reply)                                                                                            \
    X(message_unref)                                                                                                   \
    X(threads_init_default)

namespace os {

class DbusLibrary {
public:
    // The library's file, found as the system's loader finds any library
    // it needs.
    static constexpr const char* FILE_NAME = "libdbus-1.so.3";

    struct Table {
#define OS_DBUS_MEMBER(name) decltype(&::dbus_##name) name = nullptr;
        OS_DBUS_FUNCTIONS(OS_DBUS_MEMBER)
#undef OS_DBUS_MEMBER
    };

    // Loads the library and resolves every function once (and makes it
    // safe for threads); true when all are there. The first call that
    // fails says why on standard error, once in the process: the buses are
    // then off and every later call is false at once.
    static bool Load();
    // Why Load failed ("" while it has not).
    static const char* Failure();
    // The functions; only once Load has returned true.
    static const Table& Functions();
};

// The functions of a loaded libdbus (DbusLibrary::Functions()).
inline const DbusLibrary::Table& Dbus() { return DbusLibrary::Functions(); }

} // namespace os
