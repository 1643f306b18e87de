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

    // The sides a task bar, a switcher and a title bar ask for.
    static constexpr int WANTED_SIDES[] = {16, 24, 32, 48};

    // Every resource of `file` that is a PNG image no larger than
    // MAX_SIDE on a side, and, for each of WANTED_SIDES it has no square
    // picture of, its largest square picture scaled down to that side;
    // smallest first. Reads the file and decodes; runs none of its code.
    // A file without resources, or one that can't be read, gives none:
    // the window then has no icon of its own, which is no reason to stop.
    static std::vector<X11Display::Icon> Read(const std::string& file);

    // `picture` scaled down to `width` x `height` (no larger than it): each
    // pixel the mean of the area it covers, its colour weighed by the
    // coverage, so clear pixels lend the edge no colour of theirs.
    static X11Display::Icon Shrink(const X11Display::Icon& picture, int width, int height);
};
