/*
 * Drives an X display as a user would and reads back what it shows. Input goes through XTest, so
 * programs get it as they get real device events, while requests to close or maximise go as client
 * messages through SendMessage. Windows named by title are looked up afresh by FindWindow on each
 * call, so no window id is kept between calls. The one shared state is the connection: when it is
 * null, calls do nothing or return an empty result.
 */
#include "XClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testsupport {

namespace {

// The source of an ask to the window manager: a pager's or a tool's, as
// wmctrl's.
constexpr long kToolsAsk = 2;

// Sends the client message `type` about `window`, its 32-bit words
// `words`: to the window itself, or to the root window for the window
// manager when `toManager`.
void SendMessage(Display* display, Window window, const char* type, std::initializer_list<long> words, bool toManager)
{
    XEvent event;
    // Words the caller doesn't give stay zero. The message has room for five longs, so `words`
    // must hold no more than that.
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    int at = 0;
    for (long word : words) event.xclient.data.l[at++] = word;
    if (toManager)
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
                   &event);
    else XSendEvent(display, window, False, NoEventMask, &event);
    // Waits until the server has handled the request, not until the receiver has acted on it; a
    // test must still wait for the effect.
    XSync(display, False);
}

// An atom as a long, since a braced list of long won't take an unsigned Atom without a cast.
long Atom32(Display* display, const char* name) { return static_cast<long>(XInternAtom(display, name, False)); }

} // namespace

XClient::XClient(const std::string& display)
{
    m_Display = XOpenDisplay(display.c_str());
    if (!m_Display) {
        ADD_FAILURE() << "cannot open the display " << display;
        return;
    }
    int event, error, major, minor;
    // Without XTest no input could be sent, so the connection is dropped and IsOpen tells of both
    // failures alike.
    if (!XTestQueryExtension(m_Display, &event, &error, &major, &minor)) {
        ADD_FAILURE() << "the display has no XTest extension";
        XCloseDisplay(m_Display);
        m_Display = nullptr;
    }
}

XClient::~XClient()
{
    if (m_Display) XCloseDisplay(m_Display);
}

void XClient::MoveTo(int x, int y)
{
    if (!m_Display) return;
    XTestFakeMotionEvent(m_Display, DefaultScreen(m_Display), x, y, CurrentTime);
    XSync(m_Display, False);
}

void XClient::Press(int button)
{
    if (!m_Display) return;
    XTestFakeButtonEvent(m_Display, static_cast<unsigned>(button), True, CurrentTime);
    XSync(m_Display, False);
}

void XClient::Release(int button)
{
    if (!m_Display) return;
    XTestFakeButtonEvent(m_Display, static_cast<unsigned>(button), False, CurrentTime);
    XSync(m_Display, False);
}

void XClient::Click(int button)
{
    Press(button);
    Release(button);
}

// Finds the key that carries the symbol and adds Shift when the key's plain level gives another
// one. For "A" (0x41) the key's level 0 gives "a" (0x61), so Shift goes down first and up last;
// for "a" the two match and the key goes alone.
void XClient::KeySym(unsigned long keysym)
{
    if (!m_Display) return;
    KeyCode code = XKeysymToKeycode(m_Display, keysym);
    if (code == 0) {
        ADD_FAILURE() << "no key gives the keysym " << std::hex << keysym;
        return;
    }
    // The symbol at level 1 of its key needs Shift held.
    bool shift = XkbKeycodeToKeysym(m_Display, code, 0, 0) != keysym;
    KeyCode shiftCode = XKeysymToKeycode(m_Display, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(m_Display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(m_Display, shiftCode, False, CurrentTime);
    XSync(m_Display, False);
}

// Cuts modifiers off the front one by one: "Control+Shift+a" leaves "Shift+a", then "a", with two
// keycodes in `held`. A "+" at either end of the name is not taken as a separator. The type is
// written ::KeySym because the method KeySym hides it inside the class.
void XClient::Key(const std::string& keysymName)
{
    if (!m_Display) return;
    std::string name = keysymName;
    std::vector<KeyCode> held;
    for (size_t plus; (plus = name.find('+')) != std::string::npos && plus > 0 && plus + 1 < name.size();) {
        std::string modifier = name.substr(0, plus);
        name.erase(0, plus + 1);
        ::KeySym sym = modifier == "Shift"     ? XK_Shift_L
                       : modifier == "Control" ? XK_Control_L
                       : modifier == "Alt"     ? XK_Alt_L
                                               : NoSymbol;
        KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_Display, sym);
        if (code == 0) {
            ADD_FAILURE() << "no key holds " << modifier;
            return;
        }
        held.push_back(code);
    }
    ::KeySym keysym = XStringToKeysym(name.c_str());
    if (keysym == NoSymbol) {
        ADD_FAILURE() << "no keysym is named " << name;
        return;
    }
    // Keys go down only now, after every name was resolved, so the early returns above leave no
    // modifier stuck. They come up in reverse order, even if KeySym finds no key.
    for (KeyCode code : held) XTestFakeKeyEvent(m_Display, code, True, CurrentTime);
    KeySym(keysym);
    for (auto code = held.rbegin(); code != held.rend(); ++code)
        XTestFakeKeyEvent(m_Display, *code, False, CurrentTime);
    XSync(m_Display, False);
}

// The unsigned char matters: a signed one would turn 0xE9 into a negative number and so into a
// huge keysym. The text is taken as one byte per character.
void XClient::Type(const std::string& text)
{
    // Latin-1 keysyms are the characters' own codes.
    for (unsigned char c : text) KeySym(c);
}

std::vector<uint32_t> XClient::Pixels(int left, int top, int width, int height)
{
    std::vector<uint32_t> pixels;
    if (!m_Display) return pixels;
    // The server refuses a rectangle off the screen with an error that
    // Xlib answers by ending the process: say so as a failure instead.
    int screen = DefaultScreen(m_Display);
    // The right and bottom edges may touch the screen's: on a screen 1024 wide, left 1000 with
    // width 24 passes and width 25 fails.
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > DisplayWidth(m_Display, screen) ||
        top + height > DisplayHeight(m_Display, screen)) {
        ADD_FAILURE() << "pixels asked off the screen: " << left << "," << top << " " << width << "x" << height;
        return pixels;
    }
    // An image of the root takes in the windows shown on it, so this reads what is on the screen.
    XImage* image = XGetImage(m_Display, DefaultRootWindow(m_Display), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) {
        ADD_FAILURE() << "XGetImage failed";
        return pixels;
    }
    // Pixel (x, y) lands at index y * width + x. The mask drops whatever the server keeps above
    // the 24 colour bits.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff);
    XDestroyImage(image);
    return pixels;
}

// Looks only at the root's direct children, so a client that a window manager has put inside a
// frame isn't found by its own title. The title must match exactly and the window be viewable;
// among several, the lowest in the stacking order wins, as XQueryTree lists from the bottom up.
unsigned long XClient::FindWindow(const std::string& title)
{
    if (!m_Display) return 0;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(m_Display, DefaultRootWindow(m_Display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(m_Display, children[i], &name) && name) {
            if (title == name && XGetWindowAttributes(m_Display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

std::pair<int, int> XClient::WindowSize(const std::string& title)
{
    Window window = FindWindow(title);
    XWindowAttributes attributes;
    // FindWindow gives 0 without a connection too, so the test of `window` keeps a null display
    // out of Xlib.
    if (!window || !XGetWindowAttributes(m_Display, window, &attributes)) return {0, 0};
    return {attributes.width, attributes.height};
}

void XClient::FocusRoot()
{
    if (!m_Display) return;
    XSetInputFocus(m_Display, DefaultRootWindow(m_Display), RevertToNone, CurrentTime);
    XSync(m_Display, False);
}

bool XClient::HasWindow(const std::string& title) { return FindWindow(title) != 0; }

bool XClient::CloseWindow(const std::string& title)
{
    Window window = FindWindow(title);
    if (!window) return false;
    // True then means that the window was asked; its owner may still keep it open.
    CloseWindow(window);
    return true;
}

void XClient::CloseWindow(unsigned long window)
{
    if (!m_Display) return;
    SendMessage(m_Display, window, "WM_PROTOCOLS", {Atom32(m_Display, "WM_DELETE_WINDOW"), CurrentTime}, false);
}

void XClient::AskManagerToClose(unsigned long window)
{
    if (!m_Display) return;
    SendMessage(m_Display, window, "_NET_CLOSE_WINDOW", {CurrentTime, kToolsAsk}, true);
}

void XClient::AskManagerToMaximise(unsigned long window)
{
    if (!m_Display) return;
    // In _NET_WM_STATE 1 adds, 0 removes and 2 toggles, so asking again leaves a maximised window
    // as it is. One message carries both directions.
    constexpr long kAdd = 1;
    SendMessage(m_Display, window, "_NET_WM_STATE",
                {kAdd, Atom32(m_Display, "_NET_WM_STATE_MAXIMIZED_VERT"),
                 Atom32(m_Display, "_NET_WM_STATE_MAXIMIZED_HORZ"), kToolsAsk},
                true);
}

void XClient::ClearArea(unsigned long window, int left, int top, int width, int height)
{
    if (!m_Display) return;
    // The last argument, True, asks for the Expose events. A width or height of 0 reaches to the
    // window's edge.
    XClearArea(m_Display, window, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), True);
    XSync(m_Display, False);
}

} // namespace testsupport
