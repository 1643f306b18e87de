#pragma once
// DesktopNotifications: the person's notification service
// (org.freedesktop.Notifications on the session bus) as a place to show
// words, on a thread of its own that alone talks to the bus. It connects
// at the first Post; where no session bus is there or no service answers,
// every post is refused, and the caller shows its words another way.
//
// Each notification is named by a key of the caller's; the service's id
// for it is kept, so a later post under the same key replaces it on the
// desktop rather than adding another. The text is plain: it is neutralised
// as a terminal shows it (os::TerminalFilter) and escaped where the
// service reads markup in the body. A post marked as progress is shown
// only where the service shows bodies (else it is dropped, unanswered).
//
// The bus's words are outside input: only replies and signals of the
// service's interface from its path are read, by libdbus's typed getters,
// and what they hold is bounded before it is kept.
//
// Threads: Post and Withdraw from any thread, returning at once; the
// listener is called on the client's own thread, never with a lock of
// the client's held, and never once the destructor has returned.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

struct DBusConnection;
struct DBusMessage;

class DesktopNotifications {
public:
    enum class Urgency : uint8_t { Low = 0, Normal = 1, Critical = 2 };

    struct Message {
        std::string summary; // one line, plain text
        std::string body;    // plain text ("" for none)
        Urgency urgency = Urgency::Normal;
        int32_t timeoutMs = 0; // 0: until dismissed
        bool progress = false; // an update of work under way
        int percent = -1;      // how far it is, 0 to 100 (-1: not told)
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        // The service shows `key`'s notification.
        virtual void Delivered(int key) = 0;
        // No service took `key`'s notification (no bus, no service, an
        // error in its answer): shown nowhere.
        virtual void Refused(int key) = 0;
        // A person clicked `key`'s notification or chose its default action.
        virtual void Clicked(int key) = 0;
        // `key`'s notification went from the desktop (it expired, was
        // dismissed or withdrawn).
        virtual void Closed(int key) = 0;
    };

    // The longest a call to the service may take before it counts as not
    // answering.
    static constexpr int CALL_TIMEOUT_MS = 3000;
    // What a notification carries at most, and what is read of the
    // service's answers at most.
    static constexpr size_t MOST_TEXT_BYTES = 4096;
    static constexpr size_t MOST_CAPABILITIES = 64;
    static constexpr size_t MOST_WORD_BYTES = 256;

    // Talks to the bus at `address` (os::SessionBus::FindAddress() when
    // none is given; "" for no bus).
    explicit DesktopNotifications(Listener& listener);
    DesktopNotifications(Listener& listener, std::string address);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Shows `message` under `key`, in place of what `key` showed; with
    // `replaces` (not 0), in place of what that key showed, which is
    // then `key`'s.
    void Post(int key, Message message, int replaces = 0);
    // Takes `key`'s notification from the desktop.
    void Withdraw(int key);

    // `text` with & < > ' " written as markup's entities.
    static std::string Escape(const std::string& text);

private:
    struct Job {
        enum class What { Post, Withdraw } what;
        int key;
        int replaces;
        Message message;
    };

    void Run();
    bool Connect();
    void Send(const Job& job);
    void Read(DBusMessage* message);
    void Wake();

    Listener& m_Listener;
    std::string m_Address;
    int m_WakeFd;       // wakes the thread (an eventfd; -1 if none could be made)
    std::mutex m_Mutex; // guards the three below
    std::deque<Job> m_Queue;
    bool m_Stop = false;
    bool m_Started = false;
    std::thread m_Thread;

    // The client's thread's own.
    DBusConnection* m_Bus = nullptr;
    bool m_Tried = false; // connected, or found no service, once
    std::set<std::string> m_Capabilities;
    std::string m_Owner;           // the service's unique name on the bus
    std::map<int, uint32_t> m_Ids; // the service's id by key
};
