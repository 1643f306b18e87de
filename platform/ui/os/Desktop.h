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

    static constexpr int DEFAULT_SCREEN_WIDTH = 1024;
    static constexpr int DEFAULT_SCREEN_HEIGHT = 768;

    // The screen the windows are placed on (edges inclusive). A host sets
    // its size once, before any window opens.
    Rect GetScreenFrame() const;
    void SetScreenSize(int width, int height);

    // One listener at a time; null removes it. It is the job listener too
    // (os::set_job_listener).
    void SetListener(DesktopListener* listener);

    // Windows in the order they were made.
    std::vector<Window*> GetWindows() const;
    size_t CountWindows() const;
    Window* GetFocusWindow() const;
    Menu* GetOpenMenu() const;
    // The windows as they are stacked, back to front: a window comes to the
    // front when it is shown and when BringToFront is called (a press in it).
    std::vector<Window*> GetStackingOrder() const;
    void BringToFront(Window* window);
    // The host's strip along the screen's top edge: undecorated, below
    // every other window, its contents' top-left at screen point (0, 0).
    void SetStripWindow(Window* window);
    Window* GetStripWindow() const;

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
    std::vector<Window*> m_Stacking;
    int m_ScreenWidth = DEFAULT_SCREEN_WIDTH;
    int m_ScreenHeight = DEFAULT_SCREEN_HEIGHT;
    Window* m_Focus = nullptr;
    Window* m_Strip = nullptr;
    Menu* m_OpenMenu = nullptr;
    DesktopListener* m_Listener = nullptr;
};

} // namespace os
