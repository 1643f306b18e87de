#pragma once
// Starting and stopping the programs a bench measures (the live Dock, the
// peer, a bare program) on a private X server.

#include <string>
#include <sys/types.h>
#include <vector>

// Starts `argv` (argv[0] a path, or a name found on PATH) on the X server
// `display`, its standard streams on /dev/null, HOME set to `home` when
// given, in a process group of its own that dies with the bench.
pid_t StartProgram(const std::string& display, const std::vector<std::string>& argv, const std::string& home = "");

// Kills the program's group (what it started too) and collects it.
void StopProgram(pid_t pid);
