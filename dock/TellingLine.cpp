/*
 * Files each finished line of a job's output under the candidates it fits (verdict, naming, fatal,
 * last) and picks one on request. Feed cuts the lines, Take files them and Choose ranks them.
 */
#include "TellingLine.h"

#include "ProgressParser.h"

namespace {

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

} // namespace

void TellingLine::Take(const std::string& line)
{
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return;
    std::string_view trimmed = std::string_view(line).substr(first);
    if (StartsWith(trimmed, "verified:") || StartsWith(trimmed, "verify:")) {
        // A verify's progress is no verdict.
        ProgressParser::Reading reading = ProgressParser::ReadLine(trimmed);
        // A progress line such as "verify: 4 of 20 MB checked" sets doneMb, here to 4; a verdict
        // leaves it at -1.
        if (reading.doneMb < 0) m_Verdict = line;
    }
    if (!m_Image.empty() && line.find(m_Image) != std::string::npos) m_Naming = line;
    if (m_Fatal.empty() && (line.find("FATAL") != std::string::npos || line.find("SORRY") != std::string::npos))
        m_Fatal = line;
    m_Last = line;
}

void TellingLine::Feed(std::string_view words)
{
    for (char c : words) {
        if (c == '\r' || c == '\n') {
            if (!m_Spoilt) Take(m_Line);
            m_Line.clear();
            m_Spoilt = false;
        } else if (c == '\0') {
            m_Spoilt = true;
        } else if (m_Line.size() < MOST_LINE_BYTES) {
            m_Line += c;
        }
    }
}

std::string TellingLine::Choose(bool failed) const
{
    // The pending line is ended on a copy, so asking early does not cut the real one, which can
    // still grow.
    TellingLine ended = *this;
    ended.Feed("\n");
    if (!failed || !ended.m_Verdict.empty()) return ended.m_Verdict;
    if (!ended.m_Naming.empty()) return ended.m_Naming;
    if (!ended.m_Fatal.empty()) return ended.m_Fatal;
    return ended.m_Last;
}
