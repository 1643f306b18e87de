/*
 * Turns frames and view names from the Dock's JSON state into pixel positions and view objects for
 * tests to use.
 */
#include "StateFrames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testsupport {

std::string ScriptPoint(double x, double y)
{
    // Floor comes before the cast because a cast alone rounds towards zero: -0.5 must become -1,
    // not 0.
    return std::to_string(static_cast<int>(std::floor(x))) + " " + std::to_string(static_cast<int>(std::floor(y)));
}

ScreenPoint Middle(const nlohmann::json& frame)
{
    // A frame of [0, 0, 5, 3] gives (2, 1).
    return {static_cast<int>(std::floor((frame[0].get<double>() + frame[2].get<double>()) / 2)),
            static_cast<int>(std::floor((frame[1].get<double>() + frame[3].get<double>()) / 2))};
}

std::string Centre(const nlohmann::json& frame)
{
    return ScriptPoint((frame[0].get<double>() + frame[2].get<double>()) / 2,
                       (frame[1].get<double>() + frame[3].get<double>()) / 2);
}

nlohmann::json View(const nlohmann::json& window, const std::string& name)
{
    // The first match wins when names repeat.
    for (const nlohmann::json& view : window["views"])
        if (view["name"] == name) return view;
    ADD_FAILURE() << "no view " << name << " in " << window.dump();
    return nlohmann::json::object();
}

} // namespace testsupport
