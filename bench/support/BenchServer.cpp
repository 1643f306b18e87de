/*
 * Runs an Xvfb for the object's lifetime. The server picks a free display number and writes it to
 * a pipe; the constructor blocks until that line arrives, so the name is known once construction
 * succeeds.
 */
#include "BenchServer.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

BenchServer::BenchServer(const std::vector<std::string>& more)
{
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> words = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24"};
    words.insert(words.end(), more.begin(), more.end());
    words.insert(words.end(), {"-nolisten", "tcp", "-noreset"});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    m_Pid = fork();
    if (m_Pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1), dup2(null, 2);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With the parent's write end still open, a server that exits early would never give end of
    // file, and the read below would wait forever.
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    m_Name = ":" + number;
}

BenchServer::~BenchServer()
{
    kill(m_Pid, SIGTERM);
    waitpid(m_Pid, nullptr, 0);
}
