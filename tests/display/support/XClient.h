#pragma once
// XClient: a person's hand and eye on an X display, for tests. It moves
// the real pointer and presses real buttons and keys through the XTest
// extension, and reads the pixels the server holds. Every act is in the
// server when the call returns.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace testsupport {

class XClient {
public:
    // Connects to `display` (":N"); fails the test when it can't.
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool IsOpen() const { return m_Display != nullptr; }

    void MoveTo(int x, int y);
    // X's numbers: 1 left, 2 middle, 3 right.
    void Press(int button);
    void Release(int button);
    void Click(int button);
    // A key by its keysym name ("Return", "a", "slash"), with the keys
    // held that come before it, each with "+" after ("Shift+Tab",
    // "Alt+o", "Control+a").
    void Key(const std::string& keysymName);
    // Each character of `text` as a key, with Shift where the keymap
    // needs it.
    void Type(const std::string& text);

    // The screen's pixels in the rectangle, row by row, as 0xRRGGBB.
    std::vector<uint32_t> Pixels(int left, int top, int width, int height);
    // Asks the top-level window titled `title` to close, as a window
    // manager's close box does. False when there is no such window.
    bool CloseWindow(const std::string& title);
    // The same for `window`, wherever it lies in the tree.
    void CloseWindow(unsigned long window);
    // Asks the window manager to close `window` (_NET_CLOSE_WINDOW), as a
    // task bar or wmctrl -c does; it then asks the window's owner.
    void AskManagerToClose(unsigned long window);
    // Asks the window manager to maximise `window` (_NET_WM_STATE), as
    // wmctrl -b add,maximized_vert,maximized_horz does.
    void AskManagerToMaximise(unsigned long window);
    // Gives the keyboard focus to the root window, away from every
    // program's window.
    void FocusRoot();
    // The size of the mapped top-level window titled `title`; 0 x 0 when
    // there is none.
    std::pair<int, int> WindowSize(const std::string& title);
    // Whether a top-level window titled `title` is mapped.
    bool HasWindow(const std::string& title);
    // Clears the rectangle of `window` (another client's) to its
    // background and has the server tell its owner to draw it again (an
    // Expose), as uncovering it does.
    void ClearArea(unsigned long window, int left, int top, int width, int height);

private:
    unsigned long FindWindow(const std::string& title);
    void KeySym(unsigned long keysym);

    Display* m_Display = nullptr;
};

} // namespace testsupport
