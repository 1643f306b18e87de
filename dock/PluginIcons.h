#pragma once
// PluginIcons: the pictures a plug-in file carries among its resources,
// as the live window's icon, so that a task bar and a window switcher show
// the plug-in's own picture for the Dock that hosts it.

#include "X11Display.h"

#include <string>
#include <vector>

class PluginIcons {
public:
    // The largest side a picture may have to be taken: a window icon is
    // small, and the property holding it travels in one request.
    static constexpr int MAX_SIDE = 256;

    // Every resource of `file` that is a PNG image no larger than
    // MAX_SIDE on a side, in the file's order. Reads the file and
    // decodes; runs none of its code. A file without resources, or one
    // that can't be read, gives none: the window then has no icon of its
    // own, which is no reason to stop.
    static std::vector<X11Display::Icon> Read(const std::string& file);
};
