// The live start, on one private X server (Xvfb) for the whole run:
// - LiveStartThroughSandbox: what ./scripts/run.sh's live path execs once
//   built (the sandbox, then the live Dock in it), from the fork until the
//   Dock's first frame shows on the server;
// - LiveStartDock: the live Dock alone, the same way;
// - PeerFirstWindow: a GTK disc burner (xfburn), from the fork until its
//   first window is mapped (skipped when it is not installed);
// - SandboxEntry: the sandbox running /bin/true, against ExecTrue, a fork
//   and exec of /bin/true itself;
// - among a person's own windows, on a second server that a window manager
//   (openbox) runs: WindowsStartThroughSandbox and WindowsStartDock, the
//   same starts with --windows until the strip's icon is drawn on the
//   screen, beside PeerFirstWindowManaged, the peer's first window there.
// TORCHLET_BENCH_SANDBOX names another sandbox to time, and
// TORCHLET_BENCH_DOCK another Dock (an older build's, for a before-and-after
// figure; a Dock copied beside the build's finds its libraries there).

#include "BenchProgram.h"
#include "BenchServer.h"
#include "BenchWindowManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto DEADLINE = std::chrono::seconds(20);

std::string BuildDir() { return TORCHLET_BUILD_DIR; }

std::string DockProgram()
{
    const char* other = getenv("TORCHLET_BENCH_DOCK");
    return other && *other ? other : BuildDir() + "/bin/torchlet-dock";
}

std::string Sandbox()
{
    const char* other = getenv("TORCHLET_BENCH_SANDBOX");
    return other && *other ? other : BuildDir() + "/bin/torchlet-sandbox";
}

// The run's Xvfb, with a black root so that a frame drawn is seen.
BenchServer& TheServer()
{
    static BenchServer server({"-br"});
    return server;
}

// The second server, black too, with a window manager on it.
struct ManagedServer {
    BenchServer server{{"-br"}};
    BenchWindowManager manager{server.Name()};
};

ManagedServer& TheManagedServer()
{
    static ManagedServer managed;
    return managed;
}

// The strip's own colour, which the X server shows in its band before the
// Dock draws anything, and where on the screen the icon at the strip's
// top-left is looked at.
constexpr unsigned long STRIP_PIXEL = 0x2a3246;
constexpr int ICON_PROBE_X = 12, ICON_PROBE_Y = 12;

// Watches a server for a new top-level window being mapped.
class Watcher {
public:
    explicit Watcher(const std::string& name) : m_Display(XOpenDisplay(name.c_str()))
    {
        if (!m_Display) throw std::runtime_error("cannot open the server");
        XSelectInput(m_Display, DefaultRootWindow(m_Display), SubstructureNotifyMask);
        XSync(m_Display, True);
    }
    ~Watcher() { XCloseDisplay(m_Display); }

    // The next top-level window mapped, or None at the deadline.
    Window NextMapped()
    {
        auto end = Clock::now() + DEADLINE;
        while (Clock::now() < end) {
            while (XPending(m_Display)) {
                XEvent event;
                XNextEvent(m_Display, &event);
                if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(m_Display))
                    return event.xmap.window;
            }
            usleep(100);
        }
        return None;
    }

    // Waits until `window`'s middle is no longer the black it was mapped
    // with: its first frame is on the server.
    bool WaitForPaint(Window window)
    {
        auto end = Clock::now() + DEADLINE;
        XWindowAttributes at;
        if (!XGetWindowAttributes(m_Display, window, &at)) return false;
        while (Clock::now() < end) {
            XImage* image = XGetImage(m_Display, window, at.width / 2, at.height - 1, 1, 1, AllPlanes, ZPixmap);
            unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
            if (image) XDestroyImage(image);
            if (pixel != 0) return true;
            usleep(100);
        }
        return false;
    }

    // The screen's pixel at (x, y), as the root window shows it (the
    // windows on it included).
    unsigned long ScreenPixel(int x, int y)
    {
        XImage* image = XGetImage(m_Display, DefaultRootWindow(m_Display), x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
        if (image) XDestroyImage(image);
        return pixel;
    }

    // Waits until the screen at the icon's place shows `black` or not
    // (neither black nor the strip's bare band): the icon is drawn.
    bool WaitForIcon(bool drawn)
    {
        auto end = Clock::now() + DEADLINE;
        while (Clock::now() < end) {
            unsigned long pixel = ScreenPixel(ICON_PROBE_X, ICON_PROBE_Y);
            if (drawn ? pixel != 0 && pixel != STRIP_PIXEL : pixel == 0) return true;
            usleep(100);
        }
        return false;
    }

    // Drops the events of windows gone meanwhile.
    void Drain() { XSync(m_Display, True); }

private:
    Display* m_Display;
};

// The run's scratch folder (the programs' home and the sandbox's states),
// made on first use and removed with everything in it when the run ends.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/torchlet-livestart-bench.XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
        m_Path = name;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

std::string Scratch()
{
    static ScratchFolder folder;
    return folder.Path();
}

// What counts as shown: a top-level window mapped, its first frame drawn,
// or (among a person's windows) the strip's icon drawn on the screen.
enum class Shown { MAPPED, PAINTED, ICON_DRAWN };

void TimeFirstFrame(benchmark::State& state, const std::vector<std::string>& argv, Shown until,
                    const std::string& server = TheServer().Name())
{
    Watcher watcher(server);
    for (auto _ : state) {
        if (until == Shown::ICON_DRAWN && !watcher.WaitForIcon(false)) {
            state.SkipWithError("the last round's strip is still shown");
            break;
        }
        watcher.Drain();
        auto start = Clock::now();
        pid_t pid = StartProgram(server, argv, Scratch());
        Window window = watcher.NextMapped();
        bool shown =
            window != None && (until == Shown::MAPPED ||
                               (until == Shown::PAINTED ? watcher.WaitForPaint(window) : watcher.WaitForIcon(true)));
        auto end = Clock::now();
        StopProgram(pid);
        if (!shown) {
            state.SkipWithError("no window showed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        usleep(50000); // the server forgets the window before the next round
    }
}

void BM_LiveStartThroughSandbox(benchmark::State& state)
{
    TimeFirstFrame(state,
                   {Sandbox(), "--drives", "ac", "--state", Scratch() + "/session", "--", DockProgram(), "--display"},
                   Shown::PAINTED);
}
BENCHMARK(BM_LiveStartThroughSandbox)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_LiveStartDock(benchmark::State& state) { TimeFirstFrame(state, {DockProgram(), "--display"}, Shown::PAINTED); }
BENCHMARK(BM_LiveStartDock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_PeerFirstWindow(benchmark::State& state)
{
    if (access("/usr/bin/xfburn", X_OK) != 0) {
        state.SkipWithError("xfburn is not installed");
        return;
    }
    TimeFirstFrame(state, {"/usr/bin/xfburn"}, Shown::MAPPED);
}
BENCHMARK(BM_PeerFirstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_WindowsStartThroughSandbox(benchmark::State& state)
{
    TimeFirstFrame(
        state,
        {Sandbox(), "--drives", "ac", "--state", Scratch() + "/windows", "--", DockProgram(), "--display", "--windows"},
        Shown::ICON_DRAWN, TheManagedServer().server.Name());
}
BENCHMARK(BM_WindowsStartThroughSandbox)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_WindowsStartDock(benchmark::State& state)
{
    TimeFirstFrame(state, {DockProgram(), "--display", "--windows"}, Shown::ICON_DRAWN,
                   TheManagedServer().server.Name());
}
BENCHMARK(BM_WindowsStartDock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The peer's first window under the same window manager: the frame the
// manager maps around it.
void BM_PeerFirstWindowManaged(benchmark::State& state)
{
    if (access("/usr/bin/xfburn", X_OK) != 0) {
        state.SkipWithError("xfburn is not installed");
        return;
    }
    TimeFirstFrame(state, {"/usr/bin/xfburn"}, Shown::MAPPED, TheManagedServer().server.Name());
}
BENCHMARK(BM_PeerFirstWindowManaged)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void TimeRun(benchmark::State& state, const std::vector<std::string>& argv)
{
    for (auto _ : state) {
        pid_t pid = StartProgram(TheServer().Name(), argv, Scratch());
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
    }
}

void BM_SandboxEntry(benchmark::State& state)
{
    TimeRun(state, {Sandbox(), "--state", Scratch() + "/entry", "--", "/bin/true"});
}
BENCHMARK(BM_SandboxEntry)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ExecTrue(benchmark::State& state) { TimeRun(state, {"/bin/true"}); }
BENCHMARK(BM_ExecTrue)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
