// A burn read back, through the sandbox, the real Dock and the real
// plug-in: on a stand-in drive (a plain file as sr0) that the tests' burner
// (tests/sandbox/burner) writes wrong, the job fails and its end notice says
// where the disc differs, or which sector could not be read.

#include "DockSession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

// Returns the variable's value, or `otherwise` when it is unset or set to the empty string;
// `getenv` gives null for an unset name, so the pointer is tested before it is read.
std::string FromEnvironment(const char* name, const char* otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// 10 241 sectors, the last one partly.
constexpr size_t kImageSize = 20972520;

// Runs the same burn once per case and compares three things with the case's row: the job's exit
// status, the status quoted in the last notice, and the verdict that ends it.
TEST(ReadBack, AFailedReadBacksNoticeSaysWhereTheDiscIsWrong)
{
    const std::string build = FromEnvironment("TORCHLET_BUILD_DIR", TORCHLET_BUILD_DIR);
    const std::string source = FromEnvironment("TORCHLET_SOURCE_DIR", TORCHLET_SOURCE_DIR);
    std::optional<std::string> burner = ReadFile(source + "/tests/sandbox/burner");
    ASSERT_TRUE(burner);
    std::string image(kImageSize, '\0');
    // The fixed seed gives the same image on every run, so the sector numbers expected below can
    // be constants.
    std::mt19937 random(30);
    for (char& byte : image) byte = static_cast<char>(random());

    struct Case {
        const char* how;
        int status;
        const char* verdict;
    };
    // Sectors count from 0: 20972520 = 10240 * 2048 + 1000, so 10239 is the last whole sector and
    // 10240 holds the final 1000 bytes.
    for (const Case& c : {Case{"flip", 1, "verify: first difference at sector 1234 (3 sectors differ)"},
                          Case{"short", 2, "verify: sector 10239 could not be read"}}) {
        SCOPED_TRACE(c.how);
        // A new directory for each case, so the second burn starts from an empty sr0 and not from
        // what the first one wrote.
        TempDir work;
        mkdir((work / "devices").c_str(), 0755);
        WriteFile(work / "devices/sr0", "");
        WriteFile(work / "image.iso", image);
        // Both cases get the same script text; only the file name, ending in `flip` or `short`,
        // tells them apart.
        const std::string tool = work / (std::string("burner-") + c.how);
        WriteFile(tool, *burner);
        chmod(tool.c_str(), 0755);
        const std::string wrapper = work / "dock-in-sandbox";
        // The paths stand in single quotes, so none may contain one; "$@" hands the Dock its own
        // arguments unchanged.
        WriteFile(wrapper, "#!/bin/sh\nexec env TORCHLET_SANDBOX_DEVICES='" + work / "devices" + "' '" + build +
                               "/bin/torchlet-sandbox' --real-drives --recorder '" + tool + "' -- '" + build +
                               "/bin/torchlet-dock' \"$@\"\n");
        chmod(wrapper.c_str(), 0755);

        DockOptions options;
        options.dock = wrapper;
        DockRun run = RunDock("right-click 12 12\npick Configure...\ndevice /dev/disk/ata/cda/raw\napply\nclose\n"
                              "double-click 12 12\nchoose " +
                                  work / "image.iso" + "\nwait-jobs 60\n",
                              options);
        // The Dock itself must exit with 0 even though the burn fails; the failure's status is in
        // the job.end event.
        ASSERT_EQ(run.status, 0) << run.output;
        std::vector<json> ends = run.Of("job.end");
        ASSERT_EQ(ends.size(), 1u) << run.output;
        EXPECT_EQ(ends[0]["status"], c.status);
        std::vector<json> notices = run.Of("notice");
        // Stops here on an empty list, since `back()` below needs at least one notice.
        ASSERT_FALSE(notices.empty()) << run.output;
        std::string text = notices.back()["text"];
        EXPECT_TRUE(text.starts_with("Burn of image.iso on drive a failed (status " + std::to_string(c.status) + ")"))
            << text;
        EXPECT_TRUE(text.ends_with(std::string(": ") + c.verdict)) << text;
        EXPECT_EQ(notices.back()["until_clicked"], true);
    }
}

} // namespace
