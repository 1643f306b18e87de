// A click on Apply, from the input path to the button's message handled in
// a window laid out as the settings window is (a list, a slider, a check
// box, labels, two buttons), first with nothing on the accessibility bus,
// then with the bridge started and a screen reader (pyatspi, listening to
// every focus, state and property event) attached. The bus, its registry
// and the reader are the benchmark's own; without at-spi2-core the second
// figure is skipped.

#include <os/AccessibilityBridge.h>
#include <os/Activity.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/DropdownMenu.h>
#include <os/InputRouter.h>
#include <os/Message.h>
#include <os/Slider.h>
#include <os/StringView.h>
#include <os/Window.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t APPLY = 3;
constexpr auto SETTLE_TIMEOUT = std::chrono::seconds(10);
constexpr const char* LAUNCHER = "/usr/libexec/at-spi-bus-launcher";
// The reader: attaches, says so, then follows every event as a reader does.
constexpr const char* READER = R"(
import pyatspi, sys
seen = [0]
def heard(event):
    seen[0] += 1
    event.source.name
for kind in ("object:state-changed", "focus:", "object:property-change", "window", "object:children-changed"):
    pyatspi.Registry.registerEventListener(heard, kind)
print("ready", flush=True)
pyatspi.Registry.start()
)";

class SettingsLike : public os::Window {
public:
    SettingsLike() : os::Window(os::Rect(300, 200, 599, 449), "bench_settings", "Torchlet Settings")
    {
        auto* list = new os::DropdownMenu(os::Rect(150, 20, 289, 45), "DeviceDropdown");
        list->AppendItem("Choose Drive...");
        list->AppendItem("/dev/disk/ata/cda/raw");
        AddChild(new os::StringView(os::Rect(10, 20, 149, 45), "DeviceString", "Write Device:"));
        AddChild(list);
        AddChild(new os::StringView(os::Rect(10, 60, 99, 85), "SpeedString", "Write Speed:"));
        auto* slider = new os::Slider(os::Rect(100, 60, 289, 100), "SpeedSlider", nullptr);
        slider->SetMinMax(1, 50);
        AddChild(slider);
        AddChild(new os::CheckBox(os::Rect(10, 110, 289, 135), "SpeedAuto", "Automatic Speed-selection...", nullptr));
        AddChild(new os::Button(os::Rect(10, 210, 99, 234), "ButtonApply", "_Apply", new os::Message(APPLY)));
        AddChild(new os::Button(os::Rect(200, 210, 289, 234), "ButtonUndo", "_Undo", new os::Message(APPLY + 1)));
    }
    void HandleMessage(os::Message* message) override
    {
        if (message->GetCode() == APPLY) ++applied;
        else os::Window::HandleMessage(message);
    }
    int64_t applied = 0;
};

SettingsLike* TheWindow()
{
    static SettingsLike* window = [] {
        auto* made = new SettingsLike;
        made->Show(true);
        os::Activity::WaitForIdle(SETTLE_TIMEOUT);
        return made;
    }();
    return window;
}

std::vector<pid_t> g_Groups;

void EndAll()
{
    for (pid_t group : g_Groups) kill(-group, SIGTERM);
}

pid_t Spawn(const std::vector<std::string>& args, int* output)
{
    int pipes[2];
    if (output && pipe(pipes) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (output) dup2(pipes[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (output) {
        close(pipes[1]);
        *output = pipes[0];
    }
    if (pid > 0) g_Groups.push_back(pid);
    return pid;
}

std::string ReadLine(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// A session bus, the accessibility bus, the bridge and a reader, once.
bool AttachReader(std::string* why)
{
    static bool attached = false;
    static std::string problem;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (access(LAUNCHER, X_OK) != 0 || access("/usr/bin/dbus-daemon", X_OK) != 0) {
            problem = "at-spi2-core is not installed";
        } else {
            unsetenv("AT_SPI_BUS_ADDRESS");
            unsetenv("DISPLAY");
            int out = -1;
            Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, &out);
            std::string address = ReadLine(out);
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            Spawn({LAUNCHER, "--launch-immediately"}, nullptr);
            os::String reason;
            auto end = std::chrono::steady_clock::now() + SETTLE_TIMEOUT;
            while (!(attached = os::AccessibilityBridge::Start("torchlet", &reason)) &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!attached) {
                problem = "no accessibility bus: " + reason.str();
            } else {
                int reader = -1;
                Spawn({"/usr/bin/python3", "-c", READER}, &reader);
                attached = ReadLine(reader) == "ready";
                if (!attached) problem = "the reader did not start (python3-pyatspi?)";
            }
        }
        std::atexit(EndAll);
    }
    *why = problem;
    return attached;
}

// Arg 0: nothing on the bus; 1: the bridge and a reader.
void BM_ClickApply(benchmark::State& state)
{
    SettingsLike* window = TheWindow();
    if (state.range(0) == 1) {
        std::string why;
        if (!AttachReader(&why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        os::Activity::WaitForIdle(SETTLE_TIMEOUT);
    }
    os::Rect frame = window->GetFrame();
    os::Point apply(frame.left + 50, frame.top + 222);
    os::InputRouter& router = os::InputRouter::Get();
    for (auto _ : state) {
        router.PointerMoved(apply);
        router.ButtonDown(os::MOUSE_PRIMARY, apply);
        router.ButtonUp(apply);
        os::Activity::WaitForIdle(SETTLE_TIMEOUT);
    }
    state.counters["applied"] = static_cast<double>(window->applied);
}

} // namespace

// The order matters: the bridge, once started, stays for the process.
BENCHMARK(BM_ClickApply)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
