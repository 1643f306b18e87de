#pragma once
// SettingsFile: the per-user settings file, $HOME/Settings/Torchlet/Settings,
// with its two string entries "device" and "speed". The icon reads it
// before every disc job, each settings window reads it once when it opens
// and writes it on Apply. Every access opens the file afresh; there is no
// lock and no cache, and the last writer wins.
//
// Failures are swallowed here and never reach the user: a reader that
// meets one keeps what it had read so far, a writer that meets one
// writes nothing more. Without HOME (unset or empty) there is no file: readers read
// nothing and the writer writes nothing (rather than use a path relative
// to wherever the Dock was started).

#include <os/String.h>

class SettingsFile {
public:
    // Sets `device` and `speed` from the file, each only when the read got
    // that far; a missing entry reads as the empty string.
    static void Read(os::String& device, os::String& speed);
    // Creates $HOME/Settings/Torchlet (but not $HOME/Settings) and writes
    // exactly the two entries, dropping whatever else the file held.
    static void Write(const os::String& device, const char* speed);
};
