// torchlet-dock: loads one Dock plug-in, plays the user from a script and
// reports what happens as events (see CommandLine.h for the options).

#include "CommandLine.h"
#include "DesktopWatcher.h"
#include "Dock.h"
#include "EventLog.h"
#include "Player.h"
#include "Script.h"

#include <os/Desktop.h>
#include <os/Time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

} // namespace

int main(int argc, char** argv)
{
    std::string pluginFile;
    FILE* input = stdin;
    EventLog log(stdout);
    bool manualClock = false;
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
        if (!options.GetEventsFile().empty()) log.OpenFile(options.GetEventsFile());
        if (!options.GetScriptFile().empty()) {
            input = std::fopen(options.GetScriptFile().c_str(), "re");
            if (!input) return Fail("cannot read the script " + options.GetScriptFile() + ": " + std::strerror(errno));
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }

    if (manualClock) os::set_manual_clock(1000000000);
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

    if (input == stdin && isatty(STDIN_FILENO)) std::fputs(Player::GetHelp().c_str(), stderr);
    Player player(dock, watcher, manualClock);
    Script script(input);
    Script::Line line;
    bool quit = false;
    while (!quit && script.Next(line)) quit = !player.Run(line);
    if (!quit) watcher.SetLine(0);

    bool clean = dock.Shutdown();
    watcher.EndOfCommand();
    int status = watcher.GetErrorCount() > 0 ? 1 : 0;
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
