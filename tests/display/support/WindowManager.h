#pragma once
// WindowManager: a real window manager (openbox unless another is named)
// on a test's X server, and what a desktop tool reads of its windows: the
// shell's xprop, xwininfo and xdotool, as a person's tools would. It runs
// once the constructor returns (it names its check window on the root and
// has had a moment to take map requests) and is ended when the object
// goes.

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace testsupport {

class XClient;

class WindowManager {
public:
    // Fails the test when it does not come up on `display` (":N").
    explicit WindowManager(const std::string& display, const std::string& program = "/usr/bin/openbox");
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool IsRunning() const { return m_Pid > 0; }

    // What `command` prints, run by the shell with DISPLAY set to the
    // display.
    std::string Shell(const std::string& command) const;
    // The id ("0x...") of the first top-level client window whose xprop
    // output matches `pattern` (under the window manager's frames too), or
    // "" for none.
    std::string FindClient(const std::string& pattern) const;
    // A pattern for xprop's words on a window of ours of type
    // _NET_WM_WINDOW_TYPE_`type` (a window manager has windows of such
    // types of its own).
    static std::string OursOfType(const std::string& type);
    // Where the X server shows the top-left of `window` on the root;
    // (-1, -1) when it can't say.
    std::pair<int, int> LeftTop(const std::string& window) const;
    // Whether `window` is viewable now.
    bool IsViewable(const std::string& window) const;
    // Has `press` press a button by hand where the pointer is, on our
    // `window`, and returns once the Dock has taken the press: it says so
    // in the window's _NET_WM_USER_TIME, after handing the press on. A
    // window manager under load that holds presses for its own bindings
    // may let one that came at once after another be lost; a person's
    // hand is never that quick. False when the press was not taken in
    // time.
    bool PressTaken(const std::string& window, const std::function<void()>& press) const;
    // The same for a click of `button` by `hand`.
    bool ClickTaken(XClient& hand, const std::string& window, int button = 1) const;

private:
    std::string m_Display;
    pid_t m_Pid = -1;
};

} // namespace testsupport
