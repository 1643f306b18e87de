#pragma once
// EventLog: where the Dock's events go. Each event is one JSON object
// whose first field is "event". It is written as one line to the JSON
// Lines file (when there is one) and as a short readable line to the
// readable stream (standard output), and both are flushed at once, so a
// reader sees each event as it happens.
//
// Texts need not be valid UTF-8 (file names can hold any byte): each
// byte that is not is written as U+FFFD (os::Utf8's reading). A readable
// line bound for a terminal (the readable stream is one, or a console's
// printer takes it) shows controls, C1 and bidirectional overrides
// visibly (os::TerminalFilter); the JSON Lines file keeps them.
//
// Not thread-safe: the DesktopWatcher serialises all writers.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <string>

class EventLog {
public:
    using Event = nlohmann::ordered_json;

    // `readable` stays the caller's (standard output for the Dock).
    explicit EventLog(FILE* readable = stdout);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Opens (creates, truncates) the JSON Lines file, close-on-exec so no
    // child process inherits it. Throws std::runtime_error.
    void OpenFile(const std::string& path);

    void Write(const Event& event);
    // While set, each readable line (without its line break) goes to
    // `printer` instead of the readable stream: a console that keeps its
    // prompt below the events. Null: the stream again.
    void SetPrinter(std::function<void(const std::string&)> printer) { m_Printer = std::move(printer); }

    // The JSON Lines form: compact, invalid UTF-8 replaced.
    static std::string ToJson(const Event& event);
    // The readable form: the event's name, then "key=value" for each
    // further field with the value in JSON; a job's start and end read as
    // "job 1 started: COMMAND" and "job 1 ended: status 3 after 0.02 s".
    static std::string ToText(const Event& event);
    // A float as an event value: a whole number (below 1e9 in size) as
    // an integer, anything else as a double.
    static Event Number(float value);

private:
    FILE* m_Readable;
    bool m_ReadableIsTerminal;
    FILE* m_File = nullptr;
    std::function<void(const std::string&)> m_Printer;
};
