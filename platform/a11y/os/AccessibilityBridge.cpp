/*
 * Puts the program's windows, its open menu and its latest notice on the accessibility bus, so
 * that a screen reader can walk, read and operate them. Callers on the window side hand in trees
 * and focus changes; these are stored under one mutex, compared with what was there, and the
 * differences are queued as signals. A single bus thread answers the reader's calls from copies
 * taken under that mutex and sends the queued signals. What a reader does goes back as tasks
 * posted to the window or as input events, and is not waited for. The bridge must be connected
 * before it is made known as an observer, and once started it lives until the process ends.
 */
#include "os/AccessibilityBridge.h"

#include "os/Accessible.h"
#include "os/DbusLibrary.h"
#include "os/Desktop.h"
#include "os/DesktopListener.h"
#include "os/InputRouter.h"
#include "os/Menu.h"
#include "os/SessionBus.h"
#include "os/Utf8.h"
#include "os/View.h"
#include "os/Window.h"

#include <atspi/atspi-constants.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace os {

namespace {

// How long finding the bus and registering may take at start.
constexpr int START_TIMEOUT_MS = 2000;
// A node's path is this prefix and its id in decimal: id 42 is served at
// /org/a11y/atspi/accessible/42. PathOf writes it and Find reads it back, so the two must change
// together.
constexpr const char* OBJECT_PREFIX = "/org/a11y/atspi/accessible/";
// An announcement's politeness: after what is being read (2 interrupts).
constexpr int ANNOUNCE_POLITE = 1;
// Answered in Handle before the path is looked up, as no node stands behind it.
constexpr const char* CACHE_PATH = "/org/a11y/atspi/cache";
// One cached object: itself, its application, its parent, its index, its
// child count, interfaces, name, role, description and states.
constexpr const char* CACHE_ITEM = "((so)(so)(so)iiassusau)";
constexpr const char* SOCKET_INTERFACE = "org.a11y.atspi.Socket";
constexpr const char* VALUE_INTERFACE = "org.a11y.atspi.Value";
constexpr const char* TEXT_INTERFACE = "org.a11y.atspi.Text";
constexpr const char* SELECTION_INTERFACE = "org.a11y.atspi.Selection";
constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";
constexpr const char* EVENT_OBJECT = "org.a11y.atspi.Event.Object";
constexpr const char* EVENT_WINDOW = "org.a11y.atspi.Event.Window";
constexpr const char* EVENT_FOCUS = "org.a11y.atspi.Event.Focus";
// The tree key of the open menu, which belongs to no window.
const Window* const MENU_KEY = nullptr;

// The switch has no default, so that a compiler can warn when a role is added to the enumeration
// and forgotten here; such a value meanwhile comes out as unknown. The application's own role is
// not in the list, as Reply picks it for the root object.
AtspiRole RoleOf(accessible_role role)
{
    switch (role) {
    case ACC_ROLE_FILLER: return ATSPI_ROLE_FILLER;
    case ACC_ROLE_PANEL: return ATSPI_ROLE_PANEL;
    case ACC_ROLE_FRAME: return ATSPI_ROLE_FRAME;
    case ACC_ROLE_DIALOG: return ATSPI_ROLE_DIALOG;
    case ACC_ROLE_ALERT: return ATSPI_ROLE_ALERT;
    case ACC_ROLE_PUSH_BUTTON: return ATSPI_ROLE_PUSH_BUTTON;
    case ACC_ROLE_CHECK_BOX: return ATSPI_ROLE_CHECK_BOX;
    case ACC_ROLE_SLIDER: return ATSPI_ROLE_SLIDER;
    case ACC_ROLE_COMBO_BOX: return ATSPI_ROLE_COMBO_BOX;
    case ACC_ROLE_LIST: return ATSPI_ROLE_LIST;
    case ACC_ROLE_LIST_ITEM: return ATSPI_ROLE_LIST_ITEM;
    case ACC_ROLE_MENU: return ATSPI_ROLE_MENU;
    case ACC_ROLE_MENU_ITEM: return ATSPI_ROLE_MENU_ITEM;
    case ACC_ROLE_LABEL: return ATSPI_ROLE_LABEL;
    case ACC_ROLE_TEXT: return ATSPI_ROLE_TEXT;
    case ACC_ROLE_SEPARATOR: return ATSPI_ROLE_SEPARATOR;
    case ACC_ROLE_ICON: return ATSPI_ROLE_ICON;
    case ACC_ROLE_NOTIFICATION: return ATSPI_ROLE_NOTIFICATION;
    case ACC_ROLE_PROGRESS_BAR: return ATSPI_ROLE_PROGRESS_BAR;
    }
    return ATSPI_ROLE_UNKNOWN;
}

// The words a reader gets for GetRoleName. A role added to RoleOf needs a line here as well, or it
// is spoken of as "unknown".
const char* RoleName(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_APPLICATION: return "application";
    case ATSPI_ROLE_FILLER: return "filler";
    case ATSPI_ROLE_PANEL: return "panel";
    case ATSPI_ROLE_FRAME: return "frame";
    case ATSPI_ROLE_DIALOG: return "dialog";
    case ATSPI_ROLE_ALERT: return "alert";
    case ATSPI_ROLE_PUSH_BUTTON: return "push button";
    case ATSPI_ROLE_CHECK_BOX: return "check box";
    case ATSPI_ROLE_SLIDER: return "slider";
    case ATSPI_ROLE_COMBO_BOX: return "combo box";
    case ATSPI_ROLE_LIST: return "list";
    case ATSPI_ROLE_LIST_ITEM: return "list item";
    case ATSPI_ROLE_MENU: return "menu";
    case ATSPI_ROLE_MENU_ITEM: return "menu item";
    case ATSPI_ROLE_LABEL: return "label";
    case ATSPI_ROLE_TEXT: return "text";
    case ATSPI_ROLE_SEPARATOR: return "separator";
    case ATSPI_ROLE_ICON: return "icon";
    case ATSPI_ROLE_NOTIFICATION: return "notification";
    case ATSPI_ROLE_PROGRESS_BAR: return "progress bar";
    default: return "unknown";
    }
}

// One state bit of ours and the bus's number for it.
struct StateName {
    // A mask in AccessibleNode::states. One mask may stand in several rows: enabled is both
    // "enabled" and "sensitive" on the bus.
    uint32_t ours;
    // A bit's number, not a mask: GetState spreads these numbers over two 32-bit words.
    AtspiStateType theirs;
    const char* name; // as a state-changed event's detail
};
// Read in two places: GetState turns a node's masks into the bus's bits with it, and TreeChanged
// takes the names of its state events from it. TreeChanged skips the "sensitive" row, so a node
// that becomes enabled is told of once.
constexpr StateName STATES[] = {
    {ACC_STATE_FOCUSED, ATSPI_STATE_FOCUSED, "focused"},
    {ACC_STATE_FOCUSABLE, ATSPI_STATE_FOCUSABLE, "focusable"},
    {ACC_STATE_CHECKED, ATSPI_STATE_CHECKED, "checked"},
    {ACC_STATE_CHECKABLE, ATSPI_STATE_CHECKABLE, "checkable"},
    {ACC_STATE_ENABLED, ATSPI_STATE_ENABLED, "enabled"},
    {ACC_STATE_ENABLED, ATSPI_STATE_SENSITIVE, "sensitive"},
    {ACC_STATE_SHOWING, ATSPI_STATE_SHOWING, "showing"},
    {ACC_STATE_VISIBLE, ATSPI_STATE_VISIBLE, "visible"},
    {ACC_STATE_MODAL, ATSPI_STATE_MODAL, "modal"},
    {ACC_STATE_SELECTED, ATSPI_STATE_SELECTED, "selected"},
    {ACC_STATE_SELECTABLE, ATSPI_STATE_SELECTABLE, "selectable"},
    {ACC_STATE_ACTIVE, ATSPI_STATE_ACTIVE, "active"},
};

// Characters `from` to `to` (not included) of `text`; -1 for `to` is the end.
std::string SliceCharacters(const std::string& text, int32_t from, int32_t to)
{
    // Positions count characters, while `offset` counts bytes and moves from edge to edge. For
    // "añb" from 1 to 2, `start` is set at byte 1, the two bytes of ñ are stepped over, and the
    // loop breaks at byte 3, which leaves "ñ". A negative start counts as 0.
    from = std::max(from, 0);
    size_t start = std::string::npos, offset = 0;
    int32_t i = 0;
    for (; offset < text.size(); ++i) {
        if (i == from) start = offset;
        if (to >= 0 && i == to) break;
        offset = Utf8::NextEdge(text, offset);
    }
    // Reaches the case where the loop ran out just as `i` got to `from`: a start right at the end
    // of the text, or an empty text, gives an empty slice. A start beyond the end, or beyond `to`,
    // leaves `start` unset and gives an empty string too.
    if (i == from) start = offset;
    if (start == std::string::npos || start > offset) return std::string();
    return text.substr(start, offset - start);
}

// Where a reader's presses go (AccessibilityBridge::SetInput); empty: the
// input router.
std::mutex s_InputMutex;
// Called with s_InputMutex held (see DoAction), so once SetInput has returned, the function it
// replaced is no longer running and what that function points to may go. The function must not
// call SetInput itself: the mutex is not recursive.
std::function<void(const InputEvent&)> s_Input;

// Rounds to the nearest whole pixel, halves away from zero: 10.5 gives 11 and -0.5 gives -1.
int Pixel(float value) { return static_cast<int>(std::lround(value)); }

// An event for the bus, made under the bridge's lock and sent by its thread.
struct Signal {
    // Takes the value arguments last, so that an event without an object passes {} for `refPath`
    // and one without words leaves `text` out.
    Signal(std::string path, const char* interface, const char* member, std::string detail, int detail1, int detail2,
           std::string refPath, std::optional<std::string> text = std::nullopt)
        : path(std::move(path)),
          interface(interface),
          member(member),
          detail(std::move(detail)),
          detail1(detail1),
          detail2(detail2),
          refPath(std::move(refPath)),
          text(std::move(text))
    {}
    std::string path;
    // Kept as bare pointers, here and in `member`: they must outlive the queue, so pass string
    // literals or the constants above, not the c_str() of a local string.
    const char* interface;
    const char* member;
    std::string detail;
    // Its meaning goes with the event: 1 or 0 for a state that was set or cleared, a child's index
    // for ChildrenChanged, the politeness for an announcement.
    int detail1;
    int detail2;
    std::string refPath;             // when set, the event's value is this object
    std::optional<std::string> text; // else, when set, these words
};

// Two sides meet here. The observer and listener methods run on the threads that call them, and
// change the stored trees under m_Mutex; the bus thread runs Serve, and from it Handle and
// SendSignals. A method whose name ends in Locked expects its caller to hold m_Mutex, which is not
// recursive, so a method that takes the mutex itself must not be called from one of those.
class Bridge final : public AccessibilityObserver, public DesktopListener {
public:
    explicit Bridge(String name) : m_Name(std::move(name)) {}

    bool Connect(String* why, const String& displayBus);
    // Lets go of a connection Connect made before it failed.
    void Close()
    {
        // Null when no bus was reached; libdbus may not even be loaded then, so it must not be
        // called. Closing comes before the reference is dropped, as libdbus does not allow the
        // last reference to an open connection to go.
        if (!m_Connection) return;
        Dbus().connection_close(m_Connection);
        Dbus().connection_unref(m_Connection);
        m_Connection = nullptr;
    }
    void Serve();

    void TreeChanged(const Window* window, AccessibleTree tree) override;
    void WindowShown(Window* window) override { ShownChanged(window, true); }
    void WindowHidden(Window* window) override { ShownChanged(window, false); }
    void WindowFocused(Window* window) override;
    void WindowClosed(Window* window) override;
    void MenuOpened(Menu* menu) override;
    void MenuClosed(Menu* menu) override;
    void Announce(const String& text);

    // A node found by its path, copied out under the lock.
    struct Found {
        // Set for the application object itself. Its node then carries just a name and states,
        // with no frame and no actions, and for this reason Reply keeps the component calls away
        // from it.
        bool root = false;
        AccessibleNode node;
        std::string parentPath;
        // In the order of the node's children, so that an index from the reader, and the numbers
        // in `selected`, can be used on it directly.
        std::vector<std::string> childPaths;
        // For a window or menu, its place among those now shown, or -1 while it is hidden.
        int indexInParent = 0;
        // For a list: which children are selected.
        std::vector<int> selected;
        // Where its window's and its parent's top-left are on the screen,
        // for a reader that asks in their coordinates.
        Point windowLeftTop, parentLeftTop;
    };

private:
    std::optional<Found> Find(const std::string& path);
    std::string PathOf(uint64_t id) const { return OBJECT_PREFIX + std::to_string(id); }
    // The windows (and menu) a reader sees at the top, in opening order.
    std::vector<const Window*> ShownKeysLocked() const;
    uint32_t StatesLocked(const Window* key, const AccessibleNode& node) const;
    uint64_t FocusedIdLocked() const;
    void FocusMaybeMovedLocked();
    void ShownChanged(const Window* window, bool shown);
    // The caller holds m_Mutex, and calls Wake after letting go of it.
    void Queue(Signal signal);
    // Takes m_Mutex itself, so it must be called outside the locked block that queued the signals.
    void Wake();

    DBusHandlerResult Handle(DBusMessage* message);
    DBusMessage* Reply(DBusMessage* call, const Found& found, const char* interface, const char* member);
    void AppendRef(DBusMessageIter* iter, const std::string& path) const;
    void AppendProperty(DBusMessageIter* iter, const Found& found, const char* interface, const char* property) const;
    bool DoAction(const Found& found, int index);
    // Queues `act` to the view that node `id` belongs to, on its window's
    // thread, and returns at once; false when the node is in no window.
    bool ActOnView(uint64_t id, std::function<void(View&)> act);
    void SendSignals();

    static DBusHandlerResult Dispatch(DBusConnection*, DBusMessage* message, void* data)
    {
        return static_cast<Bridge*>(data)->Handle(message);
    }

    String m_Name;
    DBusConnection* m_Connection = nullptr;
    // Our own name on the bus, given by the bus; it stands in the references to our objects that
    // AppendRef writes.
    std::string m_UniqueName;
    // With m_DesktopPath, the object that the registry named as our parent when it took us in; the
    // root object's Parent property answers with it.
    std::string m_DesktopName;
    std::string m_DesktopPath;
    // An eventfd that Serve polls beside the connection, so that a signal queued on another thread
    // gets the bus thread out of its sleep.
    int m_Wake = -1;

    // Guards the trees, their order and index, the focus, the queued signals and the notice. One
    // change must be made under one hold of it, or a reader could find an index that no longer
    // fits its tree.
    mutable std::mutex m_Mutex;
    // No tree in here is empty: TreeChanged turns an empty one away and MenuOpened puts the menu
    // itself in first. The rest of the class relies on this and reads nodes[0], the window or menu
    // itself, without asking.
    std::map<const Window*, AccessibleTree> m_Trees;
    std::vector<const Window*> m_Order; // windows in the order first seen
    // From a node's id to its tree's key and its position in that tree's nodes. It must be made
    // anew whenever positions change, and its entries must go together with the tree, as Find
    // looks up the tree without expecting it to be missing.
    std::unordered_map<uint64_t, std::pair<const Window*, int>> m_Index;
    const Window* m_FocusWindow = nullptr;
    // The focused node last told to the reader, 0 for none. FocusMaybeMovedLocked compares with
    // it, so it may be called after a change that did not touch the focus.
    uint64_t m_FocusedId = 0;
    std::vector<Signal> m_Signals;
    // A number given to us over the bus by setting the Id property, and handed back when that
    // property is read.
    int32_t m_AppId = 0;
    // The Dock's latest notice, a notification among the application's
    // children after its windows, until the next one replaces it.
    std::optional<AccessibleNode> m_Notice;
    // One id serves for the notices one after another: a new notice is the same object with
    // another name, not another child.
    const uint64_t m_NoticeId = AccessibilityObserver::NewId();
};

// Finds the address, opens the bus, gets ready to be called, and then registers with the registry,
// which answers with our parent. False leaves the words for it in `why`; the connection may be
// open by then, so the caller must follow a failure with Close.
bool Bridge::Connect(String* why, const String& displayBus)
{
    // Adds libdbus's own words when an error is given and set, and frees it. Pass nullptr while
    // `error` has not been initialised: looking into it then would read whatever is on the stack.
    auto fail = [&](const std::string& text, DBusError* error) {
        if (why) *why = String(text + (error && Dbus().error_is_set(error) ? std::string(": ") + error->message : ""));
        if (error) Dbus().error_free(error);
        return false;
    };
    // Made only once a bus is reached: libdbus is loaded with the first
    // connection, so there is none to make it before.
    DBusError error;
    // Whether error_init has run on `error`. The address may come from the environment, or the
    // session bus may not open, and in both cases the struct is still raw memory.
    bool errorMade = false;
    std::string address;
    if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) {
        address = given;
    } else {
        // Only a session bus that is there already: the library's own
        // fallback would start one for the X display.
        auto fromSession = [&]() -> std::string {
            // Gives an empty string when it has found the address, else the reason, which is shown
            // only if the display names no bus either.
            std::string sessionAddress = SessionBus::FindAddress();
            if (sessionAddress.empty()) return "no session bus";
            SessionBus::Opened opened = SessionBus::Open(sessionAddress);
            if (!opened.connection)
                return opened.reached ? "the session bus refused us" : "cannot reach the session bus";
            DBusConnection* session = opened.connection;
            Dbus().error_init(&error);
            errorMade = true;
            DBusMessage* call =
                Dbus().message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
            DBusMessage* reply = Dbus().connection_send_with_reply_and_block(session, call, START_TIMEOUT_MS, &error);
            Dbus().message_unref(call);
            const char* text = nullptr;
            // `text` points into the reply, so it is copied into `address` before the reply is
            // released below. When the call failed there is no reply, and `error` holds the
            // reason.
            if (reply && Dbus().message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
                address = text;
            if (reply) Dbus().message_unref(reply);
            // The session bus was needed just for this one question; the connection that is kept
            // is the one to the accessibility bus.
            SessionBus::Close(session);
            return address.empty() ? "no accessibility bus on the session bus" : "";
        };
        std::string problem = fromSession();
        if (!problem.empty()) {
            // Last, what the display's desktop says (its root window's word).
            if (displayBus.empty()) return fail(problem, errorMade ? &error : nullptr);
            address = displayBus.str();
        }
    }
    SessionBus::Opened opened = SessionBus::Open(address);
    if (!opened.connection) {
        std::string problem =
            opened.reached ? "the accessibility bus refused us" : "cannot reach the accessibility bus";
        return fail(problem + (opened.error.empty() ? "" : ": " + opened.error), nullptr);
    }
    // A failed question to the session bus may have left its error set although the display's
    // address then worked. libdbus wants an unset error for the next call, so it is freed and made
    // afresh.
    if (errorMade) Dbus().error_free(&error);
    Dbus().error_init(&error);
    m_Connection = opened.connection;
    m_UniqueName = Dbus().bus_get_unique_name(m_Connection);

    static const DBusObjectPathVTable table = {nullptr, &Bridge::Dispatch, nullptr, nullptr, nullptr, nullptr};
    // A fallback at "/" takes the calls for paths below it, so windows and views need no
    // registering one by one as they come and go. It is in place before the registry hears of us;
    // a call that arrives earlier than Serve waits in the connection's queue.
    Dbus().connection_register_fallback(m_Connection, "/", &table, this);

    // Embed carries one struct of a bus name and an object path, our unique name and the root
    // object. The reply has the same shape and names the object we now hang under.
    DBusMessage* call =
        Dbus().message_new_method_call(ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT, SOCKET_INTERFACE, "Embed");
    DBusMessageIter iter, ref;
    Dbus().message_iter_init_append(call, &iter);
    Dbus().message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &ref);
    const char* unique = m_UniqueName.c_str();
    const char* root = ATSPI_DBUS_PATH_ROOT;
    Dbus().message_iter_append_basic(&ref, DBUS_TYPE_STRING, &unique);
    Dbus().message_iter_append_basic(&ref, DBUS_TYPE_OBJECT_PATH, &root);
    Dbus().message_iter_close_container(&iter, &ref);
    DBusMessage* reply = Dbus().connection_send_with_reply_and_block(m_Connection, call, START_TIMEOUT_MS, &error);
    Dbus().message_unref(call);
    if (!reply) return fail("the registry did not take the application", &error);
    DBusMessageIter in, desktop;
    // The types are checked before anything is read, since libdbus does not check them when it
    // copies a value out. A reply of another shape leaves the two names empty, and the registry's
    // usual ones are filled in below.
    if (Dbus().message_iter_init(reply, &in) && Dbus().message_iter_get_arg_type(&in) == DBUS_TYPE_STRUCT) {
        Dbus().message_iter_recurse(&in, &desktop);
        const char* text = nullptr;
        if (Dbus().message_iter_get_arg_type(&desktop) == DBUS_TYPE_STRING) {
            Dbus().message_iter_get_basic(&desktop, &text);
            m_DesktopName = text;
            Dbus().message_iter_next(&desktop);
        }
        if (Dbus().message_iter_get_arg_type(&desktop) == DBUS_TYPE_OBJECT_PATH) {
            Dbus().message_iter_get_basic(&desktop, &text);
            m_DesktopPath = text;
        }
    }
    Dbus().message_unref(reply);
    if (m_DesktopPath.empty()) m_DesktopPath = ATSPI_DBUS_PATH_ROOT;
    if (m_DesktopName.empty()) m_DesktopName = ATSPI_DBUS_NAME_REGISTRY;
    // Non-blocking, so that neither a window's thread writing to it nor the bus thread reading it
    // can get stuck there.
    m_Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_Wake < 0) return fail("no eventfd", nullptr);
    return true;
}

// The bus thread's loop: handle what has arrived, send what has been queued, flush, then sleep
// until the connection or m_Wake has something. A signal queued after SendSignals and before the
// poll is not left lying: its Wake has made the eventfd readable, and the poll returns at once.
void Bridge::Serve()
{
    int fd = -1;
    Dbus().connection_get_unix_fd(m_Connection, &fd);
    for (;;) {
        // Emptied before sleeping: messages that libdbus has already read lie in its own queue,
        // and the poll on the descriptor would not show them.
        while (Dbus().connection_dispatch(m_Connection) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        SendSignals();
        Dbus().connection_flush(m_Connection);
        // The bus has gone away. The thread ends, while the bridge itself stays, as windows still
        // call it.
        if (!Dbus().connection_get_is_connected(m_Connection)) return;
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_Wake, POLLIN, 0}};
        // There is no time limit. A signal to the process just takes the loop round once more;
        // another failure of the poll ends the thread.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // One read sets the counter back to 0 however often it was raised: after three calls
            // of Wake it holds 3, and a single pass sends what all three queued. Left unread, it
            // would keep the poll from sleeping.
            if (read(m_Wake, &count, sizeof count) < 0) {
                // Nothing to read is no harm: the signals are sent below.
            }
        }
        // Whatever the poll reports counts, a hang-up too: libdbus must see it to mark the
        // connection as lost, which is what ends this loop. The timeout of 0 takes what is there
        // without waiting, and the messages are handled on the next turn.
        if (fds[0].revents) Dbus().connection_read_write(m_Connection, 0);
    }
}

void Bridge::Wake()
{
    // Most trees change nothing a reader hears of: the thread sleeps on.
    {
        std::lock_guard lock(m_Mutex);
        if (m_Signals.empty()) return;
    }
    uint64_t one = 1;
    if (write(m_Wake, &one, sizeof one) < 0) {
        // The counter is full: the thread is awake already.
    }
}

void Bridge::Queue(Signal signal) { m_Signals.push_back(std::move(signal)); }

// The order here is the order of the root's children, and Find counts a window's index in the same
// list, so the two agree. Windows that are hidden keep their trees but are left out; the open menu
// comes after the windows.
std::vector<const Window*> Bridge::ShownKeysLocked() const
{
    std::vector<const Window*> keys;
    for (const Window* window : m_Order) {
        auto it = m_Trees.find(window);
        if (it != m_Trees.end() && (it->second.nodes[0].states & ACC_STATE_SHOWING)) keys.push_back(window);
    }
    if (m_Trees.count(MENU_KEY)) keys.push_back(MENU_KEY);
    return keys;
}

// A view knows only that it has the focus inside its window; for the reader it is focused when
// that window has the focus too. With two windows that each have such a view, just the one in
// m_FocusWindow reads as focused. The menu's null key is kept out by the test of `key`, even while
// no window has the focus.
uint32_t Bridge::StatesLocked(const Window* key, const AccessibleNode& node) const
{
    uint32_t states = node.states;
    bool focusedWindow = key && key == m_FocusWindow;
    if ((states & ACC_STATE_HAS_FOCUS_CHILD) && focusedWindow) states |= ACC_STATE_FOCUSED;
    if (node.parent < 0 && focusedWindow) states |= ACC_STATE_ACTIVE;
    return states;
}

uint64_t Bridge::FocusedIdLocked() const
{
    auto it = m_Trees.find(m_FocusWindow);
    // Without a focused window the key is null, which is also MENU_KEY, so the search above may
    // have found the menu's tree; the test of m_FocusWindow turns that away.
    if (!m_FocusWindow || it == m_Trees.end()) return 0;
    for (const AccessibleNode& node : it->second.nodes)
        if (node.states & ACC_STATE_HAS_FOCUS_CHILD) return node.id;
    return 0;
}

// Called after the stored trees or m_FocusWindow have changed, and works out the rest by itself.
// When the focus goes from node 7 to node 9, it queues "focused" 0 for 7, "focused" 1 for 9, and
// then the separate focus event for 9.
void Bridge::FocusMaybeMovedLocked()
{
    uint64_t now = FocusedIdLocked();
    if (now == m_FocusedId) return;
    if (m_FocusedId) Queue({PathOf(m_FocusedId), EVENT_OBJECT, "StateChanged", "focused", 0, 0, {}});
    if (now) {
        Queue({PathOf(now), EVENT_OBJECT, "StateChanged", "focused", 1, 0, {}});
        Queue({PathOf(now), EVENT_FOCUS, "Focus", "", 0, 0, {}});
    }
    m_FocusedId = now;
}

// Takes a window's whole new tree, queues what differs from the stored one and then replaces it.
// The comparison and the replacement share one hold of the lock, so a reader sees the old tree or
// the new one, not a mixture.
void Bridge::TreeChanged(const Window* window, AccessibleTree tree)
{
    // Keeps the rule that a stored tree has a first node, the window itself.
    if (tree.nodes.empty()) return;
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Trees.find(window);
        // False for a window seen for the first time, so its first shown tree is told of as a new
        // window.
        bool wasShown = it != m_Trees.end() && (it->second.nodes[0].states & ACC_STATE_SHOWING);
        bool shown = tree.nodes[0].states & ACC_STATE_SHOWING;
        // What a reader follows: states, names and values that changed.
        auto compare = [&](const AccessibleNode& old, const AccessibleNode& node) {
            // The exclusive or leaves the bits that differ, and the mask keeps those told of here:
            // from checked and enabled to just enabled, "checked" is sent with 0. The focus is
            // told by FocusMaybeMovedLocked, and showing by the window events below.
            uint32_t changed = (old.states ^ node.states) &
                               (ACC_STATE_CHECKED | ACC_STATE_SELECTED | ACC_STATE_ENABLED | ACC_STATE_MODAL);
            for (const StateName& state : STATES)
                if ((changed & state.ours) && state.theirs != ATSPI_STATE_SENSITIVE)
                    Queue({PathOf(node.id),
                           EVENT_OBJECT,
                           "StateChanged",
                           state.name,
                           (node.states & state.ours) ? 1 : 0,
                           0,
                           {}});
            if (old.name != node.name)
                Queue({PathOf(node.id), EVENT_OBJECT, "PropertyChange", "accessible-name", 0, 0, {}});
            if (node.hasValue && old.value != node.value)
                Queue({PathOf(node.id), EVENT_OBJECT, "PropertyChange", "accessible-value", 0, 0, {}});
        };
        // The same views in the same order, as mostly: compared pair by
        // pair, and the index holds.
        bool sameNodes = it != m_Trees.end() && it->second.nodes.size() == tree.nodes.size() &&
                         std::equal(tree.nodes.begin(), tree.nodes.end(), it->second.nodes.begin(),
                                    [](const AccessibleNode& a, const AccessibleNode& b) { return a.id == b.id; });
        if (sameNodes) {
            for (size_t i = 0; i < tree.nodes.size(); ++i) compare(it->second.nodes[i], tree.nodes[i]);
        } else {
            if (it != m_Trees.end()) {
                const std::vector<AccessibleNode>& oldNodes = it->second.nodes;
                // Holds pointers into the stored tree, so that tree must stay in place until the
                // comparison is over; it is replaced further down.
                std::unordered_map<uint64_t, const AccessibleNode*> before;
                for (const AccessibleNode& node : oldNodes) before[node.id] = &node;
                std::unordered_map<uint64_t, int> after;
                for (size_t i = 0; i < tree.nodes.size(); ++i) after[tree.nodes[i].id] = static_cast<int>(i);
                // A child that came or went is told at its parent, once:
                // not for the children of one that came or went with it.
                auto place = [](const std::vector<AccessibleNode>& nodes, const AccessibleNode& node) {
                    // Works out the node's own position from its address, so `node` must be an
                    // element of `nodes` and not a copy, and it must have a parent. The result is
                    // its place among its siblings, not in the whole tree.
                    const std::vector<int>& siblings = nodes[static_cast<size_t>(node.parent)].children;
                    int self = static_cast<int>(&node - nodes.data());
                    return static_cast<int>(std::find(siblings.begin(), siblings.end(), self) - siblings.begin());
                };
                for (const AccessibleNode& node : tree.nodes) {
                    auto old = before.find(node.id);
                    if (old != before.end()) {
                        compare(*old->second, node);
                    } else if (node.parent >= 0 && before.count(tree.nodes[static_cast<size_t>(node.parent)].id)) {
                        // Reached only when the parent was there before. A new panel with two
                        // labels in a known window thus gives one "add", for the panel; the reader
                        // finds the labels when it asks for the panel's children.
                        Queue({PathOf(tree.nodes[static_cast<size_t>(node.parent)].id), EVENT_OBJECT, "ChildrenChanged",
                               "add", place(tree.nodes, node), 0, PathOf(node.id)});
                    }
                }
                // The same rule for what has gone, with the index counted in the old tree, since
                // the new one has no place for it.
                for (const AccessibleNode& node : oldNodes)
                    if (!after.count(node.id) && node.parent >= 0 &&
                        after.count(oldNodes[static_cast<size_t>(node.parent)].id))
                        Queue({PathOf(oldNodes[static_cast<size_t>(node.parent)].id), EVENT_OBJECT, "ChildrenChanged",
                               "remove", place(oldNodes, node), 0, PathOf(node.id)});
            } else {
                // A window's first tree. There is nothing to compare it with, and the event for
                // the new window below tells of the whole of it.
                m_Order.push_back(window);
            }
            // The window's old entries go first. Were they left, the id of a view that has gone
            // would lead to whatever node now has its position, or past the end.
            for (auto index = m_Index.begin(); index != m_Index.end();)
                index = index->second.first == window ? m_Index.erase(index) : std::next(index);
            for (size_t i = 0; i < tree.nodes.size(); ++i) m_Index[tree.nodes[i].id] = {window, static_cast<int>(i)};
        }
        // Taken before the move on the next line, which leaves `tree` without its nodes.
        uint64_t windowId = tree.nodes[0].id;
        m_Trees[window] = std::move(tree);
        // A window that is hidden counts as destroyed for the reader, and one that is shown again
        // as created: the root's children are the shown windows, so both events go together.
        if (shown != wasShown) {
            Queue({PathOf(windowId), EVENT_WINDOW, shown ? "Create" : "Destroy", "", 0, 0, {}});
            Queue({ATSPI_DBUS_PATH_ROOT, EVENT_OBJECT, "ChildrenChanged", shown ? "add" : "remove", 0, 0,
                   PathOf(windowId)});
        }
        // Must come after the new tree is stored, since the focused node is looked up there.
        FocusMaybeMovedLocked();
    }
    Wake();
}

// Does the work for hiding alone. The tree and its index entries are kept, and a window shown
// again is told of by TreeChanged.
void Bridge::ShownChanged(const Window* window, bool shown)
{
    if (shown) return; // the window's tree, made as it paints, tells of it
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Trees.find(window);
        if (it == m_Trees.end()) return;
        AccessibleTree& tree = it->second;
        // Already told of as gone, as when a hidden window is closed; a second "Destroy" would
        // name an object the reader has dropped.
        if (!(tree.nodes[0].states & ACC_STATE_SHOWING)) return;
        // Clearing the stored bits is what lets the next shown tree count as a change from hidden
        // to shown in TreeChanged.
        for (AccessibleNode& node : tree.nodes) node.states &= ~(ACC_STATE_SHOWING | ACC_STATE_VISIBLE);
        uint64_t windowId = tree.nodes[0].id;
        Queue({PathOf(windowId), EVENT_WINDOW, "Destroy", "", 0, 0, {}});
        Queue({ATSPI_DBUS_PATH_ROOT, EVENT_OBJECT, "ChildrenChanged", "remove", 0, 0, PathOf(windowId)});
        // Before the check of the focus, so that the view that had it is told to have lost it.
        if (m_FocusWindow == window) m_FocusWindow = nullptr;
        FocusMaybeMovedLocked();
    }
    Wake();
}

// The old window is told to be inactive before the new one is told to be active, and the focused
// view follows. A window without a tree is remembered too: its view's focus is told once
// TreeChanged brings the tree.
void Bridge::WindowFocused(Window* window)
{
    {
        std::lock_guard lock(m_Mutex);
        if (m_FocusWindow == window) return;
        auto it = m_Trees.find(window);
        if (m_FocusWindow && m_Trees.count(m_FocusWindow))
            Queue({PathOf(m_Trees[m_FocusWindow].nodes[0].id), EVENT_WINDOW, "Deactivate", "", 0, 0, {}});
        m_FocusWindow = window;
        if (it != m_Trees.end()) Queue({PathOf(it->second.nodes[0].id), EVENT_WINDOW, "Activate", "", 0, 0, {}});
        FocusMaybeMovedLocked();
    }
    Wake();
}

// The hiding is told first, as that still needs the tree for its paths; then the tree, the order
// and the index entries go under one hold of the lock. ActOnView relies on this: it posts to a
// window it found in the index while holding the same lock.
void Bridge::WindowClosed(Window* window)
{
    ShownChanged(window, false);
    {
        std::lock_guard lock(m_Mutex);
        m_Trees.erase(window);
        std::erase(m_Order, window);
        for (auto index = m_Index.begin(); index != m_Index.end();)
            index = index->second.first == window ? m_Index.erase(index) : std::next(index);
        // ShownChanged returns early for a window that has no tree or is hidden, and leaves the
        // focus as it is, so the pointer to the window is dropped here in any case.
        if (m_FocusWindow == window) m_FocusWindow = nullptr;
    }
}

// Builds a tree of two levels, the menu and its items, and stores it under MENU_KEY in place of an
// earlier one. From then on a reader walks it as it does a window's.
void Bridge::MenuOpened(Menu* menu)
{
    // Told on the thread that opened the menu, which owns its items.
    AccessibleTree tree;
    Rect frame;
    std::vector<Menu::ShownItem> items = menu->GetShownItems(&frame);
    AccessibleNode self;
    uint64_t owner = menu->GetAccessibleId();
    self.id = AccessibilityObserver::PartId(owner, 0);
    self.role = ACC_ROLE_MENU;
    self.name = menu->GetTitle();
    self.frame = frame;
    self.states = ACC_STATE_SHOWING | ACC_STATE_VISIBLE | ACC_STATE_ENABLED;
    tree.Add(std::move(self), -1);
    for (size_t i = 0; i < items.size(); ++i) {
        AccessibleNode item;
        // Part 0 is the menu itself, so the first item is part 1. The parts keep the items' ids
        // apart and tied to their menu.
        item.id = AccessibilityObserver::PartId(owner, static_cast<uint32_t>(i + 1));
        item.role = items[i].separator ? ACC_ROLE_SEPARATOR : ACC_ROLE_MENU_ITEM;
        item.name = StripMnemonic(items[i].label);
        item.frame = items[i].frame;
        item.states = ACC_STATE_SHOWING | ACC_STATE_VISIBLE | ACC_STATE_ENABLED;
        // A separator gets no action, and so does not offer the action interface either. For an
        // item, the click is aimed at the middle: a frame from 10 to 110 across gives 60.
        if (!items[i].separator) {
            Point centre((item.frame.left + item.frame.right) / 2, (item.frame.top + item.frame.bottom) / 2);
            item.actions.push_back({"click", MOUSE_PRIMARY, 1, centre});
        }
        tree.Add(std::move(item), 0);
    }
    {
        std::lock_guard lock(m_Mutex);
        // Drops the items of a menu that was open before, whose ids would otherwise lead into this
        // menu's tree.
        for (auto index = m_Index.begin(); index != m_Index.end();)
            index = index->second.first == MENU_KEY ? m_Index.erase(index) : std::next(index);
        for (size_t i = 0; i < tree.nodes.size(); ++i) m_Index[tree.nodes[i].id] = {MENU_KEY, static_cast<int>(i)};
        std::string path = PathOf(tree.nodes[0].id);
        m_Trees[MENU_KEY] = std::move(tree);
        Queue({path, EVENT_WINDOW, "Create", "", 0, 0, {}});
        Queue({ATSPI_DBUS_PATH_ROOT, EVENT_OBJECT, "ChildrenChanged", "add", 0, 0, path});
    }
    Wake();
}

void Bridge::MenuClosed(Menu*)
{
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Trees.find(MENU_KEY);
        // No menu is stored, so there is nothing to tell.
        if (it == m_Trees.end()) return;
        // Copied out before the tree it is read from is erased.
        std::string path = PathOf(it->second.nodes[0].id);
        m_Trees.erase(it);
        for (auto index = m_Index.begin(); index != m_Index.end();)
            index = index->second.first == MENU_KEY ? m_Index.erase(index) : std::next(index);
        Queue({path, EVENT_WINDOW, "Destroy", "", 0, 0, {}});
        Queue({ATSPI_DBUS_PATH_ROOT, EVENT_OBJECT, "ChildrenChanged", "remove", 0, 0, path});
    }
    Wake();
}

// The first notice adds a child to the application; a later one changes that child's name, so the
// number of children stays the same. The words also travel in the announcement itself, and a
// reader can speak them without asking back.
void Bridge::Announce(const String& text)
{
    {
        std::lock_guard lock(m_Mutex);
        std::string path = PathOf(m_NoticeId);
        bool replaced = m_Notice.has_value();
        AccessibleNode notice;
        notice.id = m_NoticeId;
        notice.role = ACC_ROLE_NOTIFICATION;
        notice.name = text;
        notice.text = text;
        notice.states = ACC_STATE_SHOWING | ACC_STATE_VISIBLE | ACC_STATE_ENABLED;
        m_Notice = std::move(notice);
        if (!replaced) Queue({ATSPI_DBUS_PATH_ROOT, EVENT_OBJECT, "ChildrenChanged", "add", 0, 0, path});
        else Queue({path, EVENT_OBJECT, "PropertyChange", "accessible-name", 0, 0, {}});
        // Polite: read once the reader has finished what it is saying.
        Queue({path, EVENT_OBJECT, "Announcement", "", ANNOUNCE_POLITE, 0, {}, text.str()});
    }
    Wake();
}

// Turns a path into a copy of its node with what goes around it: parent, children, place and
// selection. As it is a copy, Reply works without the lock, may take it again in ActOnView, and is
// not disturbed by a window that changes or closes meanwhile. No value means no such object.
std::optional<Bridge::Found> Bridge::Find(const std::string& path)
{
    std::lock_guard lock(m_Mutex);
    Found found;
    // Tested first, as the root's path has the same prefix as the nodes' but no number after it.
    if (path == ATSPI_DBUS_PATH_ROOT) {
        found.root = true;
        found.node.name = m_Name;
        found.node.states = ACC_STATE_SHOWING | ACC_STATE_VISIBLE | ACC_STATE_ENABLED;
        for (const Window* key : ShownKeysLocked()) found.childPaths.push_back(PathOf(m_Trees.at(key).nodes[0].id));
        if (m_Notice) found.childPaths.push_back(PathOf(m_Notice->id));
        return found;
    }
    if (path.rfind(OBJECT_PREFIX, 0) != 0) return std::nullopt;
    const char* digits = path.c_str() + std::strlen(OBJECT_PREFIX);
    char* end = nullptr;
    errno = 0;
    uint64_t id = std::strtoull(digits, &end, 10);
    // Refuses a number too large for 64 bits, a missing one, and one with something after it, such
    // as 12x. errno is cleared beforehand because strtoull sets it on failure and leaves it alone
    // otherwise.
    if (errno || end == digits || *end) return std::nullopt;
    // The notice belongs to no tree and is not in the index. Its place is after the windows and
    // the menu: with two windows and a menu shown, its index is 3.
    if (m_Notice && id == m_Notice->id) {
        found.node = *m_Notice;
        found.parentPath = ATSPI_DBUS_PATH_ROOT;
        found.indexInParent = static_cast<int>(ShownKeysLocked().size());
        return found;
    }
    auto at = m_Index.find(id);
    if (at == m_Index.end()) return std::nullopt;
    const AccessibleTree& tree = m_Trees.at(at->second.first);
    const AccessibleNode& node = tree.nodes[static_cast<size_t>(at->second.second)];
    found.node = node;
    // The copy gets the states as they hold on the bus, with the window's focus worked in.
    found.node.states = StatesLocked(at->second.first, node);
    found.windowLeftTop = tree.nodes[0].frame.LeftTop();
    found.parentLeftTop = node.parent < 0 ? Point(0, 0) : tree.nodes[static_cast<size_t>(node.parent)].frame.LeftTop();
    for (size_t i = 0; i < node.children.size(); ++i) {
        const AccessibleNode& child = tree.nodes[static_cast<size_t>(node.children[i])];
        found.childPaths.push_back(PathOf(child.id));
        if (child.states & ACC_STATE_SELECTED) found.selected.push_back(static_cast<int>(i));
    }
    if (node.parent < 0) {
        found.parentPath = ATSPI_DBUS_PATH_ROOT;
        std::vector<const Window*> keys = ShownKeysLocked();
        auto mine = std::find(keys.begin(), keys.end(), at->second.first);
        // A hidden window can still be found by its path, but has no place among the root's
        // children.
        found.indexInParent = mine == keys.end() ? -1 : static_cast<int>(mine - keys.begin());
    } else {
        const AccessibleNode& parent = tree.nodes[static_cast<size_t>(node.parent)];
        found.parentPath = PathOf(parent.id);
        // `children` holds positions in the tree's nodes, so it is searched for this node's
        // position and not for its id.
        auto mine = std::find(parent.children.begin(), parent.children.end(), at->second.second);
        found.indexInParent = static_cast<int>(mine - parent.children.begin());
    }
    return found;
}

// Writes the pair of bus name and path by which the bus names an object. An empty path gives the
// null reference, a reader's "no object", since D-Bus does not allow an empty object path; the
// word "desktop" gives the registry's object; anything else is one of ours.
void Bridge::AppendRef(DBusMessageIter* iter, const std::string& path) const
{
    DBusMessageIter ref;
    bool null = path.empty();
    bool desktop = path == "desktop";
    const char* name = desktop ? m_DesktopName.c_str() : null ? "" : m_UniqueName.c_str();
    const char* object = desktop ? m_DesktopPath.c_str() : null ? ATSPI_DBUS_PATH_NULL : path.c_str();
    Dbus().message_iter_open_container(iter, DBUS_TYPE_STRUCT, nullptr, &ref);
    Dbus().message_iter_append_basic(&ref, DBUS_TYPE_STRING, &name);
    Dbus().message_iter_append_basic(&ref, DBUS_TYPE_OBJECT_PATH, &object);
    Dbus().message_iter_close_container(iter, &ref);
}

void AppendString(DBusMessageIter* iter, const std::string& text)
{
    // The bus takes only valid UTF-8: a file name's stray bytes become U+FFFD.
    std::string clean = Utf8::Replaced(text);
    const char* value = clean.c_str();
    Dbus().message_iter_append_basic(iter, DBUS_TYPE_STRING, &value);
}

// `type`, `signature` and T must describe the same thing: libdbus is given just an address and
// copies as many bytes as `type` says. A double, for one, needs DBUS_TYPE_DOUBLE, "d" and T =
// double.
template <typename T>
void AppendVariant(DBusMessageIter* iter, int type, const char* signature, T value)
{
    DBusMessageIter variant;
    Dbus().message_iter_open_container(iter, DBUS_TYPE_VARIANT, signature, &variant);
    Dbus().message_iter_append_basic(&variant, type, &value);
    Dbus().message_iter_close_container(iter, &variant);
}

// Goes by the property's name alone. It appends exactly one variant whatever the name is, because
// a reply to Get and an entry of GetAll are both malformed without their value.
void Bridge::AppendProperty(DBusMessageIter* iter, const Found& found, const char* interface,
                            const char* property) const
{
    std::string name = property;
    DBusMessageIter variant;
    auto text = [&](const std::string& value) {
        Dbus().message_iter_open_container(iter, DBUS_TYPE_VARIANT, "s", &variant);
        AppendString(&variant, value);
        Dbus().message_iter_close_container(iter, &variant);
    };
    if (name == "Name") return text(found.node.name.str());
    if (name == "Description" || name == "HelpText" || name == "Locale" || name == "AccessibleId")
        return text(name == "Locale" ? "C" : "");
    if (name == "Parent") {
        Dbus().message_iter_open_container(iter, DBUS_TYPE_VARIANT, "(so)", &variant);
        AppendRef(&variant, found.root ? "desktop" : found.parentPath);
        Dbus().message_iter_close_container(iter, &variant);
        return;
    }
    if (name == "ChildCount")
        return AppendVariant<int32_t>(iter, DBUS_TYPE_INT32, "i", static_cast<int32_t>(found.childPaths.size()));
    if (name == "ToolkitName") return text("Torchlet");
    if (name == "Version") return text("1");
    if (name == "AtspiVersion") return text("2.1");
    if (name == "Id") return AppendVariant<int32_t>(iter, DBUS_TYPE_INT32, "i", m_AppId);
    if (name == "NActions")
        return AppendVariant<int32_t>(iter, DBUS_TYPE_INT32, "i", static_cast<int32_t>(found.node.actions.size()));
    if (name == "MinimumValue") return AppendVariant<double>(iter, DBUS_TYPE_DOUBLE, "d", found.node.minimum);
    if (name == "MaximumValue") return AppendVariant<double>(iter, DBUS_TYPE_DOUBLE, "d", found.node.maximum);
    if (name == "MinimumIncrement") return AppendVariant<double>(iter, DBUS_TYPE_DOUBLE, "d", found.node.step);
    if (name == "CurrentValue") return AppendVariant<double>(iter, DBUS_TYPE_DOUBLE, "d", found.node.value);
    if (name == "Text") return text(found.node.text.str());
    // Characters and not bytes, to agree with the positions GetText takes: "é" counts as 1, though
    // it is two bytes long.
    if (name == "CharacterCount")
        return AppendVariant<int32_t>(iter, DBUS_TYPE_INT32, "i",
                                      static_cast<int32_t>(Utf8::Decode(found.node.text.str()).size()));
    if (name == "CaretOffset") return AppendVariant<int32_t>(iter, DBUS_TYPE_INT32, "i", 0);
    if (name == "NSelectedChildren")
        return AppendVariant<int32_t>(iter, DBUS_TYPE_INT32, "i", static_cast<int32_t>(found.selected.size()));
    (void)interface;
    // A name not known here answers with an empty string.
    text("");
}

// Plays the action as input events: one that carries just the point, then a press and a release
// for each click, so a double click makes five. True means that the index was good and the events
// were handed on, not that the view has acted.
bool Bridge::DoAction(const Found& found, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= found.node.actions.size()) return false;
    AccessibleAction action = found.node.actions[static_cast<size_t>(index)];
    // The same acts a person's hand makes, queued to the window the point
    // reaches; this returns before any of them is handled.
    std::vector<InputEvent> acts;
    InputEvent act;
    act.point = action.point;
    acts.push_back(act);
    for (int i = 0; i < action.clicks; ++i) {
        act.kind = InputEvent::BUTTON_DOWN;
        act.button = action.button;
        acts.push_back(act);
        act.kind = InputEvent::BUTTON_UP;
        act.button = 0;
        acts.push_back(act);
    }
    // Held over the whole series, so that SetInput can't send the press one way and the release
    // another. m_Mutex is not held here, so what the events set off may call back into the bridge.
    std::lock_guard lock(s_InputMutex);
    for (const InputEvent& each : acts) {
        if (s_Input) s_Input(each);
        else InputRouter::Get().Dispatch(each);
    }
    return true;
}

bool Bridge::ActOnView(uint64_t id, std::function<void(View&)> act)
{
    std::lock_guard lock(m_Mutex);
    auto at = m_Index.find(id);
    if (at == m_Index.end()) return false;
    // A window in the index is alive: its closing takes this lock to leave
    // it (WindowClosed) before the window goes. The view is found again on
    // the window's thread, as it may have gone by then.
    auto* window = const_cast<Window*>(at->second.first);
    // The task carries the id and not a pointer to the view, and does nothing if the view is no
    // longer there. PostTask's 0 means that the task was taken.
    return window->PostTask([window, id, act = std::move(act)] {
        if (View* view = window->FindAccessibleView(id)) act(*view);
    }) == 0;
}

std::vector<std::string> InterfacesOf(const Bridge::Found&);

// Makes the reply first and lets the matching branch append its values and return it. A call that
// matches no branch falls through to the end, where the unused reply is dropped and an error takes
// its place. What is appended must have the types the interface prescribes, and an interface
// answered here should also be named by InterfacesOf.
DBusMessage* Bridge::Reply(DBusMessage* call, const Found& found, const char* interface, const char* member)
{
    std::string iface = interface ? interface : "";
    std::string name = member ? member : "";
    const AccessibleNode& node = found.node;
    DBusMessage* reply = Dbus().message_new_method_return(call);
    DBusMessageIter iter, array;
    Dbus().message_iter_init_append(reply, &iter);
    // Reads the argument at a position counted from 0; one that is missing or no integer reads as
    // 0. Signed and unsigned are both taken, since indexes come as the one and coordinate types as
    // the other, and both are 32 bits wide.
    auto intArg = [&](int position) {
        DBusMessageIter in;
        int32_t value = 0;
        if (Dbus().message_iter_init(call, &in)) {
            for (int i = 0; i < position; ++i) Dbus().message_iter_next(&in);
            int type = Dbus().message_iter_get_arg_type(&in);
            if (type == DBUS_TYPE_INT32 || type == DBUS_TYPE_UINT32) Dbus().message_iter_get_basic(&in, &value);
        }
        return value;
    };
    auto appendInt = [&](int32_t value) { Dbus().message_iter_append_basic(&iter, DBUS_TYPE_INT32, &value); };
    auto appendBool = [&](bool value) {
        // D-Bus booleans are 32 bits wide in libdbus, so a one-byte bool must not be passed by its
        // address.
        dbus_bool_t flag = value;
        Dbus().message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &flag);
    };
    AtspiRole role = found.root ? ATSPI_ROLE_APPLICATION : RoleOf(node.role);

    if (iface == PROPERTIES_INTERFACE) {
        const char* askedInterface = "";
        const char* property = "";
        if (name == "Get") {
            Dbus().message_get_args(call, nullptr, DBUS_TYPE_STRING, &askedInterface, DBUS_TYPE_STRING, &property,
                                    DBUS_TYPE_INVALID);
            AppendProperty(&iter, found, askedInterface, property);
            return reply;
        }
        if (name == "Set") {
            // Set has three arguments: interface, property and a variant with the value. `in` is
            // moved to the third, while get_args below reads the first two.
            DBusMessageIter in, variant;
            Dbus().message_iter_init(call, &in);
            Dbus().message_iter_next(&in);
            Dbus().message_iter_next(&in);
            bool given = Dbus().message_get_args(call, nullptr, DBUS_TYPE_STRING, &askedInterface, DBUS_TYPE_STRING,
                                                 &property, DBUS_TYPE_INVALID) &&
                         Dbus().message_iter_get_arg_type(&in) == DBUS_TYPE_VARIANT;
            if (given) Dbus().message_iter_recurse(&in, &variant);
            if (given && std::string(property) == "Id" &&
                Dbus().message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
                // Taken afresh, which works because Find has let go of it.
                std::lock_guard lock(m_Mutex);
                Dbus().message_iter_get_basic(&variant, &m_AppId);
            }
            // A reader moves a slider: as a person's drag, on the window's
            // thread; the reply does not wait for it.
            if (given && std::string(property) == "CurrentValue" && node.hasValue &&
                Dbus().message_iter_get_arg_type(&variant) == DBUS_TYPE_DOUBLE) {
                double value = 0;
                Dbus().message_iter_get_basic(&variant, &value);
                ActOnView(node.id, [value](View& view) { view.SetAccessibleValue(value); });
            }
            return reply;
        }
        if (name == "GetAll") {
            Dbus().message_get_args(call, nullptr, DBUS_TYPE_STRING, &askedInterface, DBUS_TYPE_INVALID);
            std::string asked = askedInterface;
            // Stays empty for an interface not listed below, and the reader then gets an empty
            // dictionary and not an error.
            std::vector<const char*> names;
            if (asked == ATSPI_DBUS_INTERFACE_ACCESSIBLE)
                names = {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"};
            else if (asked == ATSPI_DBUS_INTERFACE_APPLICATION)
                names = {"ToolkitName", "Version", "AtspiVersion", "Id"};
            else if (asked == ATSPI_DBUS_INTERFACE_ACTION) names = {"NActions"};
            else if (asked == VALUE_INTERFACE)
                names = {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text"};
            else if (asked == TEXT_INTERFACE) names = {"CharacterCount", "CaretOffset"};
            else if (asked == SELECTION_INTERFACE) names = {"NSelectedChildren"};
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &array);
            for (const char* property : names) {
                DBusMessageIter entry;
                Dbus().message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                Dbus().message_iter_append_basic(&entry, DBUS_TYPE_STRING, &property);
                AppendProperty(&entry, found, askedInterface, property);
                Dbus().message_iter_close_container(&array, &entry);
            }
            Dbus().message_iter_close_container(&iter, &array);
            return reply;
        }
    } else if (iface == ATSPI_DBUS_INTERFACE_ACCESSIBLE) {
        if (name == "GetChildAtIndex") {
            int32_t index = intArg(0);
            // An index outside the children gets the null reference, not an error.
            bool inside = index >= 0 && static_cast<size_t>(index) < found.childPaths.size();
            AppendRef(&iter, inside ? found.childPaths[static_cast<size_t>(index)] : "");
            return reply;
        }
        if (name == "GetChildren") {
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(so)", &array);
            for (const std::string& path : found.childPaths) AppendRef(&array, path);
            Dbus().message_iter_close_container(&iter, &array);
            return reply;
        }
        if (name == "GetIndexInParent") {
            appendInt(found.root ? -1 : found.indexInParent);
            return reply;
        }
        if (name == "GetRelationSet") {
            // Even an empty array has to state what its elements would be, as the signature is
            // part of the message.
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(ua(so))", &array);
            Dbus().message_iter_close_container(&iter, &array);
            return reply;
        }
        if (name == "GetRole") {
            uint32_t value = role;
            Dbus().message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &value);
            return reply;
        }
        if (name == "GetRoleName" || name == "GetLocalizedRoleName") {
            AppendString(&iter, RoleName(role));
            return reply;
        }
        if (name == "GetState") {
            // The bus takes 64 states as two words, the low one first. State number 34 lands in
            // words[34 / 32], the second, at bit 34 % 32, which is 2.
            uint32_t words[2] = {0, 0};
            for (const StateName& state : STATES)
                if (node.states & state.ours) words[state.theirs / 32] |= 1u << (state.theirs % 32);
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "u", &array);
            for (uint32_t word : words) Dbus().message_iter_append_basic(&array, DBUS_TYPE_UINT32, &word);
            Dbus().message_iter_close_container(&iter, &array);
            return reply;
        }
        if (name == "GetAttributes") {
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{ss}", &array);
            Dbus().message_iter_close_container(&iter, &array);
            return reply;
        }
        if (name == "GetApplication") {
            AppendRef(&iter, ATSPI_DBUS_PATH_ROOT);
            return reply;
        }
        if (name == "GetInterfaces") {
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &array);
            for (const std::string& each : InterfacesOf(found)) AppendString(&array, each);
            Dbus().message_iter_close_container(&iter, &array);
            return reply;
        }
    } else if (iface == ATSPI_DBUS_INTERFACE_APPLICATION) {
        if (name == "GetLocale") {
            AppendString(&iter, "C");
            return reply;
        }
    } else if (iface == ATSPI_DBUS_INTERFACE_COMPONENT && !found.root) {
        // The frame is the screen's; a reader may ask in its window's or
        // its parent's coordinates instead (the call's last argument).
        const Rect& frame = node.frame;
        // Contains has its point before the coordinate type, the calls for extents and position
        // have the type first. GetSize has no argument and reads 0, which does no harm as the size
        // does not depend on the origin.
        int32_t coordinates = intArg(name == "Contains" ? 2 : 0);
        Point origin = coordinates == ATSPI_COORD_TYPE_WINDOW   ? found.windowLeftTop
                       : coordinates == ATSPI_COORD_TYPE_PARENT ? found.parentLeftTop
                                                                : Point(0, 0);
        int32_t x = Pixel(frame.left - origin.x), y = Pixel(frame.top - origin.y);
        // A frame's right and bottom are its last pixels, hence the 1: from 10 to 109 is 100 wide.
        // With its window's left at 4, the same frame starts at 6 in window coordinates.
        int32_t width = Pixel(frame.right - frame.left) + 1, height = Pixel(frame.bottom - frame.top) + 1;
        if (name == "GetExtents") {
            DBusMessageIter box;
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &box);
            for (int32_t value : {x, y, width, height}) Dbus().message_iter_append_basic(&box, DBUS_TYPE_INT32, &value);
            Dbus().message_iter_close_container(&iter, &box);
            return reply;
        }
        if (name == "GetPosition" || name == "GetSize") {
            appendInt(name == "GetPosition" ? x : width);
            appendInt(name == "GetPosition" ? y : height);
            return reply;
        }
        if (name == "Contains") {
            int32_t px = intArg(0), py = intArg(1);
            // The far edges are left out, so a box at 10 that is 100 wide holds 10 to 109.
            appendBool(px >= x && px < x + width && py >= y && py < y + height);
            return reply;
        }
        if (name == "GetAccessibleAtPoint") {
            AppendRef(&iter, "");
            return reply;
        }
        if (name == "GetLayer") {
            uint32_t layer = node.parent < 0 ? ATSPI_LAYER_WINDOW : ATSPI_LAYER_WIDGET;
            Dbus().message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &layer);
            return reply;
        }
        if (name == "GetMDIZOrder") {
            int16_t order = 0;
            Dbus().message_iter_append_basic(&iter, DBUS_TYPE_INT16, &order);
            return reply;
        }
        if (name == "GrabFocus") {
            appendBool(false);
            return reply;
        }
        if (name == "GetAlpha") {
            double alpha = 1.0;
            Dbus().message_iter_append_basic(&iter, DBUS_TYPE_DOUBLE, &alpha);
            return reply;
        }
    } else if (iface == ATSPI_DBUS_INTERFACE_ACTION && !found.node.actions.empty()) {
        int32_t index = intArg(0);
        bool inside = index >= 0 && static_cast<size_t>(index) < node.actions.size();
        // Empty for an index outside the actions, so the calls for a name answer with an empty
        // string there.
        std::string actionName = inside ? node.actions[static_cast<size_t>(index)].name.str() : "";
        if (name == "GetName" || name == "GetLocalizedName" || name == "GetDescription") {
            AppendString(&iter, actionName);
            return reply;
        }
        if (name == "GetKeyBinding") {
            AppendString(&iter, "");
            return reply;
        }
        if (name == "GetActions") {
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(sss)", &array);
            for (const AccessibleAction& action : node.actions) {
                DBusMessageIter entry;
                Dbus().message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
                AppendString(&entry, action.name.str());
                AppendString(&entry, action.name.str());
                AppendString(&entry, "");
                Dbus().message_iter_close_container(&array, &entry);
            }
            Dbus().message_iter_close_container(&iter, &array);
            return reply;
        }
        if (name == "DoAction") {
            appendBool(DoAction(found, index));
            return reply;
        }
    } else if (iface == SELECTION_INTERFACE) {
        int32_t index = intArg(0);
        if (name == "GetSelectedChild") {
            // This index counts the selected children, not all of them: if just the fifth child is
            // selected, asking for 0 gives that child. IsChildSelected below takes a position
            // among all the children.
            bool inside = index >= 0 && static_cast<size_t>(index) < found.selected.size();
            AppendRef(&iter,
                      inside ? found.childPaths[static_cast<size_t>(found.selected[static_cast<size_t>(index)])] : "");
            return reply;
        }
        if (name == "IsChildSelected") {
            appendBool(std::find(found.selected.begin(), found.selected.end(), index) != found.selected.end());
            return reply;
        }
        if (name == "SelectChild") {
            // Picks an item as a person's pick from the open list does; the
            // one-choice list has nothing to add to or clear, so the other
            // changes below are refused.
            bool inside = index >= 0 && static_cast<size_t>(index) < found.childPaths.size();
            // An id made by PartId keeps the part in its lowest PART_BITS bits, and the mask cuts
            // it out: were there 8 such bits, 0x503 would give part 3. It tells the view which of
            // its parts the pick is meant for.
            uint32_t part = static_cast<uint32_t>(node.id & ((1ull << AccessibilityObserver::PART_BITS) - 1));
            appendBool(inside &&
                       ActOnView(node.id, [part, index](View& view) { view.SelectAccessibleChild(part, index); }));
            return reply;
        }
        if (name == "DeselectSelectedChild" || name == "DeselectChild" || name == "SelectAll" ||
            name == "ClearSelection") {
            appendBool(false);
            return reply;
        }
    } else if (iface == TEXT_INTERFACE) {
        if (name == "GetText") {
            // An end of -1 asks for the text up to its end.
            int32_t from = intArg(0), to = intArg(1);
            AppendString(&iter, SliceCharacters(node.text.str(), from, to));
            return reply;
        }
    }
    // The reply was made before the method was known. It is released unsent, or it would leak with
    // each unknown call.
    Dbus().message_unref(reply);
    return Dbus().message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method here");
}

// Tells a reader what it may ask of an object, by the node's content: actions, a value, or a role
// that has text or a selection. The conditions should stay in step with the branches of Reply.
std::vector<std::string> InterfacesOf(const Bridge::Found& found)
{
    std::vector<std::string> interfaces = {ATSPI_DBUS_INTERFACE_ACCESSIBLE};
    if (found.root) {
        interfaces.push_back(ATSPI_DBUS_INTERFACE_APPLICATION);
        return interfaces;
    }
    interfaces.push_back(ATSPI_DBUS_INTERFACE_COMPONENT);
    if (!found.node.actions.empty()) interfaces.push_back(ATSPI_DBUS_INTERFACE_ACTION);
    if (found.node.hasValue) interfaces.push_back(VALUE_INTERFACE);
    if (found.node.role == ACC_ROLE_LABEL || found.node.role == ACC_ROLE_TEXT ||
        found.node.role == ACC_ROLE_NOTIFICATION)
        interfaces.push_back(TEXT_INTERFACE);
    if (found.node.role == ACC_ROLE_LIST) interfaces.push_back(SELECTION_INTERFACE);
    return interfaces;
}

// Runs on the bus thread, out of Serve's dispatching. Method calls get a reply or an error from
// here, so that a caller does not wait for its timeout; other messages are left to libdbus.
DBusHandlerResult Bridge::Handle(DBusMessage* message)
{
    if (Dbus().message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* path = Dbus().message_get_path(message);
    if (path && std::strcmp(path, CACHE_PATH) == 0 &&
        Dbus().message_is_method_call(message, ATSPI_DBUS_INTERFACE_CACHE, "GetItems")) {
        // Nothing is cached ahead: a reader asks for what it reads.
        DBusMessage* reply = Dbus().message_new_method_return(message);
        DBusMessageIter iter, array;
        Dbus().message_iter_init_append(reply, &iter);
        Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, CACHE_ITEM, &array);
        Dbus().message_iter_close_container(&iter, &array);
        Dbus().connection_send(m_Connection, reply, nullptr);
        Dbus().message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    // A call without a path is looked up as an empty one, which matches nothing, and so gets the
    // error.
    std::optional<Found> found = Find(path ? path : "");
    DBusMessage* reply =
        found ? Reply(message, *found, Dbus().message_get_interface(message), Dbus().message_get_member(message))
              : Dbus().message_new_error(message, DBUS_ERROR_UNKNOWN_OBJECT, "no such object here");
    if (reply) {
        // Puts the reply into the connection's outgoing queue, which takes its own reference;
        // Serve flushes it after the dispatching.
        Dbus().connection_send(m_Connection, reply, nullptr);
        Dbus().message_unref(reply);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Takes the whole queue in one swap and writes to the bus without the lock, so that windows are
// not held up by a slow bus. The order in which the events were queued is kept.
void Bridge::SendSignals()
{
    std::vector<Signal> signals;
    {
        std::lock_guard lock(m_Mutex);
        signals.swap(m_Signals);
    }
    for (const Signal& signal : signals) {
        // The events share one body: a detail, two integers, a variant and a dictionary that is
        // left empty. The variant holds the words if there are some, else a reference to an
        // object, else the number 0, in which case a reader that wants the new name or value asks
        // for it.
        DBusMessage* message = Dbus().message_new_signal(signal.path.c_str(), signal.interface, signal.member);
        DBusMessageIter iter, variant, properties;
        Dbus().message_iter_init_append(message, &iter);
        AppendString(&iter, signal.detail);
        int32_t detail1 = signal.detail1, detail2 = signal.detail2;
        Dbus().message_iter_append_basic(&iter, DBUS_TYPE_INT32, &detail1);
        Dbus().message_iter_append_basic(&iter, DBUS_TYPE_INT32, &detail2);
        if (signal.text) {
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "s", &variant);
            AppendString(&variant, *signal.text);
        } else if (signal.refPath.empty()) {
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "i", &variant);
            int32_t zero = 0;
            Dbus().message_iter_append_basic(&variant, DBUS_TYPE_INT32, &zero);
        } else {
            Dbus().message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "(so)", &variant);
            AppendRef(&variant, signal.refPath);
        }
        Dbus().message_iter_close_container(&iter, &variant);
        Dbus().message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &properties);
        Dbus().message_iter_close_container(&iter, &properties);
        Dbus().connection_send(m_Connection, message, nullptr);
        Dbus().message_unref(message);
    }
}

} // namespace

namespace {
// Null until a bridge has connected, and not cleared afterwards. The release on storing and the
// acquire in Announce make sure that another thread which sees the pointer also sees the finished
// bridge behind it.
std::atomic<Bridge*> s_Bridge{nullptr};
} // namespace

void AccessibilityBridge::SetInput(std::function<void(const InputEvent&)> input)
{
    // Waits for a DoAction that is handing on its events, so the caller may take down what the old
    // function used as soon as this returns.
    std::lock_guard lock(s_InputMutex);
    s_Input = std::move(input);
}

void AccessibilityBridge::Announce(const String& text)
{
    // Without a bridge the words are dropped.
    if (Bridge* bridge = s_Bridge.load(std::memory_order_acquire)) bridge->Announce(text);
}

// Tries once in the life of the process. Later calls get the first outcome and its reason back,
// whatever name and bus they give, and a call made during the first attempt waits for it to end.
bool AccessibilityBridge::Start(const String& name, String* why, const String& displayBus)
{
    static std::mutex s_Mutex;
    // Without a value until the first attempt, then its outcome.
    static std::optional<bool> s_Started;
    static String s_Why;
    std::lock_guard lock(s_Mutex);
    if (!s_Started) {
        // Lives as long as the process: windows may tell it of their trees
        // until the very end.
        auto* bridge = new Bridge(name);
        String reason;
        s_Started = bridge->Connect(&reason, displayBus);
        if (!*s_Started) {
            s_Why = reason;
            // Deleting the bridge would not close the connection, so that is done first.
            bridge->Close();
            delete bridge;
        } else {
            // From here on windows may call the bridge, ahead of its thread: what they queue waits
            // in m_Signals, and the first turn of Serve sends it.
            s_Bridge.store(bridge, std::memory_order_release);
            Desktop::Get().SetObserver(bridge);
            AccessibilityObserver::Register(bridge);
            // Detached, as nothing ends it but the loss of the bus. An exception must not leave
            // the thread's function, since that would end the whole process; it costs the reader
            // the bridge and is reported.
            std::thread([bridge] {
                try {
                    bridge->Serve();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "accessibility bridge: %s\n", e.what());
                } catch (...) {
                    std::fprintf(stderr, "accessibility bridge: stopped by an exception\n");
                }
            }).detach();
            // Windows open already hand over their trees when their queues
            // next run dry: an empty task each makes that now.
            for (Window* window : Desktop::Get().GetWindows()) Desktop::Get().PostToWindow(window, [] {});
            // The window that has the focus got it before the bridge was listening, and would
            // otherwise not count as focused until the focus moves.
            if (Window* focus = Desktop::Get().GetFocusWindow()) bridge->WindowFocused(focus);
        }
    }
    // Empty after a success.
    if (why) *why = s_Why;
    return *s_Started;
}

} // namespace os
