#include "os/DbusLibrary.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace os {

namespace {

DbusLibrary::Table s_Table;
std::string s_Failure;
bool s_Loaded = false;
std::once_flag s_Once;

void LoadOnce()
{
    // Kept for the life of the process: connections and their callbacks
    // may be in use until its very end.
    void* library = dlopen(DbusLibrary::FILE_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        s_Failure = why ? why : "cannot be loaded";
    } else {
        DbusLibrary::Table table;
        const char* missing = nullptr;
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            if (!function && !missing) missing = name;
        };
#define OS_DBUS_BIND(name) bind(table.name, "dbus_" #name);
        OS_DBUS_FUNCTIONS(OS_DBUS_BIND)
#undef OS_DBUS_BIND
        if (missing) {
            s_Failure = std::string(DbusLibrary::FILE_NAME) + " has no " + missing;
            dlclose(library);
        } else {
            s_Table = table;
            // Connections are used from threads of their own (the bridge's,
            // the notifications'): the library's locks before any of them.
            s_Table.threads_init_default();
            s_Loaded = true;
        }
    }
    if (!s_Loaded)
        std::fprintf(stderr, "desktop bus off (no screen reader, no desktop notices): %s\n", s_Failure.c_str());
}

} // namespace

bool DbusLibrary::Load()
{
    std::call_once(s_Once, LoadOnce);
    return s_Loaded;
}

const char* DbusLibrary::Failure() { return s_Failure.c_str(); }

const DbusLibrary::Table& DbusLibrary::Functions() { return s_Table; }

} // namespace os
