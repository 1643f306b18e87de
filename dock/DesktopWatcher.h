#pragma once
// DesktopWatcher: the Dock's ear on the headless desktop and the one gate
// every event passes through. The platform tells it of windows shown,
// focused, hidden and closed, of menus opened and of jobs started and
// ended, from whatever thread made the change; it keeps its own list of what is open (so the Dock
// can find "the front" requester, alert or window) and turns the changes
// into events. All events, whichever thread raises them, are written
// under one lock in the order they happened.
//
// A window is usually shown and given the focus right after, so the
// event of a shown window is held back until the next other event or the
// end of the command, and then says whether the window got the focus
// meanwhile.
//
// Pointers to windows handed out by the queries are safe to use while the
// process is settled (see os::Activity), which is when the Dock's commands
// run.
//
// It tells the notices and the progress of each job and they answer only
// through the gate it is to them (EventGate, JobProgress::Listener), so
// that calls run one way: from here down into them.

#include "EventLog.h"
#include "JobProgress.h"

#include <os/DesktopListener.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace os {
class Alert;
class FileRequester;
class Looper;
} // namespace os

class Notices;

class DesktopWatcher : public os::DesktopListener, public JobProgress::Listener {
public:
    using Event = EventLog::Event;

    explicit DesktopWatcher(EventLog& log);
    ~DesktopWatcher() override;

    // The Dock's own strip window, which is never reported.
    void SetStripWindow(os::Window* window);

    // The Dock's notices, told of every job's start and end after the
    // job's own event (null: none). When this returns, no call to the ones
    // it replaced is still running.
    void SetNotices(Notices* notices);
    // What follows each job's progress and keeps the line that tells how
    // it went (null: none), told of each job's start and its words, and of
    // its end before the end's event. Set and cleared as SetNotices.
    void SetProgress(JobProgress* progress);

    // The script line being run; error events name it (0: none).
    void SetLine(int line) { m_Line.store(line); }
    int GetLine() const { return m_Line.load(); }

    // Writes `event` (after any held one).
    void Emit(Event event) override;
    // An `error` event at the current line.
    void Error(const std::string& message);
    // `text` with each NUL byte written as \0: a script line can hold one,
    // and a message kept as a C string would end there.
    static std::string ShowNul(const std::string& text);
    int GetErrorCount() const { return m_Errors.load(); }
    // Where readable event lines go (EventLog::SetPrinter), set between
    // two events.
    void SetPrinter(std::function<void(const std::string&)> printer);
    // `refresh` is called once a job's words on standard error are all out
    // (from the job's reader, or the reaper's thread), so that a prompt
    // they may have landed on is drawn again below them; null for none.
    void SetPromptRefresh(std::function<void()> refresh);
    // `printer` shows a job's words (as ShowJobWords gets them) in place
    // of the platform's plain copy to standard error: a console keeps
    // them above its prompt. Null: the platform copies them.
    void SetJobWordsPrinter(std::function<void(const std::string&)> printer);
    // Writes the held event, if any: the command it belongs to is done.
    void EndOfCommand();

    // What is open, in the order it was shown. Windows exclude alerts,
    // requesters and the strip window.
    std::vector<os::Window*> GetWindows() const;
    std::vector<os::Alert*> GetAlerts() const;
    std::vector<os::FileRequester*> GetRequesters() const;
    // The open menu's labels (a separator as "-"); false when no menu is
    // open.
    bool GetMenuItems(std::vector<std::string>& items) const;
    // True when `looper` showed an alert and is waiting for its answer,
    // so that nothing posted to it runs until the alert is answered.
    bool IsWaitingOnAlert(const os::Looper* looper) const;
    // Waits until no window is half closed: one that has quit (it is no
    // longer visible) but has not been destroyed yet. A window that quits
    // from its own thread is off the os::Activity count before its
    // destructor runs. False when the timeout passed first.
    bool WaitUntilClosed(std::chrono::milliseconds timeout) const;

    // The fields of an `alert` event (title, text, buttons, waits).
    static Event DescribeAlert(os::Alert* alert);

    void WindowShown(os::Window* window) override;
    void WindowHidden(os::Window* window) override;
    void WindowFocused(os::Window* window) override;
    void WindowClosed(os::Window* window) override;
    void MenuOpened(os::Menu* menu) override;
    void MenuClosed(os::Menu* menu) override;
    void JobStarted(int id, const std::string& command) override;
    void JobEnded(int id, int status, double seconds, const std::string& lastErrorLine) override;
    void JobWords(int id, const char* data, size_t size) override;
    void JobOutputCopied(int id) override;
    bool ShowJobWords(int id, const char* text, size_t size) override;
    // Tells job `id`'s end (its `job.end` event, then its notice) once its
    // words are all read: JobProgress calls it for a job whose last words
    // never came in time. With no lock of the progress's held.
    void FinishJob(int id, const JobProgress::Ending& ending) override;
    void ProgramStarted(int pid, const std::string& program) override;

    // Waits until no job reported started is still running; false when
    // the timeout passed first.
    bool WaitForJobs(std::chrono::milliseconds timeout) const;
    // The jobs running are the gate's (EventGate::GetJobs).

private:
    enum class Kind { Window, Alert, Requester };
    struct Open {
        os::Window* window;
        Kind kind;
        std::string title;
    };
    struct Held {
        os::Window* window = nullptr;
        Event event;
        bool alive = true;
    };

    static Kind Classify(os::Window* window);
    void EmitLocked(Event event);
    void FlushLocked();
    void GoneLocked(os::Window* window, bool destroyed);
    void FinishLocked(int id, int status, double seconds, const std::string& telling);

    EventLog& m_Log;
    // Held while the notices and the progress are told of a job; taken
    // before m_Mutex.
    std::mutex m_NoticesMutex;
    Notices* m_Notices = nullptr;
    JobProgress* m_Progress = nullptr;
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Gone;
    std::function<void()> m_PromptRefresh;
    std::function<void(const std::string&)> m_JobWordsPrinter;
    os::Window* m_Strip = nullptr;
    std::vector<Open> m_Open;
    bool m_HaveHeld = false;
    Held m_Held;
    os::Menu* m_Menu = nullptr;
    std::vector<std::string> m_MenuItems;
    std::atomic<int> m_Line{0};
    std::atomic<int> m_Errors{0};
};
