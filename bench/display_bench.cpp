// The live display against a bare program on the same backend, each on
// its own private X server (Xvfb):
// - Hover: from an XTest pointer motion onto the icon until the
//   highlighted icon's pixels can be read from the server, in the live
//   Dock; against a bare X11Display program that recolours a square on
//   motion.
// - Present: a whole frame presented band by band through the display's
//   tile, against the bare shared-memory upload of the same pixels in one
//   image (XShmPutImage and XSync).
// - Idle: the CPU time a live Dock spends in 10 s with nothing to do,
//   against a bare X11Display program blocked waiting for events.
// - Check box toggle: the bytes the live Dock (one window, and each window
//   a window of its own under openbox) puts to the server for a toggle of
//   the settings window's check box, against the box's own pixels.
// - Resident: the live Dock's resident memory 2 s after its first frame,
//   against the GTK disc burner (xfburn) 2 s after its start, a bare Xlib
//   program in C, and the bare X11Display program (this file run again
//   with --bare-program DISPLAY), each on a fresh server; and among a
//   person's own windows, on a fresh server that a window manager
//   (openbox) runs: the Dock with --windows against the peer there.

#include "BenchProgram.h"
#include "BenchServer.h"
#include "BenchWindowManager.h"
#include "X11Display.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr int WIDTH = 1024, HEIGHT = 768;
constexpr int ICON = 24;
constexpr auto DEADLINE = std::chrono::seconds(10);
constexpr int IDLE_SECONDS = 10;
constexpr int RESIDENT_AFTER_SECONDS = 2;

// The XTest hand and the eye on the server's pixels.
class Hand {
public:
    explicit Hand(const std::string& name) : m_Display(XOpenDisplay(name.c_str()))
    {
        if (!m_Display) throw std::runtime_error("cannot open " + name);
    }
    ~Hand() { XCloseDisplay(m_Display); }
    void Move(int x, int y)
    {
        XTestFakeMotionEvent(m_Display, DefaultScreen(m_Display), x, y, CurrentTime);
        XFlush(m_Display);
    }
    std::vector<uint32_t> Pixels()
    {
        XImage* image = XGetImage(m_Display, DefaultRootWindow(m_Display), 0, 0, ICON, ICON, AllPlanes, ZPixmap);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < ICON; ++y)
            for (int x = 0; x < ICON; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff);
        XDestroyImage(image);
        return pixels;
    }
    // Waits until the icon's place shows `want` (or stops showing it).
    bool WaitFor(const std::vector<uint32_t>& want, bool equal = true)
    {
        auto end = std::chrono::steady_clock::now() + DEADLINE;
        while (std::chrono::steady_clock::now() < end)
            if ((Pixels() == want) == equal) return true;
        return false;
    }

private:
    Display* m_Display;
};

// The bare program: a square at the icon's place, recoloured while the
// pointer is over it.
class Square : public FrameSource, public InputSink {
public:
    static constexpr uint32_t OFF = 0xff204060, ON = 0xffe0c040, BACKGROUND = 0xff3a4a5a;
    std::atomic<bool> inside{false};
    std::atomic<bool> painted{true};
    X11Display* display = nullptr;

    os::Rect ComposeChanged(os::Bitmap& first, const BandPresenter& present, const os::Rect& also) override
    {
        os::Rect area = also;
        if (!painted.exchange(true)) area = area | os::Rect(0, 0, ICON - 1, ICON - 1);
        area = area & os::Rect(0, 0, WIDTH - 1, HEIGHT - 1);
        if (!area.IsValid()) return os::Rect();
        uint32_t colour = inside.load() ? ON : OFF;
        int left = static_cast<int>(area.left), top = static_cast<int>(area.top);
        int right = static_cast<int>(area.right), bottom = static_cast<int>(area.bottom);
        os::Bitmap* tile = &first;
        for (int y = top; y <= bottom; y += tile->GetHeight()) {
            int last = std::min(bottom, y + tile->GetHeight() - 1);
            for (int row = y; row <= last; ++row) {
                auto* pixels = reinterpret_cast<uint32_t*>(tile->LockRaster() + (row - y) * tile->GetBytesPerRow());
                for (int x = left; x <= right; ++x) pixels[x - left] = x < ICON && row < ICON ? colour : BACKGROUND;
            }
            tile = &present(os::Rect(static_cast<float>(left), static_cast<float>(y), static_cast<float>(right),
                                     static_cast<float>(last)));
        }
        return area;
    }
    void Input(const os::InputEvent& event) override
    {
        if (event.kind != os::InputEvent::POINTER_MOVED) return;
        const os::Point& at = event.point;
        bool in = at.x >= 0 && at.y >= 0 && at.x < ICON && at.y < ICON;
        if (inside.exchange(in) != in) {
            painted.store(false);
            display->Wake();
        }
    }
};

// The bare program on its own thread until it is stopped.
class BareProgram {
public:
    explicit BareProgram(const std::string& name)
    {
        std::atomic<bool> ready{false};
        m_Thread = std::thread([&, name] {
            X11Display display(WIDTH, HEIGHT, "bare", name.c_str());
            m_Square.display = &display;
            m_Display.store(&display);
            display.Run(m_Square, m_Square, [&] { ready.store(true); });
        });
        while (!ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BareProgram()
    {
        m_Display.load()->Stop();
        m_Thread.join();
    }

private:
    Square m_Square;
    std::atomic<X11Display*> m_Display{nullptr};
    std::thread m_Thread;
};

std::string BuildDir() { return TORCHLET_BUILD_DIR; }

// The live Dock with the real plug-in, its script a pipe kept open.
class LiveDock {
public:
    // `build`: the build folder whose Dock (and its plug-in) runs;
    // `windows`: each of its windows a window of the X server's own.
    explicit LiveDock(const std::string& name, const std::string& build = BuildDir(), bool windows = false)
    {
        m_Events = "/tmp/torchlet-display-bench-" + std::to_string(getpid()) + ".jsonl";
        int script[2];
        if (pipe(script) != 0) throw std::runtime_error("pipe");
        m_Pid = fork();
        if (m_Pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(script[0], 0);
            close(script[1]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            setenv("DISPLAY", name.c_str(), 1);
            std::string dock = build + "/bin/torchlet-dock";
            if (windows)
                execl(dock.c_str(), dock.c_str(), "--display", "--windows", "--events", m_Events.c_str(),
                      static_cast<char*>(nullptr));
            else
                execl(dock.c_str(), dock.c_str(), "--display", "--events", m_Events.c_str(),
                      static_cast<char*>(nullptr));
            _exit(127);
        }
        close(script[0]);
        m_Script = script[1];
        auto end = std::chrono::steady_clock::now() + DEADLINE;
        while (Events().find("display.ready") == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the live Dock did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~LiveDock()
    {
        if (write(m_Script, "quit\n", 5) != 5) kill(m_Pid, SIGTERM);
        close(m_Script);
        waitpid(m_Pid, nullptr, 0);
        unlink(m_Events.c_str());
    }
    std::string Events()
    {
        std::ifstream in(m_Events);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    pid_t Pid() const { return m_Pid; }
    // Writes `lines` to the Dock's script.
    void Send(const std::string& lines)
    {
        if (write(m_Script, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
            throw std::runtime_error("the live Dock's script is closed");
    }
    // Sends `lines` and a `state`, and returns the state's event once it
    // is written.
    nlohmann::json Settled(const std::string& lines)
    {
        auto count = [this] {
            std::istringstream in(Events());
            std::vector<nlohmann::json> states;
            for (std::string line; std::getline(in, line);)
                if (line.find("\"event\":\"state\"") != std::string::npos)
                    states.push_back(nlohmann::json::parse(line));
            return states;
        };
        size_t before = count().size();
        Send(lines + "\nstate\n");
        auto end = std::chrono::steady_clock::now() + DEADLINE;
        for (;;) {
            std::vector<nlohmann::json> states = count();
            if (states.size() > before) return states.back();
            if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the live Dock did not answer");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    std::string m_Events;
    int m_Script = -1;
    pid_t m_Pid = -1;
};

// One round, timed from the motion that lights the icon until the server
// holds the lit pixels. Untimed before it: the pointer goes off the icon
// until the plain pixels are back, then (for the Dock, whose icon lights
// on the first move after entering) onto its edge, and everything
// settles.
void HoverRounds(benchmark::State& state, Hand& hand, bool enterFirst)
{
    constexpr auto SETTLE = std::chrono::milliseconds(20);
    hand.Move(500, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint32_t> plain = hand.Pixels();
    for (auto _ : state) {
        hand.Move(500, 500);
        if (!hand.WaitFor(plain)) state.SkipWithError("the icon did not go back");
        if (enterFirst) hand.Move(10, 10);
        std::this_thread::sleep_for(SETTLE);
        auto start = std::chrono::steady_clock::now();
        hand.Move(12, 12);
        if (!hand.WaitFor(plain, false)) state.SkipWithError("the icon was not highlighted");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_HoverLiveDock(benchmark::State& state)
{
    BenchServer server;
    LiveDock dock(server.Name());
    Hand hand(server.Name());
    HoverRounds(state, hand, true);
}
BENCHMARK(BM_HoverLiveDock)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

void BM_HoverBareSquare(benchmark::State& state)
{
    BenchServer server;
    BareProgram bare(server.Name());
    Hand hand(server.Name());
    HoverRounds(state, hand, false);
}
BENCHMARK(BM_HoverBareSquare)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

// A frame with something in every row, so nothing is uniform.
void Fill(uint8_t* pixels, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 4096);
}

void FillTiles(X11Display& display)
{
    for (int i = 0; i < display.GetTileCount(); ++i) {
        os::Bitmap& tile = display.GetTile(i);
        Fill(tile.LockRaster(), static_cast<size_t>(tile.GetBytesPerRow()) * static_cast<size_t>(tile.GetHeight()));
    }
}

// A source that draws nothing: what is in the tiles is presented as it is,
// band after band, over `also`.
class Untouched : public FrameSource {
public:
    os::Rect ComposeChanged(os::Bitmap& tile, const BandPresenter& present, const os::Rect& also) override
    {
        const float rows = static_cast<float>(tile.GetHeight());
        for (float y = also.top; y <= also.bottom; y += rows)
            present(os::Rect(also.left, y, also.right, std::min(also.bottom, y + rows - 1)));
        return also;
    }
};

// The whole screen presented as the live display does, band by band
// through its tile, with nothing drawn between: the upload alone.
void BM_PresentFullFrame(benchmark::State& state)
{
    BenchServer server;
    X11Display display(WIDTH, HEIGHT, "present", server.Name().c_str());
    if (!display.UsesSharedMemory()) state.SkipWithError("no shared memory on this display");
    FillTiles(display);
    Untouched source;
    for (auto _ : state) display.Show(source, os::Rect(0, 0, WIDTH - 1, HEIGHT - 1));
}
BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMicrosecond);

// The same on a server without shared memory: the bands go through the
// connection, and only the last is waited for.
void BM_PresentFullFrameUnshared(benchmark::State& state)
{
    BenchServer server({"-extension", "MIT-SHM"});
    X11Display display(WIDTH, HEIGHT, "present", server.Name().c_str());
    if (display.UsesSharedMemory()) state.SkipWithError("the display took shared memory");
    FillTiles(display);
    Untouched source;
    for (auto _ : state) display.Show(source, os::Rect(0, 0, WIDTH - 1, HEIGHT - 1));
}
BENCHMARK(BM_PresentFullFrameUnshared)->Unit(benchmark::kMicrosecond);

// For comparison: a frame held elsewhere, copied into the tile a band at
// a time before each band's upload.
void BM_PresentCopiedFrame(benchmark::State& state)
{
    BenchServer server;
    X11Display display(WIDTH, HEIGHT, "present", server.Name().c_str());
    os::Bitmap frame(WIDTH, HEIGHT);
    Fill(frame.LockRaster(), static_cast<size_t>(frame.GetBytesPerRow()) * HEIGHT);
    for (auto _ : state) display.Present(frame, frame.GetBounds());
}
BENCHMARK(BM_PresentCopiedFrame)->Unit(benchmark::kMicrosecond);

// The backend's upload alone: one shared-memory image already holding the
// pixels, put into a window and waited for.
void BM_BareShmUpload(benchmark::State& state)
{
    BenchServer server;
    Display* x = XOpenDisplay(server.Name().c_str());
    int screen = DefaultScreen(x);
    XVisualInfo visual;
    XMatchVisualInfo(x, screen, 24, TrueColor, &visual);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(x, RootWindow(x, screen), visual.visual, AllocNone);
    Window window = XCreateWindow(x, RootWindow(x, screen), 0, 0, WIDTH, HEIGHT, 0, 24, InputOutput, visual.visual,
                                  CWColormap, &attributes);
    XMapWindow(x, window);
    GC gc = XCreateGC(x, window, 0, nullptr);
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(x, visual.visual, 24, ZPixmap, nullptr, &info, WIDTH, HEIGHT);
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * HEIGHT, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = True;
    XShmAttach(x, &info);
    XSync(x, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    Fill(reinterpret_cast<uint8_t*>(image->data), static_cast<size_t>(image->bytes_per_line) * HEIGHT);
    for (auto _ : state) {
        XShmPutImage(x, window, gc, image, 0, 0, 0, 0, WIDTH, HEIGHT, False);
        XSync(x, False);
    }
    XShmDetach(x, &info);
    shmdt(info.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(x);
}
BENCHMARK(BM_BareShmUpload)->Unit(benchmark::kMicrosecond);

// CPU time of every thread of `pid` so far, in nanoseconds (the
// scheduler's own count, finer than clock ticks), and how many times its
// threads were put on a CPU.
struct Cpu {
    uint64_t nanoseconds = 0;
    uint64_t runs = 0;
};
Cpu CpuOf(pid_t pid)
{
    Cpu total;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return total;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        uint64_t running = 0, waiting = 0, runs = 0;
        if (in >> running >> waiting >> runs) total.nanoseconds += running, total.runs += runs;
    }
    closedir(dir);
    return total;
}

void Idle(benchmark::State& state, pid_t pid)
{
    // What starting set off has settled first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (auto _ : state) {
        Cpu before = CpuOf(pid);
        std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
        Cpu after = CpuOf(pid);
        uint64_t spent = after.nanoseconds - before.nanoseconds;
        state.SetIterationTime(static_cast<double>(spent) / 1e9);
        state.counters["cpu_us"] = static_cast<double>(spent) / 1e3;
        state.counters["wakeups"] = static_cast<double>(after.runs - before.runs);
    }
}

void BM_IdleLiveDock(benchmark::State& state)
{
    BenchServer server;
    LiveDock dock(server.Name());
    Idle(state, dock.Pid());
}
BENCHMARK(BM_IdleLiveDock)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_IdleBareProgram(benchmark::State& state)
{
    BenchServer server;
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        Square square;
        X11Display display(WIDTH, HEIGHT, "bare", server.Name().c_str());
        square.display = &display;
        display.Run(square, square, [&] { (void)!write(ready[1], "r", 1); });
        _exit(0);
    }
    char c;
    if (read(ready[0], &c, 1) != 1) state.SkipWithError("the bare program did not start");
    Idle(state, pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}
BENCHMARK(BM_IdleBareProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Resident memory of `pid` in KiB, whole and in its parts, from
// /proc/PID/status, RESIDENT_AFTER_SECONDS after `started`.
void Resident(benchmark::State& state, pid_t pid, std::chrono::steady_clock::time_point started)
{
    for (auto _ : state) {
        std::this_thread::sleep_until(started + std::chrono::seconds(RESIDENT_AFTER_SECONDS));
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        double kib = 0;
        while (in >> key) {
            if (key == "VmRSS:" && in >> kib) state.counters["rss_KiB"] = kib;
            else if (key == "RssAnon:" && in >> kib) state.counters["anon_KiB"] = kib;
            else if (key == "RssFile:" && in >> kib) state.counters["file_KiB"] = kib;
            else if (key == "RssShmem:" && in >> kib) state.counters["shmem_KiB"] = kib;
        }
        state.SetIterationTime(RESIDENT_AFTER_SECONDS);
    }
}

// The server the resident figures are taken on. Without GLX: with it, the
// peer's toolkit loads the server's software GL renderer (about 55 MB more,
// most of it a compiler library), which a desktop's GPU driver would
// replace by its own; the Dock and the bare programs use no GL either way.
std::vector<std::string> ResidentServer() { return {"-extension", "GLX"}; }

void ResidentOfProgram(benchmark::State& state, const std::vector<std::string>& argv, const std::string& home = "")
{
    BenchServer server(ResidentServer());
    auto started = std::chrono::steady_clock::now();
    pid_t pid = StartProgram(server.Name(), argv, home);
    Resident(state, pid, started);
    StopProgram(pid);
}

// Counted from the Dock's first frame, as the others from their start, so
// the Dock's figure is taken no earlier than theirs.
void BM_ResidentLiveDock(benchmark::State& state)
{
    BenchServer server(ResidentServer());
    LiveDock dock(server.Name());
    Resident(state, dock.Pid(), std::chrono::steady_clock::now());
}
BENCHMARK(BM_ResidentLiveDock)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Another build's live Dock, the same way (TORCHLET_BENCH_OTHER_BUILD names
// its build folder: an older tree's, for a before-and-after figure in one
// run); skipped without it.
void BM_ResidentOtherLiveDock(benchmark::State& state)
{
    const char* other = getenv("TORCHLET_BENCH_OTHER_BUILD");
    if (!other || !*other) {
        state.SkipWithError("TORCHLET_BENCH_OTHER_BUILD is not set");
        return;
    }
    BenchServer server(ResidentServer());
    LiveDock dock(server.Name(), other);
    Resident(state, dock.Pid(), std::chrono::steady_clock::now());
}
BENCHMARK(BM_ResidentOtherLiveDock)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The GTK disc burner, which without a drive shows a "no burners" dialog;
// skipped when it is not installed. Its home is a fresh folder, so no
// earlier run's settings are read.
void BM_ResidentPeer(benchmark::State& state)
{
    const std::string peer = "/usr/bin/xfburn";
    if (access(peer.c_str(), X_OK) != 0) {
        state.SkipWithError("xfburn is not installed");
        return;
    }
    char home[] = "/tmp/torchlet-display-bench-home.XXXXXX";
    if (!mkdtemp(home)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    ResidentOfProgram(state, {peer}, home);
    std::string remove = std::string("rm -rf ") + home;
    (void)!system(remove.c_str());
}
BENCHMARK(BM_ResidentPeer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bytes `pid` writes to its sockets while `during` runs, read from
// strace's record of its every thread's writes (Xlib writes the requests
// with writev or sendmsg, which no /proc counter of the two sides counts).
// With the pixels going through the connection, what a change puts to the
// X server. Waits for the program to go quiet first and after.
uint64_t SocketBytesWritten(pid_t pid, const std::function<void()>& during)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    std::vector<std::string> argv = {"strace", "-f",          "-qq", "-e", "trace=write,writev,sendmsg,sendto",
                                     "-e",     "signal=none", "-o"};
    char record[] = "/tmp/torchlet-display-bench-strace.XXXXXX";
    int recordFd = mkstemp(record);
    if (recordFd < 0) throw std::runtime_error("mkstemp");
    close(recordFd);
    argv.push_back(record);
    std::vector<int> threads;
    if (DIR* dir = opendir(task.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') {
                argv.push_back("-p");
                argv.push_back(entry->d_name);
                threads.push_back(std::atoi(entry->d_name));
            }
        closedir(dir);
    }
    // The descriptors that are sockets, now.
    std::vector<int> sockets;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(fds.c_str())) {
        while (dirent* entry = readdir(dir)) {
            char target[256] = "";
            std::string link = fds + "/" + entry->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("socket:", 0) == 0)
                sockets.push_back(std::atoi(entry->d_name));
        }
        closedir(dir);
    }
    pid_t tracer = fork();
    if (tracer == 0) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 2);
        execvp("strace", args.data());
        _exit(127);
    }
    // Attached once every thread names its tracer.
    auto traced = [&] {
        for (int tid : threads) {
            std::ifstream status(task + "/" + std::to_string(tid) + "/status");
            std::string line;
            bool named = false;
            while (std::getline(status, line))
                if (line.rfind("TracerPid:", 0) == 0) named = std::atoi(line.c_str() + 10) != 0;
            if (!named) return false;
        }
        return true;
    };
    auto end = std::chrono::steady_clock::now() + DEADLINE;
    while (!traced() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    during();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
    // "TID call(FD, ...) = N": the bytes written to a socket. A call another
    // thread's interrupted comes in two lines, "TID call(FD, ... <unfinished
    // ...>" and "TID <... call resumed>...) = N".
    uint64_t bytes = 0;
    std::map<long, int> unfinished;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        long tid = std::atol(line.c_str());
        int fd = -1;
        if (line.find(" resumed>") != std::string::npos) {
            auto found = unfinished.find(tid);
            if (found == unfinished.end()) continue;
            fd = found->second;
            unfinished.erase(found);
        } else {
            size_t open = line.find('(');
            if (open == std::string::npos) continue;
            fd = std::atoi(line.c_str() + open + 1);
            if (line.find("<unfinished ...>") != std::string::npos) {
                unfinished[tid] = fd;
                continue;
            }
        }
        size_t equals = line.rfind("= ");
        if (equals == std::string::npos) continue;
        long long n = std::atoll(line.c_str() + equals + 2);
        if (n > 0 && std::find(sockets.begin(), sockets.end(), fd) != sockets.end()) bytes += static_cast<uint64_t>(n);
    }
    unlink(record);
    return bytes;
}

// The settings window's automatic-speed check box clicked a second time
// (the first click gives it the focus), and the bytes the Dock wrote to
// the X server for it (SocketBytesWritten). `windows`: the Dock
// among a person's windows (under openbox); else the one-window screen, on
// a server without shared memory so that its bands go through the
// connection too. With TORCHLET_BENCH_DOCK, that build's Dock (an older
// one, for a before-and-after in one run). Counters: the bytes, the check
// box's own pixels' bytes (4 a pixel) and the goal's ratio of the two.
void CheckBoxToggleBytes(benchmark::State& state, bool windows, bool other)
{
    const char* otherBuild = getenv("TORCHLET_BENCH_DOCK");
    if (other && !otherBuild) {
        state.SkipWithError("TORCHLET_BENCH_DOCK names no other build");
        return;
    }
    const std::string build = other ? otherBuild : BuildDir();
    if (access("/usr/bin/strace", X_OK) != 0) {
        state.SkipWithError("strace is not installed");
        return;
    }
    BenchServer server(windows ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
    std::unique_ptr<BenchWindowManager> manager;
    if (windows) manager = std::make_unique<BenchWindowManager>(server.Name());
    LiveDock dock(server.Name(), build, windows);
    nlohmann::json shown = dock.Settled("right-click 12 12\npick Configure...");
    auto end = std::chrono::steady_clock::now() + DEADLINE;
    while (shown["windows"].empty() && std::chrono::steady_clock::now() < end) shown = dock.Settled("");
    if (shown["windows"].empty()) {
        state.SkipWithError("the settings window did not open");
        return;
    }
    nlohmann::json frame;
    for (const nlohmann::json& view : shown["windows"][0]["views"])
        if (view["name"] == "SpeedAuto") frame = view["frame"];
    if (!frame.is_array()) {
        state.SkipWithError("no SpeedAuto check box in the settings window");
        return;
    }
    const double box =
        (frame[2].get<double>() - frame[0].get<double>()) * (frame[3].get<double>() - frame[1].get<double>()) * 4;
    dock.Settled("click-view SpeedAuto");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bytes = SocketBytesWritten(dock.Pid(), [&] { dock.Settled("click-view SpeedAuto"); });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["box_bytes"] = box;
    state.counters["bytes_per_box"] = static_cast<double>(bytes) / box;
}
void BM_CheckBoxToggleWindows(benchmark::State& state) { CheckBoxToggleBytes(state, true, false); }
BENCHMARK(BM_CheckBoxToggleWindows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_CheckBoxToggleWindowsOther(benchmark::State& state) { CheckBoxToggleBytes(state, true, true); }
BENCHMARK(BM_CheckBoxToggleWindowsOther)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_CheckBoxToggleOneWindow(benchmark::State& state) { CheckBoxToggleBytes(state, false, false); }
BENCHMARK(BM_CheckBoxToggleOneWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_CheckBoxToggleOneWindowOther(benchmark::State& state) { CheckBoxToggleBytes(state, false, true); }
BENCHMARK(BM_CheckBoxToggleOneWindowOther)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Among a person's own windows: the Dock with --windows under openbox,
// counted from its first frame, against the peer under openbox on a
// server of the same kind, counted from its start.
void BM_ResidentLiveDockWindows(benchmark::State& state)
{
    BenchServer server(ResidentServer());
    BenchWindowManager manager(server.Name());
    LiveDock dock(server.Name(), BuildDir(), true);
    Resident(state, dock.Pid(), std::chrono::steady_clock::now());
}
BENCHMARK(BM_ResidentLiveDockWindows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same with another build's Dock (TORCHLET_BENCH_OTHER_BUILD, as for
// BM_ResidentOtherLiveDock); skipped without it.
void BM_ResidentOtherLiveDockWindows(benchmark::State& state)
{
    const char* other = getenv("TORCHLET_BENCH_OTHER_BUILD");
    if (!other || !*other) {
        state.SkipWithError("TORCHLET_BENCH_OTHER_BUILD is not set");
        return;
    }
    BenchServer server(ResidentServer());
    BenchWindowManager manager(server.Name());
    LiveDock dock(server.Name(), other, true);
    Resident(state, dock.Pid(), std::chrono::steady_clock::now());
}
BENCHMARK(BM_ResidentOtherLiveDockWindows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ResidentPeerManaged(benchmark::State& state)
{
    const std::string peer = "/usr/bin/xfburn";
    if (access(peer.c_str(), X_OK) != 0) {
        state.SkipWithError("xfburn is not installed");
        return;
    }
    char home[] = "/tmp/torchlet-display-bench-home.XXXXXX";
    if (!mkdtemp(home)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    {
        BenchServer server(ResidentServer());
        BenchWindowManager manager(server.Name());
        auto started = std::chrono::steady_clock::now();
        pid_t pid = StartProgram(server.Name(), {peer}, home);
        Resident(state, pid, started);
        StopProgram(pid);
    }
    std::string remove = std::string("rm -rf ") + home;
    (void)!system(remove.c_str());
}
BENCHMARK(BM_ResidentPeerManaged)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Plain C and Xlib: one window fed from a shared-memory frame, nothing else.
void BM_ResidentBareXlib(benchmark::State& state) { ResidentOfProgram(state, {BuildDir() + "/bench/bench_bare_xlib"}); }
BENCHMARK(BM_ResidentBareXlib)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The platform's display backend with a square behind it: this program run
// again with --bare-program, so it maps the benchmark's libraries too.
void BM_ResidentBareProgram(benchmark::State& state)
{
    BenchServer server(ResidentServer());
    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl("/proc/self/exe", "display_bench", "--bare-program", server.Name().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Resident(state, pid, started);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_ResidentBareProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--bare-program") == 0) {
        Square square;
        X11Display display(WIDTH, HEIGHT, "bare", argv[2]);
        square.display = &display;
        display.Run(square, square, [] {});
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
