// torchlet-dock: loads one Dock plug-in, plays the user from a script and
// reports what happens as events (see CommandLine.h for the options).

#include "CommandLine.h"
#include "Console.h"
#include "DesktopWatcher.h"
#include "Dock.h"
#include "EventLog.h"
#include "Player.h"
#include "Script.h"

#include <os/Desktop.h>
#include <os/Font.h>
#include <os/Time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::chrono::milliseconds Deadline()
{
    const char* text = std::getenv("TORCHLET_DOCK_DEADLINE_MS");
    long value = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::milliseconds(value > 0 ? value : 30000);
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "torchlet-dock: %s\n", message.c_str());
    return 2;
}

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where they
// are not: a closed one would be handed to the next file opened, and
// then, say, the readable events (standard output) would go into the
// events file. False when /dev/null can't be opened.
bool OpenStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is `fd`, as those below it are open.
        int null = open("/dev/null", O_RDWR);
        if (null < 0) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!OpenStandardDescriptors()) return 2;
    std::string pluginFile;
    std::string scriptFile;
    FILE* input = stdin;
    EventLog log(stdout);
    bool manualClock = false;
    int screenWidth = 0, screenHeight = 0;
    try {
        CommandLine options(argc, argv);
        if (options.GetHelp()) {
            std::fputs(CommandLine::GetUsage(), stdout);
            std::fputs(Player::GetHelp().c_str(), stdout);
            return 0;
        }
        if (options.GetVersion()) {
            std::fputs(CommandLine::GetVersionLine(), stdout);
            return 0;
        }
        pluginFile = options.GetPluginFile();
        manualClock = options.GetManualClock();
        screenWidth = options.GetScreenWidth();
        screenHeight = options.GetScreenHeight();
        if (!options.GetEventsFile().empty()) log.OpenFile(options.GetEventsFile());
        scriptFile = options.GetScriptFile();
        if (!options.GetScriptFile().empty()) {
            input = std::fopen(options.GetScriptFile().c_str(), "re");
            if (!input) return Fail("cannot read the script " + options.GetScriptFile() + ": " + std::strerror(errno));
            // A folder opens for reading but gives no line: say so before
            // anything starts.
            struct stat info;
            if (fstat(fileno(input), &info) == 0 && S_ISDIR(info.st_mode)) {
                std::fclose(input);
                return Fail("cannot read the script " + options.GetScriptFile() + ": " + std::strerror(EISDIR));
            }
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }

    if (manualClock) os::set_manual_clock(1000000000);
    // Before anything opens: windows centre themselves on the screen.
    if (screenWidth > 0) os::Desktop::Get().SetScreenSize(screenWidth, screenHeight);
    // Said once: without a font every text is missing, the rest is drawn.
    if (!os::Font::GetDefault().HasFace())
        std::fprintf(stderr, "torchlet-dock: texts are not drawn: %s\n", os::Font::GetDefault().GetProblem().c_str());
    DesktopWatcher watcher(log);
    os::Desktop::Get().SetListener(&watcher);
    Dock dock(watcher, Deadline());
    try {
        dock.Load(pluginFile);
    } catch (const Dock::LoadError& e) {
        os::Desktop::Get().SetListener(nullptr);
        return Fail(e.what());
    }
    dock.Start();

    // At a terminal a person types: a prompt, line editing and history.
    std::unique_ptr<Console> console;
    if (input == stdin && isatty(STDIN_FILENO)) {
        std::fputs(Player::GetHelp().c_str(), stderr);
        try {
            console = std::make_unique<Console>(stdin, stderr);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "torchlet-dock: %s; reading plain lines\n", e.what());
        }
    }
    Player player(dock, watcher, manualClock);
    Script script(input);
    Script::Line line;
    bool quit = false;
    while (!quit && (console ? console->Next(line) : script.Next(line))) quit = !player.Run(line);
    console.reset();
    if (!quit) watcher.SetLine(0);

    bool clean = dock.Shutdown();
    watcher.EndOfCommand();
    int status = watcher.GetErrorCount() > 0 ? 1 : 0;
    if (!quit && script.GetReadError() != 0) {
        std::string name = input == stdin ? std::string("standard input") : "the script " + scriptFile;
        status = Fail("cannot read " + name + ": " + std::strerror(script.GetReadError()));
    }
    if (!clean) {
        // Something the plug-in made is still running and its file is
        // still loaded: leave without running any destructor.
        std::fflush(nullptr);
        _exit(status);
    }
    os::Desktop::Get().SetListener(nullptr);
    if (input != stdin) std::fclose(input);
    return status;
}
