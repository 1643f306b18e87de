// A burn a person can watch, through the sandbox, the real Dock and the
// real plug-in: on a stand-in drive (a regular file as sr0) with a
// stand-in tool of the test's own that writes the image and prints
// wodim's progress lines, stepping only when the test says, `state` taken
// twice shows `done` rising with the image's size as `total`, the
// job.progress events rise to the end through the recorder's verify, and
// the end notice names the burn and its drive and quotes the verdict. A burn of a missing image with the real recorder
// on a simulated drive quotes the line that names the image.

#include "DockSession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

constexpr int64_t MB = 1048576;

std::string BuildDir()
{
    const char* dir = std::getenv("TORCHLET_BUILD_DIR");
    return dir && *dir ? dir : TORCHLET_BUILD_DIR;
}

// Writes an executable script.
void WriteScript(const std::string& path, const std::string& text)
{
    WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

// The Dock run inside the sandbox with `sandboxArgs`.
std::string SandboxedDock(const TempDir& work, const std::string& sandboxArgs, const std::string& env = "")
{
    std::string wrapper = work / "dock-in-sandbox";
    WriteScript(wrapper, "#!/bin/sh\nexec env " + env + " '" + BuildDir() + "/bin/torchlet-sandbox' " + sandboxArgs +
                             " -- '" + BuildDir() + "/bin/torchlet-dock' \"$@\"\n");
    return wrapper;
}

const std::string kConfigure = "right-click 12 12\npick Configure...\ndevice /dev/disk/ata/cda/raw\napply\nclose\n";

TEST(ProgressFollowed, StateAndEventsRiseThroughASlowBurnToItsNamedEnd)
{
    TempDir work;
    mkdir((work / "devices").c_str(), 0755);
    WriteFile(work / "devices/sr0", "");
    // 6 MB and a partial sector: the tool's last figure (6 MB) is below it.
    const int64_t size = 6 * MB + 1000;
    WriteFile(work / "image.iso", std::string(static_cast<size_t>(size), 'i'));
    // wodim's lines, a MB at a time; after MB 1 and MB 3 it waits for the
    // test's word (a file named go1, go3).
    WriteScript(work / "standin-wodim", R"(#!/bin/bash
dev= image=
for arg; do case $arg in dev=*) dev=${arg#dev=} ;; *=* | -*) ;; *) image=$arg ;; esac; done
size=$(stat -c %s -- "$image") total=$((size / 1048576))
echo "Starting to write CD/DVD at speed  4.0 in real TAO mode for single session."
for ((mb = 1; mb <= total; mb++)); do
	dd if="$image" of="$dev" bs=1048576 skip=$((mb - 1)) seek=$((mb - 1)) count=1 conv=notrunc status=none
	printf '\rTrack 01: %4d of %4d MB written (fifo 100%%) [buf  99%%]   4.0x.' $mb $total
	for ((i = 0; i < 6000 && (mb == 1 || mb == 3); i++)); do [[ -e )" +
                                            work.Path() + R"(/go$mb ]] && break; sleep 0.01; done
done
dd if="$image" of="$dev" bs=1048576 skip=$total seek=$total conv=notrunc status=none
printf '\nTrack 01: Total bytes read/written: %d/%d (%d sectors).\n' $size $size $(((size + 2047) / 2048))
echo "Fixating..."
echo "Fixating time:    0.100s"
)");
    DockOptions options;
    options.dock = SandboxedDock(work, "--real-drives --recorder '" + work / "standin-wodim" + "'",
                                 "TORCHLET_SANDBOX_DEVICES='" + work / "devices" + "'");
    LiveDock dock(options);
    dock.Send(kConfigure + "double-click 12 12\nchoose " + work / "image.iso" + "\n");

    // Waits for the job's figures to reach `mb` MB, then takes `state`.
    size_t states = 0;
    auto stateAt = [&](int64_t mb) {
        EXPECT_TRUE(
            WaitUntil([&] { return dock.Count("job.progress") > 0 && dock.Last("job.progress")["done"] == mb * MB; },
                      std::chrono::seconds(60)))
            << dock.Output();
        dock.Send("state\n");
        EXPECT_TRUE(dock.WaitForEvents("state", ++states));
        return dock.Last("state");
    };
    json first = stateAt(1);
    WriteFile(work / "go1", "");
    json second = stateAt(3);
    WriteFile(work / "go3", "");
    dock.Send("wait-jobs 60\nstate\n");
    ASSERT_TRUE(dock.WaitForEvents("state", 3)) << dock.Output();

    for (const auto& [state, mb] : {std::pair{first, 1}, std::pair{second, 3}}) {
        ASSERT_EQ(state["progress"].size(), 1u) << state.dump();
        EXPECT_EQ(state["progress"][0]["phase"], "write");
        EXPECT_EQ(state["progress"][0]["done"], mb * MB);
        EXPECT_EQ(state["progress"][0]["total"], size);
    }
    EXPECT_EQ(dock.Last("state")["progress"], json::array());

    std::vector<json> progress;
    for (const json& event : dock.Events())
        if (event["event"] == "job.progress") progress.push_back(event);
    // Write, fixate, then the recorder's verify: rising within each phase,
    // each phase reaching its end.
    ASSERT_GE(progress.size(), 5u);
    std::vector<std::string> phases;
    int64_t done = 0;
    for (const json& event : progress) {
        EXPECT_EQ(event["total"], size) << event.dump();
        if (phases.empty() || phases.back() != event["phase"]) {
            if (!phases.empty() && phases.back() != "fixate") {
                EXPECT_EQ(done, 6 * MB) << phases.back();
            }
            phases.push_back(event["phase"]);
            if (phases.back() == "verify") done = 0;
        }
        EXPECT_GE(event["done"].get<int64_t>(), done) << event.dump();
        done = event["done"];
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"write", "fixate", "verify"}));
    EXPECT_EQ(done, 6 * MB);
    std::string text = dock.Last("notice")["text"];
    EXPECT_TRUE(text.starts_with("Burn of image.iso on drive a finished after ")) << text;
    EXPECT_TRUE(text.ends_with(" s: verified: 3073 sectors identical")) << text;
    EXPECT_EQ(ReadFile(work / "devices/sr0"), ReadFile(work / "image.iso"));
    EXPECT_EQ(dock.Finish(), 0) << dock.Output();
}

TEST(ProgressFollowed, AMissingImagesFailureQuotesTheLineNamingIt)
{
    TempDir work;
    DockOptions options;
    options.dock = SandboxedDock(work, "--drives a");
    options.arguments = {"--no-progress"};
    DockRun run = RunDock(kConfigure + "double-click 12 12\nchoose /no/such.iso\nwait-jobs 60\n", options);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Of("job.progress").empty());
    std::vector<json> notices = run.Of("notice");
    ASSERT_EQ(notices.size(), 1u) << run.output;
    std::string text = notices[0]["text"];
    EXPECT_TRUE(text.starts_with("Burn of such.iso on drive a failed (status ")) << text;
    EXPECT_TRUE(text.ends_with(": cdrskin: failed to open source address '/no/such.iso'")) << text;
}

} // namespace
