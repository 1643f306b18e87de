/*
 * Hosts one plug-in from loading its file to unloading it. Load must come before Start, which uses
 * the plug-in object without checking for it. The strip window passes the plug-in's messages to
 * HandleMessage on its own thread, where the view goes in and out, while the caller's thread waits
 * in Settle for that work to end. A request to remove the plug-in is only noted there and is
 * carried out by AfterCommand. Shutdown closes the windows around the plug-in's removal and
 * unloads the image last.
 */
#include "Dock.h"

#include "DockStrip.h"

#include <os/Activity.h>
#include <os/Desktop.h>
#include <os/DockPlugin.h>
#include <os/Message.h>
#include <os/Screen.h>
#include <os/System.h>
#include <os/View.h>
#include <os/Window.h>
#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/Painter.h>
#include <os/Raster.h>
#include <os/Screen.h>
#include <os/FileRequester.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Event = DesktopWatcher::Event;

// Turns a size the plug-in gave into a usable pixel count from 1 to 4096: 47.6 gives 48 and 5000
// gives 4096, while NaN, zero, a negative size and even infinity give 1.
int Pixels(float size)
{
    if (!std::isfinite(size) || size < 1.0f) return 1;
    return static_cast<int>(std::min(4096.0f, std::round(size)));
}

} // namespace

Dock::Dock(DesktopWatcher& watcher, std::chrono::milliseconds deadline)
    : m_Watcher(watcher), m_Progress(watcher), m_Notices(watcher), m_Deadline(deadline)
{
    // The parts are linked before the layer goes on the screen, so the notices have their progress
    // source by the time the screen can use them.
    m_Notices.SetProgress(&m_Progress);
    m_Watcher.SetProgress(&m_Progress);
    m_Watcher.SetNotices(&m_Notices);
    os::Screen::Get().SetLayer(&m_Notices);
}

Dock::~Dock()
{
    // The screen and the watcher hold plain pointers to members of this object, so they must let
    // go before those members are destroyed, which happens right after this body.
    os::Screen::Get().SetLayer(nullptr);
    m_Watcher.SetNotices(nullptr);
    m_Watcher.SetProgress(nullptr);
}

void Dock::Load(const std::string& file)
{
    try {
        m_Image = os::load_image(file.c_str());
    } catch (const std::exception& e) {
        throw LoadError(std::string("cannot load the plug-in file: ") + e.what());
    }
    const char* path = os::get_image_path(m_Image);
    const std::string shown = path ? path : file;
    void* entry = os::get_image_symbol(m_Image, "init_dock_plugin");
    if (!entry) {
        // init_dock_plugin has not been called yet, so the image can still go. Setting the id back
        // to -1 keeps Shutdown from unloading it a second time.
        os::unload_image(m_Image);
        m_Image = -1;
        throw LoadError(shown + " is no Dock plug-in: it has no init_dock_plugin");
    }
    auto init = reinterpret_cast<os::DockPlugin* (*)()>(entry);
    os::DockPlugin* plugin = nullptr;
    // The image stays loaded from here on: init_dock_plugin may have left
    // something of its own running.
    try {
        plugin = init();
    } catch (const std::exception& e) {
        throw LoadError(shown + ": init_dock_plugin threw: " + e.what());
    } catch (...) {
        throw LoadError(shown + ": init_dock_plugin threw an exception");
    }
    if (!plugin) throw LoadError(shown + ": init_dock_plugin gave no plug-in");
    m_Plugin = plugin;

    // Stays a JSON null if GetIdentifier throws: Guard reports the exception, and the plug-in
    // still counts as loaded.
    Event identifier;
    Guard("GetIdentifier", [&] {
        m_Identifier = plugin->GetIdentifier().str();
        identifier = m_Identifier;
    });
    Event event;
    event["event"] = "plugin.loaded";
    event["file"] = shown;
    event["identifier"] = identifier;
    m_Watcher.Emit(std::move(event));
}

void Dock::Start()
{
    auto* strip = new DockStrip([this](os::Message* message) { HandleMessage(message); });
    m_Strip = strip;
    // The strip is known here and to the watcher before the plug-in learns of it, because handling
    // DOCK_ADD_VIEW already uses m_Strip.
    m_Watcher.SetStripWindow(m_Strip);
    m_Strip->Show(true);

    os::DockPlugin* plugin = m_Plugin.load();
    // The plug-in needs its looper before Initialize, which may already post DOCK_ADD_VIEW to it.
    plugin->SetDockInfo(strip, m_Image);
    int status = 0;
    // The status means something only if Initialize returned; a throw has been reported by Guard.
    // A non-zero status is reported too, but the plug-in stays loaded.
    if (Guard("Initialize", [&] { status = plugin->Initialize(); }) && status != 0)
        m_Watcher.Error("Initialize returned " + std::to_string(status));
    EndCommand();
}

bool Dock::Settle()
{
    // One end time is shared by all three waits. With a deadline of 2000 ms, a first wait of 1500
    // ms leaves 500 ms for the other two together, and left() never goes below zero.
    auto end = std::chrono::steady_clock::now() + m_Deadline;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    };
    // A window's last act, its destruction, may come after the count of
    // work has reached zero; and what the destructor does counts again.
    bool settled =
        os::Activity::WaitForIdle(left()) && m_Watcher.WaitUntilClosed(left()) && os::Activity::WaitForIdle(left());
    if (settled) return true;
    // One report per line is enough; a command may wait more than once.
    int line = m_Watcher.GetLine();
    if (m_MissedLine.exchange(line) != line)
        m_Watcher.Error("still busy after " + std::to_string(m_Deadline.count()) +
                        " ms: what the command set off has not finished");
    return false;
}

void Dock::AfterCommand()
{
    // Reading and clearing the flag in one step means one request leads to one removal, even if
    // another message sets it meanwhile.
    if (!m_RemovalAsked.exchange(false)) return;
    RemovePlugin();
    m_Notices.Show(Notices::AgainText(m_AgainCommand));
}

void Dock::EndCommand()
{
    // Settling first lets a DOCK_REMOVE_PLUGIN still under way set its flag before AfterCommand
    // reads it. A missed deadline does not stop the command from being ended.
    Settle();
    AfterCommand();
    m_Watcher.EndOfCommand();
}

void Dock::RemovePlugin()
{
    os::DockPlugin* plugin = m_Plugin.load();
    if (!plugin) return;
    Guard("Delete", [&] { plugin->Delete(); });
    // The DOCK_REMOVE_VIEW that Delete posts is handled on the strip's thread; only after this
    // wait does m_View tell whether the view was given back.
    Settle();
    if (os::View* view = m_View.load()) {
        m_Watcher.Error("the plug-in's Delete did not ask for its view back; the Dock removes it");
        // Detaching belongs on the strip's thread, so it is posted there. No message asked for it,
        // hence no dock.remove_view event.
        m_Strip->PostTask([this, view] { DetachView(view, -1, false); });
        Settle();
    }
    // Cleared before the destructor runs, so that a DOCK_* message posted from it no longer
    // matches and is refused in HandleMessage.
    m_Plugin = nullptr;
    Guard("the plug-in's destructor", [&] { delete plugin; });
    Settle();
}

void Dock::HandleMessage(os::Message* message)
{
    void* plugin = nullptr;
    void* view = nullptr;
    message->FindPointer("plugin", &plugin);
    message->FindPointer("view", &view);
    const char* name = nullptr;
    switch (message->GetCode()) {
    case os::DOCK_ADD_VIEW: name = "DOCK_ADD_VIEW"; break;
    case os::DOCK_REMOVE_VIEW: name = "DOCK_REMOVE_VIEW"; break;
    case os::DOCK_REMOVE_PLUGIN: name = "DOCK_REMOVE_PLUGIN"; break;
    default: return; // not for the Dock
    }
    // The pointer is only compared, not followed, so a stale one does no harm here. The null test
    // matters after a removal, when m_Plugin is null and a message without a plug-in would
    // otherwise match.
    if (!plugin || plugin != m_Plugin.load()) {
        m_Watcher.Error(std::string(name) + " does not name the loaded plug-in");
        return;
    }
    switch (message->GetCode()) {
    case os::DOCK_ADD_VIEW: {
        auto* added = static_cast<os::View*>(view);
        if (!added) {
            m_Watcher.Error("DOCK_ADD_VIEW without a view");
            return;
        }
        os::View* none = nullptr;
        // Claims the single view slot only if it is empty; a view already held stays in place and
        // the new one is left alone.
        if (!m_View.compare_exchange_strong(none, added)) {
            m_Watcher.Error("the Dock shows one view per plug-in; a second DOCK_ADD_VIEW is ignored");
            return;
        }
        AttachView(added);
        return;
    }
    case os::DOCK_REMOVE_VIEW: {
        int32_t thread = -1;
        message->FindInt32("thread", &thread);
        auto* removed = static_cast<os::View*>(view);
        DetachView(removed, thread, true);
        return;
    }
    case os::DOCK_REMOVE_PLUGIN: {
        Event event;
        event["event"] = "dock.remove_plugin";
        m_Watcher.Emit(std::move(event));
        // Only noted here: RemovePlugin waits for the strip's thread to finish its work, and on
        // this very thread it would be waiting for itself.
        m_RemovalAsked = true;
        return;
    }
    }
}

void Dock::AttachView(os::View* view)
{
    if (m_View.load() != view) return;
    // A screen reader reads the icon by the plug-in's name; its secondary
    // press opens the menu, a double press the requester.
    view->SetAccessibleName(m_Identifier, os::ACC_ROLE_PUSH_BUTTON,
                            {{"open menu", os::MOUSE_SECONDARY, 1, {}}, {"open requester", os::MOUSE_PRIMARY, 2, {}}});
    // AttachedToWindow runs here, on the strip window's own thread.
    Guard("AttachedToWindow", [&] { m_Strip->AddChild(view); });
    // If GetPreferredSize throws, these zeros remain and Pixels makes the frame one pixel by one.
    float preferredWidth = 0, preferredHeight = 0;
    Guard("GetPreferredSize", [&] {
        os::Point preferred = view->GetPreferredSize(false);
        preferredWidth = preferred.x;
        preferredHeight = preferred.y;
    });
    int width = Pixels(preferredWidth), height = Pixels(preferredHeight);
    // The edges are the last pixels inside the frame: a width of 48 runs from 0 to 47.
    os::Rect frame(0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1));
    Guard("SetFrame", [&] { view->SetFrame(frame); });
    m_Strip->SetFrame(frame); // the strip sits at the screen's top-left
    view->Invalidate();
    if (os::DockPlugin* plugin = m_Plugin.load()) plugin->SetDockState(os::DOCK_VIEW_SHOWN, true);
    Event event;
    event["event"] = "dock.add_view";
    // The event gives the size the view asked for, not the limited one: 5000 is logged as 5000
    // though the frame is 4096 wide.
    event["width"] = EventLog::Number(preferredWidth);
    event["height"] = EventLog::Number(preferredHeight);
    m_Watcher.Emit(std::move(event));
}

void Dock::DetachView(os::View* view, int32_t thread, bool report)
{
    if (view && view == m_View.load()) {
        // DetachedFromWindow runs here, then the view is the Dock's to
        // dispose of.
        Guard("DetachedFromWindow", [&] { m_Strip->RemoveChild(view); });
        Guard("the view's destructor", [&] { delete view; });
        // The slot is freed only after the destructor has ended, so another view can't be taken in
        // while this one is being destroyed.
        m_View = nullptr;
        ClearStrip();
        if (os::DockPlugin* plugin = m_Plugin.load()) plugin->SetDockState(os::DOCK_NO_VIEW, false);
    } else if (view) {
        m_Watcher.Error("DOCK_REMOVE_VIEW names a view the Dock does not hold");
    }
    // The event records the request and not its success: it is also written for a null view or one
    // the Dock does not hold.
    if (!report) return;
    Event event;
    event["event"] = "dock.remove_view";
    event["thread"] = thread;
    m_Watcher.Emit(std::move(event));
}

void Dock::ClearStrip()
{
    {
        os::Window::DrawingLock drawing = m_Strip->LockDrawing();
        if (os::Bitmap* raster = m_Strip->GetRaster())
            os::Painter(*raster, raster->GetBounds())
                .FillRect(raster->GetBounds(), os::Raster::Pack(os::Screen::STRIP));
    }
    m_Strip->Flush();
}

bool Dock::RunWithDeadline(std::function<void()> work)
{
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared between both threads, because after a missed deadline this method returns while the
    // work may still need the mutex and the condition.
    auto state = std::make_shared<State>();
    std::thread([this, state, work = std::move(work)] {
        // Guard swallows what the work throws, so `finished` is set even then and the caller sees
        // true.
        Guard("closing a window", work);
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    // The predicate also covers work that finished before the wait began, and wakeups without
    // cause.
    return state->done.wait_for(lock, m_Deadline, [&] { return state->finished; });
}

bool Dock::CloseWindows(bool waitedOn)
{
    // One window at a time, looking afresh each round: closing one (an
    // alert that a window waits on, say) can make or end others.
    for (int round = 0; round < 100000; ++round) {
        if (!Settle()) return false;
        std::vector<os::Window*> windows = os::Desktop::Get().GetWindows();
        auto pick = [&](auto&& test) -> os::Window* {
            for (os::Window* window : windows)
                if (window != m_Strip && test(window)) return window;
            return nullptr;
        };
        // Alerts first, so the loopers waiting on them go on.
        os::Window* next = pick([waitedOn](os::Window* w) {
            auto* alert = dynamic_cast<os::Alert*>(w);
            return alert && (!waitedOn || alert->IsWaiting());
        });
        // In this mode the other windows are left alone: once no alert is being waited on, the job
        // is done.
        if (waitedOn && !next) return true;
        if (!next) next = pick([](os::Window* w) { return dynamic_cast<os::FileRequester*>(w) != nullptr; });
        if (!next) next = pick([](os::Window*) { return true; });
        // pick passes over the strip, so it is chosen only when no other window is left; until
        // then it can still handle messages.
        if (!next && std::find(windows.begin(), windows.end(), m_Strip) != windows.end()) next = m_Strip;
        if (!next) return true;
        // Read before Quit, since the window may be gone afterwards and the error message needs
        // its title.
        std::string title = next->GetTitle().str();
        if (!RunWithDeadline([next] { next->Quit(); })) {
            m_Watcher.Error("the window \"" + title + "\" did not close within " + std::to_string(m_Deadline.count()) +
                            " ms");
            return false;
        }
        // Forgets the closed strip, so that nothing later reaches it through this pointer or
        // GetStripWindow.
        if (next == m_Strip) m_Strip = nullptr;
    }
    m_Watcher.Error("windows kept opening while the Dock closed them");
    return false;
}

bool Dock::Shutdown()
{
    // A looper that waits on an alert (the strip window's, say) would not
    // get to the view's removal: answer such alerts first, as a user
    // closing them would.
    if (!CloseWindows(true)) return false;
    if (m_Plugin.load()) RemovePlugin();
    if (!CloseWindows(false)) return false;
    if (!Settle()) return false;
    // Nothing the plug-in made may run once its file is gone.
    if (os::Desktop::Get().CountWindows() != 0) {
        m_Watcher.Error("windows are still open; the plug-in file stays loaded");
        return false;
    }
    m_Watcher.EndOfCommand();
    // Reached only when all waits succeeded and no window is left; each earlier return keeps the
    // image loaded.
    if (m_Image >= 0) os::unload_image(m_Image);
    m_Image = -1;
    return true;
}
