#include "SettingsFile.h"

#include <os/File.h>
#include <os/Settings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The home folder, or null when HOME is unset or empty.
const char* HomeFolder()
{
    const char* value = getenv("HOME");
    return value && *value ? value : nullptr;
}

} // namespace

void SettingsFile::Read(os::String& device, os::String& speed)
{
    static constexpr std::string_view FILE_IN_HOME = "/Settings/Torchlet/Settings";
    const char* home = HomeFolder();
    if (!home) return;
    // Made at its full length at once, then handed to the file object.
    std::string path;
    path.reserve(std::strlen(home) + FILE_IN_HOME.size());
    path.append(home).append(FILE_IN_HOME);
    try {
        os::Settings settings(new os::File(os::String(std::move(path)), 0));
        settings.Load();
        device = settings.GetString("device", "", 0);
        speed = settings.GetString("speed", "", 0);
    } catch (...) {
    }
}

void SettingsFile::Write(const os::String& device, const char* speed)
{
    const char* home = HomeFolder();
    if (!home) return;
    os::String path(home);
    path += "/Settings/Torchlet";
    try {
        mkdir(path.c_str(), 0777);
        path += "/Settings";
        // Held open until the write is over, so the file exists throughout.
        os::File created(path, O_CREAT | O_RDWR);
        std::unique_ptr<os::Settings> settings(new os::Settings(new os::File(path, O_RDWR)));
        settings->AddString("device", device);
        settings->AddString("speed", speed);
        settings->Save();
    } catch (...) {
    }
}
