/*
 * Turns script input into numbered lines of words. Next takes a raw line from ReadLine, which
 * polls the input beside an interrupt descriptor, or from getline when there is no interrupt, then
 * strips the line ending and has Tokenise split the rest. Bytes read beyond one line wait in
 * m_Buffer for the next call. A malformed line still makes Next return true, with the reason in
 * its error.
 */
#include "Script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

// Without an interrupt m_Fd stays -1, which sends Next to getline. Otherwise the descriptor is
// read directly, past stdio's buffer, so nothing may have been read through `file` beforehand.
Script::Script(FILE* file, int interrupt)
    : m_File(file), m_Interrupt(interrupt), m_Fd(interrupt >= 0 ? fileno(file) : -1)
{}

bool Script::ReadLine(std::string& text)
{
    constexpr size_t CHUNK = 4096;
    for (;;) {
        size_t end = m_Buffer.find('\n');
        // Lines already buffered are handed out before an interrupt is noticed. After the end, a
        // last line without a line break still counts: "a\nb" gives "a\n", then "b".
        if (end != std::string::npos || (m_Ended && !m_Buffer.empty())) {
            end = end == std::string::npos ? m_Buffer.size() : end + 1;
            text = m_Buffer.substr(0, end);
            m_Buffer.erase(0, end);
            return true;
        }
        if (m_Ended) return false;
        pollfd fds[2] = {{m_Fd, POLLIN, 0}, {m_Interrupt, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            m_ReadError = errno;
            m_Ended = true;
            continue;
        }
        // Tested before the input, so an interrupt wins when both are ready.
        if (fds[1].revents & POLLIN) {
            m_Interrupted = true;
            return false;
        }
        // A hangup or error also goes on to read, which tells whether it is the end or a failure.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char chunk[CHUNK];
        ssize_t n = read(m_Fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) m_ReadError = errno;
        if (n <= 0) m_Ended = true;
        else m_Buffer.append(chunk, static_cast<size_t>(n));
    }
}

bool Script::Next(Line& line)
{
    std::string text;
    if (m_Fd >= 0) {
        if (!ReadLine(text)) return false;
    } else {
        char* buffer = nullptr;
        size_t capacity = 0;
        errno = 0;
        ssize_t n = getline(&buffer, &capacity, m_File);
        if (n < 0) {
            // EIO stands in when errno is still 0, since 0 would mean the input reads well.
            if (std::ferror(m_File)) m_ReadError = errno ? errno : EIO;
            std::free(buffer);
            return false;
        }
        text.assign(buffer, static_cast<size_t>(n));
        std::free(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    line = Line();
    line.number = ++m_Number;
    Tokenise(text, line.words, line.error);
    return true;
}

bool Script::Tokenise(std::string_view text, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    error.clear();
    size_t i = 0;
    auto fail = [&](std::string why) {
        words.clear();
        error = std::move(why);
        return false;
    };
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '#') return true;
    while (i < text.size()) {
        std::string word;
        if (text[i] == '"') {
            size_t start = i++;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    word += c;
                    continue;
                }
                if (i >= text.size()) break;
                // Afterwards i is two past the backslash, so i - 1 is the backslash's column
                // counted from 1: at index 2 it is reported as column 3.
                char e = text[i++];
                if (e == '"') word += '"';
                else if (e == '\\') word += '\\';
                else if (e == 'n') word += '\n';
                else
                    return fail(std::string("unknown escape \\") + e + " in a quoted word (column " +
                                std::to_string(i - 1) + ")");
            }
            if (!closed) return fail("quote opened at column " + std::to_string(start + 1) + " is not closed");
            if (i < text.size() && !IsBlank(text[i]))
                return fail("a closing quote must be followed by a blank (column " + std::to_string(i + 1) + ")");
        } else {
            while (i < text.size() && !IsBlank(text[i])) {
                if (text[i] == '"')
                    return fail("quote inside a word (column " + std::to_string(i + 1) + "); quote the whole word");
                word += text[i++];
            }
        }
        // An empty pair of quotes gets here too and yields an empty word.
        words.push_back(std::move(word));
        while (i < text.size() && IsBlank(text[i])) ++i;
    }
    return true;
}
