#include "EventLog.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {
std::string Dump(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void WriteLine(FILE* stream, std::string line)
{
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
} // namespace

EventLog::EventLog(FILE* readable) : m_Readable(readable) {}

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
        int error = errno;
        close(fd);
        throw std::runtime_error("cannot write events to " + path + ": " + std::strerror(error));
    }
    if (m_File) std::fclose(m_File);
    m_File = file;
}

void EventLog::Write(const Event& event)
{
    if (m_File) WriteLine(m_File, ToJson(event));
    if (m_Readable) WriteLine(m_Readable, ToText(event));
}

std::string EventLog::ToJson(const Event& event) { return Dump(event); }

EventLog::Event EventLog::Number(float value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e9f)
        return Event(static_cast<long long>(value));
    return Event(static_cast<double>(value));
}

std::string EventLog::ToText(const Event& event)
{
    std::string text;
    if (event.is_object()) {
        auto name = event.find("event");
        text = name != event.end() && name->is_string() ? Dump(*name).substr(1) : std::string("?\"");
        text.pop_back(); // the closing quote of the dumped name
        for (auto it = event.begin(); it != event.end(); ++it) {
            if (it.key() == "event") continue;
            text += ' ';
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
