/*
 * Carries a plug-in's side of its talk with the Dock. SetDockInfo has to come first: it stores the
 * looper that AddView and RemoveView post to through Post, and the image id from which GetPath
 * finds the plug-in's folder entry.
 */
#include "os/DockPlugin.h"

#include "os/Looper.h"
#include "os/Message.h"
#include "os/PlatformError.h"
#include "os/System.h"

#include <cerrno>
#include <unistd.h>

namespace os {

DockPlugin::DockPlugin() : m_Looper(nullptr), m_PluginId(-1), m_DockWord(0), m_DockFlag(false) {}

DockPlugin::~DockPlugin() = default;

Path DockPlugin::GetPath() const
{
    int fd = open_image_file(m_PluginId);
    if (fd < 0) return Path();
    char buffer[4096];
    int status = get_directory_path(fd, buffer, sizeof buffer);
    // Closed before the status is tested, so the descriptor is released on failure too.
    close(fd);
    if (status < 0) return Path();
    return Path(String(buffer));
}

void DockPlugin::AddView(View* view) { Post(DOCK_ADD_VIEW, view, nullptr); }

void DockPlugin::RemoveView(View* view, int thread) { Post(DOCK_REMOVE_VIEW, view, &thread); }

// `thread` is a pointer so that null can leave the field out, as AddView does; any int, 0 and -1
// included, is sent.
void DockPlugin::Post(int32_t code, View* view, const int* thread)
{
    if (!m_Looper) throw PlatformError("DockPlugin: the Dock has not set its looper", EINVAL);
    Message message(code);
    message.AddPointer("plugin", this);
    // Only the addresses travel, so the plug-in and the view must still exist when the Dock
    // handles the message.
    message.AddPointer("view", view);
    if (thread) message.AddInt32("thread", *thread);
    // A Dock that is already shutting down refuses the message; the
    // plug-in has nothing better to do then than to carry on.
    m_Looper->PostMessage(&message, m_Looper, nullptr);
}

void DockPlugin::SetDockInfo(Looper* dockLooper, int pluginId)
{
    m_Looper = dockLooper;
    m_PluginId = pluginId;
}

void DockPlugin::SetDockState(uint32_t word, bool flag)
{
    m_DockWord = word;
    m_DockFlag = flag;
}

} // namespace os
