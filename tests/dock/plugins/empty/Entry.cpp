/*
 * Exports, under an unmangled name, the function that makes the plug-in.
 */
#include "EmptyPlugin.h"

extern "C" __attribute__((visibility("default"))) os::DockPlugin* init_dock_plugin() { return new EmptyPlugin(); }
