#pragma once
// The desktop's colour scheme. Headless, so the scheme is our own: a
// light grey desktop with a blue window frame.

#include "os/Color32.h"

namespace os {

enum default_color_t {
    COL_NORMAL = 0,
    COL_SHINE = 1,
    COL_SHADOW = 2,
    COL_SEL_WND_BORDER = 3,
    COL_NORMAL_WND_BORDER = 4,
    COL_MENU_TEXT = 5,
    COL_SEL_MENU_TEXT = 6,
    COL_MENU_BACKGROUND = 7,
    COL_SEL_MENU_BACKGROUND = 8,
    COL_SCROLLBAR_BG = 9,
    COL_SCROLLBAR_KNOB = 10,
    COL_LISTVIEW_TAB = 11,
    COL_LISTVIEW_TAB_TEXT = 12,
    COL_COUNT
};

// The scheme's colour for `index`; an index outside the scheme gives
// the normal colour.
Color32_s get_default_color(int index);

} // namespace os
