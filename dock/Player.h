#pragma once
// Player: plays the user from the script. Each command acts on the
// plug-in's view, its menu, its requesters, alerts and settings windows
// the way a user would, on the thread that owns what it touches, and
// returns only when everything it set off has been handled. A command
// that can't be carried out (no such object, a bad word) is refused with
// an `error` event and the script goes on.

#include "Script.h"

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

    // Runs one script line. Returns false after `quit`.
    bool Run(const Script::Line& line);

    // One line of help for each command.
    static std::string GetHelp();

private:
    using Words = std::vector<std::string>;
    struct Command {
        const char* name;
        const char* arguments; // for the help and the refusal of a wrong count
        size_t count;          // words after the name
        void (Player::*run)(const Words&);
        const char* help;
        size_t optional = 0;          // words after `count` that may be left out
        const char* quoted = nullptr; // its word is free text: a quoted example
    };
    struct Step {
        const char* name;
        std::function<void(os::View*)> call;
    };
    // A refused command; what() is the event's message, NUL bytes shown.
    class Refusal : public std::runtime_error {
    public:
        explicit Refusal(const std::string& message);
    };

    static const std::vector<Command>& Commands();
    static double Coordinate(const std::string& word);
    static int64_t Count(const std::string& word, int64_t max);
    static os::Point At(const Words& words, size_t first);

    // Closes an open menu, then runs the steps one after another on the
    // strip window's thread.
    void Pointer(std::vector<Step> steps);
    Step Down(os::Point at, int button);
    Step Up(os::Point at);
    Step Move(os::Point at, std::optional<os::mouse_transit> transit);
    // The strip window while the plug-in's view is in it; refuses when
    // there is no view or the strip waits on an alert.
    os::Window* RequireStrip() const;
    // The strip window; refuses while it waits on an alert.
    os::Window* RequireStripAnswered() const;
    // The newest open file requester; refuses when there is none.
    os::FileRequester* RequireRequester() const;
    // The newest open settings window, or null; its controls go to
    // `found` when given.
    os::Window* FrontSettings(SettingsPanel* found = nullptr) const;
    // The front settings window; refuses when there is none or it waits
    // on an alert.
    os::Window* RequireSettings() const;
    // Runs `action` on the front settings window's thread; a non-empty
    // result refuses the command.
    void OnSettings(std::function<std::string(os::Window*)> action);
    // Presses the front settings window's button `label`.
    void PressSettingsButton(const std::string& label);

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
    void Device(const Words&);
    void Speed(const Words&);
    void Auto(const Words&);
    void Apply(const Words&);
    void Undo(const Words&);
    void Close(const Words&);
    void State(const Words&);
    void Snapshot(const Words&);
    void Screenshot(const Words&);
    void Wait(const Words&);
    void Advance(const Words&);
    void WaitJobs(const Words&);
    void Quit(const Words&);
    void ScreenMove(const Words&);
    void ScreenPress(const Words&);
    void ScreenRelease(const Words&);
    void ScreenClick(const Words&);
    void ScreenDoubleClick(const Words&);
    void ScreenRightClick(const Words&);
    void ScreenDrag(const Words&);
    void KeyCommand(const Words&);
    void Type(const Words&);

    Dock& m_Dock;
    DesktopWatcher& m_Watcher;
    bool m_ManualClock;
    bool m_Quit = false;
    os::Point m_Pointer;
    uint32_t m_Buttons = 0;
};
