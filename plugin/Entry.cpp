// The plug-in file's one exported symbol; everything else stays hidden.

#include "TorchletPlugin.h"

extern "C" __attribute__((visibility("default"))) os::DockPlugin* init_dock_plugin() { return new TorchletPlugin(); }
