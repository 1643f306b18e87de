#include "CommandLine.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

// The build gives the project's version and where the install puts the
// plug-in, relative to the folder the Dock is installed in.
#if !defined(TORCHLET_PROJECT_VERSION) || !defined(TORCHLET_INSTALLED_PLUGIN)
#error "built without TORCHLET_PROJECT_VERSION or TORCHLET_INSTALLED_PLUGIN"
#endif

namespace {

constexpr const char* BUILT_PLUGIN = "../plugins/Torchlet.so";

} // namespace

CommandLine::CommandLine(int argc, const char* const* argv)
{
    bool havePlugin = false, haveScript = false, haveEvents = false, haveScreen = false;
    std::string screen;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](bool& seen, std::string& into, const char* what = "a file name") {
            if (seen) throw Error(arg + " given twice");
            // "--opt=value" and "--opt value" both work.
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                into = arg.substr(eq + 1);
            } else {
                if (i + 1 >= argc) throw Error(arg + " needs " + what);
                into = argv[++i];
            }
            if (into.empty()) throw Error(arg.substr(0, eq) + " needs " + what);
            seen = true;
        };
        std::string name = arg.substr(0, arg.find('='));
        if (name == "--plugin") value(havePlugin, m_Plugin);
        else if (name == "--script") value(haveScript, m_Script);
        else if (name == "--events") value(haveEvents, m_Events);
        else if (name == "--notice") {
            // Any number of them, each its own.
            bool once = false;
            std::string text;
            value(once, text, "a text");
            m_Notices.push_back(text);
        } else if (name == "--screen") {
            value(haveScreen, screen, "a size, WxH");
            ParseScreen(screen);
        } else if (arg == "--manual-clock") m_ManualClock = true;
        else if (arg == "--display") m_Display = true;
        else if (arg == "--windows") m_Windows = true;
        else if (arg == "--a11y") m_Accessibility = true;
        else if (arg == "--no-progress") m_NoProgress = true;
        else if (arg == "--help" || arg == "-h") m_Help = true;
        else if (arg == "--version") m_Version = true;
        else throw Error("unknown option '" + arg + "' (see --help)");
    }
}

void CommandLine::ParseScreen(const std::string& text)
{
    // W and H in plain digits, an "x" between.
    auto number = [](const std::string& digits) {
        // Five digits at most keep stoi within int, and the digit check refuses the signs and
        // spaces stoi would accept.
        if (digits.empty() || digits.size() > 5) return -1;
        for (char c : digits)
            if (c < '0' || c > '9') return -1;
        return std::stoi(digits);
    };
    // Splits at the first "x": "800x600x2" gives 800 and "600x2", which number turns into -1.
    size_t x = text.find('x');
    int width = x == std::string::npos ? -1 : number(text.substr(0, x));
    int height = x == std::string::npos ? -1 : number(text.substr(x + 1));
    if (width < MIN_SCREEN_WIDTH || height < MIN_SCREEN_HEIGHT || width > MAX_SCREEN_SIDE || height > MAX_SCREEN_SIDE)
        throw Error("--screen needs WxH from " + std::to_string(MIN_SCREEN_WIDTH) + "x" +
                    std::to_string(MIN_SCREEN_HEIGHT) + " to " + std::to_string(MAX_SCREEN_SIDE) + "x" +
                    std::to_string(MAX_SCREEN_SIDE) + ", not '" + text + "'");
    m_ScreenWidth = width;
    m_ScreenHeight = height;
}

std::string CommandLine::GetPluginFile() const
{
    if (!m_Plugin.empty()) return m_Plugin;
    char self[PATH_MAX];
    // readlink writes no terminating null, so one byte is kept back for it. If it fails, dir stays
    // empty and both paths below are relative to the working directory.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir;
    if (n > 0) {
        self[n] = '\0';
        dir = self;
        // Keeps the last slash, so the relative paths can be appended directly.
        dir.erase(dir.rfind('/') + 1);
    }
    // The build tree's file wins, so a build next to an install runs its own.
    std::string built = dir + BUILT_PLUGIN;
    struct stat info;
    if (stat(built.c_str(), &info) == 0) return built;
    // Returned without checking that it exists.
    return dir + TORCHLET_INSTALLED_PLUGIN;
}

const char* CommandLine::GetVersionLine() { return "torchlet-dock " TORCHLET_PROJECT_VERSION "\n"; }

const char* CommandLine::GetUsage()
{
    return "usage: torchlet-dock [--plugin FILE] [--script FILE] [--events FILE] [--manual-clock] [--screen WxH]\n"
           "                     [--display [--windows]] [--a11y] [--notice TEXT]... [--no-progress] [--help] "
           "[--version]\n"
           "  --plugin FILE   the plug-in file to load (default: ../plugins/Torchlet.so beside the Dock,\n"
           "                  else the installed " TORCHLET_INSTALLED_PLUGIN ")\n"
           "  --script FILE   read commands from FILE (default: standard input)\n"
           "  --events FILE   also write every event to FILE as JSON Lines\n"
           "  --manual-clock  system time starts at 1000000000 us and moves only with 'advance'\n"
           "  --screen WxH    the size of the screen the Dock draws (default 1024x768)\n"
           "  --display       show the screen live in a window on the display DISPLAY names; the\n"
           "                  script runs alongside, and quit, closing the window or SIGTERM ends it\n"
           "  --windows       with --display, every window a window of its own on the user's desktop,\n"
           "                  the strip a dock window along the top; closing the strip ends it\n"
           "  --a11y          put the screen on the accessibility bus for a screen reader (live, with\n"
           "                  --display, it is tried always); says on standard error when there is none\n"
           "  --notice TEXT   show TEXT as a notice of the Dock's own, at the screen's lower right, until\n"
           "                  it is clicked (may be given more than once)\n"
           "  --no-progress   follow no job's progress: no job.progress events, no progress on the screen\n"
           "  --version       print the version and exit\n"
           "Exit status: 0 all lines ran, 1 a line was refused, 2 bad command line, plug-in file or display;\n"
           "  with --display, 1 also when the display went away.\n"
           "Environment: TORCHLET_DOCK_DEADLINE_MS, how long a command may take to settle (30000).\n";
}
