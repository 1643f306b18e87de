#pragma once
// NoticeList: the notices the Dock shows now, oldest first, each with its
// words, what kind of word it is and how long it lasts. The kind says what
// a notice tells (a job that failed or finished, a job under way, a
// warning to act on, plain information) and so how it looks and how the
// desktop's notification service is asked to show it; how long it lasts
// is apart from it: a timed notice goes after TIMED_LIFETIME by the
// platform's clock, one that lasts until clicked when a person clicks it.
//
// Threads: none of its own and no lock; its owner guards it.

#include <os/Time.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class NoticeList {
public:
    enum class Kind { Info, Success, Failure, Warning, Progress };
    enum class Lasting { Timed, UntilClicked };
    // Where a notice shows: on the Dock's screen, asked of the desktop's
    // notification service and not answered yet, or shown by it.
    enum class Place { Screen, Asked, Desktop };

    // How long a kind of notice lasts unless told otherwise: what tells of
    // a failure or a warning stays until a person has seen it.
    static Lasting LastingOf(Kind kind);

    // How long a timed notice stays, in microseconds of the platform clock.
    static constexpr os::bigtime_t TIMED_LIFETIME = 6000000;
    // The most notices kept; a further one takes the oldest away.
    static constexpr size_t MOST_KEPT = 12;

    struct Notice {
        int id = 0; // counts up from 1, never reused
        std::string text;
        Kind kind = Kind::Info;
        Lasting lasting = Lasting::Timed;
        os::bigtime_t shownAt = 0;
        Place place = Place::Screen;
    };

    // Adds a notice shown at `now`; returns it with its id. Of more than
    // MOST_KEPT, the oldest goes.
    const Notice& Add(std::string text, Kind kind, Lasting lasting, os::bigtime_t now, Place place = Place::Screen);
    // Takes notice `id` away; false when it is not there.
    bool Remove(int id);
    // Takes away the timed notices whose time is up at `now`; true when any went.
    bool Expire(os::bigtime_t now);
    // Whether a timed notice is there (one that goes by itself).
    bool HasTimed() const;
    const Notice* Find(int id) const;
    // Moves notice `id` to `place`; false when it is not there.
    bool MoveTo(int id, Place place);
    const std::vector<Notice>& GetAll() const { return m_Notices; }

private:
    std::vector<Notice> m_Notices;
    int m_LastId = 0;
};
