#pragma once
// The test plug-in's call log: one line per call, appended to the file
// named by TORCHLET_TEST_LOG (nothing without it), so a test can read
// what the Dock made the plug-in do and on which thread. The plug-in's
// behaviour is chosen with TORCHLET_TEST_PLUGIN, a comma-separated list
// of modes.

#include <string>

void TestLog(const std::string& line);
bool TestMode(const char* mode);
