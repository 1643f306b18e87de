#include "EventLog.h"

#include <os/TerminalFilter.h>
#include <os/Utf8.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {
// `value` with every text, names of fields too, read as the platform reads
// UTF-8: each bad byte becomes U+FFFD, as the font draws it.
nlohmann::ordered_json Replaced(const nlohmann::ordered_json& value)
{
    if (value.is_string()) return os::Utf8::Replaced(value.get_ref<const std::string&>());
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& item : value) out.push_back(Replaced(item));
        return out;
    }
    if (value.is_object()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        // Names that differ just in their bad bytes can become equal here; the later value then
        // replaces the earlier one.
        for (auto it = value.begin(); it != value.end(); ++it) out[os::Utf8::Replaced(it.key())] = Replaced(it.value());
        return out;
    }
    return value;
}

std::string Dump(const nlohmann::ordered_json& value)
{
    // The indent of -1 keeps the value on one line, and the replace handler keeps dump from
    // throwing on bad UTF-8.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void WriteLine(FILE* stream, std::string line)
{
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

// A job's lines read as sentences: "job 1 started: COMMAND" and "job 1
// ended: status 3 after 0.02 s".
bool JobText(const nlohmann::ordered_json& event, std::string& text)
{
    auto name = event.find("event");
    auto id = event.find("id");
    // False is no error: it sends the event to the general form in ToText.
    if (name == event.end() || id == event.end() || !id->is_number_integer()) return false;
    if (*name == "job.start") {
        auto command = event.find("command");
        if (command == event.end() || !command->is_string()) return false;
        // Written as in JSON without the quotes, so that a line break in
        // the command shows as \n and the event stays one line.
        std::string line = Dump(*command);
        // Drops the quotes Dump put round the text: a dumped "ls" has 4 characters, and substr(1,
        // 2) leaves ls.
        text = "job " + Dump(*id) + " started: " + line.substr(1, line.size() - 2);
        return true;
    }
    if (*name == "job.end") {
        auto status = event.find("status");
        auto seconds = event.find("seconds");
        if (status == event.end() || seconds == event.end() || !seconds->is_number()) return false;
        char after[32];
        std::snprintf(after, sizeof after, "%.2f", seconds->get<double>());
        text = "job " + Dump(*id) + " ended: status " + Dump(*status) + " after " + after + " s";
        return true;
    }
    return false;
}
} // namespace

EventLog::EventLog(FILE* readable) : m_Readable(readable), m_ReadableIsTerminal(readable && isatty(fileno(readable))) {}

EventLog::~EventLog()
{
    if (m_File) std::fclose(m_File);
}

void EventLog::OpenFile(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot write events to " + path + ": " + std::strerror(errno));
    FILE* file = fdopen(fd, "w");
    if (!file) {
        // close may change errno, so the reason is kept first.
        int error = errno;
        close(fd);
        throw std::runtime_error("cannot write events to " + path + ": " + std::strerror(error));
    }
    // The old file is closed only once the new one is open, so a failed call leaves the earlier
    // log in use.
    if (m_File) std::fclose(m_File);
    m_File = file;
}

void EventLog::Write(const Event& event)
{
    if (m_File) WriteLine(m_File, ToJson(event));
    if (!m_Printer && !m_Readable) return;
    std::string text = ToText(event);
    // A terminal shows what came from outside (a file name, a tool's
    // words) and obeys none of it; the file keeps it as it came.
    if (m_Printer || m_ReadableIsTerminal) text = os::TerminalFilter::Shown(text);
    if (m_Printer) m_Printer(text);
    else WriteLine(m_Readable, text);
}

std::string EventLog::ToJson(const Event& event) { return Dump(Replaced(event)); }

EventLog::Event EventLog::Number(float value)
{
    // Below 1e9 the cast to an integer is exact: 24.0 becomes 24, while 20.5 stays a double. NaN
    // and infinity fail the first test and go on as doubles, which the JSON output shows as null.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e9f)
        return Event(static_cast<long long>(value));
    return Event(static_cast<double>(value));
}

std::string EventLog::ToText(const Event& given)
{
    const Event event = Replaced(given);
    std::string text;
    if (event.is_object() && JobText(event, text)) return text;
    if (event.is_object()) {
        auto name = event.find("event");
        text = name != event.end() && name->is_string() ? Dump(*name).substr(1) : std::string("?\"");
        text.pop_back(); // the closing quote of the dumped name
        for (auto it = event.begin(); it != event.end(); ++it) {
            if (it.key() == "event") continue;
            text += ' ';
            // Dumping the key escapes a line break in it, so the event stays one line.
            text += Dump(nlohmann::ordered_json(it.key())).substr(1);
            text.pop_back();
            text += '=';
            text += Dump(it.value());
        }
    } else {
        text = Dump(event);
    }
    return text;
}
