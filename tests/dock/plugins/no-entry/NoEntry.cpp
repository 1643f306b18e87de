// A shared object that loads but is no Dock plug-in: it exports no
// init_dock_plugin.

extern "C" __attribute__((visibility("default"))) int torchlet_not_a_plugin() { return 0; }
