// torchlet-dock: loads one Dock plug-in, plays the user from a script and
// reports what happens as events (see CommandLine.h for the options).

#include "AccessibilityBus.h"
#include "ActSettler.h"
#include "CommandLine.h"
#include "Console.h"
#include "DesktopWatcher.h"
#include "Dock.h"
#include "EventLog.h"
#include "LiveDisplay.h"
#include "Player.h"
#include "PluginIcons.h"
#include "Script.h"

#include <os/AccessibilityBridge.h>
#include <os/SessionBus.h>
#include <os/Desktop.h>
#include <os/Font.h>
#include <os/TerminalFilter.h>
#include <os/Time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::chrono::milliseconds Deadline()
{
    const char* text = std::getenv("TORCHLET_DOCK_DEADLINE_MS");
    long value = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::milliseconds(value > 0 ? value : 30000);
}

int Fail(const std::string& message)
{
    // It may name a file, and a name can hold anything.
    std::string shown = isatty(STDERR_FILENO) ? os::TerminalFilter::Shown(message) : message;
    std::fprintf(stderr, "torchlet-dock: %s\n", shown.c_str());
    return 2;
}

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where they
// are not: a closed one would be handed to the next file opened, and
// then, say, the readable events (standard output) would go into the
// events file. False when /dev/null can't be opened.
// Whether `a` and `b` are one existing file, through links too.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat one, other;
    return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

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

// What SIGTERM ends, set before the handler is installed: the live
// display, or else (a console Dock) the pipe its commands are read beside.
std::atomic<LiveDisplay*> g_Live{nullptr};
std::atomic<int> g_EndWriter{-1};

void OnTerminate(int)
{
    if (LiveDisplay* display = g_Live.load()) {
        display->Interrupt();
    } else if (int fd = g_EndWriter.load(); fd >= 0) {
        int saved = errno;
        // The pipe stays readable: one byte ends the reading for good.
        [[maybe_unused]] ssize_t written = write(fd, "", 1);
        errno = saved;
    }
}

// A reader of the Dock's lines that goes away (a pipe into `head`, a
// closed terminal's) fails the write instead of ending the Dock mid-job;
// the script, the events file and the plug-in's removal go on. A handler,
// not SIG_IGN, so that the jobs' tools start with the default again.
void OnBrokenPipe(int) {}

// Waits until `fd` is readable.
void WaitReadable(int fd)
{
    pollfd one = {fd, POLLIN, 0};
    while (poll(&one, 1, -1) < 0 && errno == EINTR) {
    }
}

// The command line that starts the Dock again: the one its launcher
// was given (TORCHLET_COMMAND, already quoted for a shell), else the
// Dock's own, each word quoted where a shell would split or expand it.
std::string AgainCommand(int argc, char** argv)
{
    const char* given = std::getenv("TORCHLET_COMMAND");
    if (given && *given) return given;
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_-+=./,:@%") == std::string::npos;
        if (!line.empty()) line += ' ';
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    if (!OpenStandardDescriptors()) return 2;
    struct sigaction brokenPipe {};
    brokenPipe.sa_handler = OnBrokenPipe;
    sigemptyset(&brokenPipe.sa_mask);
    brokenPipe.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &brokenPipe, nullptr);
    std::string pluginFile;
    std::string scriptFile;
    FILE* input = stdin;
    EventLog log(stdout);
    bool manualClock = false;
    bool live = false;
    bool windows = false;
    bool accessibility = false;
    bool progress = true;
    int screenWidth = 0, screenHeight = 0;
    std::vector<std::string> notices;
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
        live = options.GetDisplay();
        windows = live && options.GetWindows();
        accessibility = options.GetAccessibility();
        progress = !options.GetNoProgress();
        screenWidth = options.GetScreenWidth();
        screenHeight = options.GetScreenHeight();
        notices = options.GetNotices();
        if (const std::string& events = options.GetEventsFile(); !events.empty()) {
            // Opening the events file empties it: a slip of the command line
            // must not wipe the script about to be read or the plug-in.
            const std::pair<const char*, std::string> kept[] = {{"the script", options.GetScriptFile()},
                                                                {"the plug-in file", pluginFile}};
            for (const auto& [what, file] : kept)
                if (!file.empty() && SameFile(events, file))
                    return Fail("--events " + events + " is " + what + "; it would be overwritten");
            log.OpenFile(events);
        }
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

    // The font is found while the display opens and the plug-in loads;
    // the first text waits for it.
    os::Font::OpenDefaultAhead();
    if (manualClock) os::set_manual_clock(1000000000);
    // Before anything opens: windows centre themselves on the screen.
    if (screenWidth > 0) os::Desktop::Get().SetScreenSize(screenWidth, screenHeight);
    DesktopWatcher watcher(log);
    // The display is opened before anything else, so that one that can't
    // be used ends the Dock before a plug-in runs.
    std::unique_ptr<LiveDisplay> display;
    if (live && windows) {
        // The desktop's screen is the X screen: windows lie where the
        // window manager puts them.
        display = std::make_unique<LiveDisplay>(watcher);
        try {
            display->OpenWindows(PluginIcons::Read(pluginFile));
        } catch (const X11Display::Error& e) {
            return Fail(e.what());
        }
        os::Desktop::Get().SetScreenSize(display->GetWidth(), display->GetHeight());
    } else if (live) {
        display = std::make_unique<LiveDisplay>(watcher);
        os::Rect screen = os::Desktop::Get().GetScreenFrame();
        // Unless a size was asked for, the screen fits where the window
        // manager lets the window lie (a small laptop's panel and title
        // bar would cut its bottom off).
        X11Display::Fit fit{screenWidth <= 0, CommandLine::MIN_SCREEN_WIDTH, CommandLine::MIN_SCREEN_HEIGHT};
        try {
            // The window's icon is the plug-in's picture, read from its file
            // (none of its code runs before the display is known good).
            display->Open(static_cast<int>(screen.Width()) + 1, static_cast<int>(screen.Height()) + 1,
                          PluginIcons::Read(pluginFile), fit);
        } catch (const X11Display::Error& e) {
            return Fail(e.what());
        }
        if (display->GetWidth() != static_cast<int>(screen.Width()) + 1 ||
            display->GetHeight() != static_cast<int>(screen.Height()) + 1)
            os::Desktop::Get().SetScreenSize(display->GetWidth(), display->GetHeight());
    }
    // SIGTERM ends the Dock as quit does, also when it comes before the
    // plug-in has started: its handler only wakes the main thread where it
    // waits for a command (the live display's end, or a pipe of the
    // console's), and children start with the default again.
    int endFd = -1;
    if (display) {
        g_Live = display.get();
        endFd = display->GetEndFd();
    } else if (int ends[2]; pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        endFd = ends[0];
        g_EndWriter = ends[1];
    } else {
        std::fprintf(stderr, "torchlet-dock: %s; SIGTERM ends the Dock at once\n", std::strerror(errno));
    }
    if (endFd >= 0) {
        struct sigaction terminate {};
        terminate.sa_handler = OnTerminate;
        sigemptyset(&terminate.sa_mask);
        terminate.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &terminate, nullptr);
    }
    os::Desktop::Get().SetListener(&watcher);
    Dock dock(watcher, Deadline());
    // Among the person's own windows, the Dock's words go to the desktop's
    // notification service where one answers.
    if (windows) dock.GetNotices().UseDesktop(os::SessionBus::FindAddress());
    dock.GetProgress().SetFollowing(progress);
    dock.SetAgainCommand(AgainCommand(argc, argv));
    try {
        dock.Load(pluginFile);
    } catch (const Dock::LoadError& e) {
        os::Desktop::Get().SetListener(nullptr);
        g_Live = nullptr;
        return Fail(e.what());
    }
    // A launcher's word (why the drives are simulated, say) stays until a
    // person has seen it and clicked it away.
    for (const std::string& text : notices) dock.GetNotices().Show(text, Notices::Kind::Warning);
    dock.Start();
    // A person at a live screen may use a screen reader: the bridge starts
    // whenever a bus is there, and is silent when none is. Asked for with
    // --a11y, a missing bus is said.
    if (accessibility || live) {
        os::String why;
        // Live, the X display may name the bus too, for a desktop that says
        // it nowhere else.
        os::String displayBus = display ? os::String(ReadAccessibilityBus()) : os::String();
        if (!os::AccessibilityBridge::Start("torchlet", &why, displayBus) && accessibility)
            std::fprintf(stderr, "torchlet-dock: not on the accessibility bus: %s\n", why.c_str());
        // Live, a reader's press is the person's: it waits while a script
        // command runs, and is settled and reported as their acts are.
        if (display)
            os::AccessibilityBridge::SetInput(
                [live = display.get()](const os::InputEvent& event) { live->Act(event); });
    }
    if (display) {
        // Among the desktop's windows, the strip goes with the plug-in.
        display->SetStripInUse([&dock] { return dock.GetView() != nullptr; });
        // Notices of its own stand at the lower right of the work area.
        display->OnWorkArea([&dock](const os::Rect& area) { dock.GetNotices().SetArea(area); });
        display->Show();
    }
    // Said once: without a font every text is missing, the rest is drawn.
    if (!os::Font::GetDefault().HasFace())
        std::fprintf(stderr, "torchlet-dock: texts are not drawn: %s\n", os::Font::GetDefault().GetProblem().c_str());

    // At a terminal a person types: a prompt, line editing and history.
    std::unique_ptr<Console> console;
    if (input == stdin && isatty(STDIN_FILENO)) {
        // The live screen is where a person looks: one line points to the
        // commands instead of a page of them above the prompt.
        std::fputs(display ? "type help for the commands\n" : Player::GetHelp().c_str(), stderr);
        try {
            console = std::make_unique<Console>(stdin, stderr, endFd, Player::GetCommandNames());
            // Events that come while the prompt waits go above it, and a
            // job's last words, copied to the terminal on their own, never
            // leave the prompt above them.
            watcher.SetPromptRefresh([console = console.get()] { console->Refresh(); });
            // A tool's lines go above the prompt too, its progress line
            // rewritten in place.
            if (isatty(STDERR_FILENO))
                watcher.SetJobWordsPrinter(
                    [console = console.get()](const std::string& text) { console->PrintWords(text); });
            if (isatty(STDOUT_FILENO))
                watcher.SetPrinter(
                    [console = console.get()](const std::string& text) { console->Print(stdout, text); });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "torchlet-dock: %s; reading plain lines\n", e.what());
        }
    }
    Player player(dock, watcher, manualClock);
    if (display && windows)
        player.SetScreenSource([&display](os::Bitmap& into) { return display->CaptureScreen(into); });
    Script script(input, endFd);
    Script::Line line;
    bool quit = false;
    // A person's act on the live screen is settled and reported as a
    // command is, without waiting for the next command.
    ActSettler acts(dock, watcher);
    if (display) {
        acts.Start();
        display->OnAct([&acts] { acts.Acted(); });
    }
    while (!quit && (console ? console->Next(line) : script.Next(line))) {
        // A command starts on a desktop where what a person's input set
        // off has settled, and none comes in until it is done.
        std::unique_lock<std::mutex> turn;
        if (display) {
            display->HoldInput(true);
            turn = acts.TakeTurn();
            dock.Settle();
        }
        quit = !player.Run(line);
        if (display) display->HoldInput(false);
    }
    bool interrupted = console ? console->WasInterrupted() : script.WasInterrupted();
    watcher.SetPrinter(nullptr);
    watcher.SetPromptRefresh(nullptr);
    watcher.SetJobWordsPrinter(nullptr);
    console.reset();
    if (!quit) watcher.SetLine(0);
    bool lost = false;
    if (display) {
        // The end of the script leaves a live Dock running: the window's
        // close box, SIGTERM or the display's end stops it.
        if (!quit && !interrupted) WaitReadable(display->GetEndFd());
        os::AccessibilityBridge::SetInput(nullptr);
        lost = display->Stop() == LiveDisplay::End::Lost;
        // The last acts are settled before the Dock takes everything down.
        display->OnAct(nullptr);
        acts.Stop();
        if (lost) std::fprintf(stderr, "torchlet-dock: the display went away; the Dock ends (disc jobs go on)\n");
    }

    // A disc job outlives the Dock: say so, and where its end is kept.
    if (int jobs = dock.GetNotices().CountJobs(); jobs > 0) {
        const char* state = std::getenv("TORCHLET_SANDBOX_STATE");
        dock.GetNotices().Show(Notices::GoingOnText(jobs, state ? state : ""));
    }
    bool clean = dock.Shutdown();
    watcher.EndOfCommand();
    int status = watcher.GetErrorCount() > 0 || lost ? 1 : 0;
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
    g_Live = nullptr;
    return status;
}
