#pragma once
// os::MenuSeparator: a line between groups of menu items; it sends nothing.

#include "os/MenuItem.h"

namespace os {

class MenuSeparator : public MenuItem {
public:
    MenuSeparator() : MenuItem(String(), nullptr) {}
    bool IsSeparator() const override { return true; }
};

} // namespace os
