#include "X11Display.h"

#include "X11Support.h"

#include <os/Utf8.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <vector>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

// The pixel layout os::Bitmap holds: 32 bits a pixel, 0xAARRGGBB words in
// the host's order. A server with these masks and 32-bit pixels takes the
// rows as they are.
constexpr unsigned long RED_MASK = 0xff0000, GREEN_MASK = 0x00ff00, BLUE_MASK = 0x0000ff;
constexpr int BITS_PER_PIXEL = 32;
using x11support::DEPTH;
using x11support::HasHungUp;
using x11support::IsLittleEndian;
using x11support::Modifiers;
using x11support::OnIOError;
using x11support::OUTSIDE;
using x11support::Pointer;
// How long a wait for the server to read a tile gives the processor away
// (sched_yield) and looks again before it sleeps: several times what the
// server takes to read a band, so a server that is running answers before
// the wait sleeps, while one that waits for a processor is given ours.
constexpr auto AWAIT_YIELDING = std::chrono::microseconds(200);
// How many of the tile's pages PrepareFrame has the kernel map at a time.
constexpr uintptr_t PREPARED_PAGES = 64;

// Xlib's error handlers are the process's, not a connection's. Protocol
// errors are noted here (the shared-memory attach checks for one); the
// first unexpected one is reported once on standard error.
std::atomic<int> g_LastError{0};
std::atomic<bool> g_Reported{false};

int OnError(Display* display, XErrorEvent* event)
{
    g_LastError.store(event->error_code);
    if (!g_Reported.exchange(true)) {
        char text[128] = "";
        XGetErrorText(display, event->error_code, text, sizeof text);
        std::fprintf(stderr, "display: X error %s (request %d)\n", text, event->request_code);
    }
    return 0;
}

// Connections given up when the server went away, with the graphics
// context made on each. Closing one, or freeing its context, would write
// to it again, so both stay (and stay reachable) until the process ends:
// the list is never destroyed, as a static's destructor runs before the
// last look for leaks at exit.
struct LostConnection {
    Display* display;
    GC gc;
};
std::mutex g_LostMutex;
std::vector<LostConnection>* const g_Lost = new std::vector<LostConnection>;

} // namespace

struct X11Display::Connection {
    Display* display = nullptr;
    Visual* visual = nullptr;
    GC gc = nullptr;
    Atom protocols = 0;
    Atom deleteWindow = 0;
    Atom utf8 = 0;
    Atom netWmName = 0, netWmPid = 0, netWmIcon = 0;
    XImage* image = nullptr; // over the frame's own pixels, without shared memory
};

struct X11Display::Shm {
    XShmSegmentInfo info{};
    XImage* image = nullptr; // every tile, one under the other
    bool attached = false;
    int completion = 0; // the type of the event that says a put was read
};

#if defined(__SANITIZE_THREAD__)
#define TORCHLET_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TORCHLET_TSAN 1
#endif
#endif

namespace {

// Attaches the segment `id` of `size` bytes. ThreadSanitizer does not see
// shmat: where the segment lands on memory the process used and let go
// out of its sight (a font file another thread mapped), the first writes
// into it would read as races with those old accesses. Under it the
// segment goes over a mapping of its own made first, which it sees as new.
char* AttachSegment(int id, size_t size)
{
#ifdef TORCHLET_TSAN
    void* place = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (place != MAP_FAILED) {
        void* attached = shmat(id, place, SHM_REMAP);
        if (attached == reinterpret_cast<void*>(-1)) munmap(place, size);
        return static_cast<char*>(attached);
    }
#else
    (void)size;
#endif
    return static_cast<char*>(shmat(id, nullptr, 0));
}

// Takes the events that say the server has read a shared-memory put: what
// they say is in the connection's count of requests done.
Bool IsCompletion(Display*, XEvent* event, XPointer type) { return event->type == *reinterpret_cast<int*>(type); }

} // namespace

X11Display::X11Display(int width, int height, const std::string& title, const char* name)
    : X11Display(width, height, Identity{title, "torchlet", "Torchlet", {}}, name)
{}

X11Display::X11Display(int width, int height, const Identity& identity, const char* name, Fit fit)
    : m_Width(width), m_Height(height), m_X(std::make_unique<Connection>()), m_TileRows(std::min(height, TILE_ROWS))
{
    if (width <= 0 || height <= 0) throw Error("the screen has no size");
    // A write to a connection the server has closed then fails (and the
    // loss is noted) instead of ending the process. Only this thread's
    // mask: SIGPIPE is sent to the thread that wrote.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const char* shown = name ? name : std::getenv("DISPLAY");
    if (!shown || !*shown) throw Error("no display: DISPLAY is not set");
    // Threads other than this one never call Xlib, but the platform's own
    // threads start processes; XInitThreads is not needed for that.
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnIOError);
    Display* display = XOpenDisplay(shown);
    if (!display) throw Error(std::string("cannot open the display ") + shown);
    m_X->display = display;
    XSetIOErrorExitHandler(
        display, [](Display*, void* self) { static_cast<X11Display*>(self)->m_Lost.store(true); }, this);
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);

    auto fail = [&](const std::string& why) {
        XCloseDisplay(display);
        m_X->display = nullptr;
        throw Error("cannot use the display " + std::string(shown) + ": " + why);
    };
    XVisualInfo want{};
    want.screen = DefaultScreen(display);
    want.depth = DEPTH;
    want.c_class = TrueColor;
    XVisualInfo found{};
    if (!XMatchVisualInfo(display, want.screen, DEPTH, TrueColor, &found) || found.red_mask != RED_MASK ||
        found.green_mask != GREEN_MASK || found.blue_mask != BLUE_MASK)
        fail("it has no 24-bit true-colour visual");
    m_X->visual = found.visual;
    if (width > DisplayWidth(display, want.screen) || height > DisplayHeight(display, want.screen))
        std::fprintf(stderr, "display: the screen (%dx%d) is larger than the display (%dx%d)\n", width, height,
                     DisplayWidth(display, want.screen), DisplayHeight(display, want.screen));

    Window root = RootWindow(display, want.screen);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, root, found.visual, AllocNone);
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    // Property changes tell each piece of a paste that comes in pieces.
    attributes.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                            ButtonReleaseMask | KeyPressMask | EnterWindowMask | LeaveWindowMask | PropertyChangeMask;
    m_Window =
        XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, DEPTH,
                      InputOutput, found.visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (fit.toWorkArea) {
        auto [roomWidth, roomHeight] = RoomLeft(root);
        if (roomWidth > 0 && roomHeight > 0 && (roomWidth < width || roomHeight < height)) {
            width = std::max(std::min(width, roomWidth), std::min(width, fit.leastWidth));
            height = std::max(std::min(height, roomHeight), std::min(height, fit.leastHeight));
            XResizeWindow(display, m_Window, static_cast<unsigned>(width), static_cast<unsigned>(height));
            m_Width = width;
            m_Height = height;
            m_TileRows = std::min(height, TILE_ROWS);
        }
    }

    // A fixed size: the platform's screen does not change under it.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, m_Window, hints);
    XFree(hints);
    // Every atom in one round trip to the server, not one each.
    char* names[] = {const_cast<char*>("UTF8_STRING"),      const_cast<char*>("WM_PROTOCOLS"),
                     const_cast<char*>("WM_DELETE_WINDOW"), const_cast<char*>("_NET_WM_NAME"),
                     const_cast<char*>("_NET_WM_PID"),      const_cast<char*>("_NET_WM_ICON")};
    Atom* atoms[] = {&m_X->utf8, &m_X->protocols, &m_X->deleteWindow, &m_X->netWmName, &m_X->netWmPid, &m_X->netWmIcon};
    constexpr int ATOMS = sizeof names / sizeof names[0];
    static_assert(ATOMS == sizeof atoms / sizeof atoms[0]);
    Atom interned[ATOMS] = {};
    if (!XInternAtoms(display, names, ATOMS, False, interned)) fail("it gives no atoms");
    for (int i = 0; i < ATOMS; ++i) *atoms[i] = interned[i];
    m_Paste = std::make_unique<X11Paste>(display);
    SetIdentity(identity);
    XSetWMProtocols(display, m_Window, &m_X->deleteWindow, 1);
    // Keys typed while the window has the focus come to it.
    XWMHints* wm = XAllocWMHints();
    wm->flags = InputHint;
    wm->input = True;
    XSetWMHints(display, m_Window, wm);
    XFree(wm);

    m_X->gc = XCreateGC(display, m_Window, 0, nullptr);
    MakeImage();
    m_WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_WakeFd < 0) fail(std::string("eventfd: ") + std::strerror(errno));
    XMapWindow(display, m_Window);
    XSync(display, False);
    if (m_Lost.load()) fail("the connection broke");
}

std::pair<int, int> X11Display::RoomLeft(unsigned long root)
{
    Display* display = m_X->display;
    auto cardinals = [&](unsigned long window, const char* property) {
        std::vector<long> values;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        return values;
    };
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    // x, y, width, height for each desktop.
    std::vector<long> area = cardinals(root, "_NET_WORKAREA");
    std::vector<long> current = cardinals(root, "_NET_CURRENT_DESKTOP");
    size_t desktop = current.empty() || current[0] < 0 ? 0 : static_cast<size_t>(current[0]);
    if (area.size() < 4 * (desktop + 1)) desktop = 0;
    if (area.size() >= 4 && area[4 * desktop + 2] > 0 && area[4 * desktop + 3] > 0) {
        width = static_cast<int>(std::min<long>(width, area[4 * desktop + 2]));
        height = static_cast<int>(std::min<long>(height, area[4 * desktop + 3]));
    }
    // A window manager that runs, and says it answers the question, says
    // what frame it will put round the window when asked before it is
    // mapped; a busy one may take its time, so the wait is long, and one
    // that never answers costs FRAME_WAIT_MS, once.
    Atom askFrame = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    std::vector<long> supported = cardinals(root, "_NET_SUPPORTED");
    if (!cardinals(root, "_NET_SUPPORTING_WM_CHECK").empty() &&
        std::find(supported.begin(), supported.end(), static_cast<long>(askFrame)) != supported.end()) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = m_Window;
        request.xclient.message_type = askFrame;
        request.xclient.format = 32;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XFlush(display);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FRAME_WAIT_MS);
        std::vector<long> frame;
        while ((frame = cardinals(m_Window, "_NET_FRAME_EXTENTS")).size() < 4 && !m_Lost.load() &&
               std::chrono::steady_clock::now() < until)
            poll(nullptr, 0, 10);
        // left, right, top, bottom
        if (frame.size() >= 4) {
            width -= static_cast<int>(std::clamp<long>(frame[0] + frame[1], 0, width));
            height -= static_cast<int>(std::clamp<long>(frame[2] + frame[3], 0, height));
        }
    }
    return {width, height};
}

void X11Display::SetIdentity(const Identity& identity)
{
    Display* display = m_X->display;
    XStoreName(display, m_Window, identity.title.c_str());
    XChangeProperty(display, m_Window, m_X->netWmName, m_X->utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(identity.title.data()),
                    static_cast<int>(identity.title.size()));

    // Xlib's class hint takes writable strings; it only reads them.
    std::string instance = identity.instance, className = identity.className;
    XClassHint hint;
    hint.res_name = instance.data();
    hint.res_class = className.data();
    XSetClassHint(display, m_Window, &hint);

    // The process id means something only with the machine it runs on,
    // so the two go together.
    char host[HOST_NAME_MAX + 1] = "";
    if (gethostname(host, sizeof host) == 0 && host[0]) {
        host[HOST_NAME_MAX] = '\0';
        XTextProperty machine;
        char* list[] = {host};
        if (XStringListToTextProperty(list, 1, &machine)) {
            XSetWMClientMachine(display, m_Window, &machine);
            XFree(machine.value);
        }
        long pid = static_cast<long>(getpid());
        XChangeProperty(display, m_Window, m_X->netWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }

    // _NET_WM_ICON: for each picture its width, its height, then its
    // pixels as 0xAARRGGBB, one to a CARDINAL. Format 32 travels as C
    // longs, whatever their width.
    std::vector<long> icon;
    for (const Icon& picture : identity.icons) {
        size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
        if (picture.width <= 0 || picture.height <= 0 || picture.argb.size() != count) continue;
        icon.push_back(picture.width);
        icon.push_back(picture.height);
        for (uint32_t pixel : picture.argb) icon.push_back(static_cast<long>(pixel));
    }
    if (!icon.empty())
        XChangeProperty(display, m_Window, m_X->netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

void X11Display::MakeImage()
{
    Display* display = m_X->display;
    if (XShmQueryExtension(display)) {
        auto shm = std::make_unique<Shm>();
        const int rows = m_TileRows * TILE_SLOTS;
        shm->image = XShmCreateImage(display, m_X->visual, DEPTH, ZPixmap, nullptr, &shm->info,
                                     static_cast<unsigned>(m_Width), static_cast<unsigned>(rows));
        if (shm->image && shm->image->bits_per_pixel == BITS_PER_PIXEL && shm->image->bytes_per_line == m_Width * 4 &&
            (shm->image->byte_order == LSBFirst) == IsLittleEndian()) {
            size_t size = static_cast<size_t>(shm->image->bytes_per_line) * static_cast<size_t>(rows);
            shm->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            if (shm->info.shmid >= 0) {
                shm->info.shmaddr = AttachSegment(shm->info.shmid, size);
                if (shm->info.shmaddr != reinterpret_cast<char*>(-1)) {
                    shm->image->data = shm->info.shmaddr;
                    shm->info.readOnly = True;
                    // A remote server refuses the attach with an error:
                    // then the pixels go through the connection.
                    g_LastError.store(0);
                    bool reported = g_Reported.exchange(true);
                    XShmAttach(display, &shm->info);
                    XSync(display, False);
                    g_Reported.store(reported);
                    shm->attached = g_LastError.load() == 0 && !m_Lost.load();
                }
                // Gone as soon as both sides let go, even after a crash.
                shmctl(shm->info.shmid, IPC_RMID, nullptr);
            }
        }
        if (shm->attached) {
            // The tiles are the segment itself: what is composed into them
            // is presented without a copy.
            const size_t tileBytes = static_cast<size_t>(shm->image->bytes_per_line) * static_cast<size_t>(m_TileRows);
            for (int slot = 0; slot < TILE_SLOTS; ++slot)
                m_Tiles.push_back(std::make_unique<os::Bitmap>(m_Width, m_TileRows,
                                                               reinterpret_cast<uint8_t*>(shm->image->data) +
                                                                   static_cast<size_t>(slot) * tileBytes));
            m_Outstanding.assign(TILE_SLOTS, 0);
            shm->completion = XShmGetEventBase(display) + ShmCompletion;
            m_Shm = std::move(shm);
            return;
        }
        if (shm->image) {
            if (shm->info.shmaddr && shm->info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm->info.shmaddr);
            shm->image->data = nullptr;
            XDestroyImage(shm->image);
        }
    }
    // One tile of its own rows, sent through the connection, which has
    // copied them when the put returns.
    m_Tiles.push_back(std::make_unique<os::Bitmap>(m_Width, m_TileRows));
    m_Outstanding.assign(1, 0);
    os::Bitmap& tile = *m_Tiles.front();
    m_X->image = XCreateImage(display, m_X->visual, DEPTH, ZPixmap, 0, reinterpret_cast<char*>(tile.LockRaster()),
                              static_cast<unsigned>(m_Width), static_cast<unsigned>(m_TileRows), BITS_PER_PIXEL,
                              tile.GetBytesPerRow());
    if (!m_X->image) throw Error("cannot make an image for the display");
    m_X->image->byte_order = IsLittleEndian() ? LSBFirst : MSBFirst;
}

X11Display::~X11Display()
{
    Display* display = m_X->display;
    bool lost = m_Lost.load();
    if (m_Shm) {
        if (display && !lost) XShmDetach(display, &m_Shm->info);
        if (display && !lost) XSync(display, False);
        shmdt(m_Shm->info.shmaddr);
        m_Shm->image->data = nullptr;
        XDestroyImage(m_Shm->image);
    }
    if (m_X->image) {
        m_X->image->data = nullptr; // the tile's
        XDestroyImage(m_X->image);
    }
    if (display && lost) {
        std::lock_guard lock(g_LostMutex);
        g_Lost->push_back({display, m_X->gc});
    } else if (display) {
        XFreeGC(display, m_X->gc);
        if (m_Window) XDestroyWindow(display, m_Window);
        XCloseDisplay(display);
    }
    if (m_WakeFd >= 0) close(m_WakeFd);
}

void X11Display::Wake()
{
    uint64_t one = 1;
    ssize_t written = write(m_WakeFd, &one, sizeof one);
    (void)written; // a full counter already wakes the loop
}

void X11Display::Stop()
{
    m_Stop.store(true);
    Wake();
}

void X11Display::DrainWake()
{
    uint64_t count;
    while (read(m_WakeFd, &count, sizeof count) > 0) {
    }
}

bool X11Display::CheckLost()
{
    if (!m_Lost.load() && HasHungUp(ConnectionNumber(m_X->display))) m_Lost.store(true);
    return m_Lost.load();
}

void X11Display::PutBand(const os::Rect& band, int slot)
{
    if (m_Lost.load() || !m_Window || !band.IsValid()) return;
    // A server gone since the last look is noticed here rather than by
    // Xlib in the middle of a write.
    if (CheckLost()) return;
    // The band's top-left is the tile's; what lies outside the window or
    // the tile is not put.
    const int x = static_cast<int>(std::floor(band.left)), y = static_cast<int>(std::floor(band.top));
    int left = std::max(0, x), top = std::max(0, y);
    int right = std::min({m_Width - 1, x + m_Width - 1, static_cast<int>(std::floor(band.right))});
    int bottom = std::min({m_Height - 1, y + m_TileRows - 1, static_cast<int>(std::floor(band.bottom))});
    if (left > right || top > bottom) return;
    unsigned width = static_cast<unsigned>(right - left + 1), height = static_cast<unsigned>(bottom - top + 1);
    Display* display = m_X->display;
    if (m_Shm) {
        // The server reads the segment when it comes to the request, and
        // then sends the completion event asked for here: the tile is not
        // drawn over before that (AwaitSlot). Sent at once, so the server
        // reads while the next band is drawn.
        m_Outstanding[static_cast<size_t>(slot)] = NextRequest(display);
        XShmPutImage(display, m_Window, m_X->gc, m_Shm->image, left - x, slot * m_TileRows + top - y, left, top, width,
                     height, True);
        XFlush(display);
    } else {
        // Xlib has taken the rows into its own buffer when this returns.
        XPutImage(display, m_Window, m_X->gc, m_X->image, left - x, top - y, left, top, width, height);
    }
}

void X11Display::AwaitSlot(int slot)
{
    Display* display = m_X->display;
    const unsigned long put = m_Outstanding[static_cast<size_t>(slot)];
    // The server has read the band once it has handled the put: its
    // completion event (or an error, if the put failed) then comes back
    // numbered with the put's request, and Xlib counts what has come. The
    // completions themselves say nothing more and are dropped; every
    // other event stays queued for Run. Spinning on the check would take
    // a processor from the very server it waits for when there is more to
    // run than processors; sleeping at once costs both sides a wake-up a
    // band when there is not (two to three times the frame's time). So the
    // wait yields for a while, then sleeps in poll until the server sends.
    const auto yieldUntil = std::chrono::steady_clock::now() + AWAIT_YIELDING;
    while (put != 0 && !m_Lost.load()) {
        XEvent event;
        while (XCheckIfEvent(display, &event, IsCompletion, reinterpret_cast<XPointer>(&m_Shm->completion))) {
        }
        if (m_Lost.load() || LastKnownRequestProcessed(display) >= put) break;
        if (std::chrono::steady_clock::now() < yieldUntil) {
            sched_yield();
            continue;
        }
        pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        int ready = poll(&fd, 1, -1);
        if (ready < 0 && errno != EINTR) m_Lost.store(true);
        if (ready > 0 && CheckLost()) break;
    }
    for (unsigned long& outstanding : m_Outstanding)
        if (m_Lost.load() || (outstanding != 0 && LastKnownRequestProcessed(display) >= outstanding)) outstanding = 0;
}

void X11Display::AwaitAll()
{
    // The server handles requests in order: the last put read, all are.
    int last = 0;
    for (size_t slot = 0; slot < m_Outstanding.size(); ++slot)
        if (m_Outstanding[slot] > m_Outstanding[static_cast<size_t>(last)]) last = static_cast<int>(slot);
    AwaitSlot(last);
}

os::Bitmap& X11Display::NextTile(int& slot)
{
    slot = (slot + 1) % GetTileCount();
    if (m_Shm) AwaitSlot(slot);
    return *m_Tiles[static_cast<size_t>(slot)];
}

void X11Display::Sync()
{
    if (CheckLost()) return;
    XSync(m_X->display, False);
}

os::Rect X11Display::Show(FrameSource& source, const os::Rect& also)
{
    m_Composed = true;
    // Every put of the last Show, Present or PrepareFrame has been read
    // (each ends with AwaitAll): the first tile is free.
    int slot = 0;
    os::Rect drawn = source.ComposeChanged(
        *m_Tiles.front(),
        [this, &slot](const os::Rect& band) -> os::Bitmap& {
            PutBand(band, slot);
            return NextTile(slot);
        },
        also);
    if (m_Shm) AwaitAll();
    else if (drawn.IsValid()) Sync();
    return drawn;
}

void X11Display::Present(const os::Bitmap& frame, const os::Rect& rect)
{
    if (m_Lost.load() || !m_Window || !rect.IsValid()) return;
    int left = std::max(0, static_cast<int>(std::floor(rect.left)));
    int top = std::max(0, static_cast<int>(std::floor(rect.top)));
    int right = std::min({m_Width - 1, frame.GetWidth() - 1, static_cast<int>(std::floor(rect.right))});
    int bottom = std::min({m_Height - 1, frame.GetHeight() - 1, static_cast<int>(std::floor(rect.bottom))});
    if (left > right || top > bottom) return;
    m_Composed = true;
    const size_t bytes = static_cast<size_t>(right - left + 1) * 4;
    const uint8_t* from = frame.LockRaster();
    int slot = 0; // free, as in Show
    os::Bitmap* tile = m_Tiles.front().get();
    for (int y = top; y <= bottom && !m_Lost.load(); y += m_TileRows) {
        int last = std::min(bottom, y + m_TileRows - 1);
        uint8_t* to = tile->LockRaster();
        for (int row = y; row <= last; ++row)
            std::memcpy(to + static_cast<size_t>(row - y) * static_cast<size_t>(tile->GetBytesPerRow()),
                        from + static_cast<size_t>(row) * static_cast<size_t>(frame.GetBytesPerRow()) +
                            static_cast<size_t>(left) * 4,
                        bytes);
        PutBand(os::Rect(static_cast<float>(left), static_cast<float>(y), static_cast<float>(right),
                         static_cast<float>(last)),
                slot);
        tile = &NextTile(slot);
    }
    if (m_Shm) AwaitAll();
    else Sync();
}

void X11Display::PrepareFrame(const std::function<bool()>& enough)
{
    // The server's first read of a shared segment costs it several times
    // a later one: it reads each tile once now, while the tiles are still
    // all black, as the window's background is. That read gives the
    // segment its pages, so what is left to do here is only to map them.
    if (m_Shm && !m_Composed && !(enough && enough())) {
        for (int slot = 0; slot < GetTileCount(); ++slot)
            PutBand(m_Tiles[static_cast<size_t>(slot)]->GetBounds(), slot);
        AwaitAll();
    }
    // The tiles lie one after the other (a shared segment holds them all).
    uint8_t* pixels = m_Tiles.front()->LockRaster();
    size_t size =
        static_cast<size_t>(m_Tiles.front()->GetBytesPerRow()) * static_cast<size_t>(m_TileRows) * m_Tiles.size();
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Whole pages from the one that holds the first pixel: populating
    // does not change memory, so what lies before the tile is unharmed.
    // A batch at a time, so that a caller's time running out stops it.
    uintptr_t at = reinterpret_cast<uintptr_t>(pixels) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(pixels) + size;
    for (; at < end && !(enough && enough()); at += PREPARED_PAGES * page) {
        size_t length = std::min<uintptr_t>(PREPARED_PAGES * page, end - at);
        if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) == 0) continue;
        // An older kernel: one write a page (inside the tile), of what is there.
        for (uintptr_t p = std::max(at, reinterpret_cast<uintptr_t>(pixels)); p < at + length; p += page) {
            auto* pixel = reinterpret_cast<volatile uint8_t*>(p);
            *pixel = *pixel;
        }
    }
}

X11Display::End X11Display::Run(FrameSource& source, InputSink& sink, const std::function<void()>& ready)
{
    Display* display = m_X->display;
    bool first = true, end = false;
    for (;;) {
        while (!end && !m_Lost.load() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            Handle(&event, sink, end);
        }
        if (m_Lost.load()) return End::Lost;
        if (end) return End::Closed;
        if (m_Stop.load()) return End::Stopped;
        if (m_Mapped && first) {
            first = false;
            DrainWake();
            // Whatever was exposed before is in the whole picture.
            m_Exposed = os::Rect();
            Show(source, os::Rect(0, 0, static_cast<float>(m_Width - 1), static_cast<float>(m_Height - 1)));
            if (m_Lost.load()) return End::Lost;
            if (ready) ready();
        }
        // Events read while a band was awaited are handled before the
        // wait for more.
        if (XEventsQueued(display, QueuedAlready) > 0) continue;
        if (!first && m_Exposed.IsValid()) {
            // The server lost those pixels and there is no copy of them
            // here: they are drawn again from the screen as it is now.
            os::Rect exposed = m_Exposed;
            m_Exposed = os::Rect();
            Show(source, exposed);
            continue;
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw Error(std::string("waiting for the display: ") + std::strerror(errno));
        }
        if (fds[1].revents & POLLIN) {
            DrainWake();
            if (m_Stop.load()) return End::Stopped;
            if (!first) Show(source, os::Rect());
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && HasHungUp(fds[0].fd)) {
            m_Lost.store(true);
            return End::Lost;
        }
    }
}

void X11Display::Handle(const void* raw, InputSink& sink, bool& end)
{
    const XEvent& event = *static_cast<const XEvent*>(raw);
    switch (event.type) {
    case MapNotify: m_Mapped = true; break;
    case Expose:
        m_Exposed = m_Exposed | os::Rect(static_cast<float>(event.xexpose.x), static_cast<float>(event.xexpose.y),
                                         static_cast<float>(event.xexpose.x + event.xexpose.width - 1),
                                         static_cast<float>(event.xexpose.y + event.xexpose.height - 1));
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == m_Window) {
            end = true;
            m_Window = 0; // gone already: nothing to destroy
        }
        break;
    case ClientMessage:
        if (event.xclient.message_type == m_X->protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_X->deleteWindow)
            end = true;
        break;
    case MotionNotify:
        // Every motion is passed on, none merged: the views see the same
        // steps of transits the pointer made (an enter, then moves).
        sink.Input(Pointer(os::InputEvent::POINTER_MOVED, event.xmotion.x, event.xmotion.y, event.xmotion.state));
        break;
    case EnterNotify:
        sink.Input(Pointer(os::InputEvent::POINTER_MOVED, event.xcrossing.x, event.xcrossing.y, event.xcrossing.state));
        break;
    case LeaveNotify:
        // While a button is held the pointer stays ours (the drag goes on
        // outside); otherwise it has left the screen.
        if (event.xcrossing.mode == NotifyNormal &&
            !(event.xcrossing.state & (Button1Mask | Button2Mask | Button3Mask)))
            sink.Input(Pointer(os::InputEvent::POINTER_MOVED, OUTSIDE, OUTSIDE, event.xcrossing.state));
        break;
    case ButtonPress:
    case ButtonRelease: {
        // X numbers the middle button 2 and the secondary 3; 4 and 5 are
        // the wheel's notches away from and towards the person, each a
        // press and a release.
        unsigned button = event.xbutton.button;
        const XButtonEvent& b = event.xbutton;
        if (button == Button4 || button == Button5) {
            if (event.type == ButtonPress)
                sink.Input(os::InputEvent::ForWheel(os::Point(static_cast<float>(b.x), static_cast<float>(b.y)),
                                                    button == Button5 ? 1.0f : -1.0f));
            break;
        }
        if (button < Button1 || button > Button3) break;
        if (event.type == ButtonRelease) {
            sink.Input(Pointer(os::InputEvent::BUTTON_UP, b.x, b.y, b.state));
            break;
        }
        sink.Input(Pointer(os::InputEvent::POINTER_MOVED, b.x, b.y, b.state));
        os::InputEvent down = Pointer(os::InputEvent::BUTTON_DOWN, b.x, b.y, b.state);
        down.button = button == Button1   ? os::MOUSE_PRIMARY
                      : button == Button3 ? os::MOUSE_SECONDARY
                                          : os::MOUSE_MIDDLE;
        sink.Input(down);
        // The middle button pastes the primary selection, as on any X
        // desktop: asked for here, it comes in a SelectionNotify.
        if (button == Button2) m_Paste->AskPrimary(m_Window, b.time);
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
        std::optional<os::InputEvent> pressed = KeyEvent(keysym, Modifiers(key.state));
        if (!pressed) break;
        // A character with Control held is a shortcut: Ctrl+A goes on (a
        // field selects all with it), Ctrl+V pastes the clipboard, and
        // nothing on the screen takes the others. Alt and a letter go on,
        // for the button whose label marks it.
        bool control = (key.state & ControlMask) != 0, alt = (key.state & Mod1Mask) != 0;
        bool character = pressed->key == os::KeyCode::Character;
        const std::string& typed = pressed->text.str();
        bool pass = !control || !character;
        if (character && control && !alt && (typed == "a" || typed == "A")) pass = true;
        if (character && control && !alt && (typed == "v" || typed == "V")) m_Paste->AskClipboard(m_Window, key.time);
        if (pass) sink.Input(*pressed);
        break;
    }
    default: break;
    }
}

std::optional<os::InputEvent> X11Display::KeyEvent(unsigned long keysym, uint32_t modifiers)
{
    struct Named {
        unsigned long keysym;
        os::KeyCode code;
    };
    using K = os::KeyCode;
    static constexpr Named named[] = {
        {XK_Return, K::Return},    {XK_KP_Enter, K::Return},     {XK_Escape, K::Escape}, {XK_Tab, K::Tab},
        {XK_ISO_Left_Tab, K::Tab}, {XK_BackSpace, K::BackSpace}, {XK_Delete, K::Delete}, {XK_KP_Delete, K::Delete},
        {XK_space, K::Space},      {XK_KP_Space, K::Space},      {XK_Up, K::Up},         {XK_KP_Up, K::Up},
        {XK_Down, K::Down},        {XK_KP_Down, K::Down},        {XK_Left, K::Left},     {XK_KP_Left, K::Left},
        {XK_Right, K::Right},      {XK_KP_Right, K::Right},      {XK_Home, K::Home},     {XK_KP_Home, K::Home},
        {XK_End, K::End},          {XK_KP_End, K::End},          {XK_Menu, K::Menu},     {XK_F10, K::F10},
    };
    for (const Named& n : named)
        if (n.keysym == keysym) return os::InputEvent::ForKey(n.code, modifiers);
    uint32_t c = 0;
    if ((keysym >= 0x21 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) c = static_cast<uint32_t>(keysym);
    else if ((keysym & 0xff000000) == 0x01000000) c = static_cast<uint32_t>(keysym & 0x00ffffff);
    else if (keysym >= XK_KP_0 && keysym <= XK_KP_9) c = static_cast<uint32_t>('0' + (keysym - XK_KP_0));
    // Control characters and surrogates are no key's text.
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0xd800 && c < 0xe000) || c > 0x10ffff) return std::nullopt;
    std::string text;
    os::Utf8::Append(text, c);
    return os::InputEvent::ForCharacter(os::String(std::move(text)), modifiers);
}

std::string X11Display::KeyName(unsigned long keysym)
{
    std::optional<os::InputEvent> key = KeyEvent(keysym);
    return key ? key->GetKeyName().str() : std::string();
}
