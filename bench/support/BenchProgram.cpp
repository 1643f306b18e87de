/*
 * Forks a child that leads its own process group and then becomes the program; the pid handed back
 * names that group too, which is how stopping reaches its descendants.
 */
#include "BenchProgram.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartProgram(const std::string& display, const std::vector<std::string>& argv, const std::string& home)
{
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        setenv("DISPLAY", display.c_str(), 1);
        if (!home.empty()) setenv("HOME", home.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void StopProgram(pid_t pid)
{
    // A negative pid means the whole group; the second kill covers a child that has not made its
    // group yet.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
