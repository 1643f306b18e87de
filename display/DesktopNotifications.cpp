/*
 * Shows notifications on the desktop over the session bus and reports to a listener what became of
 * them. Callers' posts and withdrawals go into a queue under a mutex, and one worker thread,
 * started by the first post, takes them out, makes the bus calls and reads the service's signals.
 * The map from the caller's keys to the service's ids ties the two directions together: sending
 * fills it, and closing signals are looked up in it. The connection, ids, capabilities and owner
 * are used without the lock because the worker alone touches them until the destructor has joined
 * it. Listener callbacks run on that worker too.
 */
#include "DesktopNotifications.h"

#include <os/DbusLibrary.h>
#include <os/SessionBus.h>
#include <os/TerminalFilter.h>
#include <os/Utf8.h>

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

using os::Dbus;

namespace {

const char* const SERVICE = "org.freedesktop.Notifications";
const char* const PATH = "/org/freedesktop/Notifications";
const char* const INTERFACE = "org.freedesktop.Notifications";
const char* const APPLICATION = "Torchlet";

// A text as a notification carries it: what a terminal would show of it
// (controls and bidirectional overrides visible, never obeyed), valid
// UTF-8 as the bus demands, and no longer than a notification takes.
std::string Neutralised(const std::string& text, size_t most)
{
    // The cut comes last because making controls visible can lengthen the text; a limit applied
    // earlier would not bound the result.
    std::string shown = os::Utf8::Replaced(os::TerminalFilter::Shown(text));
    return std::string(os::Utf8::Head(shown, most));
}

// The string `text` appended to `iter`; false when the bus's library
// would take no more.
bool AppendString(DBusMessageIter* iter, const std::string& text)
{
    // For a string the library wants the address of the pointer, not the pointer itself.
    const char* value = text.c_str();
    return Dbus().message_iter_append_basic(iter, DBUS_TYPE_STRING, &value);
}

// A hint: `name` with a variant of basic type `type` holding `value`.
bool AppendHint(DBusMessageIter* hints, const char* name, int type, const char* signature, const void* value)
{
    // `signature` must describe the same type as `type`, such as "y" with DBUS_TYPE_BYTE, and
    // `value` must point to a variable of exactly that width.
    DBusMessageIter entry, variant;
    if (!Dbus().message_iter_open_container(hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)) return false;
    bool ok = Dbus().message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name) &&
              Dbus().message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant) &&
              Dbus().message_iter_append_basic(&variant, type, value) &&
              Dbus().message_iter_close_container(&entry, &variant);
    // The entry is closed even when a step inside it failed; `ok` still carries that failure to
    // the caller.
    return Dbus().message_iter_close_container(hints, &entry) && ok;
}

} // namespace

DesktopNotifications::DesktopNotifications(Listener& listener)
    : DesktopNotifications(listener, os::SessionBus::FindAddress())
{}

// With an empty address nothing fails here: Connect gives up later, and each post is then answered
// with Refused.
DesktopNotifications::DesktopNotifications(Listener& listener, std::string address)
    : m_Listener(listener), m_Address(std::move(address)), m_WakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

// Waits for the worker to send what is still queued, so it can block for the bus calls that takes.
// It must not run inside a listener callback, since the worker would then be joining itself.
DesktopNotifications::~DesktopNotifications()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stop = true;
    }
    Wake();
    if (m_Thread.joinable()) m_Thread.join();
    // The descriptor and the connection go only after the join, because the worker polls the one
    // and calls through the other until it returns.
    if (m_WakeFd >= 0) close(m_WakeFd);
    os::SessionBus::Close(m_Bus);
}

std::string DesktopNotifications::Escape(const std::string& text)
{
    // A single pass over the input, so the ampersands it writes are not escaped again: "a<b & c"
    // becomes "a&lt;b &amp; c". Bytes of multi-byte UTF-8 characters match no case and pass
    // unchanged.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&#39;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Returns before anything is sent; the outcome arrives later through the listener. `replaces` is
// the key of an earlier notification whose place this one takes, or 0 for none, so key 0 cannot be
// replaced that way.
void DesktopNotifications::Post(int key, Message message, int replaces)
{
    {
        std::lock_guard lock(m_Mutex);
        if (m_Stop) return;
        m_Queue.push_back(Job{Job::What::Post, key, replaces, std::move(message)});
        if (!m_Started) {
            // The bus is reached at the first notification, not before.
            m_Started = true;
            m_Thread = std::thread([this] { Run(); });
        }
    }
    Wake();
}

void DesktopNotifications::Withdraw(int key)
{
    {
        std::lock_guard lock(m_Mutex);
        // Before the first post there is nothing to withdraw, and no thread is started for it.
        // Afterwards queue order ensures that a post of the same key is handled first.
        if (!m_Started || m_Stop) return;
        m_Queue.push_back(Job{Job::What::Withdraw, key, 0, {}});
    }
    Wake();
}

void DesktopNotifications::Wake()
{
    // Called without the mutex, after the queue or the stop flag has changed. Several wakes add up
    // in the eventfd's counter and a single read clears them, which is enough since Run takes the
    // whole queue at once.
    if (m_WakeFd < 0) return;
    uint64_t one = 1;
    if (write(m_WakeFd, &one, sizeof one) < 0) {
        // The counter is full: the thread is awake already.
    }
}

void DesktopNotifications::Run()
{
    pthread_setname_np(pthread_self(), "notifications");
    try {
        for (;;) {
            std::deque<Job> jobs;
            bool stop = false;
            {
                std::lock_guard lock(m_Mutex);
                // Swapped out so that the lock is not held during blocking bus calls. Reading the
                // stop flag under the same lock means that a batch seen with it set is the last
                // one: Post adds nothing after that.
                jobs.swap(m_Queue);
                stop = m_Stop;
            }
            // What was posted before the end still goes out: the Dock's
            // last words (how to have it back) are posted as it closes.
            for (const Job& job : jobs) {
                // One attempt serves all later jobs. After a failure m_Bus stays null and posts
                // are refused without trying again; only a lost connection resets m_Tried.
                if (!m_Tried) {
                    m_Tried = true;
                    Connect();
                }
                if (m_Bus) Send(job);
                else if (job.what == Job::What::Post) m_Listener.Refused(job.key);
            }
            if (stop) return;
            int fd = -1;
            if (m_Bus) {
                // Drained before polling: a blocking call in Send may already have moved signals
                // from the socket into the library's queue, where poll would not see them.
                Dbus().connection_read_write(m_Bus, 0);
                while (DBusMessage* message = Dbus().connection_pop_message(m_Bus)) {
                    Read(message);
                    Dbus().message_unref(message);
                    if (!m_Bus) break;
                }
                if (m_Bus) Dbus().connection_get_unix_fd(m_Bus, &fd);
            }
            // The bus entry's revents need no look, as the next round reads the bus anyway.
            // Without a bus only the wake descriptor is polled.
            pollfd fds[2] = {{m_WakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
            if (poll(fds, fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return;
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                if (read(m_WakeFd, &count, sizeof count) < 0) {
                    // Woken by another already: the queue is looked at anyway.
                }
            }
        }
    } catch (...) {
        // Nothing escapes the thread: a failure here leaves the desktop's
        // notifications as they are.
    }
}

// Leaves m_Bus set only when the match rule was accepted, the capabilities were read and the owner
// is known; Send and Read rely on all three.
bool DesktopNotifications::Connect()
{
    if (m_Address.empty()) return false;
    os::SessionBus::Opened opened = os::SessionBus::Open(m_Address);
    if (!opened.connection) return false;
    m_Bus = opened.connection;
    DBusError error;
    Dbus().error_init(&error);
    // Only the service's own signals; one sent to us by anybody else is
    // told apart by its sender (Read).
    std::string rule =
        std::string("type='signal',sender='") + SERVICE + "',interface='" + INTERFACE + "',path='" + PATH + "'";
    Dbus().bus_add_match(m_Bus, rule.c_str(), &error);
    bool ok = !Dbus().error_is_set(&error);
    Dbus().error_free(&error);
    DBusMessage* call = ok ? Dbus().message_new_method_call(SERVICE, PATH, INTERFACE, "GetCapabilities") : nullptr;
    DBusMessage* reply =
        call ? Dbus().connection_send_with_reply_and_block(m_Bus, call, CALL_TIMEOUT_MS, &error) : nullptr;
    if (call) Dbus().message_unref(call);
    Dbus().error_free(&error);
    DBusMessageIter in, words;
    // An empty array of strings is a valid answer: the service is then used without bodies, markup
    // or actions.
    if (reply && Dbus().message_iter_init(reply, &in) && Dbus().message_iter_get_arg_type(&in) == DBUS_TYPE_ARRAY &&
        Dbus().message_iter_get_element_type(&in) == DBUS_TYPE_STRING) {
        Dbus().message_iter_recurse(&in, &words);
        // The reply comes from another process, so both the number of words taken and their length
        // are bounded; an overlong word is skipped, not cut.
        for (size_t n = 0; n < MOST_CAPABILITIES && Dbus().message_iter_get_arg_type(&words) == DBUS_TYPE_STRING;
             ++n, Dbus().message_iter_next(&words)) {
            const char* word = nullptr;
            Dbus().message_iter_get_basic(&words, &word);
            if (word && std::char_traits<char>::length(word) <= MOST_WORD_BYTES) m_Capabilities.insert(word);
        }
    } else {
        ok = false;
    }
    if (reply) {
        // The sender is the service's unique name, of the form ":1.42". Signals carry that name
        // rather than SERVICE, so Read compares against it.
        if (const char* sender = Dbus().message_get_sender(reply)) m_Owner = sender;
        Dbus().message_unref(reply);
    }
    if (!ok || m_Owner.empty()) {
        os::SessionBus::Close(m_Bus);
        m_Bus = nullptr;
        m_Capabilities.clear();
        return false;
    }
    return true;
}

void DesktopNotifications::Send(const Job& job)
{
    if (job.what == Job::What::Withdraw) {
        auto it = m_Ids.find(job.key);
        if (it == m_Ids.end()) return;
        uint32_t id = it->second;
        // Forgotten before the service is asked to close it, so the closing signal that follows
        // matches no key and the listener gets no Closed for its own withdrawal.
        m_Ids.erase(it);
        DBusMessage* call = Dbus().message_new_method_call(SERVICE, PATH, INTERFACE, "CloseNotification");
        if (!call) return;
        if (Dbus().message_append_args(call, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
            Dbus().message_set_no_reply(call, true);
            Dbus().connection_send(m_Bus, call, nullptr);
            Dbus().connection_flush(m_Bus);
        }
        Dbus().message_unref(call);
        return;
    }
    const Message& message = job.message;
    bool bodies = m_Capabilities.count("body") > 0;
    // Work under way is shown only as updates of one body's figures.
    if (message.progress && !bodies) return;
    // 0 asks for a new notification. With ids {3: 41}, posting key 7 with `replaces` 3 sends 41
    // and drops key 3; posting key 3 again also sends 41, updating it in place.
    uint32_t replaces = 0;
    if (auto it = m_Ids.find(job.replaces); job.replaces != 0 && it != m_Ids.end()) {
        replaces = it->second;
        m_Ids.erase(it);
    } else if (auto own = m_Ids.find(job.key); own != m_Ids.end()) {
        replaces = own->second;
    }
    // Without bodies the words are the summary (the body holds them all).
    std::string summary = Neutralised(bodies || message.body.empty() ? message.summary : message.body, MOST_TEXT_BYTES);
    std::string body = bodies ? Neutralised(message.body, MOST_TEXT_BYTES) : std::string();
    // Escaped after the cut, so that no entity is split; the result may therefore exceed
    // MOST_TEXT_BYTES.
    if (m_Capabilities.count("body-markup")) body = Escape(body);

    DBusMessage* call = Dbus().message_new_method_call(SERVICE, PATH, INTERFACE, "Notify");
    if (!call) return m_Listener.Refused(job.key);
    DBusMessageIter args, actions, hints;
    Dbus().message_iter_init_append(call, &args);
    const std::string icon;
    int32_t timeout = message.timeoutMs;
    // The arguments must follow the order of Notify's signature, "susssasa{sv}i". After the first
    // failure `ok` skips the remaining steps and the call is not sent.
    bool ok = AppendString(&args, APPLICATION) &&
              Dbus().message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) && AppendString(&args, icon) &&
              AppendString(&args, summary) && AppendString(&args, body);
    // A click on it is its default action.
    ok = ok && Dbus().message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
    // Actions go in pairs, an identifier and a label; "default" is the identifier Read looks for.
    // When none are offered the array is still written, empty, because the signature requires it.
    if (ok && m_Capabilities.count("actions") && !message.progress)
        ok = AppendString(&actions, "default") && AppendString(&actions, "Dismiss");
    ok = ok && Dbus().message_iter_close_container(&args, &actions);
    ok = ok && Dbus().message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    uint8_t urgency = static_cast<uint8_t>(message.urgency);
    ok = ok && AppendHint(&hints, "urgency", DBUS_TYPE_BYTE, "y", &urgency);
    // A negative percentage means no bar at all, and one above 100 is capped: 130 is sent as 100.
    if (ok && message.percent >= 0) {
        int32_t value = message.percent > 100 ? 100 : message.percent;
        ok = AppendHint(&hints, "value", DBUS_TYPE_INT32, "i", &value);
    }
    ok = ok && Dbus().message_iter_close_container(&args, &hints);
    ok = ok && Dbus().message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    DBusError error;
    Dbus().error_init(&error);
    DBusMessage* reply =
        ok ? Dbus().connection_send_with_reply_and_block(m_Bus, call, CALL_TIMEOUT_MS, &error) : nullptr;
    Dbus().message_unref(call);
    Dbus().error_free(&error);
    uint32_t id = 0;
    if (reply) {
        DBusError bad;
        Dbus().error_init(&bad);
        if (!Dbus().message_get_args(reply, &bad, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) id = 0;
        Dbus().error_free(&bad);
        // The service may have been started again: its signals now come
        // from the one that answered.
        if (const char* sender = Dbus().message_get_sender(reply); sender && id != 0) m_Owner = sender;
        Dbus().message_unref(reply);
    }
    // No reply, an error or an unreadable answer all end here with id 0. A failed progress update
    // is dropped silently.
    if (id == 0) {
        if (!message.progress) m_Listener.Refused(job.key);
        return;
    }
    // Signals are read on this same thread after Send returns, so the id is recorded before a
    // click or closing for it is looked up.
    m_Ids[job.key] = id;
    if (!message.progress) m_Listener.Delivered(job.key);
}

void DesktopNotifications::Read(DBusMessage* message)
{
    if (Dbus().message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        // The bus went: whatever it showed of ours went with it.
        os::SessionBus::Close(m_Bus);
        m_Bus = nullptr;
        // Lets the next job connect afresh.
        m_Tried = false;
        m_Capabilities.clear();
        std::map<int, uint32_t> gone;
        gone.swap(m_Ids);
        for (const auto& [key, id] : gone) m_Listener.Closed(key);
        return;
    }
    if (Dbus().message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) return;
    const char* sender = Dbus().message_get_sender(message);
    if (!sender || m_Owner != sender || !Dbus().message_has_path(message, PATH) ||
        !Dbus().message_has_interface(message, INTERFACE))
        return;
    // Finds the key for a service id; an id that is not in the map is ignored.
    auto keyOf = [this](uint32_t id, int& key) {
        for (const auto& [k, i] : m_Ids)
            if (i == id) {
                key = k;
                return true;
            }
        return false;
    };
    DBusError error;
    Dbus().error_init(&error);
    uint32_t id = 0;
    int key = 0;
    if (Dbus().message_has_member(message, "ActionInvoked")) {
        const char* action = nullptr;
        // A click leaves the id in place; only a closing signal removes it.
        if (Dbus().message_get_args(message, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action,
                                    DBUS_TYPE_INVALID) &&
            action && std::string_view(action) == "default" && keyOf(id, key))
            m_Listener.Clicked(key);
    } else if (Dbus().message_has_member(message, "NotificationClosed")) {
        uint32_t reason = 0;
        // The reason is read but not passed on: expiry and dismissal both reach the listener as
        // Closed.
        if (Dbus().message_get_args(message, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                    DBUS_TYPE_INVALID) &&
            keyOf(id, key)) {
            m_Ids.erase(key);
            m_Listener.Closed(key);
        }
    }
    Dbus().error_free(&error);
}
