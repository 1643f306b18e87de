#pragma once
// Dock: the host side of one plug-in. It loads the plug-in file under an
// image id, makes the plug-in object, runs the strip window that shows
// the plug-in's view and is also the Dock's looper (which the plug-in's
// DOCK_* messages go to), and at the end takes it all down again in the
// order that keeps plug-in code from running after its file is unloaded.
//
// Threads: the main thread calls everything public; DOCK_* messages are
// handled, and the view attached, detached and driven, on the strip
// window's thread. Whatever a plug-in call throws is caught and reported
// as an `error` event.

#include "DesktopWatcher.h"
#include "JobProgress.h"
#include "Notices.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace os {
class DockPlugin;
class Message;
class View;
class Window;
} // namespace os

class Dock {
public:
    // The plug-in file can't be used; what() is the line for standard error.
    class LoadError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // `deadline` bounds every wait for the process to settle.
    Dock(DesktopWatcher& watcher, std::chrono::milliseconds deadline);
    ~Dock();
    Dock(const Dock&) = delete;
    Dock& operator=(const Dock&) = delete;

    // Loads `file`, calls its init_dock_plugin and reports plugin.loaded.
    // Throws LoadError when the file can't be loaded, has no
    // init_dock_plugin or that gives no plug-in.
    void Load(const std::string& file);
    // Starts the strip window, hands the plug-in it as the Dock's looper
    // and its id, calls Initialize and waits until its view is in.
    void Start();

    // Waits until nothing is in flight; a missed deadline is an `error`
    // event and gives false.
    bool Settle();
    // Carries out what the plug-in asked for during a command: a
    // DOCK_REMOVE_PLUGIN removes the plug-in.
    // After a removal the plug-in asked for (its icon dragged off the
    // strip), a notice says how to have it back: `againCommand`, the
    // command line that starts it again.
    void AfterCommand();
    void SetAgainCommand(std::string againCommand) { m_AgainCommand = std::move(againCommand); }
    // Ends a command: settles, carries out what the plug-in asked for
    // (AfterCommand) and closes the command's events.
    void EndCommand();
    // Removes the plug-in as at the end: Delete, then (DOCK_REMOVE_VIEW)
    // the view is detached and destroyed, then the plug-in object.
    void RemovePlugin();
    // Removes the plug-in if still there, closes every window left
    // (alerts, then requesters, then other windows, the strip window
    // last, and with it the Dock's looper) and unloads the image. Returns false when
    // something did not end in time: the image is then left loaded and
    // the caller must leave at once.
    bool Shutdown();

    // The Dock's own words on the screen (Notices.h): any part of the Dock
    // shows one with GetNotices().Show(text, lasting), from any thread.
    Notices& GetNotices() { return m_Notices; }
    // What follows the jobs' progress (JobProgress.h).
    JobProgress& GetProgress() { return m_Progress; }

    os::Window* GetStripWindow() const { return m_Strip; }
    // The plug-in's view while it is in the strip window.
    os::View* GetView() const { return m_View.load(); }
    bool HasPlugin() const { return m_Plugin.load() != nullptr; }

    // Runs `call`; an exception from it becomes an `error` event saying
    // that `what` threw. Returns false then.
    template <class F>
    bool Guard(const std::string& what, F&& call)
    {
        try {
            call();
            return true;
        } catch (const std::exception& e) {
            m_Watcher.Error(what + " threw: " + e.what());
        } catch (...) {
            m_Watcher.Error(what + " threw an exception");
        }
        return false;
    }

private:
    void HandleMessage(os::Message* message);
    void AttachView(os::View* view);
    void DetachView(os::View* view, int32_t thread, bool report);
    // A removed view's pixels go with it: the strip shows its bare band
    // again. On the strip window's thread.
    void ClearStrip();
    // Closes what is left, one window at a time; with `waitedOn` only the
    // alerts that someone waits on.
    bool CloseWindows(bool waitedOn);
    // Runs `work` on a thread of its own and waits for it up to the
    // deadline; false when it did not finish (it is then left running).
    bool RunWithDeadline(std::function<void()> work);

    DesktopWatcher& m_Watcher;
    JobProgress m_Progress; // before the notices, which read it
    Notices m_Notices;
    std::chrono::milliseconds m_Deadline;
    int m_Image = -1;
    std::atomic<os::DockPlugin*> m_Plugin{nullptr};
    std::atomic<os::View*> m_View{nullptr};
    std::string m_Identifier; // the plug-in's GetIdentifier, set as it loads
    std::atomic<bool> m_RemovalAsked{false};
    std::atomic<int> m_MissedLine{-1};
    os::Window* m_Strip = nullptr;
    std::string m_AgainCommand;
};
