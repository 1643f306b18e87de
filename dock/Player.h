#pragma once
// Player: plays the user from the script. Each command acts on the
// plug-in's view, its menu, its requesters, alerts and windows the way a
// user would, on the thread that owns what it touches, and returns only
// when everything it set off has been handled. A command that can't be
// carried out (no such object, a bad word) is refused with an `error`
// event and the script goes on.
//
// The Player holds the generic commands (the icon's pointer, the screen's
// pointer and keys, state, screenshots, the clock, jobs); the shortcuts
// that know the settings window are SettingsShortcuts', run from the same
// table.

#include "Refusal.h"
#include "Script.h"
#include "SettingsShortcuts.h"

#include <os/Point.h>
#include <os/Rect.h>
#include <os/View.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class DesktopWatcher;
class Dock;
class SettingsPanel;

namespace os {
class FileRequester;
class View;
class Window;
} // namespace os

class Player {
public:
    Player(Dock& dock, DesktopWatcher& watcher, bool manualClock);
    // Where `screenshot` takes its picture when the screen is not the
    // Dock's own (each window on the person's desktop): what the display
    // shows, false when it could not be read. Null: the Dock's screen.
    void SetScreenSource(std::function<bool(os::Bitmap&)> shoot) { m_ScreenSource = std::move(shoot); }

    // Runs one script line. Returns false after `quit`.
    bool Run(const Script::Line& line);

    // One line of help for each command.
    static std::string GetHelp();
    // The commands' names, in the help's order (for completion).
    static std::vector<std::string> GetCommandNames();

private:
    std::function<bool(os::Bitmap&)> m_ScreenSource;
    using Words = std::vector<std::string>;
    struct Command {
        const char* name;
        const char* arguments; // for the help and the refusal of a wrong count
        size_t count;          // words after the name
        void (*run)(Player&, const Words&);
        const char* help;
        size_t optional = 0;          // words after `count` that may be left out
        const char* quoted = nullptr; // its word is free text: a quoted example
    };
    struct Step {
        const char* name;
        std::function<void(os::View*)> call;
    };

    static const std::vector<Command>& Commands();
    // NAME and its arguments, as the help shows them.
    static std::string Usage(const Command& command);
    // A command's run: one of the Player's own, or a settings shortcut.
    template <void (Player::*Act)(const Words&)>
    static void Call(Player& player, const Words& words)
    {
        (player.*Act)(words);
    }
    template <void (SettingsShortcuts::*Act)(const SettingsShortcuts::Words&)>
    static void Shortcut(Player& player, const Words& words)
    {
        (player.m_Settings.*Act)(words);
    }
    static double Coordinate(const std::string& word);
    static int64_t Count(const std::string& word, int64_t max);
    static os::Point At(const Words& words, size_t first);

    // Closes an open menu, then runs the steps one after another on the
    // strip window's thread.
    void Pointer(std::vector<Step> steps);
    Step Down(os::Point at, int button);
    Step Up(os::Point at);
    Step Move(os::Point at, std::optional<os::mouse_transit> transit);
    // `count` presses and releases of `button` at `at`.
    std::vector<Step> Clicks(os::Point at, int button, int count);
    // The strip window while the plug-in's view is in it; refuses when
    // there is no view or the strip waits on an alert.
    os::Window* RequireStrip() const;
    // The strip window; refuses while it waits on an alert.
    os::Window* RequireStripAnswered() const;
    // The newest open file requester; refuses when there is none.
    os::FileRequester* RequireRequester() const;

    void Enter(const Words&);
    void Leave(const Words&);
    void MoveTo(const Words&);
    void Press(const Words&);
    void Release(const Words&);
    void Click(const Words&);
    void DoubleClick(const Words&);
    void RightClick(const Words&);
    void Drag(const Words&);
    void Pick(const Words&);
    void Choose(const Words&);
    void Cancel(const Words&);
    void Ok(const Words&);
    void State(const Words&);
    void Snapshot(const Words&);
    void Screenshot(const Words&);
    void Wait(const Words&);
    void Advance(const Words&);
    void WaitJobs(const Words&);
    void Help(const Words&);
    void Quit(const Words&);
    void ScreenMove(const Words&);
    void ScreenPress(const Words&);
    void ScreenRelease(const Words&);
    void ScreenClick(const Words&);
    void ScreenDoubleClick(const Words&);
    void ScreenRightClick(const Words&);
    void ScreenDrag(const Words&);
    void ScreenWheel(const Words&);
    void ClickView(const Words&);
    // The screen's pointer through the input router: moved to `at`,
    // `button` down at `at`, the buttons up at `at`; and a click, the
    // pointer moved to `at` and then `count` presses and releases of
    // `button` there.
    void MoveAt(const os::Point& at);
    void DownAt(const os::Point& at, int button);
    void UpAt(const os::Point& at);
    void ClickAt(const os::Point& at, int button, int count);
    void KeyCommand(const Words&);
    void Type(const Words&);

    Dock& m_Dock;
    DesktopWatcher& m_Watcher;
    SettingsShortcuts m_Settings;
    bool m_ManualClock;
    bool m_Quit = false;
    os::Point m_Pointer;
    uint32_t m_Buttons = 0;
};
