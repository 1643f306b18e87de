/*
 * Writes the script to a temporary file, runs the Dock on it in a forked child, and takes the peak
 * from the usage record the kernel returns on reaping.
 */
#include "DockPeak.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

long DockPeakKiB(const std::vector<std::string>& arguments, const std::string& script)
{
    char name[] = "/tmp/torchlet-bench-script-XXXXXX";
    int fd = mkstemp(name);
    if (write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return -1;
    close(fd);
    std::vector<std::string> words = {TORCHLET_BUILD_DIR "/bin/torchlet-dock"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--script", name});
    std::vector<char*> argv;
    // These pointers borrow the strings' buffers, so `words` must not change from here on.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails; 127 makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Usage of this child alone; RUSAGE_CHILDREN would give the largest of all children reaped.
    wait4(child, &status, 0, &usage);
    unlink(name);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}
