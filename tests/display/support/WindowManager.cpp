#include "WindowManager.h"

#include "TestSupport.h"
#include "X11Windows.h"
#include "XClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <unistd.h>

namespace testsupport {

namespace {

// openbox names itself before it takes map requests: a window mapped in
// that moment is never managed. No client has a word for "ready"; a
// moment's grace covers its start here.
constexpr useconds_t WINDOW_MANAGER_START_US = 400000;
// The X server's clock counts milliseconds: a press this long after the
// last one has another time.
constexpr useconds_t NEXT_TIME_US = 2000;

} // namespace

WindowManager::WindowManager(const std::string& display, const std::string& program) : m_Display(display)
{
    std::vector<std::string> env = Environment([](const std::string&) { return true; });
    env.push_back("DISPLAY=" + display);
    // Its words go nowhere; with its standard descriptors closed, its X
    // connection would take one and a warning would land in it.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    m_Pid = StartProcess({program}, env, null, null, null);
    close(null);
    if (m_Pid <= 0) {
        ADD_FAILURE() << "cannot start " << program;
        return;
    }
    if (!WaitUntil([&] { return X11Windows::HasWindowManager(display.c_str()); }))
        ADD_FAILURE() << program << " did not come up";
    usleep(WINDOW_MANAGER_START_US);
}

WindowManager::~WindowManager()
{
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGTERM);
    int status;
    WaitForChild(m_Pid, status, std::chrono::seconds(10));
}

std::string WindowManager::Shell(const std::string& command) const
{
    return ShellOutput("DISPLAY=" + m_Display + " " + command);
}

std::string WindowManager::FindClient(const std::string& pattern) const
{
    std::string tree = Shell("xwininfo -root -tree");
    std::regex id("0x[0-9a-f]+");
    auto it = std::sregex_iterator(tree.begin(), tree.end(), id);
    // The first is the root (named twice), whose list of what the manager
    // supports names every window type.
    std::string root = it != std::sregex_iterator() ? it->str() : "";
    for (; it != std::sregex_iterator(); ++it) {
        if (it->str() == root) continue;
        std::string props = Shell("xprop -id " + it->str());
        if (std::regex_search(props, std::regex(pattern))) return it->str();
    }
    return "";
}

std::string WindowManager::OursOfType(const std::string& type)
{
    std::string kind = "_NET_WM_WINDOW_TYPE_" + type + "\\b", ours = "\"torchlet\", \"Torchlet\"";
    return kind + "[\\s\\S]*" + ours + "|" + ours + "[\\s\\S]*" + kind;
}

std::pair<int, int> WindowManager::LeftTop(const std::string& window) const
{
    std::string info = Shell("xwininfo -id " + window);
    std::smatch at;
    if (!std::regex_search(info, at,
                           std::regex(R"(Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+))")))
        return {-1, -1};
    return {std::stoi(at[1]), std::stoi(at[2])};
}

bool WindowManager::IsViewable(const std::string& window) const
{
    return Shell("xwininfo -id " + window).find("IsViewable") != std::string::npos;
}

bool WindowManager::PressTaken(const std::string& window, const std::function<void()>& press) const
{
    std::string before = Shell("xprop -id " + window + " _NET_WM_USER_TIME");
    usleep(NEXT_TIME_US);
    press();
    return WaitUntil([&] { return Shell("xprop -id " + window + " _NET_WM_USER_TIME") != before; });
}

bool WindowManager::ClickTaken(XClient& hand, const std::string& window, int button) const
{
    return PressTaken(window, [&] { hand.Click(button); });
}

} // namespace testsupport
