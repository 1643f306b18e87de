#pragma once
// The memory a whole Dock run takes at its peak.

#include <string>
#include <vector>

// Runs the built Dock with `arguments`, then `--script` on a file holding
// `script`, with its standard streams on /dev/null, and gives its peak
// resident size in KiB; -1 when it did not run cleanly.
long DockPeakKiB(const std::vector<std::string>& arguments, const std::string& script);
