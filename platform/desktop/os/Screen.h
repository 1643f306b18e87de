#pragma once
// os::Screen: the whole screen as a person sees it, composed from what the
// desktop knows: the background, the host's strip along the top edge
// (its pixels as its window painted them, top-left at (0, 0)), every
// shown window back to front with its decoration (os::WindowDecor), and
// the open menu above all. A host takes pictures with Compose, a live
// display redraws only what changed with ComposeChanged and learns of
// changes through the change callback.
//
// Threads: any thread may compose; composing reads each window's raster
// under the window's drawing lock (os::Window::LockDrawing). A window or
// menu that goes away waits for a compose in progress to finish (Retire),
// so a compose never reads a window that is gone. Do not destroy windows
// or close menus from inside Paint: the compose may be waiting on that
// very window's drawing lock.

#include "os/Color32.h"
#include "os/Rect.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace os {

class Bitmap;
class Menu;
class Window;

class Screen {
public:
    static Screen& Get();

    // The desktop behind every window, and the strip's band.
    static constexpr Color32_s BACKGROUND{0x4e, 0x5d, 0x78, 0xff};
    static constexpr Color32_s STRIP{0x2a, 0x32, 0x46, 0xff};

    // Draws the whole screen into `target`, which is first made the
    // screen's size if it is not.
    void Compose(Bitmap& target);
    // Draws only what changed since the last ComposeChanged (a Compose
    // between, for a picture of its own, does not count) into `target` (all of it the first time, or when the target's
    // size is not the screen's) and returns the union of what it drew; an invalid Rect when nothing changed.
    Rect ComposeChanged(Bitmap& target);
    // Called, from whichever thread made the change and without platform
    // locks held, whenever something visible changed. Null removes it.
    void SetChangeCallback(std::function<void()> callback);

    // Called by the platform: something visible changed.
    void Changed();
    // Called by the platform before a window or a menu goes away.
    void Retire();

private:
    Screen() = default;
    // What is on screen, enough to tell what changed.
    struct WindowState {
        Window* window;
        Rect frame;
        bool focused;
        uint64_t paints;
        std::string title;
        bool operator==(const WindowState&) const = default;
    };
    struct Scene {
        int width = 0, height = 0;
        Window* strip = nullptr;
        Rect stripFrame;
        uint64_t stripPaints = 0;
        std::vector<WindowState> windows;
        Menu* menu = nullptr;
        Rect menuFrame;
        int highlighted = -1;
        int menuItems = 0;
    };
    static Scene Capture();
    static Rect Changes(const Scene& before, const Scene& now);
    static void Draw(Bitmap& target, const Scene& scene, const Rect& area);
    static void DrawWindow(Bitmap& target, const WindowState& state, const Rect& area);
    static void DrawMenu(Bitmap& target, const Scene& scene, const Rect& area);

    std::mutex m_ComposeMutex;
    Scene m_Last;
    bool m_HaveLast = false;
    std::mutex m_CallbackMutex;
    std::function<void()> m_Callback;
};

} // namespace os
