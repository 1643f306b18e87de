#pragma once
// Where a desktop on this display says its accessibility bus is: the
// AT_SPI_BUS property of the X root window, a reader's last way to the bus
// when neither the environment nor the session bus tells it.

#include <string>

// The address the root window of the display DISPLAY names holds, or ""
// when there is no display, no such property, or one that is not text.
// Opens a connection of its own for the call and closes it.
std::string ReadAccessibilityBus();
