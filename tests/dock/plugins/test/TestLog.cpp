/*
 * Opens, appends to and closes the log at each call, so no descriptor stays open between calls.
 */
#include "TestLog.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

void TestLog(const std::string& line)
{
    const char* path = std::getenv("TORCHLET_TEST_LOG");
    if (!path || !*path) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

bool TestMode(const char* mode)
{
    const char* modes = std::getenv("TORCHLET_TEST_PLUGIN");
    if (!modes) return false;
    // Commas at both ends make only whole entries match: "view" is not found in "keep-view".
    std::string list = std::string(",") + modes + ",";
    return list.find(std::string(",") + mode + ",") != std::string::npos;
}
