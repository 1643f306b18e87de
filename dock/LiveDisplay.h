#pragma once
// LiveDisplay: the Dock's screen shown on the user's display, on a thread
// of its own that alone talks to the display. It composes the screen when
// something visible changed (LiveScreen wakes it) and feeds the real
// pointer and keyboard to the same input path as the screen commands
// (LiveInput).
//
// Life: Open makes the window (or says why it can't); Show starts
// presenting and reports display.ready once the first frame is visible;
// the display then runs until its window is closed, Stop is called (quit,
// SIGTERM) or the display goes away. GetEndFd turns readable then, so the
// script reader wakes up too. Every call but Interrupt is the main
// thread's.

#include "LiveInput.h"
#include "LiveScreen.h"
#include "LiveWindows.h"
#include "X11Display.h"
#include "X11Windows.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class DesktopWatcher;

class LiveDisplay {
public:
    using End = X11Display::End;

    explicit LiveDisplay(DesktopWatcher& watcher);
    // Stops the display and waits for its thread.
    ~LiveDisplay();
    LiveDisplay(const LiveDisplay&) = delete;
    LiveDisplay& operator=(const LiveDisplay&) = delete;

    // Opens a window of width x height on the display DISPLAY names, with
    // `icons` as its icon; with `fit`, smaller where the display's work
    // area leaves less room (X11Display::Fit; GetWidth and GetHeight say
    // the size opened). Throws X11Display::Error with the one line for
    // standard error.
    void Open(int width, int height, std::vector<X11Display::Icon> icons = {}, X11Display::Fit fit = {false, 1, 1});
    // Opens the desktop's windows each as a window of its own on the
    // display DISPLAY names, managed by its window manager (X11Windows),
    // with `icons` as their icon; GetWidth and GetHeight are then the X
    // screen's size, which the desktop's screen takes. Throws as Open.
    void OpenWindows(std::vector<X11Display::Icon> icons = {});
    // With OpenWindows: `inUse` says whether the strip still holds the
    // plug-in (LiveWindows::SetStripInUse). Before Show.
    void SetStripInUse(std::function<bool()> inUse) { m_WindowSource.SetStripInUse(std::move(inUse)); }
    // With OpenWindows: `told` hears of the desktop's work area
    // (LiveWindows::SetWorkAreaListener). Before Show.
    void OnWorkArea(std::function<void(const os::Rect&)> told) { m_WindowSource.SetWorkAreaListener(std::move(told)); }
    // With OpenWindows: what the X screen shows now into `into`
    // (X11Windows::CaptureScreen); false when it could not be read. Any
    // thread.
    bool CaptureScreen(os::Bitmap& into);
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    // Presents the screen from now on and reports display.ready once its
    // first frame is visible.
    void Show();
    // Ends the display and waits until it has ended; says how it ended.
    End Stop();
    // While a script command runs, a person's input waits (see LiveInput).
    void HoldInput(bool hold) { m_Input.Hold(hold); }
    // `acted` hears of each person's act handed on (LiveInput::SetActed).
    void OnAct(std::function<void()> acted) { m_Input.SetActed(std::move(acted)); }
    // Acts made for the person by another hand (a screen reader's), into
    // the same input as theirs. Any thread.
    void Act(const os::InputEvent& event) { m_Input.Input(event); }
    // Makes GetEndFd readable, so that whoever waits on it goes on to
    // Stop. Async-signal-safe: SIGTERM's handler calls it.
    void Interrupt();
    // Readable once the display has ended, whatever ended it, or after
    // Interrupt.
    int GetEndFd() const { return m_EndFd; }

private:
    void Main(int width, int height, const X11Display::Identity& identity, X11Display::Fit fit);
    void MainWindows(const X11Display::Identity& identity);
    // Starts the display's thread and waits until it has opened the
    // display (Opened) or failed to (Failed, then thrown here).
    void Start(std::thread thread);
    void Failed(const std::exception& e);
    void Opened(int width, int height, X11Display* display, X11Windows* windows);
    // Runs the display opened once Show comes, presenting `source`; how it
    // ended (Stopped when Stop came first).
    template <class Shown, class Source>
    End RunShown(Shown& shown, Source& source, int width, int height);
    // The display has ended as `end`: it is no longer reached.
    void Ended(End end);
    // Waits for Show or Stop; true for Show.
    bool AwaitShow();
    void Ready(int width, int height);

    DesktopWatcher& m_Watcher;
    LiveScreen m_Screen;
    LiveInput m_Input;
    std::thread m_Thread;
    int m_EndFd = -1;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    X11Display* m_Display = nullptr; // while it runs
    X11Windows* m_Windows = nullptr; // while it runs, in that mode
    LiveWindows m_WindowSource;
    std::optional<std::string> m_OpenError;
    bool m_Opened = false;
    int m_Width = 0, m_Height = 0; // set before m_Opened
    bool m_Show = false;
    bool m_StopAsked = false;
    std::optional<End> m_End;
};
