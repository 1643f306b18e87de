#pragma once
// os::DockPlugin: the base of every Dock plug-in. A plug-in file exports
//
//     extern "C" os::DockPlugin* init_dock_plugin();
//
// which returns a new object of a subclass. The Dock then gives it its
// looper and the image id it loaded the file under (SetDockInfo), calls
// Initialize, and later Delete; it disposes of the object through the
// virtual destructor. The plug-in talks back only by messages to the
// Dock's looper:
//
//   DOCK_ADD_VIEW (100)      "plugin" pointer, "view" pointer
//   DOCK_REMOVE_VIEW (101)   "plugin" pointer, "view" pointer, "thread" int32
//   DOCK_REMOVE_PLUGIN (103) "plugin" pointer
//
// After DOCK_ADD_VIEW the Dock owns the view and puts it into its window;
// after DOCK_REMOVE_VIEW it detaches the view and deletes it.

#include "os/Path.h"
#include "os/String.h"

#include <cstdint>

namespace os {

class Looper;
class View;

// The word the Dock keeps in each plug-in through SetDockState: whether
// the plug-in's view is in the Dock's window.
enum dock_state : uint32_t {
    DOCK_NO_VIEW = 0,
    DOCK_VIEW_SHOWN = 1,
};

enum dock_message_code : int32_t {
    DOCK_ADD_VIEW = 100,
    DOCK_REMOVE_VIEW = 101,
    DOCK_REMOVE_PLUGIN = 103,
};

class DockPlugin {
public:
    DockPlugin();
    DockPlugin(const DockPlugin&) = delete;
    DockPlugin& operator=(const DockPlugin&) = delete;
    virtual ~DockPlugin();

    // Makes what the plug-in shows and hands it to the Dock; 0 is success.
    virtual int Initialize() = 0;
    // Asks the Dock to take back what Initialize handed over.
    virtual void Delete() = 0;
    // A short name of the plug-in, for the Dock's lists.
    virtual String GetIdentifier() = 0;

    // The Dock's looper, which the DOCK_* messages go to; null until the
    // Dock has set it.
    Looper* GetApp() const { return m_Looper; }
    // The image id of the plug-in file; -1 until the Dock has set it.
    int GetPluginId() const { return m_PluginId; }
    // The full path of the plug-in file, found from its image; an empty
    // path when the image can't be opened.
    Path GetPath() const;

    // Posts DOCK_ADD_VIEW / DOCK_REMOVE_VIEW for `view` to the Dock's
    // looper, which is also the target; no reply is asked for. Throws
    // os::PlatformError before the Dock has set its looper.
    void AddView(View* view);
    void RemoveView(View* view, int thread);

    // Called by the Dock after init_dock_plugin returns and before
    // Initialize.
    void SetDockInfo(Looper* dockLooper, int pluginId);
    // The Dock's own bookkeeping, cleared at construction; plug-ins leave
    // it alone. The Dock passes a dock_state and whether a view is shown.
    void SetDockState(uint32_t word, bool flag);
    uint32_t GetDockWord() const { return m_DockWord; }
    bool GetDockFlag() const { return m_DockFlag; }

private:
    void Post(int32_t code, View* view, const int* thread);

    Looper* m_Looper;
    int m_PluginId;
    uint32_t m_DockWord;
    bool m_DockFlag;
};

} // namespace os

using os::DOCK_ADD_VIEW;
using os::DOCK_REMOVE_PLUGIN;
using os::DOCK_REMOVE_VIEW;
