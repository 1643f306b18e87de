#include "X11Windows.h"

#include "X11Support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using x11support::DEPTH;
using x11support::HasHungUp;
using x11support::IsLittleEndian;
using x11support::Modifiers;
using x11support::OnIOError;
using x11support::OUTSIDE;
using x11support::Pointer;

// The flag of the decorations' word in _MOTIF_WM_HINTS, which window
// managers read as "draw no frame" when the word is 0.
constexpr long MWM_HINTS_DECORATIONS = 2;
// The band behind the strip's icons, as the one-window screen draws it.
constexpr unsigned long STRIP_PIXEL = 0x2a3246;
// How opaque a pixel of a drag's picture is to be part of its window.
constexpr uint32_t OPAQUE_ENOUGH = 0x80;
// How long a strip gone with no notice after it waits for one before the
// display ends.
constexpr std::chrono::milliseconds NO_NOTICE_GRACE(2000);
// The most desktops whose work areas are read off the root window.
constexpr long MOST_DESKTOPS = 64;

// Errors of requests on windows the window manager or the server dropped
// (a grab refused, a window gone) are no reason to end: they are ignored.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Whole pixels of a frame: its top-left and its size.
struct Box {
    int x, y, width, height;
};

Box BoxOf(const os::Rect& frame)
{
    int x = static_cast<int>(std::floor(frame.left)), y = static_cast<int>(std::floor(frame.top));
    int width = std::max(1, static_cast<int>(std::floor(frame.right)) - x + 1);
    int height = std::max(1, static_cast<int>(std::floor(frame.bottom)) - y + 1);
    return Box{x, y, width, height};
}

} // namespace

struct X11Windows::Connection {
    Display* display = nullptr;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    Window root = 0;
    GC gc = nullptr;
    std::string machine;
    // Atoms, all asked for in one round trip.
    Atom utf8, protocols, deleteWindow, takeFocus, ping, netWmName, netWmPid, netWmIcon, type, typeDock, typeNormal,
        typeDialog, typePopupMenu, typeNotification, state, stateModal, strut, strutPartial, userTime, activeWindow,
        motifHints, typeDnd, workArea, currentDesktop, skipTaskbar, skipPager;
};

struct X11Windows::Shown {
    WindowSource::Shown last;
    unsigned long window = 0;
    os::Point origin;        // where the X window's (0, 0) is on the screen
    os::Point listedLeftTop; // the frame's top-left as last listed
    uint64_t presented = 0;
    uint64_t shaped = 0; // the version a drag's window has the outline of
    bool drawn = false;
    bool mapped = false;
};

X11Windows::X11Windows(const Identity& identity, const char* name)
    : m_X(std::make_unique<Connection>()), m_Identity(identity)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const char* shown = name ? name : std::getenv("DISPLAY");
    if (!shown || !*shown) throw X11Display::Error("no display: DISPLAY is not set");
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(OnIOError);
    Display* display = XOpenDisplay(shown);
    if (!display) throw X11Display::Error(std::string("cannot open the display ") + shown);
    m_X->display = display;
    XSetIOErrorExitHandler(
        display, [](Display*, void* self) { static_cast<X11Windows*>(self)->m_Lost.store(true); }, this);
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    int screen = DefaultScreen(display);
    XVisualInfo found{};
    if (!XMatchVisualInfo(display, screen, DEPTH, TrueColor, &found) || found.red_mask != 0xff0000 ||
        found.green_mask != 0x00ff00 || found.blue_mask != 0x0000ff) {
        XCloseDisplay(display);
        m_X->display = nullptr;
        throw X11Display::Error("cannot use the display " + std::string(shown) +
                                ": it has no 24-bit true-colour visual");
    }
    m_X->visual = found.visual;
    m_X->root = RootWindow(display, screen);
    m_X->colormap = XCreateColormap(display, m_X->root, found.visual, AllocNone);
    m_Width = DisplayWidth(display, screen);
    m_Height = DisplayHeight(display, screen);
    char* names[] = {const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("WM_PROTOCOLS"),
                     const_cast<char*>("WM_DELETE_WINDOW"),
                     const_cast<char*>("WM_TAKE_FOCUS"),
                     const_cast<char*>("_NET_WM_PING"),
                     const_cast<char*>("_NET_WM_NAME"),
                     const_cast<char*>("_NET_WM_PID"),
                     const_cast<char*>("_NET_WM_ICON"),
                     const_cast<char*>("_NET_WM_WINDOW_TYPE"),
                     const_cast<char*>("_NET_WM_WINDOW_TYPE_DOCK"),
                     const_cast<char*>("_NET_WM_WINDOW_TYPE_NORMAL"),
                     const_cast<char*>("_NET_WM_WINDOW_TYPE_DIALOG"),
                     const_cast<char*>("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                     const_cast<char*>("_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                     const_cast<char*>("_NET_WM_STATE"),
                     const_cast<char*>("_NET_WM_STATE_MODAL"),
                     const_cast<char*>("_NET_WM_STRUT"),
                     const_cast<char*>("_NET_WM_STRUT_PARTIAL"),
                     const_cast<char*>("_NET_WM_USER_TIME"),
                     const_cast<char*>("_NET_ACTIVE_WINDOW"),
                     const_cast<char*>("_MOTIF_WM_HINTS"),
                     const_cast<char*>("_NET_WM_WINDOW_TYPE_DND"),
                     const_cast<char*>("_NET_WORKAREA"),
                     const_cast<char*>("_NET_CURRENT_DESKTOP"),
                     const_cast<char*>("_NET_WM_STATE_SKIP_TASKBAR"),
                     const_cast<char*>("_NET_WM_STATE_SKIP_PAGER")};
    Atom* atoms[] = {&m_X->utf8,          &m_X->protocols,        &m_X->deleteWindow, &m_X->takeFocus,
                     &m_X->ping,          &m_X->netWmName,        &m_X->netWmPid,     &m_X->netWmIcon,
                     &m_X->type,          &m_X->typeDock,         &m_X->typeNormal,   &m_X->typeDialog,
                     &m_X->typePopupMenu, &m_X->typeNotification, &m_X->state,        &m_X->stateModal,
                     &m_X->strut,         &m_X->strutPartial,     &m_X->userTime,     &m_X->activeWindow,
                     &m_X->motifHints,    &m_X->typeDnd,          &m_X->workArea,     &m_X->currentDesktop,
                     &m_X->skipTaskbar,   &m_X->skipPager};
    constexpr int ATOMS = sizeof names / sizeof names[0];
    static_assert(ATOMS == sizeof atoms / sizeof atoms[0]);
    Atom interned[ATOMS] = {};
    XInternAtoms(display, names, ATOMS, False, interned);
    for (int i = 0; i < ATOMS; ++i) *atoms[i] = interned[i];
    char host[HOST_NAME_MAX + 1] = "";
    if (gethostname(host, sizeof host) == 0) m_X->machine = host;
    m_X->gc = XCreateGC(display, m_X->root, 0, nullptr);
    m_Paste = std::make_unique<X11Paste>(display);
    m_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_WakeFd < 0) throw X11Display::Error(std::string("eventfd: ") + std::strerror(errno));
}

X11Windows::~X11Windows()
{
    if (m_WakeFd >= 0) close(m_WakeFd);
    // A lost connection is left as it is: closing it would write to it.
    if (m_X->display && !m_Lost.load()) {
        for (auto& [id, shown] : m_Shown) XDestroyWindow(m_X->display, shown->window);
        XFreeGC(m_X->display, m_X->gc);
        XCloseDisplay(m_X->display);
    }
}

bool X11Windows::HasWindowManager(const char* name)
{
    Display* display = XOpenDisplay(name);
    if (!display) return false;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &count, &after, &data) == Success &&
                 data && count == 1;
    if (data) XFree(data);
    XCloseDisplay(display);
    return found;
}

void X11Windows::Wake()
{
    uint64_t one = 1;
    (void)!write(m_WakeFd, &one, sizeof one);
}

void X11Windows::Stop()
{
    m_Stop.store(true);
    Wake();
}

void X11Windows::DrainWake()
{
    uint64_t count;
    while (read(m_WakeFd, &count, sizeof count) > 0) {
    }
}

bool X11Windows::CheckLost()
{
    if (!m_Lost.load() && HasHungUp(ConnectionNumber(m_X->display))) m_Lost.store(true);
    return m_Lost.load();
}

X11Windows::Shown* X11Windows::Find(unsigned long window)
{
    for (auto& [id, shown] : m_Shown)
        if (shown->window == window) return shown.get();
    return nullptr;
}

unsigned long X11Windows::Make(const WindowSource::Shown& shown)
{
    Display* display = m_X->display;
    using Kind = WindowSource::Kind;
    Box box = BoxOf(shown.frame);
    if (shown.kind == Kind::Strip) {
        // The band runs the screen's width; the icons sit at its left.
        box.x = 0;
        box.width = m_Width;
    }
    bool popup = shown.kind == Kind::Menu || shown.kind == Kind::Drag;
    XSetWindowAttributes attributes{};
    attributes.colormap = m_X->colormap;
    attributes.background_pixel = shown.kind == Kind::Strip ? STRIP_PIXEL : 0;
    attributes.border_pixel = 0;
    attributes.override_redirect = popup ? True : False;
    // Property changes tell each piece of a paste that comes in pieces.
    attributes.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                            ButtonReleaseMask | KeyPressMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                            PropertyChangeMask;
    if (shown.kind == Kind::Drag) attributes.event_mask = ExposureMask | StructureNotifyMask;
    Window window =
        XCreateWindow(display, m_X->root, box.x, box.y, static_cast<unsigned>(box.width),
                      static_cast<unsigned>(box.height), 0, DEPTH, InputOutput, m_X->visual,
                      CWColormap | CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask, &attributes);

    // Who it is, as every window of a desktop's program says.
    std::string title = shown.title.empty() ? m_Identity.title : shown.title;
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, m_X->netWmName, m_X->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XClassHint* hint = XAllocClassHint();
    hint->res_name = const_cast<char*>(m_Identity.instance.c_str());
    hint->res_class = const_cast<char*>(m_Identity.className.c_str());
    XSetClassHint(display, window, hint);
    XFree(hint);
    long pid = static_cast<long>(getpid());
    XChangeProperty(display, window, m_X->netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    if (!m_X->machine.empty())
        XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_X->machine.data()),
                        static_cast<int>(m_X->machine.size()));
    if (!m_Identity.icons.empty()) {
        std::vector<long> words;
        for (const X11Display::Icon& icon : m_Identity.icons) {
            words.push_back(icon.width);
            words.push_back(icon.height);
            for (uint32_t pixel : icon.argb) words.push_back(static_cast<long>(pixel));
        }
        XChangeProperty(display, window, m_X->netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(words.data()), static_cast<int>(words.size()));
    }

    Atom type = m_X->typeNormal;
    switch (shown.kind) {
    case Kind::Strip: type = m_X->typeDock; break;
    case Kind::Normal: type = m_X->typeNormal; break;
    case Kind::Dialog: type = m_X->typeDialog; break;
    case Kind::Menu: type = m_X->typePopupMenu; break;
    case Kind::Notice: type = m_X->typeNotification; break;
    case Kind::Drag: type = m_X->typeDnd; break;
    }
    XChangeProperty(display, window, m_X->type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type),
                    1);
    if (shown.kind == Kind::Drag) {
        // No input shape: the pointer is never in it, so the window under
        // it still has the pointer's moves and the drop.
        XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    if (popup) return window;

    Atom protocols[] = {m_X->deleteWindow, m_X->takeFocus, m_X->ping};
    XSetWMProtocols(display, window, protocols, 3);
    // The platform's windows keep their size; where they lie is the
    // program's word, which the window manager may still overrule.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PPosition | PMinSize | PMaxSize;
    size->x = box.x;
    size->y = box.y;
    size->min_width = size->max_width = box.width;
    size->min_height = size->max_height = box.height;
    XSetWMNormalHints(display, window, size);
    XFree(size);
    // The strip and a notice are never handed the focus: the strip takes
    // it itself when clicked (WM_TAKE_FOCUS), a notice never.
    XWMHints* wm = XAllocWMHints();
    wm->flags = InputHint;
    wm->input = shown.kind == Kind::Strip || shown.kind == Kind::Notice ? False : True;
    XSetWMHints(display, window, wm);
    XFree(wm);
    if (shown.kind == Kind::Strip) {
        long height = box.height;
        long partial[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, m_Width - 1, 0, 0};
        long strut[4] = {0, 0, height, 0};
        XChangeProperty(display, window, m_X->strutPartial, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(partial), 12);
        XChangeProperty(display, window, m_X->strut, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(strut), 4);
    }
    if (shown.kind == Kind::Notice) {
        // Its picture is all of it: no frame, no title.
        long undecorated[5] = {MWM_HINTS_DECORATIONS, 0, 0, 0, 0};
        XChangeProperty(display, window, m_X->motifHints, m_X->motifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(undecorated), 5);
        long never = 0;
        XChangeProperty(display, window, m_X->userTime, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&never), 1);
        // A passing word is no window to switch to: a task bar or pager
        // that listed it would offer the person a window they cannot use.
        Atom passing[] = {m_X->skipTaskbar, m_X->skipPager};
        XChangeProperty(display, window, m_X->state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(passing), 2);
    }
    if (shown.kind == Kind::Dialog) {
        auto owner = m_Shown.find(shown.owner);
        if (owner != m_Shown.end()) XSetTransientForHint(display, window, owner->second->window);
        if (shown.modal)
            XChangeProperty(display, window, m_X->state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&m_X->stateModal), 1);
    }
    return window;
}

void X11Windows::Draw(WindowSource& source, Shown& shown, bool whole)
{
    Display* display = m_X->display;
    Box box = BoxOf(shown.last.frame);
    int x = static_cast<int>(std::floor(shown.last.frame.left - shown.origin.x));
    if (shown.last.kind != WindowSource::Kind::Strip) x = 0;
    bool drawn =
        source.Present(shown.last.id, whole, [&](const os::Bitmap& pixels, const std::vector<os::Rect>& damage) {
            int width = std::min(box.width, pixels.GetWidth()), height = std::min(box.height, pixels.GetHeight());
            if (width <= 0 || height <= 0 || damage.empty()) return;
            // An image over the raster itself: Xlib copies the rows into its
            // requests before XPutImage returns, while the window is locked.
            XImage* image = XCreateImage(display, m_X->visual, DEPTH, ZPixmap, 0,
                                         reinterpret_cast<char*>(const_cast<uint8_t*>(pixels.LockRaster())),
                                         static_cast<unsigned>(pixels.GetWidth()),
                                         static_cast<unsigned>(pixels.GetHeight()), 32, pixels.GetBytesPerRow());
            if (!image) return;
            image->byte_order = IsLittleEndian() ? LSBFirst : MSBFirst;
            // Each changed rectangle, out to whole pixels and cut at the window.
            for (const os::Rect& rect : damage) {
                int left = std::max(0, static_cast<int>(std::floor(rect.left)));
                int top = std::max(0, static_cast<int>(std::floor(rect.top)));
                int right = std::min(width - 1, static_cast<int>(std::ceil(rect.right)));
                int bottom = std::min(height - 1, static_cast<int>(std::ceil(rect.bottom)));
                if (left > right || top > bottom) continue;
                unsigned w = static_cast<unsigned>(right - left + 1), h = static_cast<unsigned>(bottom - top + 1);
                XPutImage(display, shown.window, m_X->gc, image, left, top, x + left, top, w, h);
                m_BytesPut.fetch_add(uint64_t{w} * h * 4, std::memory_order_relaxed);
            }
            image->data = nullptr;
            XDestroyImage(image);
            // A drag's picture has the outline of what it shows: its window
            // has the shape of the pixels that are more opaque than clear.
            if (shown.last.kind == WindowSource::Kind::Drag && shown.shaped != shown.last.version) {
                std::vector<XRectangle> runs;
                for (int row = 0; row < height; ++row)
                    for (int column = 0; column < width;) {
                        if ((pixels.GetPixel(column, row) >> 24) < OPAQUE_ENOUGH) {
                            ++column;
                            continue;
                        }
                        int start = column;
                        while (column < width && (pixels.GetPixel(column, row) >> 24) >= OPAQUE_ENOUGH) ++column;
                        runs.push_back(XRectangle{static_cast<short>(start), static_cast<short>(row),
                                                  static_cast<unsigned short>(column - start), 1});
                    }
                XShapeCombineRectangles(display, shown.window, ShapeBounding, 0, 0, runs.data(),
                                        static_cast<int>(runs.size()), ShapeSet, YXBanded);
                shown.shaped = shown.last.version;
            }
        });
    if (drawn) {
        shown.presented = shown.last.version;
        shown.drawn = true;
    }
}

void X11Windows::Locate(WindowSource& source, Shown& shown)
{
    using Kind = WindowSource::Kind;
    if (shown.last.kind == Kind::Menu || shown.last.kind == Kind::Drag || shown.last.kind == Kind::Strip) return;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_X->display, shown.window, m_X->root, 0, 0, &x, &y, &child)) return;
    os::Point at(static_cast<float>(x), static_cast<float>(y));
    if (at == shown.origin) return;
    shown.origin = at;
    source.Placed(shown.last.id, at);
}

bool X11Windows::HoldPointer(unsigned long going)
{
    Display* display = m_X->display;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, m_X->root, &root, &child, &rootX, &rootY, &x, &y, &mask);
    if (!(mask & (Button1Mask | Button2Mask | Button3Mask))) return false;
    // The strip first: it stays longest.
    unsigned long holder = m_Strip != going ? m_Strip : 0;
    for (auto& [id, shown] : m_Shown)
        if (!holder && shown->window != going && shown->mapped && shown->last.kind != WindowSource::Kind::Drag)
            holder = shown->window;
    if (!holder) return false;
    unsigned events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (XGrabPointer(display, holder, False, events, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
        GrabSuccess)
        return false;
    m_PressedOn = holder;
    m_HeldOver = true;
    return true;
}

void X11Windows::Reconcile(WindowSource& source, const std::vector<WindowSource::Shown>& now)
{
    Display* display = m_X->display;
    using Kind = WindowSource::Kind;
    // Gone: unmapped and destroyed.
    for (auto it = m_Shown.begin(); it != m_Shown.end();) {
        bool kept =
            std::any_of(now.begin(), now.end(), [&](const WindowSource::Shown& s) { return s.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        bool grabbing = it->second->last.kind == Kind::Menu && m_Grabbed;
        if (grabbing) {
            XUngrabKeyboard(display, CurrentTime);
            m_Grabbed = false;
        }
        // A window going while a press on it is held (a menu the press
        // closed, a notice it clicked away) would let the release come to
        // another program's window or none: the pointer is held by a window
        // of ours that stays until the buttons are up. Otherwise a menu's
        // grab goes with it.
        if ((grabbing || it->second->window == m_PressedOn) && !HoldPointer(it->second->window) && grabbing)
            XUngrabPointer(display, CurrentTime);
        if (it->second->window == m_Strip) m_Strip = 0;
        XDestroyWindow(display, it->second->window);
        it = m_Shown.erase(it);
    }
    for (const WindowSource::Shown& s : now) {
        auto found = m_Shown.find(s.id);
        if (found == m_Shown.end()) {
            auto shown = std::make_unique<Shown>();
            shown->last = s;
            shown->window = Make(s);
            shown->origin = s.kind == Kind::Strip ? os::Point(0, s.frame.top) : s.frame.LeftTop();
            shown->listedLeftTop = s.frame.LeftTop();
            if (s.kind == Kind::Strip) m_Strip = shown->window;
            XMapRaised(display, shown->window);
            m_Shown.emplace(s.id, std::move(shown));
            continue;
        }
        Shown& shown = *found->second;
        Box before = BoxOf(shown.last.frame), after = BoxOf(s.frame);
        // A move of the platform's own (not the window manager's placing
        // it, which the platform then follows) moves the X window.
        if (s.frame.LeftTop() != shown.listedLeftTop && s.frame.LeftTop() != shown.origin) {
            if (s.kind == Kind::Strip) {
                XMoveWindow(display, shown.window, 0, after.y);
                shown.origin = os::Point(0, static_cast<float>(after.y));
            } else {
                XMoveWindow(display, shown.window, after.x, after.y);
                shown.origin = s.frame.LeftTop();
            }
        }
        shown.listedLeftTop = s.frame.LeftTop();
        if (s.kind != Kind::Strip && (before.width != after.width || before.height != after.height)) {
            XSizeHints* size = XAllocSizeHints();
            size->flags = PMinSize | PMaxSize;
            size->min_width = size->max_width = after.width;
            size->min_height = size->max_height = after.height;
            XSetWMNormalHints(display, shown.window, size);
            XFree(size);
            XResizeWindow(display, shown.window, static_cast<unsigned>(after.width),
                          static_cast<unsigned>(after.height));
            shown.drawn = false;
        }
        if (s.title != shown.last.title && !s.title.empty()) {
            XStoreName(display, shown.window, s.title.c_str());
            XChangeProperty(display, shown.window, m_X->netWmName, m_X->utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(s.title.data()), static_cast<int>(s.title.size()));
        }
        shown.last = s;
    }
    for (auto& [id, shown] : m_Shown)
        if (shown->mapped && (!shown->drawn || shown->presented != shown->last.version))
            Draw(source, *shown, !shown->drawn);
    XFlush(display);
}

bool X11Windows::CaptureScreen(os::Bitmap& into)
{
    std::unique_lock lock(m_CaptureMutex);
    if (!m_Running) return false;
    m_CaptureInto = &into;
    m_CaptureAsked = true;
    m_CaptureDone = false;
    lock.unlock();
    Wake();
    lock.lock();
    m_Captured.wait(lock, [&] { return m_CaptureDone || !m_Running; });
    m_CaptureInto = nullptr;
    m_CaptureAsked = false;
    return m_CaptureDone && m_CaptureOk;
}

void X11Windows::AnswerCapture()
{
    std::lock_guard lock(m_CaptureMutex);
    if (!m_CaptureAsked || m_CaptureDone) return;
    bool ok = false;
    XImage* image = XGetImage(m_X->display, m_X->root, 0, 0, static_cast<unsigned>(m_Width),
                              static_cast<unsigned>(m_Height), AllPlanes, ZPixmap);
    if (image) {
        os::Bitmap& into = *m_CaptureInto;
        if (into.GetWidth() != m_Width || into.GetHeight() != m_Height) into = os::Bitmap(m_Width, m_Height);
        for (int y = 0; y < m_Height; ++y)
            for (int x = 0; x < m_Width; ++x)
                into.SetPixel(x, y, static_cast<uint32_t>(XGetPixel(image, x, y)) | 0xff000000u);
        XDestroyImage(image);
        ok = true;
    }
    m_CaptureOk = ok;
    m_CaptureDone = true;
    m_Captured.notify_all();
}

X11Windows::End X11Windows::Run(WindowSource& source, InputSink& sink, const std::function<void()>& ready)
{
    {
        std::lock_guard lock(m_CaptureMutex);
        m_Running = true;
    }
    // Whatever ends Run, a capture waiting is let go.
    struct Ended {
        X11Windows& self;
        ~Ended()
        {
            std::lock_guard lock(self.m_CaptureMutex);
            self.m_Running = false;
            self.m_Captured.notify_all();
        }
    } ended{*this};
    return Loop(source, sink, ready);
}

void X11Windows::ReadWorkArea(WindowSource& source)
{
    // The window manager's words on the root: four cardinals a desktop,
    // the current desktop's first. Anything else leaves the whole screen.
    Display* display = m_X->display;
    auto cardinals = [&](Atom property, long most, std::vector<long>& values) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool ok = XGetWindowProperty(display, m_X->root, property, 0, most, False, XA_CARDINAL, &type, &format, &count,
                                     &after, &data) == Success &&
                  data && type == XA_CARDINAL && format == 32;
        if (ok) values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        return ok;
    };
    os::Rect screen(0, 0, static_cast<float>(m_Width - 1), static_cast<float>(m_Height - 1)), area = screen;
    std::vector<long> desktop, areas;
    long current = cardinals(m_X->currentDesktop, 1, desktop) && desktop.size() == 1 ? desktop[0] : 0;
    if (current < 0 || current >= MOST_DESKTOPS) current = 0;
    if (cardinals(m_X->workArea, 4 * MOST_DESKTOPS, areas) && areas.size() >= static_cast<size_t>(4 * (current + 1))) {
        const long* a = &areas[static_cast<size_t>(4 * current)];
        if (a[2] > 0 && a[3] > 0 && a[0] >= 0 && a[1] >= 0 && a[0] < m_Width && a[1] < m_Height) {
            os::Rect given(static_cast<float>(a[0]), static_cast<float>(a[1]),
                           static_cast<float>(std::min<long>(a[0] + a[2], m_Width) - 1),
                           static_cast<float>(std::min<long>(a[1] + a[3], m_Height) - 1));
            area = given & screen;
        }
    }
    source.WorkArea(area);
}

X11Windows::End X11Windows::Loop(WindowSource& source, InputSink& sink, const std::function<void()>& ready)
{
    Display* display = m_X->display;
    // Notices of its own stand in the work area the window manager leaves.
    XSelectInput(display, m_X->root, PropertyChangeMask);
    ReadWorkArea(source);
    bool end = false, told = false;
    bool hadStrip = false, stripGone = false, noticeSince = false;
    std::chrono::steady_clock::time_point goneAt;
    for (;;) {
        while (!end && !m_Lost.load() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            Handle(&event, source, sink, end);
        }
        if (m_Lost.load()) return End::Lost;
        if (end) return End::Closed;
        if (m_Stop.load()) return End::Stopped;
        std::vector<WindowSource::Shown> now = source.List();
        Reconcile(source, now);
        AnswerCapture();
        // The plug-in taken off the strip ends the Dock, once the notice
        // that says how to have it back has shown and gone (or, should
        // none come, a moment after).
        bool strip = false, notice = false;
        for (const WindowSource::Shown& s : now) {
            strip = strip || s.kind == WindowSource::Kind::Strip;
            notice = notice || s.kind == WindowSource::Kind::Notice;
        }
        if (strip) hadStrip = true;
        if (hadStrip && !strip) {
            if (!stripGone) {
                stripGone = true;
                goneAt = std::chrono::steady_clock::now();
            }
            if (notice) noticeSince = true;
            else if (noticeSince || std::chrono::steady_clock::now() - goneAt >= NO_NOTICE_GRACE) return End::Closed;
        }
        if (!told && m_StripReady) {
            XSync(display, False);
            told = true;
            if (ready) ready();
        }
        if (XEventsQueued(display, QueuedAlready) > 0) continue;
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
        int timeout = stripGone ? static_cast<int>(NO_NOTICE_GRACE.count()) : -1;
        if (poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            throw X11Display::Error(std::string("waiting for the display: ") + std::strerror(errno));
        }
        if (fds[1].revents & POLLIN) {
            DrainWake();
            AnswerCapture();
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && CheckLost()) return End::Lost;
    }
}

void X11Windows::Handle(const void* raw, WindowSource& source, InputSink& sink, bool& end)
{
    const XEvent& event = *static_cast<const XEvent*>(raw);
    if (event.type == PropertyNotify && event.xany.window == m_X->root) {
        if (event.xproperty.atom == m_X->workArea || event.xproperty.atom == m_X->currentDesktop) ReadWorkArea(source);
        return;
    }
    Shown* shown = Find(event.xany.window);
    if (!shown && event.type == ButtonRelease && event.xany.window == m_PressedOn && m_PressedOn) {
        // The release of a press on a window gone since, already on its
        // way when the window went: where it came, on the X screen.
        const XButtonEvent& b = event.xbutton;
        if (b.button >= Button1 && b.button <= Button3) {
            os::Point point(static_cast<float>(b.x_root), static_cast<float>(b.y_root));
            sink.Input(Pointer(os::InputEvent::BUTTON_UP, point, b.state));
        }
        m_PressedOn = 0;
        return;
    }
    if (!shown) return;
    // A notice stays where the desktop put it, wherever its window lies.
    const os::Point origin =
        shown->last.kind == WindowSource::Kind::Notice ? shown->last.frame.LeftTop() : shown->origin;
    auto at = [&](int x, int y) {
        return os::Point(origin.x + static_cast<float>(x), origin.y + static_cast<float>(y));
    };
    switch (event.type) {
    case MapNotify:
        shown->mapped = true;
        Locate(source, *shown);
        Draw(source, *shown, true);
        if (shown->window == m_Strip) m_StripReady = true;
        if (shown->last.kind == WindowSource::Kind::Menu) {
            // The menu holds the pointer and the keys once it shows: a
            // press anywhere comes to it, and one outside it closes it.
            unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
            bool pointer = XGrabPointer(m_X->display, shown->window, False, mask, GrabModeAsync, GrabModeAsync, None,
                                        None, CurrentTime) == GrabSuccess;
            bool keys = XGrabKeyboard(m_X->display, shown->window, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                        GrabSuccess;
            m_Grabbed = pointer || keys;
        }
        break;
    case UnmapNotify: shown->mapped = false; break;
    case ConfigureNotify:
    case ReparentNotify: Locate(source, *shown); break;
    case Expose:
        if (event.xexpose.count == 0) Draw(source, *shown, true);
        break;
    case FocusIn:
        if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed)
            source.Focused(shown->last.id);
        break;
    case ClientMessage: {
        if (event.xclient.message_type != m_X->protocols) break;
        Atom what = static_cast<Atom>(event.xclient.data.l[0]);
        if (what == m_X->deleteWindow) {
            if (shown->window == m_Strip) end = true;
            else source.Close(shown->last.id);
        } else if (what == m_X->takeFocus) {
            XSetInputFocus(m_X->display, shown->window, RevertToParent, static_cast<Time>(event.xclient.data.l[1]));
        } else if (what == m_X->ping) {
            // Answered here, on the display's thread, whatever a window's
            // own thread waits on.
            XEvent pong = event;
            pong.xclient.window = m_X->root;
            XSendEvent(m_X->display, m_X->root, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
        }
        break;
    }
    case MotionNotify:
        sink.Input(Pointer(os::InputEvent::POINTER_MOVED, at(event.xmotion.x, event.xmotion.y), event.xmotion.state));
        break;
    case EnterNotify:
        sink.Input(
            Pointer(os::InputEvent::POINTER_MOVED, at(event.xcrossing.x, event.xcrossing.y), event.xcrossing.state));
        break;
    case LeaveNotify:
        if (event.xcrossing.mode == NotifyNormal &&
            !(event.xcrossing.state & (Button1Mask | Button2Mask | Button3Mask)) && !m_Grabbed)
            sink.Input(Pointer(os::InputEvent::POINTER_MOVED, os::Point(OUTSIDE, OUTSIDE), event.xcrossing.state));
        break;
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        os::Point point = at(b.x, b.y);
        if (b.button == Button4 || b.button == Button5) {
            if (event.type == ButtonPress)
                sink.Input(os::InputEvent::ForWheel(point, b.button == Button5 ? 1.0f : -1.0f));
            break;
        }
        if (b.button < Button1 || b.button > Button3) break;
        if (event.type == ButtonRelease) {
            sink.Input(Pointer(os::InputEvent::BUTTON_UP, point, b.state));
            // The last button up: the pointer held for it is let go.
            constexpr unsigned HELD = Button1Mask | Button2Mask | Button3Mask;
            if ((b.state & HELD & ~(Button1Mask << (b.button - Button1))) == 0) {
                m_PressedOn = 0;
                if (m_HeldOver) {
                    XUngrabPointer(m_X->display, b.time);
                    m_HeldOver = false;
                }
            }
            break;
        }
        m_PressedOn = shown->window;
        // The click's time tells the window manager this window was used
        // last, so a window it opens now may take the focus.
        long time = static_cast<long>(b.time);
        if (shown->last.kind != WindowSource::Kind::Menu)
            XChangeProperty(m_X->display, shown->window, m_X->userTime, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&time), 1);
        // The strip is never handed the focus: a press on it takes it.
        if (shown->window == m_Strip) XSetInputFocus(m_X->display, shown->window, RevertToParent, b.time);
        sink.Input(Pointer(os::InputEvent::POINTER_MOVED, point, b.state));
        os::InputEvent down = Pointer(os::InputEvent::BUTTON_DOWN, point, b.state);
        down.button = b.button == Button1   ? os::MOUSE_PRIMARY
                      : b.button == Button3 ? os::MOUSE_SECONDARY
                                            : os::MOUSE_MIDDLE;
        sink.Input(down);
        // The middle button pastes the primary selection, as on any X
        // desktop: asked for here, it comes in a SelectionNotify.
        if (b.button == Button2) m_Paste->AskPrimary(shown->window, b.time);
        break;
    }
    case SelectionNotify:
    case PropertyNotify: {
        std::string pasted;
        if (m_Paste->Take(&event, pasted)) sink.Input(os::InputEvent::ForPaste(std::move(pasted)));
        break;
    }
    case KeyPress: {
        XKeyEvent key = event.xkey;
        char text[8];
        KeySym keysym = NoSymbol;
        XLookupString(&key, text, sizeof text, &keysym, nullptr);
        std::optional<os::InputEvent> pressed = X11Display::KeyEvent(keysym, Modifiers(key.state));
        if (!pressed) break;
        // As on the one-window screen: a character with Control held is a
        // shortcut, of which only Ctrl+A goes on; Ctrl+V pastes the
        // clipboard.
        bool control = (key.state & ControlMask) != 0, alt = (key.state & Mod1Mask) != 0;
        bool character = pressed->key == os::KeyCode::Character;
        const std::string& typed = pressed->text.str();
        bool pass = !control || !character || (!alt && (typed == "a" || typed == "A"));
        if (character && control && !alt && (typed == "v" || typed == "V"))
            m_Paste->AskClipboard(shown->window, key.time);
        if (pass) sink.Input(*pressed);
        break;
    }
    default: break;
    }
}
