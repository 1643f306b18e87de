#pragma once
// The plug-in's fixed names: message codes, texts and paths.

#include <os/FileRequester.h>
#include <os/String.h>

#include <cstdint>

// Messages the icon view handles: the context menu's commands and the
// file requester's choice.
enum TorchletCommand : int32_t {
    CMD_KILNWRIGHT = 0,
    CMD_CONFIGURE = 1,
    CMD_ERASE_FAST = 2,
    CMD_ERASE_FULL = 3,
    CMD_ABOUT = 4,
    CMD_HELP = 5,
    CMD_WEBSITE = 6,
};
// The file requester's own message: the view gives the requester none.
constexpr int32_t REQ_FILE_CHOSEN = os::FileRequester::FILE_CHOSEN;

constexpr const char* TORCHLET_PRODUCT = "Torchlet";
constexpr const char* TORCHLET_VERSION = "0.4";

// The title of the plug-in's own alerts: product and version.
inline os::String StandardTitle() { return os::String(TORCHLET_PRODUCT) + " " + TORCHLET_VERSION; }

constexpr const char* CDRECORD_PATH = "/usr/cdrtools/bin/cdrecord";
constexpr const char* BROWSER_PATH = "/Applications/ABrowse/ABrowse";
constexpr const char* KILNWRIGHT_PATH = "/Applications/Kilnwright/Kilnwright";

#ifndef TORCHLET_WEBSITE
#define TORCHLET_WEBSITE "http://torchlet.example.org"
#endif
#ifndef TORCHLET_AUTHOR
#define TORCHLET_AUTHOR "The Torchlet developers"
#endif
