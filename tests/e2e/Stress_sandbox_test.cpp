// sandbox-args: --drives ac
// Torchlet runs inside the Dock's process, so what it leaves behind adds
// up there. These runs repeat what a user does many times over and check
// the Dock afterwards: no thread, descriptor or zombie piles up, memory
// stays flat, and the settings file holds exactly its two entries.

#include "DockSession.h"
#include "PreloadCopy.h"
#include "SandboxDockTest.h"
#include "TestSupport.h"

#include <os/File.h>
#include <os/Settings.h>

#include <gtest/gtest.h>

#include <random>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kDriveA = "/dev/disk/ata/cda/raw";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class Stress : public SandboxDockTest {
protected:
    // Each run samples the Dock once its jobs have ended; there is nothing
    // left to wait for.
    void TearDown() override {}

    // Runs `step` (which must end with one `state`) `times` times, each
    // after the last one's state arrived, and samples the Dock after
    // `warmUp` steps and at the end.
    void Repeat(LiveDock& dock, int times, int warmUp, const std::function<std::string(int)>& step)
    {
        size_t states = dock.Count("state");
        for (int i = 0; i < times; ++i) {
            dock.Send(step(i));
            ASSERT_TRUE(dock.WaitForEvents("state", ++states)) << "step " << i << " did not finish";
            // Whatever alert the step raised is answered, as a user would.
            json last = dock.Last("state");
            for (size_t a = 0; a < last["alerts"].size(); ++a) dock.Send("ok\n");
            if (!last["alerts"].empty()) {
                dock.Send("state\n");
                ASSERT_TRUE(dock.WaitForEvents("state", ++states));
            }
            if (i + 1 == warmUp) m_Before = Sample(dock);
        }
        m_After = Sample(dock);
    }

    // The Dock's counts once the jobs it started have all ended, so that a
    // job still running (and its descriptor in the reaper) is not counted.
    static ProcessCounts Sample(LiveDock& dock)
    {
        EXPECT_TRUE(WaitUntil([&] { return CountChildrenOf(dock.Pid()) == 0; }, std::chrono::seconds(30)));
        return CountProcess(dock.Pid());
    }

    // The settings file reads back exactly the two entries, one value each.
    void ExpectTwoEntries(const std::string& device)
    {
        os::Settings settings(new os::File(m_Home / "Settings/Torchlet/Settings", 0));
        ASSERT_EQ(settings.Load(), 0);
        EXPECT_EQ(settings.CountNames(), 2);
        EXPECT_EQ(settings.GetString("device", "?", 0), device);
        EXPECT_EQ(settings.GetString("device", "none", 1), "none");
        EXPECT_EQ(settings.GetString("speed", "none", 1), "none");
    }

    // Nothing accumulated between the two samples.
    void ExpectFlat(LiveDock& dock)
    {
        // Children still running may hold the reaper busy, but never leave
        // a zombie; threads and descriptors come back to what they were.
        EXPECT_TRUE(WaitUntil([&] { return CountProcess(dock.Pid()).zombies == 0; }, std::chrono::seconds(20)));
        EXPECT_LE(m_After.threads, m_Before.threads + 1) << "threads piled up";
        EXPECT_LE(m_After.descriptors, m_Before.descriptors) << "descriptors piled up";
        // Under the sanitizers freed memory is held back on purpose, so there
        // memory is left to LeakSanitizer.
        if (!kSanitized) {
            EXPECT_LE(m_After.residentKiB, m_Before.residentKiB + 4096) << "memory grew";
        }
        RecordProperty("threads", std::to_string(m_Before.threads) + " -> " + std::to_string(m_After.threads));
        RecordProperty("descriptors",
                       std::to_string(m_Before.descriptors) + " -> " + std::to_string(m_After.descriptors));
        RecordProperty("rss_kib", std::to_string(m_Before.residentKiB) + " -> " + std::to_string(m_After.residentKiB));
        std::printf("threads %d -> %d, descriptors %d -> %d, resident %ld -> %ld KiB\n", m_Before.threads,
                    m_After.threads, m_Before.descriptors, m_After.descriptors, m_Before.residentKiB,
                    m_After.residentKiB);
    }

    ProcessCounts m_Before, m_After;
};

TEST_F(Stress, AThousandDiscCommandsFailingAroundTheWatchedSecond)
{
    // The one-second watch is scaled down to 50 ms, and the recorder is
    // replaced, for this run only, by a tool that at random succeeds,
    // fails at once, or fails well after the mark.
    TempDir work;
    std::string tool = work / "cdrecord";
    WriteFile(tool, "#!/bin/sh\n"
                    "case $(( $(date +%N) % 3 )) in\n"
                    "  0) exit 0 ;;\n"
                    "  1) exit 3 ;;\n"
                    "  *) sleep 0.2; exit 4 ;;\n"
                    "esac\n");
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    ASSERT_EQ(mount(tool.c_str(), "/usr/cdrtools/bin/cdrecord", nullptr, MS_BIND, nullptr), 0);
    struct Unmount {
        ~Unmount() { umount("/usr/cdrtools/bin/cdrecord"); }
    } unmount;

    PreloadCopy preload(std::string(TORCHLET_BUILD_DIR) + "/tests/shims/fastsleep.so");
    const char* asan = getenv("ASAN_OPTIONS");
    m_Options.env["LD_PRELOAD"] = preload.Path();
    m_Options.env["TORCHLET_SLEEP_DIVISOR"] = "20";
    m_Options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    LiveDock dock(m_Options);
    dock.Send("right-click 12 12\npick Configure...\ndevice " + kDriveA + "\napply\nclose\n");
    Repeat(dock, 1000, 50, [](int i) {
        return std::string("right-click 12 12\npick ") +
               (i % 2 ? "\"Erase Disk (Fast)...\"" : "\"Erase Disk (Full)...\"") + "\nstate\n";
    });
    ExpectFlat(dock);
    EXPECT_EQ(dock.Finish(), 0);

    // Every alert that was shown was whole; only failures before the mark
    // show one.
    size_t alerts = 0;
    for (const auto& e : dock.Events()) {
        if (e.value("event", "") != "alert") continue;
        ++alerts;
        EXPECT_EQ(e["title"], "Torchlet 0.4");
        EXPECT_EQ(e["text"], "Could not burn the disk...");
        EXPECT_EQ(e["buttons"], json::array({"_Ok"}));
    }
    std::printf("alerts shown: %zu of 1000 jobs\n", alerts);
    // A sanitized Dock may take longer than the scaled mark to start a shell.
    if (!kSanitized) {
        EXPECT_GT(alerts, 100u);
    }
    EXPECT_LT(alerts, 700u);
    ExpectTwoEntries(kDriveA);
}

TEST_F(Stress, AHundredSettingsWindowsOpenedAndClosed)
{
    LiveDock dock(m_Options);
    Repeat(dock, 100, 10, [](int) { return std::string("right-click 12 12\npick Configure...\nclose\nstate\n"); });
    ExpectFlat(dock);
    json last = dock.Last("state");
    EXPECT_TRUE(last["windows"].empty());
    EXPECT_EQ(dock.Finish(), 0);
}

TEST_F(Stress, AThousandAppliesAlternatingLongAndShortDevices)
{
    // A stored device need not look like a drive: it is listed first when
    // the path exists, so a long one can be chosen beside a short one.
    std::string longDevice = m_Home / std::string(180, 'L');
    WriteFile(longDevice, "");
    ASSERT_NO_FATAL_FAILURE(StoreSettings(m_Home.Path(), longDevice, "7"));
    LiveDock dock(m_Options);
    dock.Send("right-click 12 12\npick Configure...\n");
    Repeat(dock, 1000, 50, [&](int i) { return "device " + (i % 2 ? kDriveA : longDevice) + "\napply\nstate\n"; });
    dock.Send("close\n");
    ExpectFlat(dock);
    EXPECT_EQ(dock.Finish(), 0);
    ExpectTwoEntries(kDriveA); // the last press chose the short one
}

} // namespace
