// The Dock's notices among a person's own windows (--display --windows)
// under openbox, with a session bus of the test's own: they reach the
// desktop's notification service (dunst), each Notify recorded by
// dbus-monitor as any desktop tool would see it, while another program's
// window keeps the focus; a burn under way is one notification its end
// replaces, a click on it is the notice's click; with a bus and no service
// a notice is a window of its own in the work area; libdbus is mapped only
// once a bus is reached.

#include "DockSession.h"
#include "TestSupport.h"
#include "X11Windows.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using nlohmann::json;

namespace {

constexpr useconds_t WINDOW_MANAGER_START_US = 400000;
// How long a made-up signal is given to do harm before its harm is looked for.
constexpr useconds_t FORGED_GRACE_US = 300000;
const std::string kConfigure = "right-click 12 12\npick Configure...\ndevice /dev/disk/ata/cda/raw\napply\nclose\n";

std::string BuildDir()
{
    const char* dir = std::getenv("TORCHLET_BUILD_DIR");
    return dir && *dir ? dir : TORCHLET_BUILD_DIR;
}

// What `command` prints, run by the shell in `env` (NAME=value words).
std::string Shell(const std::string& env, const std::string& command)
{
    std::string line = "env " + env + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A word for the shell, quoted.
std::string Quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A path in a bus address: bytes other than the plain ones %-escaped.
std::string BusPath(const std::string& path)
{
    std::string out;
    for (unsigned char c : path) {
        if (isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.') out += static_cast<char>(c);
        else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            out += escaped;
        }
    }
    return out;
}

// One Notify call as dbus-monitor printed it, with the id its reply gave.
struct Notify {
    std::string sender; // the caller's unique name on the bus
    uint32_t replaces = 0;
    std::string summary, body;
    int32_t timeout = -2;
    uint32_t id = 0; // 0 until its reply is read
};

// The Notify calls in dbus-monitor's words, in order, each with its reply.
std::vector<Notify> ReadNotifies(const std::string& text)
{
    std::vector<Notify> found;
    std::map<std::pair<std::string, std::string>, size_t> waiting; // (sender, serial) -> call
    std::istringstream in(text);
    std::string line;
    std::regex call(R"(^method call .* sender=(\S+) -> destination=\S+ serial=(\d+) .*member=Notify$)");
    std::regex reply(R"(^method return .* -> destination=(\S+) serial=\d+ reply_serial=(\d+))");
    std::smatch m;
    std::getline(in, line);
    while (in) {
        if (std::regex_search(line, m, call)) {
            std::string sender = m[1], serial = m[2];
            // The top-level arguments: scalars three blanks in; a string
            // runs on over the lines it holds up to its closing quote.
            std::vector<std::string> args;
            while (std::getline(in, line) && line.rfind("   ", 0) == 0) {
                if (line.rfind("    ", 0) == 0 || line == "   ]") continue;
                std::string arg = line.substr(3);
                if (arg.rfind("string \"", 0) == 0) {
                    std::string more;
                    while ((arg.size() < 9 || arg.back() != '"') && std::getline(in, more)) arg += "\n" + more;
                    arg = arg.substr(8, arg.size() - 9);
                }
                args.push_back(arg);
            }
            if (args.size() >= 8) {
                Notify n;
                n.sender = sender;
                n.replaces = static_cast<uint32_t>(std::stoul(args[1].substr(args[1].find(' ') + 1)));
                n.summary = args[3];
                n.body = args[4];
                n.timeout = std::stoi(args[7].substr(args[7].find(' ') + 1));
                waiting[{sender, serial}] = found.size();
                found.push_back(n);
            }
            continue;
        }
        if (std::regex_search(line, m, reply)) {
            auto it = waiting.find({m[1], m[2]});
            if (std::getline(in, line) && it != waiting.end() && line.rfind("   uint32 ", 0) == 0)
                found[it->second].id = static_cast<uint32_t>(std::stoul(line.substr(10)));
            continue;
        }
        std::getline(in, line);
    }
    return found;
}

class LiveNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Server.Name().empty());
        m_Null = open("/dev/null", O_RDWR | O_CLOEXEC);
        m_Env = Environment([](const std::string& entry) {
            return entry.rfind("DBUS_", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                   entry.rfind("HOME=", 0) != 0;
        });
        m_Env.push_back("DISPLAY=" + m_Server.Name());
        m_Env.push_back("HOME=" + m_Work.Path());
        Start({"/usr/bin/openbox"});
        ASSERT_TRUE(WaitUntil([&] { return X11Windows::HasWindowManager(m_Server.Name().c_str()); }));
        usleep(WINDOW_MANAGER_START_US);
        // A bus of the test's own that starts no service by itself.
        WriteFile(m_Work / "bus.conf", "<busconfig><type>session</type><listen>unix:path=" + BusPath(m_Work / "bus") +
                                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        Start({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + m_Work / "bus.conf"});
        struct stat info;
        ASSERT_TRUE(WaitUntil([&] { return stat((m_Work / "bus").c_str(), &info) == 0; }));
        m_Address = "unix:path=" + BusPath(m_Work / "bus");
        m_Env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_Address);
        int monitor = open((m_Work / "monitor.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(monitor, 0);
        m_Processes.push_back(
            StartProcess({"/usr/bin/dbus-monitor", "--address", m_Address}, m_Env, m_Null, monitor, m_Null));
        close(monitor);
        // It is listening once it has said so.
        ASSERT_TRUE(WaitUntil([&] { return Monitor().find("NameAcquired") != std::string::npos; }));
    }

    void TearDown() override
    {
        if (m_Dock) {
            m_Dock->Send("quit\n");
            m_Dock->Finish();
        }
        for (auto it = m_Processes.rbegin(); it != m_Processes.rend(); ++it) {
            kill(*it, SIGTERM);
            int status;
            WaitForChild(*it, status, std::chrono::seconds(10));
        }
        if (m_Null >= 0) close(m_Null);
    }

    void Start(const std::vector<std::string>& command)
    {
        pid_t pid = StartProcess(command, m_Env, m_Null, m_Null, m_Null);
        ASSERT_GT(pid, 0) << command[0];
        m_Processes.push_back(pid);
    }

    // The environment's words for the shell.
    std::string EnvWords() const
    {
        return "DISPLAY=" + m_Server.Name() + " DBUS_SESSION_BUS_ADDRESS=" + Quoted(m_Address) +
               " HOME=" + Quoted(m_Work.Path());
    }
    std::string X(const std::string& command) const { return Shell(EnvWords(), command); }

    // The notification service, once it has its name on the bus.
    void StartService()
    {
        Start({"/usr/bin/dunst"});
        ASSERT_TRUE(WaitUntil([&] {
            return X("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                     "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications")
                       .find("boolean true") != std::string::npos;
        }));
    }

    // Another program's window, which the window manager gives the focus.
    void StartFocusHolder()
    {
        Start({"/usr/bin/xlogo"});
        ASSERT_TRUE(WaitUntil([&] { return FocusName() == "xlogo"; }));
    }
    std::string FocusName() const
    {
        std::string name = X("xdotool getwindowfocus -f getwindowname");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    // The Dock in the sandbox on a stand-in drive whose tool, a stand-in
    // of the test's own, writes the image a MB at a time with wodim's
    // progress lines; after the first it waits for a file `go`, and with a
    // file `fail` it fails at the end with status 5.
    void StartDock(const std::vector<std::string>& more = {})
    {
        mkdir((m_Work / "devices").c_str(), 0755);
        WriteFile(m_Work / "devices/sr0", "");
        std::string tool = m_Work / "standin-wodim";
        WriteFile(tool, R"(#!/bin/bash
dev= image=
for arg; do case $arg in dev=*) dev=${arg#dev=} ;; *=* | -*) ;; *) image=$arg ;; esac; done
size=$(stat -c %s -- "$image") total=$((size / 1048576))
for ((mb = 1; mb <= total; mb++)); do
	dd if="$image" of="$dev" bs=1048576 skip=$((mb - 1)) seek=$((mb - 1)) count=1 conv=notrunc status=none
	printf '\rTrack 01: %4d of %4d MB written (fifo 100%%) [buf  99%%]   4.0x.' $mb $total
	for ((i = 0; i < 6000 && mb == 1; i++)); do [[ -e )" +
                            m_Work.Path() +
                            R"(/go ]] && break; sleep 0.01; done
done
dd if="$image" of="$dev" bs=1048576 skip=$total seek=$total conv=notrunc status=none
printf '\nTrack 01: Total bytes read/written: %d/%d.\n' $size $size
if [[ -e )" + m_Work.Path() +
                            R"(/fail ]]; then echo "cdrecord: No disk / Wrong disk!"; exit 5; fi
)");
        chmod(tool.c_str(), 0755);
        std::string wrapper = m_Work / "dock-in-sandbox";
        WriteFile(wrapper, "#!/bin/sh\nexec '" + BuildDir() + "/bin/torchlet-sandbox' --real-drives --recorder '" +
                               tool + "' -- '" + BuildDir() + "/bin/torchlet-dock' \"$@\"\n");
        chmod(wrapper.c_str(), 0755);
        std::vector<std::string> arguments = {"--display", "--windows"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        DockOptions options{arguments,
                            {{"DISPLAY", m_Server.Name()},
                             {"DBUS_SESSION_BUS_ADDRESS", m_Address},
                             {"XDG_RUNTIME_DIR", std::nullopt},
                             {"TORCHLET_SANDBOX_DEVICES", m_Work / "devices"}}};
        options.dock = wrapper;
        m_Dock = std::make_unique<LiveDock>(options);
        ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
    }

    // The Dock by itself (no sandbox, so its process is the test's child),
    // with `bus` for its session bus (nullopt: none anywhere).
    void StartBareDock(const std::optional<std::string>& bus, const std::vector<std::string>& more)
    {
        std::vector<std::string> arguments = {"--display", "--windows"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        m_Dock = std::make_unique<LiveDock>(DockOptions{arguments,
                                                        {{"DISPLAY", m_Server.Name()},
                                                         {"DBUS_SESSION_BUS_ADDRESS", bus},
                                                         {"AT_SPI_BUS_ADDRESS", std::nullopt},
                                                         {"XDG_RUNTIME_DIR", std::nullopt}}});
        ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
    }

    // Runs `lines` and the state after them; returns that state.
    json Run(const std::string& lines)
    {
        size_t states = m_Dock->Count("state");
        m_Dock->Send(lines + "state\n");
        EXPECT_TRUE(m_Dock->WaitForEvents("state", states + 1));
        return m_Dock->Last("state");
    }

    // What dbus-monitor has printed so far.
    std::string Monitor() const { return ReadFile(m_Work / "monitor.txt").value_or(""); }
    std::vector<Notify> Notifies() const { return ReadNotifies(Monitor()); }
    // Waits for a Notify whose body holds `words` and its reply; the
    // calls up to it.
    std::vector<Notify> WaitForNotify(const std::string& words)
    {
        std::vector<Notify> all;
        bool found = WaitUntil(
            [&] {
                all = Notifies();
                return std::any_of(all.begin(), all.end(), [&](const Notify& n) {
                    return n.id != 0 && n.body.find(words) != std::string::npos;
                });
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(found) << "no Notify with \"" << words << "\" in:\n" << Monitor();
        return all;
    }

    XServer m_Server;
    TempDir m_Work;
    int m_Null = -1;
    std::vector<std::string> m_Env;
    std::string m_Address;
    std::vector<pid_t> m_Processes;
    std::unique_ptr<LiveDock> m_Dock;
};

TEST_F(LiveNotices, ABurnsProgressAndEndReachTheServiceAsOneNotificationWhileAnotherWindowKeepsTheFocus)
{
    StartService();
    StartFocusHolder();
    StartDock();
    // A name that reads as markup, two MB.
    std::string image = m_Work / "<b>&x.iso";
    WriteFile(image, std::string(2 * 1048576 + 1000, 'i'));
    std::string burn = "double-click 12 12\nchoose " + image + "\n";

    // A failure stays until dismissed.
    WriteFile(m_Work / "fail", "");
    WriteFile(m_Work / "go", "");
    m_Dock->Send(kConfigure + burn);
    std::vector<Notify> sent = WaitForNotify("failed (status 5)");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().summary, "Disc job failed");
    EXPECT_TRUE(std::regex_match(sent.back().body,
                                 std::regex(R"(Burn of &lt;b&gt;&amp;x\.iso on drive a failed \(status 5\) after )"
                                            R"(\d+\.\d s: cdrecord: No disk / Wrong disk!)")))
        << sent.back().body;
    EXPECT_EQ(sent.back().timeout, 0);
    // The Dock lists it as shown by the desktop, and nothing of its own.
    json state = Run("");
    ASSERT_EQ(state["notices"].size(), 1u) << state.dump();
    EXPECT_EQ(state["notices"][0]["until_clicked"], true);
    EXPECT_TRUE(state["notices"][0]["frame"].is_null());
    // The same words sent straight to the Dock by another client are
    // not the service's: the notice stays.
    X("dbus-send --session --type=signal --dest=" + sent.back().sender +
      " /org/freedesktop/Notifications org.freedesktop.Notifications.ActionInvoked uint32:" +
      std::to_string(sent.back().id) + " string:default");
    usleep(FORGED_GRACE_US);
    EXPECT_EQ(Run("")["notices"].size(), 1u) << "a click another client made up was taken";
    // Its default action, invoked by the service, is the notice's click:
    // the notice goes.
    X("dunstctl action 0");
    EXPECT_TRUE(WaitUntil([&] { return Run("")["notices"].empty(); }, std::chrono::seconds(10))) << Monitor();
    EXPECT_NE(Monitor().find("member=ActionInvoked"), std::string::npos);

    // Under way: its figures, escaped as the service reads markup.
    std::remove((m_Work / "fail").c_str());
    std::remove((m_Work / "go").c_str());
    size_t before = Notifies().size();
    m_Dock->Send(burn);
    sent = WaitForNotify("Writing 1 of 2 MB");
    ASSERT_GT(sent.size(), before);
    const Notify first = sent[before];
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.body, "&lt;b&gt;&amp;x.iso on drive a\nWriting 1 of 2 MB · 49 % · 4.0x");
    // The person goes back to the other program while the burn goes on.
    X("xdotool search --name '^xlogo$' windowactivate --sync");
    ASSERT_TRUE(WaitUntil([&] { return FocusName() == "xlogo"; }));
    WriteFile(m_Work / "go", "");

    // Its end replaces it: every later call names its id. A success stays
    // for six seconds.
    sent = WaitForNotify("finished after");
    const Notify& end = sent.back();
    EXPECT_EQ(end.summary, "Disc job finished");
    EXPECT_TRUE(std::regex_match(end.body, std::regex(R"(Burn of &lt;b&gt;&amp;x\.iso on drive a finished after )"
                                                      R"(\d+\.\d s: verified: 1025 sectors identical)")))
        << end.body;
    EXPECT_EQ(end.timeout, 6000);
    for (size_t i = before + 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].replaces, first.id) << sent[i].body;
        EXPECT_EQ(sent[i].id, first.id) << sent[i].body;
    }
    EXPECT_EQ(FocusName(), "xlogo") << "a notice took the focus";
}

TEST_F(LiveNotices, WithABusButNoServiceANoticeIsAWindowAtTheLowerRightOfTheWorkArea)
{
    StartFocusHolder();
    // Another program's panel reserves the screen's bottom 100 pixels.
    std::string holder = X("xdotool getwindowfocus -f");
    holder = holder.substr(0, holder.find('\n'));
    X("xprop -id " + holder + " -f _NET_WM_STRUT 32c -set _NET_WM_STRUT '0, 0, 0, 100'");
    ASSERT_TRUE(WaitUntil([&] { return X("xprop -root _NET_WORKAREA").find(", 668") != std::string::npos; }))
        << X("xprop -root _NET_WORKAREA");
    StartDock({"--notice", "Drives are simulated"});
    json notice;
    ASSERT_TRUE(WaitUntil([&] {
        json state = Run("");
        if (state["notices"].size() != 1 || state["notices"][0]["frame"].is_null()) return false;
        notice = state["notices"][0];
        return true;
    })) << m_Dock->Output();
    // Within the work area, off its lower right corner.
    json frame = notice["frame"];
    EXPECT_GT(frame[2].get<int>(), 1024 - 40) << frame.dump();
    EXPECT_LE(frame[3].get<int>(), 668) << frame.dump();
    EXPECT_GT(frame[3].get<int>(), 668 - 40) << frame.dump();
    // The window the X server holds lies there, and took no focus.
    std::string id = X("xdotool search --classname --onlyvisible '^torchlet$'");
    std::smatch at;
    std::string info;
    for (std::istringstream ids(id); std::getline(ids, id);) {
        std::string props = X("xprop -id " + id + " _NET_WM_WINDOW_TYPE");
        if (props.find("_NET_WM_WINDOW_TYPE_NOTIFICATION") != std::string::npos) info = X("xwininfo -id " + id);
    }
    ASSERT_TRUE(std::regex_search(info, at, std::regex(R"(Absolute upper-left Y:\s+(\d+)[\s\S]*Height:\s+(\d+))")))
        << info;
    EXPECT_EQ(std::stoi(at[1]) + std::stoi(at[2]), frame[3].get<int>()) << info;
    EXPECT_EQ(FocusName(), "xlogo");
    EXPECT_TRUE(Notifies().empty());
}

TEST_F(LiveNotices, LibdbusIsMappedOnlyOnceABusIsReached)
{
    auto mapsLibdbus = [&] {
        std::optional<std::string> maps = ReadFile("/proc/" + std::to_string(m_Dock->Pid()) + "/maps");
        EXPECT_TRUE(maps.has_value());
        return maps && maps->find("/libdbus-1.so") != std::string::npos;
    };
    // No bus anywhere: the notice is a window of its own, and nothing of
    // the bus's library is there.
    StartBareDock(std::nullopt, {"--notice", "Drives are simulated"});
    ASSERT_TRUE(WaitUntil([&] {
        json state = Run("");
        return state["notices"].size() == 1 && !state["notices"][0]["frame"].is_null();
    })) << m_Dock->Output();
    EXPECT_FALSE(mapsLibdbus()) << "libdbus mapped with no bus in use";
    m_Dock->Send("quit\n");
    m_Dock->Finish();
    m_Dock.reset();

    // A notice through the bus to the service loads it.
    StartService();
    StartBareDock(m_Address, {"--notice", "Drives are simulated"});
    WaitForNotify("Drives are simulated");
    EXPECT_TRUE(mapsLibdbus()) << "a notice reached the service without libdbus?";
    EXPECT_EQ(m_Dock->Output().find("desktop bus off"), std::string::npos) << m_Dock->Output();
}

} // namespace
