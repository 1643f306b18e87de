#pragma once
// The pixels of a PNG file, for comparing what a Dock wrote with what a
// display shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb; // row by row, 0xAARRGGBB
};

// Reads `path`; nullopt when it is missing or not a PNG image.
std::optional<PngPixels> ReadPng(const std::string& path);

} // namespace testsupport
