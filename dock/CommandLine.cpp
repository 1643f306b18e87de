#include "CommandLine.h"

#include <climits>
#include <unistd.h>

CommandLine::CommandLine(int argc, const char* const* argv)
{
    bool havePlugin = false, haveScript = false, haveEvents = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](bool& seen, std::string& into) {
            if (seen) throw Error(arg + " given twice");
            // "--opt=value" and "--opt value" both work.
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                into = arg.substr(eq + 1);
            } else {
                if (i + 1 >= argc) throw Error(arg + " needs a file name");
                into = argv[++i];
            }
            if (into.empty()) throw Error(arg.substr(0, eq) + " needs a file name");
            seen = true;
        };
        std::string name = arg.substr(0, arg.find('='));
        if (name == "--plugin") value(havePlugin, m_Plugin);
        else if (name == "--script") value(haveScript, m_Script);
        else if (name == "--events") value(haveEvents, m_Events);
        else if (arg == "--manual-clock") m_ManualClock = true;
        else if (arg == "--display") m_Display = true;
        else if (arg == "--help" || arg == "-h") m_Help = true;
        else throw Error("unknown option '" + arg + "' (see --help)");
    }
}

std::string CommandLine::GetPluginFile() const
{
    if (!m_Plugin.empty()) return m_Plugin;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "../plugins/Torchlet.so";
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.rfind('/') + 1);
    return dir + "../plugins/Torchlet.so";
}

const char* CommandLine::GetUsage()
{
    return "usage: torchlet-dock [--plugin FILE] [--script FILE] [--events FILE] [--manual-clock] [--display] [--help]\n"
           "  --plugin FILE   the plug-in file to load (default: ../plugins/Torchlet.so beside the Dock)\n"
           "  --script FILE   read commands from FILE (default: standard input)\n"
           "  --events FILE   also write every event to FILE as JSON Lines\n"
           "  --manual-clock  system time starts at 1000000000 us and moves only with 'advance'\n"
           "  --display       show the screen live in a window on the display DISPLAY names; the\n"
           "                  script runs alongside, and quit, closing the window or SIGTERM ends it\n"
           "Exit status: 0 all lines ran, 1 a line was refused, 2 bad command line, plug-in file or display;\n"
           "  with --display, 1 also when the display went away.\n"
           "Environment: TORCHLET_DOCK_DEADLINE_MS, how long a command may take to settle (30000).\n";
}
