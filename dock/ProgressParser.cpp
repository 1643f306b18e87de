/*
 * Turns a disc tool's output, arriving in pieces of any size, into readings of phase and figures.
 * Feed gathers characters into the current line and tries Read at each character that could close
 * a progress line; EndLine reads a line that was not taken that way and resets the line's state.
 * Read offers the line to ReadTrack, ReadBlanking and ReadVerify in turn, which walk it with a
 * Scan cursor. They raise the progress flag just for progress lines, and that flag lets Feed take
 * a line before its end has come.
 */
#include "ProgressParser.h"

#include <cstdlib>

namespace {

using Reading = ProgressParser::Reading;
using Phase = ProgressParser::Phase;

// A cursor over one line, for reading the tools' fixed formats.
struct Scan {
    // What is still unread. A step that succeeds takes its text off the front; one that fails
    // leaves this as it was.
    std::string_view rest;

    bool Word(std::string_view word)
    {
        if (rest.substr(0, word.size()) != word) return false;
        rest.remove_prefix(word.size());
        return true;
    }
    // Takes any run of blanks; false when there was none, so a caller can insist on a blank or
    // ignore the result.
    bool Blanks()
    {
        size_t n = rest.find_first_not_of(' ');
        if (n == std::string_view::npos) n = rest.size();
        rest.remove_prefix(n);
        return n > 0;
    }
    // A whole number of at most `most`; false (and nothing taken) for none.
    bool Number(int64_t& value, int64_t most = ProgressParser::MOST_MB)
    {
        size_t n = 0;
        int64_t v = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
            v = v * 10 + (rest[n] - '0');
            // Checked after each digit, so v stays within ten times the limit and cannot overflow:
            // with MOST_MB, "16777217" is refused at its eighth digit.
            if (v > most) return false;
            ++n;
        }
        if (n == 0) return false;
        rest.remove_prefix(n);
        value = v;
        return true;
    }
    // A figure with an optional fraction ("42.3"); at most MOST_MB.
    bool Decimal(double& value)
    {
        size_t n = 0;
        bool point = false;
        while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || (rest[n] == '.' && !point))) {
            point = point || rest[n] == '.';
            ++n;
        }
        // A second point ends the figure, so "4.1.2" yields 4.1 and leaves ".2". "42." is taken as
        // 42, while ".5" is refused.
        if (n == 0 || rest[0] == '.' || n > 16) return false;
        // strtod needs a terminated string, which a view into the line is not.
        std::string text(rest.substr(0, n));
        double v = std::strtod(text.c_str(), nullptr);
        if (!(v >= 0 && v <= static_cast<double>(ProgressParser::MOST_MB))) return false;
        rest.remove_prefix(n);
        value = v;
        return true;
    }
};

// "Track 01:    9 of   20 MB written (fifo 100%) [buf  50%]  4.1x." (the
// "of 20" is missing where the tool knows no size), or "Track 01: Total
// bytes read/written: ...".
bool ReadTrack(std::string_view line, Reading& reading, bool& progress)
{
    Scan scan{line};
    int64_t track = 0;
    if (!scan.Word("Track ") || !scan.Number(track) || !scan.Word(":")) return false;
    scan.Blanks();
    if (scan.Word("Total bytes read/written:")) {
        reading.phase = Phase::Fixate;
        reading.track = static_cast<int>(track);
        scan.Blanks();
        int64_t bytes = 0;
        // The phase changes even if the count can't be read; bytes then stays -1.
        if (scan.Number(bytes, ProgressParser::MOST_BYTES) && scan.Word("/")) reading.bytes = bytes;
        return true;
    }
    // The total stays -1 when "of" is missing, so "9 MB written" gives 9 done of an unknown size.
    int64_t done = 0, total = -1;
    if (!scan.Number(done) || !scan.Blanks()) return false;
    if (scan.Word("of")) {
        if (!scan.Blanks() || !scan.Number(total) || !scan.Blanks()) return false;
    }
    if (!scan.Word("MB written")) return false;
    // The speed closes the line: blanks, a figure, "x.".
    std::string_view rest = scan.rest;
    // Keeps a half-arrived line from being taken: at the point inside "4.1x." the line ends in
    // "4.", not "x.", and is turned down until the rest is there.
    if (rest.size() < 2 || rest.substr(rest.size() - 2) != "x.") return false;
    rest.remove_suffix(2);
    // Walks back over the figure to the character before it, which must be a blank: "[buf  50%]
    // 4.1" leaves "4.1" to read.
    size_t start = rest.find_last_not_of("0123456789.");
    if (start == std::string_view::npos || rest[start] != ' ') return false;
    Scan figure{rest.substr(start + 1)};
    double speed = 0;
    if (!figure.Decimal(speed) || !figure.rest.empty()) return false;
    reading.phase = Phase::Write;
    reading.track = static_cast<int>(track);
    reading.doneMb = done;
    reading.totalMb = total;
    reading.speed = speed;
    progress = true;
    return true;
}

// "cdrskin: blanking ( done 42.3% , 12 seconds elapsed )".
bool ReadBlanking(std::string_view line, Reading& reading, bool& progress)
{
    // Looked for anywhere in the line, so the tool's name may stand before it.
    constexpr std::string_view mark = "blanking ( done ";
    size_t at = line.find(mark);
    if (at == std::string_view::npos || line.back() != ')') return false;
    Scan scan{line.substr(at + mark.size())};
    double percent = 0;
    scan.Blanks();
    if (!scan.Decimal(percent) || !scan.Word("%") || percent > 100) return false;
    reading.phase = Phase::Blank;
    reading.percent = percent;
    progress = true;
    return true;
}

// "verify: 4 of 20 MB checked", or a verify's verdict ("verified: ...",
// "verify: ...").
bool ReadVerify(std::string_view line, Reading& reading, bool& progress)
{
    Scan scan{line};
    if (scan.Word("verified:")) {
        reading.phase = Phase::Verify;
        return true;
    }
    if (!scan.Word("verify:")) return false;
    reading.phase = Phase::Verify;
    // The figures are tried on a copy, and their failure is no error: the line is then a verdict,
    // reported as the phase alone.
    Scan figures = scan;
    int64_t done = 0, total = 0;
    figures.Blanks();
    if (figures.Number(done) && figures.Blanks() && figures.Word("of") && figures.Blanks() && figures.Number(total) &&
        figures.Blanks() && figures.Word("MB checked") && (figures.rest.empty() || figures.rest == ".")) {
        reading.doneMb = done;
        reading.totalMb = total;
        progress = true;
    }
    return true;
}

// Reads a whole line; `progress` is set for a progress line, the kind that
// is whole at its closing mark.
Reading Read(std::string_view line, bool& progress)
{
    progress = false;
    size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    line.remove_prefix(first);
    Reading reading;
    // A reader that returns false has not touched `reading`, so the next one starts from the
    // defaults.
    if (ReadTrack(line, reading, progress) || ReadBlanking(line, reading, progress) ||
        ReadVerify(line, reading, progress))
        return reading;
    Scan scan{line};
    if (scan.Word("Starting to write")) reading.phase = Phase::Write;
    else if (scan.Word("Fixating")) reading.phase = Phase::Fixate;
    else if (scan.Word("Blanking ")) reading.phase = Phase::Blank;
    return reading;
}

} // namespace

ProgressParser::Reading ProgressParser::ReadLine(std::string_view line)
{
    bool progress = false;
    return Read(line, progress);
}

void ProgressParser::EndLine(std::vector<Reading>& readings)
{
    // A line taken early has already given its reading, and a second one here would repeat it. The
    // empty line between the two characters of "\r\n" reads as None and adds nothing.
    if (!m_Spoilt && !m_Taken) {
        Reading reading = ReadLine(m_Line);
        if (reading.phase != Phase::None) readings.push_back(reading);
    }
    m_Line.clear();
    m_Taken = m_Spoilt = false;
}

void ProgressParser::Feed(std::string_view words, std::vector<Reading>& readings)
{
    for (char c : words) {
        if (c == '\r' || c == '\n') {
            EndLine(readings);
            continue;
        }
        if (m_Spoilt || m_Taken) continue;
        // A line of exactly MOST_LINE_BYTES is still read; one character more spoils it.
        if (c == '\0' || m_Line.size() >= MOST_LINE_BYTES) {
            m_Spoilt = true;
            m_Line.clear();
            continue;
        }
        m_Line += c;
        // Only a progress line's closing marks can make a line whole early.
        if (c != '.' && c != ')' && c != 'd') continue;
        bool progress = false;
        Reading reading = Read(m_Line, progress);
        // "Fixating..." also gets here at its points, but is no progress line and so waits for its
        // end.
        if (!progress) continue;
        readings.push_back(reading);
        m_Taken = true;
    }
}

const char* ProgressParser::NameOf(Phase phase)
{
    switch (phase) {
    case Phase::Write: return "write";
    case Phase::Fixate: return "fixate";
    case Phase::Blank: return "blank";
    case Phase::Verify: return "verify";
    case Phase::None: break;
    }
    return "none";
}
