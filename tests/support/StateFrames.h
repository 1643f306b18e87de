#pragma once
// Places read out of the Dock's `state`: a window's views by name, and
// the middle of a frame as the point a script or a pointer aims at.

#include <nlohmann/json.hpp>

#include <string>

namespace testsupport {

// A point on the screen in whole pixels.
struct ScreenPoint {
    int x, y;
};

// (x, y) rounded down to whole pixels, as a script's "X Y".
std::string ScriptPoint(double x, double y);

// The middle of a frame [left, top, right, bottom), rounded down.
ScreenPoint Middle(const nlohmann::json& frame);

// The same middle as a script's "X Y".
std::string Centre(const nlohmann::json& frame);

// The view named `name` in a window entry of `state`; when there is none
// the test fails and an empty object comes back.
nlohmann::json View(const nlohmann::json& window, const std::string& name);

} // namespace testsupport
