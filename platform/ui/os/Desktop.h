#pragma once
// os::Desktop: the process's one window registry and headless screen.
// Every window registers here for its whole life, so a host can list
// what is open, in opening order, and close what is left at exit. The
// desktop also knows which window has the focus and which menu is open,
// and tells its listener of each change.

#include "os/Rect.h"

#include <mutex>
#include <vector>

namespace os {

class DesktopListener;
class Menu;
class Message;
class View;
class Window;

class Desktop {
public:
    static Desktop& Get();

    // The headless screen the windows are placed on.
    Rect GetScreenFrame() const { return Rect(0, 0, 1279, 1023); }

    // One listener at a time; null removes it. It is the job listener too
    // (os::set_job_listener).
    void SetListener(DesktopListener* listener);

    // Windows in the order they were made.
    std::vector<Window*> GetWindows() const;
    size_t CountWindows() const;
    Window* GetFocusWindow() const;
    Menu* GetOpenMenu() const;

    // Called by the platform's own classes.
    void AddWindow(Window* window);
    void RemoveWindow(Window* window);
    void NotifyShown(Window* window, bool shown);
    void SetFocus(Window* window, bool focus);
    void SetOpenMenu(Menu* menu);
    void MenuGone(Menu* menu);
    void NotifyDrag(View* view, const Message& message);

private:
    Desktop() = default;
    mutable std::mutex m_Mutex;
    std::vector<Window*> m_Windows;
    Window* m_Focus = nullptr;
    Menu* m_OpenMenu = nullptr;
    DesktopListener* m_Listener = nullptr;
};

} // namespace os
