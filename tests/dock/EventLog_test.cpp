// The event stream: one JSON object a line with "event" first, the same
// event as a readable line, and bytes that are not UTF-8 replaced rather
// than fatal.

#include "EventLog.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Drives an EventLog into a memory stream, a pseudo-terminal, a printer callback and a file in a
// temporary folder, then compares the bytes that came out. Events go through Write, or straight to
// the static ToJson and ToText, and keys are expected in the order they were set. The file is read
// back in binary, so comparisons see the bytes as stored; one that cannot be opened reads as an
// empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EventLog, WritesEachEventOnceToBothStreamsAtOnce)
{
    testsupport::TempDir folder;
    std::string path = folder / "events.jsonl";
    char* text = nullptr;
    size_t size = 0;
    // The memory stream updates text and size only on a flush or close, so comparing them inside
    // the block also proves that Write flushed this stream.
    FILE* readable = open_memstream(&text, &size);
    {
        EventLog log(readable);
        log.OpenFile(path);
        EventLog::Event event;
        event["event"] = "window.open";
        event["title"] = "Zoë";
        event["centred"] = true;
        log.Write(event);
        // Flushed as it happens: readable before the log is closed.
        EXPECT_EQ(Read(path), "{\"event\":\"window.open\",\"title\":\"Zoë\",\"centred\":true}\n");
        EXPECT_EQ(std::string(text, size), "window.open title=\"Zoë\" centred=true\n");
    }
    std::fclose(readable);
    std::free(text);
}

TEST(EventLog, ReplacesBytesThatAreNotUtf8)
{
    EventLog::Event event;
    event["event"] = "requester.open";
    event["path"] = "/tmp/\xff\xfe.iso";
    event["items"] = {"ok", "bad\xc3"};
    // U+FFFD in UTF-8. Each bad byte gets its own: 0xff and 0xfe make two, and 0xc3, a lead byte
    // with nothing after it, makes one.
    const std::string replacement = "\xef\xbf\xbd";
    EXPECT_EQ(EventLog::ToJson(event), "{\"event\":\"requester.open\",\"path\":\"/tmp/" + replacement + replacement +
                                           ".iso\",\"items\":[\"ok\",\"bad" + replacement + "\"]}");
    EXPECT_EQ(EventLog::ToText(event), "requester.open path=\"/tmp/" + replacement + replacement +
                                           ".iso\" items=[\"ok\",\"bad" + replacement + "\"]");
}

TEST(EventLog, JobsReadAsSentencesOnOneLine)
{
    EventLog::Event start = {{"event", "job.start"}, {"id", 1}, {"command", "cdrecord 'a\nb.iso'"}};
    EventLog::Event end = {{"event", "job.end"}, {"id", 1}, {"status", 3}, {"seconds", 0.0249}};
    EXPECT_EQ(EventLog::ToText(start), "job 1 started: cdrecord 'a\\nb.iso'");
    EXPECT_EQ(EventLog::ToText(end), "job 1 ended: status 3 after 0.02 s");
    // Not shaped as the Dock writes them: the plain form, nothing lost.
    EventLog::Event odd = {{"event", "job.end"}, {"id", "x"}};
    EXPECT_EQ(EventLog::ToText(odd), "job.end id=\"x\"");
}

TEST(EventLog, ATerminalGetsControlsC1AndOverridesShownTheFileAsTheyCame)
{
    // A job's command names the image, and a name can hold anything.
    const std::string command = "cdrecord 'a\x1b]0;T\x07\x7f\xc2\x9b\xe2\x80\xae.iso'";
    // The slave side gives the log a stream that is a real terminal; it can be opened only after
    // grantpt and unlockpt.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    FILE* terminal = std::fopen(ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    testsupport::TempDir folder;
    std::string printed;
    {
        EventLog log(terminal);
        log.OpenFile(folder / "events.jsonl");
        EventLog::Event event;
        event["event"] = "job.start";
        event["id"] = 1;
        event["command"] = command;
        log.Write(event);
        // From here lines go to the printer instead: the terminal is expected to hold one copy
        // although Write runs twice.
        log.SetPrinter([&](const std::string& line) { printed = line; });
        log.Write(event);
    }
    std::fclose(terminal);
    char buffer[512];
    ssize_t got = read(master, buffer, sizeof buffer);
    close(master);
    ASSERT_GT(got, 0);
    const std::string shown = "job 1 started: cdrecord 'a\\u001b]0;T\\u0007^?\\u009b\\u202e.iso'";
    // The terminal's own output processing turns the newline into a carriage return and newline;
    // the printer's line has no ending.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), shown + "\r\n");
    EXPECT_EQ(printed, shown);
    std::string file = Read(folder / "events.jsonl");
    // The search starts at 0x7f because JSON requires the escape and bell before it to be escaped
    // even in the file.
    EXPECT_NE(file.find("\x7f\xc2\x9b\xe2\x80\xae.iso"), std::string::npos) << file;
}

TEST(EventLog, ItsFileIsNotInheritedByChildren)
{
    testsupport::TempDir folder;
    std::string path = folder / "events.jsonl";
    EventLog log(nullptr);
    log.OpenFile(path);
    int found = 0;
    DIR* dir = opendir("/proc/self/fd");
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir)) {
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // The entries . and .. are not links, so readlink fails on them and they are skipped here.
        if (n <= 0) continue;
        target[n] = '\0';
        if (path != target) continue;
        ++found;
        EXPECT_TRUE(fcntl(atoi(entry->d_name), F_GETFD) & FD_CLOEXEC);
    }
    closedir(dir);
    // Without this count the test would pass even if no descriptor matched the path.
    EXPECT_EQ(found, 1);
}

TEST(EventLog, RefusesAFileItCannotCreate)
{
    EventLog log(nullptr);
    EXPECT_THROW(log.OpenFile("/nonexistent-dir/events.jsonl"), std::runtime_error);
}

} // namespace
