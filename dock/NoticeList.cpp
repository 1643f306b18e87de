/*
 * Keeps the notices in one vector in the order they were added, so the oldest is at the front and
 * ids rise along it; lookups and expiry scan it.
 */
#include "NoticeList.h"

#include <algorithm>

NoticeList::Lasting NoticeList::LastingOf(Kind kind)
{
    return kind == Kind::Failure || kind == Kind::Warning ? Lasting::UntilClicked : Lasting::Timed;
}

// The reference returned points into the vector: use it before the next Add, Remove or Expire.
const NoticeList::Notice& NoticeList::Add(std::string text, Kind kind, Lasting lasting, os::bigtime_t now, Place place)
{
    m_Notices.push_back(Notice{++m_LastId, std::move(text), kind, lasting, now, place});
    // Each call adds one, so one erase restores the bound: a 13th drops the first, even one that
    // lasts until clicked.
    if (m_Notices.size() > MOST_KEPT) m_Notices.erase(m_Notices.begin());
    return m_Notices.back();
}

bool NoticeList::Remove(int id)
{
    auto it = std::find_if(m_Notices.begin(), m_Notices.end(), [id](const Notice& n) { return n.id == id; });
    if (it == m_Notices.end()) return false;
    m_Notices.erase(it);
    return true;
}

bool NoticeList::Expire(os::bigtime_t now)
{
    auto expired = [now](const Notice& notice) {
        // Shown at 1000000, a timed notice stays at 6999999 and goes at 7000000.
        return notice.lasting == Lasting::Timed && now - notice.shownAt >= TIMED_LIFETIME;
    };
    auto end = std::remove_if(m_Notices.begin(), m_Notices.end(), expired);
    bool gone = end != m_Notices.end();
    m_Notices.erase(end, m_Notices.end());
    return gone;
}

bool NoticeList::HasTimed() const
{
    return std::any_of(m_Notices.begin(), m_Notices.end(),
                       [](const Notice& notice) { return notice.lasting == Lasting::Timed; });
}

const NoticeList::Notice* NoticeList::Find(int id) const
{
    auto it = std::find_if(m_Notices.begin(), m_Notices.end(), [id](const Notice& n) { return n.id == id; });
    return it == m_Notices.end() ? nullptr : &*it;
}

bool NoticeList::MoveTo(int id, Place place)
{
    auto it = std::find_if(m_Notices.begin(), m_Notices.end(), [id](const Notice& n) { return n.id == id; });
    if (it == m_Notices.end()) return false;
    it->place = place;
    return true;
}
