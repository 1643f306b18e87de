#pragma once
// Notices: the Dock's own words on the screen, apart from the plug-in's
// windows. A notice is a small panel at the screen's lower right corner,
// the newest lowest, older ones stacked above it; a timed one goes by
// itself after TIMED_LIFETIME, one that lasts until clicked goes when a
// person clicks it (a click takes any notice away). A notice takes no
// focus and no keys, and is no window: it is the screen's layer
// (os::ScreenLayer), drawn above the windows and below the open menu, and
// it never covers a window's title bar (it moves up past one, and a
// notice with no room left is not shown until the ones below it go).
//
// The Dock says through it how each disc job ended, naming the job by
// what it did and where ("Burn of sample.iso on drive c finished after
// 12.3 s: verified: 176 sectors identical", "Fast erase of drive a failed
// (status 5) after 2.1 s: <the line of the tool's that tells why>"), and
// shows a busy mark at the strip's right end while jobs run, with their
// number when there is more than one. While progress is followed, each
// running job stands above the notices in a panel of its own
// (ProgressPanel). Other parts of the Dock show their own words with Show.
//
// The notices are kept in a NoticeList (each with its kind apart from how
// long it lasts), drawn by NoticePicture and taken away when their time
// is up by a NoticeClock, which counts on the platform's clock
// (os::get_system_time): on the manual clock a notice moves only with the
// clock, and `advance` ends a timed notice exactly. The running jobs are
// the gate's count (RunningJobs).
//
// Threads: every public call from any thread, returning at once; Show
// reports a `notice` event through the gate (the Dock's watcher), so it
// must not be called with the gate's lock held.

#include "DesktopNotifications.h"
#include "EventGate.h"
#include "NoticeClock.h"
#include "NoticeList.h"

#include <os/ScreenLayer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace os {
class Bitmap;
}

class JobProgress;

class Notices : public os::ScreenLayer, private DesktopNotifications::Listener {
public:
    using Kind = NoticeList::Kind;
    using Lasting = NoticeList::Lasting;

    static constexpr os::bigtime_t TIMED_LIFETIME = NoticeList::TIMED_LIFETIME;
    static constexpr size_t MOST_KEPT = NoticeList::MOST_KEPT;

    // Starts the clock's watch; the screen shows nothing of it until the
    // Dock makes it the screen's layer (os::Screen::SetLayer).
    explicit Notices(EventGate& gate);
    ~Notices() override;
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    // Shows `text` (UTF-8, line breaks kept, long lines wrapped) as a
    // notice of the Dock's of `kind`, lasting as that kind does
    // (NoticeList::LastingOf) or as `lasting` says, and reports a `notice`
    // event with it. Of a text longer than MOST_TEXT_BYTES, the notice and
    // its event keep only the head, cut on a character's edge; on the
    // screen the notice is at most a 1/MOST_SCREEN_SHARE of the screen's
    // height, its text cut there with an ellipsis.
    void Show(const std::string& text, Kind kind = Kind::Info);
    void Show(const std::string& text, Kind kind, Lasting lasting);
    static constexpr size_t MOST_TEXT_BYTES = 64 * 1024;
    static constexpr int MOST_SCREEN_SHARE = 3;

    // The running jobs changed (the gate's count): the busy mark follows.
    void JobsChanged();
    // Disc job `id` running `command` ended, as the platform's job
    // listener heard it: shows its notice (a success's, or a failure's
    // that lasts until clicked), on the desktop in place of the job's
    // progress. `line` is the job's line that tells how it went
    // (TellingLine; "" for none).
    void JobEnded(int id, const std::string& command, int status, double seconds, const std::string& line);

    // From now on, notices go first to the desktop's notification service
    // on the bus at `address` (os::SessionBus::FindAddress; "" for none),
    // connected at the first notice. A notice it takes is the service's to
    // show (a failure until dismissed, the rest for TIMED_LIFETIME; a
    // running job's progress as updates of one notification, which its
    // end notice replaces), and a click on it or its default action is the
    // click the notice takes here; once it refuses one (no bus, no
    // service), notices and the jobs' panels show on the screen. Before
    // the first notice.
    void UseDesktop(const std::string& address);
    // Where on the screen notices stand, at its lower right (the
    // desktop's work area, edges included); an invalid one for the whole
    // screen.
    void SetArea(const os::Rect& area);
    // The words a notice of `kind` carries to the desktop's service.
    static DesktopNotifications::Message MessageOf(const std::string& text, Kind kind, Lasting lasting);

    // Where the running jobs' progress is read, for their panels (null:
    // none shown). Set before the first job starts.
    void SetProgress(const JobProgress* progress);

    // Takes away the timed notices whose time is up by the platform's
    // clock now. The clock's watch calls it; so may a command that moved
    // the clock, so that it returns with the notices already gone.
    void Expire();

    struct Showing {
        std::string text;
        bool untilClicked = false;
        os::Rect frame; // on the screen, edges included
    };
    // The notices on the screen now, lowest (newest) first: those the
    // screen finds room for. Only meaningful while this is the screen's
    // layer.
    std::vector<Showing> GetShowing() const;
    // How many disc jobs run (the gate's count).
    int CountJobs() const;

    // The tool a command line runs (JobDescription::Of's).
    static std::string ToolOf(const std::string& command);
    // The words of a job's end (see above), for the job `command` names.
    // `line` is cleaned for one line: only what follows its last carriage
    // return, a tab as a blank, at most MOST_LINE_BYTES. Other controls
    // stay as they came, as the `notice` event records them; the picture
    // and a terminal show them visibly (os::TerminalFilter).
    static std::string JobText(const std::string& command, int status, double seconds, const std::string& line);
    static constexpr size_t MOST_LINE_BYTES = 240;
    // The words of a program started outside any job ("ABrowse was
    // started"): the platform knows no more, so neither do they.
    static std::string ProgramText(const std::string& program);
    // The words after the plug-in was dragged off the strip: how to have
    // it back, by `command` (the command line that starts it again).
    static std::string AgainText(const std::string& command);
    // The words when the Dock closes while `jobs` disc jobs run: they go
    // on, and their ends are recorded in the sandbox's `state` folder
    // ("" outside a sandbox: then nothing records them).
    static std::string GoingOnText(int jobs, const std::string& state);

    std::vector<Piece> Arrange(const os::Rect& screen, const os::Rect& strip,
                               const std::vector<os::Rect>& titleBars) override;
    void Pressed(int id) override;

private:
    struct Picture {
        std::shared_ptr<const os::Bitmap> bitmap;
        int drawnFor = 0; // the screen's height it was drawn for
    };

    // The running jobs' panels to show, lowest first, with their pieces'
    // ids; drawn again only where their figures changed. With the
    // desktop's service, their figures go there instead.
    std::vector<std::pair<int, std::shared_ptr<const os::Bitmap>>> PanelsLocked();
    void PostProgressLocked();
    // Shows a notice, on the desktop in place of the notification `replaces` names (0: none).
    void Tell(const std::string& text, Kind kind, Lasting lasting, int replaces);

    void Delivered(int key) override;
    void Refused(int key) override;
    void Clicked(int key) override;
    void Closed(int key) override;

    EventGate& m_Gate;
    mutable std::mutex m_Mutex; // guards everything below but the clock
    NoticeList m_List;
    std::map<int, Picture> m_Pictures; // by notice id, once arranged
    os::Rect m_Area;                   // see SetArea
    const JobProgress* m_Progress = nullptr;
    // The panels of the running jobs as last drawn, by job id (the more
    // line's under 0), with the figures they were drawn for.
    std::map<int, std::pair<std::string, std::shared_ptr<const os::Bitmap>>> m_Panels;
    std::unique_ptr<DesktopNotifications> m_Desktop; // made by UseDesktop
    bool m_DesktopRefused = false;                   // it refused a notice: the screen shows them
    // Each running job's progress notification on the desktop: its key
    // there (below 0, apart from the notices' ids) and the figures posted.
    std::map<int, std::pair<int, std::string>> m_Posted;
    int m_LastProgressKey = 0;
    std::shared_ptr<const os::Bitmap> m_Busy; // for m_BusyJobs jobs at m_BusyHeight
    int m_BusyJobs = 0, m_BusyHeight = 0;
    NoticeClock m_Clock; // last: its thread stops before the rest goes
};
