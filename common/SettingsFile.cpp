#include "SettingsFile.h"

#include <os/File.h>
#include <os/Settings.h>

#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool HomeFolder(os::String* home)
{
    const char* value = getenv("HOME");
    if (!value || !*value) return false;
    *home = value;
    return true;
}

} // namespace

void SettingsFile::Read(os::String& device, os::String& speed)
{
    os::String path;
    if (!HomeFolder(&path)) return;
    path += "/Settings/Torchlet/Settings";
    try {
        std::unique_ptr<os::Settings> settings(new os::Settings(new os::File(path, 0)));
        settings->Load();
        device = settings->GetString("device", "", 0);
        speed = settings->GetString("speed", "", 0);
    } catch (...) {
    }
}

void SettingsFile::Write(const os::String& device, const char* speed)
{
    os::String path;
    if (!HomeFolder(&path)) return;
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
