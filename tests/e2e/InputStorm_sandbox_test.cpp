// sandbox-args: --drives ac
// Ten thousand screen events from a fixed seed, aimed mostly where things
// happen (the icon, the open menu, the open windows and their title bars),
// thrown at the real Dock with the real plug-in and a quick stand-in
// recorder. Nothing may crash, hang or upset a sanitizer; afterwards the
// Dock still answers, every window closes through the screen, and the
// Dock's threads and descriptors are back where they were.

#include "DockSession.h"
#include "PreloadCopy.h"
#include "TestSupport.h"

#include <os/Rect.h>
#include <os/WindowDecor.h>

#include <gtest/gtest.h>

#include <random>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kDriveA = "/dev/disk/ata/cda/raw";
constexpr int kEvents = 10000;
constexpr int kEventsBetweenLooks = 25;
// The icon's corner of the strip, and the line a release below which,
// after a drag from the icon, would take the plug-in out of the Dock.
constexpr int kIconSize = 24;
constexpr int kDragOutBelow = 30;

struct Target {
    os::Rect contents; // a window's frame (edges included)
    bool decorated = true;
};

// Generates the script lines of the storm. It looks at the latest state to
// aim, and keeps any pointer that went down on the icon above the drag-out
// line until the buttons come up, so the plug-in stays in the Dock.
class Storm {
public:
    explicit Storm(uint32_t seed) : m_Random(seed) {}

    void Look(const json& state)
    {
        m_Targets.clear();
        auto add = [&](const json& frame) {
            if (!frame.is_array()) return;
            m_Targets.push_back(Target{os::Rect(frame[0].get<float>(), frame[1].get<float>(), frame[2].get<float>() - 1,
                                                frame[3].get<float>() - 1)});
        };
        for (const json& window : state["windows"]) add(window["frame"]);
        for (const json& alert : state["alerts"]) add(alert["frame"]);
        for (const json& requester : state["requesters"]) add(requester["frame"]);
        m_Menu = state["menu_frame"].is_array()
                     ? os::Rect(state["menu_frame"][0].get<float>(), state["menu_frame"][1].get<float>(),
                                state["menu_frame"][2].get<float>() - 1, state["menu_frame"][3].get<float>() - 1)
                     : os::Rect();
        if (m_Menu.IsValid()) m_MenuSize = m_Menu.RightBottom() - m_Menu.LeftTop();
    }

    std::string Next()
    {
        int kind = Pick(100);
        if (kind < 28) return "screen-move " + Where(Point());
        if (kind < 43) return Released("screen-click ", Point());
        if (kind < 51) return Released("screen-double-click ", Point());
        if (kind < 57) {
            // The icon's menu opens where it is pressed: aim at it at once.
            auto p = Point();
            m_Menu = OnIcon(p.first, p.second) && m_MenuSize.x > 0
                         ? os::Rect(p.first, p.second, p.first + m_MenuSize.x, p.second + m_MenuSize.y)
                         : os::Rect();
            return Released("screen-right-click ", p);
        }
        if (kind < 63) return Press(Point());
        if (kind < 69) return Released("screen-release ", Point());
        if (kind < 79) {
            auto [x1, y1] = Point();
            bool fromIcon = OnIcon(x1, y1) || m_HeldOnIcon;
            auto [x2, y2] = Point();
            if (fromIcon) y2 = std::min(y2, kDragOutBelow);
            m_HeldOnIcon = false;
            return "screen-drag " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                   std::to_string(y2);
        }
        if (kind < 97) return "key " + Key();
        static const char* const texts[] = {"/tmp", "a b", "\xff\xfe", "x.iso", "../.."};
        return std::string("type \"") + texts[Pick(5)] + "\"";
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_Random); }

    static bool OnIcon(int x, int y) { return x >= 0 && x < kIconSize && y >= 0 && y < kIconSize; }

    std::pair<int, int> In(const os::Rect& r)
    {
        int x = static_cast<int>(r.left) + Pick(std::max(1, static_cast<int>(r.Width()) + 1));
        int y = static_cast<int>(r.top) + Pick(std::max(1, static_cast<int>(r.Height()) + 1));
        return {x, y};
    }

    // Mostly the icon, the open menu and the open windows (a third of
    // those in their decoration); now and then anywhere on the screen.
    std::pair<int, int> Point()
    {
        // An open menu takes the larger share, so its items get chosen.
        int where = Pick(100) - (m_Menu.IsValid() ? 45 : 0);
        std::pair<int, int> p;
        if (where < 0) {
            p = In(m_Menu);
        } else if (where < 25) {
            p = {Pick(kIconSize), Pick(kIconSize)};
        } else if (where < 90 && !m_Targets.empty()) {
            const Target& t = m_Targets[static_cast<size_t>(Pick(static_cast<int>(m_Targets.size())))];
            if (Pick(3) == 0) {
                os::Rect bar = os::WindowDecor::TitleBar(t.contents);
                p = Pick(2) ? In(os::WindowDecor::CloseBox(t.contents)) : In(bar);
            } else {
                p = In(t.contents);
            }
        } else {
            p = {Pick(1100) - 40, Pick(840) - 40}; // a little off the screen too
        }
        if (m_HeldOnIcon) p.second = std::min(p.second, kDragOutBelow);
        return p;
    }

    std::string Where(std::pair<int, int> p) { return std::to_string(p.first) + " " + std::to_string(p.second); }

    std::string Press(std::pair<int, int> p)
    {
        if (OnIcon(p.first, p.second)) m_HeldOnIcon = true;
        return "screen-press " + std::to_string(1 + Pick(3)) + " " + Where(p);
    }

    // A command that ends with the buttons up.
    std::string Released(const std::string& command, std::pair<int, int> p)
    {
        m_HeldOnIcon = false;
        return command + Where(p);
    }

    std::string Key()
    {
        static const char* const names[] = {"Return", "Escape", "Tab",  "BackSpace", "Delete", "Space",
                                            "Up",     "Down",   "Left", "Right",     "Home",   "End",
                                            "a",      "/",      ".",    "\xc3\xa9",  "9"};
        return std::string("\"") + names[Pick(static_cast<int>(std::size(names)))] + "\"";
    }

    std::mt19937 m_Random;
    std::vector<Target> m_Targets;
    os::Rect m_Menu;
    os::Point m_MenuSize;
    bool m_HeldOnIcon = false;
};

class InputStorm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InSandbox()) << "run this inside build/bin/torchlet-sandbox";
        ASSERT_EQ(mkdir((m_Home / "Settings").c_str(), 0777), 0);
        ASSERT_NO_FATAL_FAILURE(StoreSettings(m_Home.Path(), kDriveA, "51"));
        m_Options.env["HOME"] = m_Home.Path();
        // The one-second watch of a job shrinks a hundredfold.
        const char* asan = getenv("ASAN_OPTIONS");
        m_Options.env["LD_PRELOAD"] = m_FastSleep.Path();
        m_Options.env["TORCHLET_SLEEP_DIVISOR"] = "100";
        m_Options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    }

    json Look(LiveDock& dock, const std::string& lines = "")
    {
        size_t states = dock.Count("state");
        dock.Send(lines + "state\n");
        EXPECT_TRUE(dock.WaitForEvents("state", states + 1, std::chrono::seconds(120))) << "no answer after " << lines;
        return dock.Last("state");
    }

    // Closes what is open through the screen: alerts by their buttons, the
    // others by their close boxes, the front one first wherever they lie
    // on one another. True when nothing is left.
    bool CloseEverything(LiveDock& dock)
    {
        json state = Look(dock, "key Escape\n");
        for (int round = 0; round < 200; ++round) {
            std::string lines;
            auto closeBox = [&](const json& frame) {
                os::Rect contents(frame[0].get<float>(), frame[1].get<float>(), frame[2].get<float>() - 1,
                                  frame[3].get<float>() - 1);
                os::Rect box = os::WindowDecor::CloseBox(contents);
                lines += "screen-click " + std::to_string(static_cast<int>((box.left + box.right) / 2)) + " " +
                         std::to_string(static_cast<int>((box.top + box.bottom) / 2)) + "\n";
            };
            for (const json& alert : state["alerts"]) closeBox(alert["frame"]);
            for (const json& requester : state["requesters"]) closeBox(requester["frame"]);
            for (const json& window : state["windows"]) closeBox(window["frame"]);
            if (lines.empty() && state["menu"].is_null()) return true;
            state = Look(dock, lines + "key Escape\n");
        }
        return false;
    }

    // The names of the Dock's threads, for a report.
    static std::string ThreadNames(pid_t pid)
    {
        std::string task = "/proc/" + std::to_string(pid) + "/task";
        std::string names;
        for (const std::string& id : FolderEntries(task).value_or(std::vector<std::string>())) {
            std::string name = ReadFile(task + "/" + id + "/comm").value_or("?\n");
            names += (names.empty() ? "" : " ") + name.substr(0, name.find('\n'));
        }
        return names;
    }

    // The Dock's threads and descriptors once no job of it runs.
    ProcessCounts Sample(LiveDock& dock)
    {
        EXPECT_TRUE(WaitUntil([&] { return CountChildrenOf(dock.Pid()) == 0; }, std::chrono::seconds(60)));
        EXPECT_TRUE(WaitUntil([&] { return CountProcess(dock.Pid()).zombies == 0; }, std::chrono::seconds(20)));
        return CountProcess(dock.Pid());
    }

    TempDir m_Home;
    PreloadCopy m_FastSleep{std::string(TORCHLET_BUILD_DIR) + "/tests/shims/fastsleep.so"};
    DockOptions m_Options;
};

TEST_F(InputStorm, TenThousandScreenEventsLeaveTheDockWhole)
{
    // A recorder that answers at once, now and then with a failure.
    TempDir work;
    std::string tool = work / "cdrecord";
    WriteFile(tool, "#!/bin/sh\ncase $(( $(date +%N) % 4 )) in 0) exit 3 ;; *) exit 0 ;; esac\n");
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    ASSERT_EQ(mount(tool.c_str(), "/usr/cdrtools/bin/cdrecord", nullptr, MS_BIND, nullptr), 0);
    struct Unmount {
        ~Unmount() { umount("/usr/cdrtools/bin/cdrecord"); }
    } unmount;

    LiveDock dock(m_Options);
    // Everything the storm can start once, so what starts on first need
    // (the platform's reaper, say) is in the baseline: a job, a launch that
    // nobody waits for, a settings window, a requester (the newest one
    // stays, hidden, until the next).
    std::string settle = "wait 600\nscreen-double-click 12 12\nkey Escape\n";
    Look(dock, "right-click 12 12\npick \"Erase Disk (Fast)...\"\nright-click 12 12\npick Website...\n"
               "right-click 12 12\npick Configure...\nclose\n");
    ASSERT_TRUE(CloseEverything(dock));
    Look(dock, settle);
    ProcessCounts before = Sample(dock);

    Storm storm(20261224);
    json state = Look(dock);
    for (int sent = 0; sent < kEvents;) {
        storm.Look(state);
        std::string lines;
        for (int i = 0; i < kEventsBetweenLooks && sent < kEvents; ++i, ++sent) lines += storm.Next() + "\n";
        state = Look(dock, lines);
        ASSERT_TRUE(state.is_object()) << "the Dock stopped answering after " << sent << " events";
    }
    // The storm reached what it aimed at: a storm that hits nothing proves
    // nothing.
    for (const char* name : {"menu.open", "window.open", "requester.open", "alert", "job.start", "window.close"})
        std::printf("%s: %zu\n", name, dock.Count(name));
    EXPECT_GT(dock.Count("menu.open"), 10u);
    EXPECT_GT(dock.Count("window.open"), 2u);
    EXPECT_GT(dock.Count("requester.open"), 2u);
    size_t errors = dock.Count("error");
    EXPECT_EQ(errors, 0u) << "last error: " << dock.Last("error").dump();

    ASSERT_TRUE(CloseEverything(dock)) << "windows would not close: " << Look(dock).dump();
    state = Look(dock, settle);
    EXPECT_TRUE(state["windows"].empty() && state["alerts"].empty() && state["requesters"].empty()) << state.dump();
    ProcessCounts after = Sample(dock);
    // A thread may end a little after what it served has gone (a closed
    // window's looper, a job's thread after its last alert), later on a
    // small or loaded machine: those are waited for. One still there at
    // the deadline never ends.
    const std::string atOnce = ThreadNames(dock.Pid());
    const auto sampled = std::chrono::steady_clock::now();
    bool whole = WaitUntil(
        [&] {
            after = CountProcess(dock.Pid());
            return after.threads <= before.threads && after.descriptors <= before.descriptors;
        },
        std::chrono::seconds(30));
    double late = std::chrono::duration<double>(std::chrono::steady_clock::now() - sampled).count();
    std::printf("threads %d -> %d, descriptors %d -> %d over %d events (%.1f s after the first look: %s)\n",
                before.threads, after.threads, before.descriptors, after.descriptors, kEvents, late, atOnce.c_str());
    EXPECT_LE(after.threads, before.threads) << "threads piled up: " << ThreadNames(dock.Pid());
    EXPECT_LE(after.descriptors, before.descriptors) << "descriptors piled up";
    EXPECT_TRUE(whole);
    EXPECT_EQ(dock.Finish(), errors ? 1 : 0);
}

} // namespace
