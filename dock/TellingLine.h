#pragma once
// TellingLine: keeps, out of a disc job's words as they come, the line
// that says how it went, for the notice of its end. A person reads the
// reason a job failed, not its last words: cdrskin ends a burn of a
// missing image with "FATAL : failed to attach fifo." two lines after the
// one that tells, "failed to open source address '/no/such.iso'".
//
// The line is, for a failed job, the first of these that the words hold:
// a verify's verdict (a line starting "verified:" or "verify:" that is not
// a verify's progress); the last line naming the image; the first line
// with FATAL or SORRY in it; the last line. For a job that succeeded it is
// the verdict alone (or nothing).
//
// Lines are split on carriage returns and line breaks (a progress line
// rewritten in place counts in its last state), blank ones skipped; only
// a line's first MOST_LINE_BYTES count, and a NUL byte spoils its line.
// Threads: one caller at a time.

#include <string>
#include <string_view>

class TellingLine {
public:
    static constexpr size_t MOST_LINE_BYTES = 1024;

    // `image` is the image the job burns as its command line names it (""
    // for none): a line naming it says what went wrong with it.
    explicit TellingLine(std::string image = {}) : m_Image(std::move(image)) {}

    // Reads the next piece of the job's words.
    void Feed(std::string_view words);
    // The telling line of the words so far, with the one unended line
    // counted as ended.
    std::string Choose(bool failed) const;
    // Whether any line was read at all.
    bool Empty() const { return m_Last.empty() && m_Line.empty(); }

private:
    void Take(const std::string& line);

    std::string m_Image;
    std::string m_Line;
    bool m_Spoilt = false;
    std::string m_Verdict, m_Naming, m_Fatal, m_Last;
};
