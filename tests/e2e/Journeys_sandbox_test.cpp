// sandbox-args: --drives ac
// Whole user journeys: the real Dock loads the real Torchlet.so inside the
// sandbox, the user acts from a script, and the stand-in recorder shows
// exactly what reached cdrecord through the real shell.

#include "DockSession.h"
#include "SandboxDockTest.h"
#include "TestSupport.h"
#include "TextFinder.h"

#include <gtest/gtest.h>

#include <os/Bitmap.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kCdrecord = "/usr/cdrtools/bin/cdrecord";
const std::string kDriveA = "/dev/disk/ata/cda/raw";
const std::string kDriveC = "/dev/disk/ata/cdc/raw";

// A script word in double quotes, escaped as the Dock's script reads it.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

// With no device set, a disc command opens the settings window centred
// and focused, and the no-device alert stands in front of it.
void ExpectNoDeviceShown(const json& window, const json& alert)
{
    EXPECT_EQ(window["title"], "Torchlet Settings");
    EXPECT_EQ(window["centred"], true);
    EXPECT_EQ(window["focused"], true);
    EXPECT_EQ(alert["title"], "Torchlet 0.4");
    EXPECT_EQ(alert["text"],
              "No default write-device has been selected...\nPlase select a write-device, and try again.");
    EXPECT_EQ(alert["buttons"], json::array({"_Ok"}));
    EXPECT_EQ(alert["waits"], false);
}

// Puts a runnable Kilnwright in place: the sandbox's stand-in program,
// which records how it was started.
void InstallKilnwright()
{
    std::filesystem::create_directories("/Applications/Kilnwright");
    std::filesystem::copy_file(std::string(TORCHLET_BUILD_DIR) + "/libexec/torchlet-sandbox/torchlet-standin",
                               "/Applications/Kilnwright/Kilnwright",
                               std::filesystem::copy_options::overwrite_existing);
}

class Journeys : public SandboxDockTest {
protected:
    void SetUp() override
    {
        SandboxDockTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Exists(kDriveA) && Exists(kDriveC)) << "the sandbox has drives a and c";
    }

    // A small ISO image at `path`.
    // Made at a plain path and then renamed: the image tool itself need not
    // cope with every byte a file name may hold.
    void MakeImage(const std::string& path)
    {
        TempDir content;
        WriteFile(content / "hello.txt", "Burnt by a test.\n");
        std::string plain = m_Work / "plain.iso";
        std::string command =
            "xorriso -as mkisofs -quiet -o " + Quote(plain) + " " + Quote(content.Path()) + " 2>/dev/null";
        ASSERT_EQ(system(command.c_str()), 0);
        std::filesystem::rename(plain, path);
    }
    // Whether two files hold the same bytes (without printing them).
    static bool SameBytes(const std::string& a, const std::string& b)
    {
        auto x = ReadFile(a), y = ReadFile(b);
        return x && y && *x == *y;
    }
    static std::string Quote(const std::string& s)
    {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    // The calls made since the test began, of one program.
    std::vector<Call> NewCalls(const std::string& program)
    {
        std::vector<Call> calls = RecordedCalls(), found;
        for (size_t i = m_CallsBefore; i < calls.size(); ++i)
            if (calls[i].program == program) found.push_back(calls[i]);
        return found;
    }

    static std::string Configure(const std::string& device)
    {
        return "right-click 12 12\npick Configure...\ndevice " + Quoted(device) + "\napply\nclose\n";
    }

    // Runs the Dock in m_Work, where a command that escaped its quoting
    // leaves its marker.
    DockRun RunDockInWork(const std::string& script)
    {
        std::string oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_Work.Path());
        DockRun run = RunDock(script, m_Options);
        std::filesystem::current_path(oldCwd);
        return run;
    }
};

TEST_F(Journeys, LoadAddAndRemoveInOrder)
{
    DockRun run = RunDock("quit\n", m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.Names(), (std::vector<std::string>{"plugin.loaded", "dock.add_view", "dock.remove_view"}));
    EXPECT_EQ(run.events[0]["identifier"], "Torchlet");
    EXPECT_EQ(run.events[1]["width"], 24);
    EXPECT_EQ(run.events[1]["height"], 24);
    EXPECT_EQ(run.events[2]["thread"], -1);
}

TEST_F(Journeys, FirstUseAsksForADeviceThenBurnsTheImage)
{
    std::string image = m_Work / "first.iso";
    MakeImage(image);
    DockRun run = RunDock("double-click 12 12\nchoose " + Quoted(image) + "\nok\nclose\n" + Configure(kDriveC) +
                              "double-click 12 12\nchoose " + Quoted(image) + "\nquit\n",
                          m_Options);
    EXPECT_EQ(run.status, 0) << run.output;

    // No device yet: the settings window opens centred and focused, and
    // the alert stands in front of it; no job starts.
    auto opened = run.Of("window.open");
    ASSERT_GE(opened.size(), 1u);
    auto alerts = run.Of("alert");
    ASSERT_EQ(alerts.size(), 1u) << run.output;
    ExpectNoDeviceShown(opened[0], alerts[0]);

    // The image chosen while no device was set is kept: the next
    // requester opens at it.
    auto requesters = run.Of("requester.open");
    ASSERT_EQ(requesters.size(), 2u);
    EXPECT_EQ(requesters[0]["path"], "");
    EXPECT_EQ(requesters[1]["path"], image);

    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{kCdrecord, "gracetime=0", "speed=51", "dev=" + kDriveC, image}));
    EXPECT_EQ(calls[0].status, 0);
    EXPECT_TRUE(SameBytes(kDriveC, image)) << "the disc holds the image byte for byte";
}

TEST_F(Journeys, AnImagePathWithShellCharactersReachesTheToolAsOneArgument)
{
    // Were the path to reach the shell unquoted, it would make the marker
    // in the Dock's working folder, which is m_Work here.
    std::string image = m_Work / "it's a \"disc\" $HOME; `touch escaped`\nx $(touch escaped) & touch escaped;.iso";
    MakeImage(image);
    DockRun run = RunDockInWork(Configure(kDriveC) + "double-click 12 12\nchoose " + Quoted(image) + "\nquit\n");
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].argv.size(), 5u);
    EXPECT_EQ(calls[0].argv[4], image);
    EXPECT_FALSE(Exists(m_Work / "escaped")) << "the path started a command";
    EXPECT_TRUE(SameBytes(kDriveC, image));
}

TEST_F(Journeys, ARelativeChoiceIsAFileInTheDocksFolderEvenWhenItReadsAsAnOption)
{
    // Both names are recorder options; chosen, they are files in the
    // Dock's working folder, the one missing and the other an image.
    MakeImage(m_Work / "blank=all");
    DockRun run = RunDockInWork(Configure(kDriveC) + "double-click 12 12\nchoose -version\nok\n"
                                                     "double-click 12 12\nchoose blank=all\nquit\n");
    EXPECT_EQ(run.status, 0) << run.output;
    auto alerts = run.Of("alert");
    ASSERT_EQ(alerts.size(), 1u) << run.output;
    EXPECT_EQ(alerts[0]["text"], "Could not burn the disk...");
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argv.back(), m_Work / "-version");
    EXPECT_NE(calls[0].status, 0);
    EXPECT_EQ(calls[1].argv.back(), m_Work / "blank=all");
    EXPECT_EQ(calls[1].status, 0);
    EXPECT_TRUE(SameBytes(kDriveC, m_Work / "blank=all")) << "the image was not burnt";
}

TEST_F(Journeys, BlanksReceiveExactlyTheirArguments)
{
    std::string image = m_Work / "blank.iso";
    MakeImage(image);
    DockRun run = RunDock(Configure(kDriveC) + "double-click 12 12\nchoose " + Quoted(image) +
                              "\nwait 3000\nright-click 12 12\npick \"Erase Disk (Fast)...\"\n"
                              "right-click 12 12\npick \"Erase Disk (Full)...\"\nquit\n",
                          m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Of("alert").empty()) << run.output;
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].argv,
              (std::vector<std::string>{kCdrecord, "-force", "gracetime=2", "blank=fast", "dev=" + kDriveC}));
    EXPECT_EQ(calls[2].argv,
              (std::vector<std::string>{kCdrecord, "-force", "gracetime=2", "blank=all", "dev=" + kDriveC}));
    for (const Call& call : calls) EXPECT_EQ(call.status, 0);
    EXPECT_EQ(ReadFile(kDriveC).value_or("x").size(), 0u) << "the disc was blanked";
}

TEST_F(Journeys, EveryDiscCommandWithoutADeviceOpensTheSettingsThenTheAlert)
{
    struct Case {
        const char* name;
        std::string command;
    };
    const Case cases[] = {
        {"an image chosen", "double-click 12 12\nchoose " + Quoted(m_Work / "any.iso") + "\n"},
        {"Erase Disk (Fast)", "right-click 12 12\npick \"Erase Disk (Fast)...\"\n"},
        {"Erase Disk (Full)", "right-click 12 12\npick \"Erase Disk (Full)...\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DockRun run = RunDock(c.command + "state\nquit\n", m_Options);
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<json> shown;
        for (const json& e : run.events)
            if (e["event"] == "window.open" || e["event"] == "alert") shown.push_back(e);
        ASSERT_EQ(shown.size(), 2u) << run.output;
        EXPECT_EQ(shown[0]["event"], "window.open") << "the window comes first";
        EXPECT_EQ(shown[1]["event"], "alert");
        ExpectNoDeviceShown(shown[0], shown[1]);
        // The alert took the focus from the window it stands in front of.
        auto state = run.Of("state");
        ASSERT_EQ(state.size(), 1u);
        ASSERT_EQ(state[0]["windows"].size(), 1u);
        EXPECT_EQ(state[0]["windows"][0]["title"], "Torchlet Settings");
        EXPECT_EQ(state[0]["windows"][0]["focused"], false);
        EXPECT_EQ(state[0]["alerts"].size(), 1u);
        ASSERT_TRUE(WaitForCallsToEnd());
        EXPECT_TRUE(NewCalls("cdrecord").empty()) << "a job ran without a device";
    }
}

TEST_F(Journeys, AnEmptyChoiceWithADeviceStoredDoesNothing)
{
    StoreSettings(m_Home.Path(), kDriveC, "51");
    DockRun run = RunDock("double-click 12 12\nchoose \"\"\nstate\nquit\n", m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"plugin.loaded", "dock.add_view", "requester.open", "state",
                                                     "dock.remove_view"}))
        << run.output;
    ASSERT_TRUE(WaitForCallsToEnd());
    EXPECT_TRUE(NewCalls("cdrecord").empty());
}

TEST_F(Journeys, StoredDeviceAndSpeedReachTheToolAsTheyStand)
{
    // Were a value to reach the shell unquoted, it would make the marker
    // in the Dock's working folder.
    const std::string tricky = "it's a \"disc\" $HOME; `touch escaped` $(touch escaped) & touch escaped;";
    struct Case {
        const char* name;
        std::optional<std::string> device, speed;
    };
    const Case cases[] = {
        {"no speed stored", kDriveC, std::nullopt},
        {"an empty speed", kDriveC, ""},
        {"a device with shell characters", tricky, "51"},
        {"a speed with shell characters", kDriveC, tricky},
    };
    std::string image = m_Work / "values.iso";
    MakeImage(image);
    // Stored straight into the file, with no entry where a value is
    // absent: the settings window can store neither a device path that
    // does not exist nor a speed that is no number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = NewCalls("cdrecord").size();
        StoreSettings(m_Home.Path(), c.device, c.speed);
        DockRun run = RunDockInWork("double-click 12 12\nchoose " + Quoted(image) + "\nquit\n");
        EXPECT_EQ(run.status, 0) << run.output;
        ASSERT_TRUE(WaitForCallsToEnd());
        auto calls = NewCalls("cdrecord");
        ASSERT_EQ(calls.size(), before + 1) << run.output;
        EXPECT_EQ(calls.back().argv,
                  (std::vector<std::string>{kCdrecord, "gracetime=0", "speed=" + c.speed.value_or(""),
                                            "dev=" + *c.device, image}));
        EXPECT_FALSE(Exists(m_Work / "escaped")) << "a stored value started a command";
        std::filesystem::remove(m_Work / "escaped");
    }
}

TEST_F(Journeys, APlainClickArmsNoDrag)
{
    // A drag shows only in how it ends: released below the threshold, it
    // takes the plug-in out of the Dock. The real drag at the end proves
    // that such a release is seen; the clock stands still but for the
    // step that keeps its press from counting as a double-click.
    m_Options.arguments.push_back("--manual-clock");
    DockRun run = RunDock("press 1 12 12\nrelease 12 12\nmove 12 12\nmove 40 40\nmove 12 12\nrelease 12 40\n"
                          "state\nadvance 500001\ndrag 12 12 12 40\nquit\n",
                          m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"plugin.loaded", "dock.add_view", "state", "dock.remove_plugin",
                                                     "dock.remove_view", "notice"}))
        << run.output;
}

TEST_F(Journeys, TheDraggedFlameFollowsThePointerUntilItIsLetGo)
{
    // The flame's pixels where the pointer is, 12 px in from the picture's
    // top-left (its middle), and not there once let go; through the input
    // path of a person's pointer and through the script's own.
    struct Case {
        const char* how;
        std::string script;
    };
    const Case cases[] = {
        {"screen", "screen-move 12 12\nscreen-press 1 12 12\nscreen-move 14 20\nscreen-move 300 400\n"
                   "screenshot @HELD@\nscreen-release 300 400\nscreenshot @GONE@\n"},
        {"script", "press 1 12 12\nmove 14 20\nmove 300 400\nscreenshot @HELD@\nrelease 300 400\n"
                   "screenshot @GONE@\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::string held = m_Work / (std::string(c.how) + "-held.png"),
                    gone = m_Work / (std::string(c.how) + "-gone.png");
        std::string script =
            std::regex_replace(std::regex_replace(c.script, std::regex("@HELD@"), held), std::regex("@GONE@"), gone);
        DockRun run = RunDock(script + "quit\n", m_Options);
        EXPECT_EQ(run.Of("dock.remove_plugin").size(), 1u) << run.output;
        auto during = ReadPng(held), after = ReadPng(gone);
        ASSERT_TRUE(during && after);
        // The strip's flame, as drawn at the start, is what travels.
        auto flameAt = [](const os::Bitmap& screen, int left, int top) {
            int warm = 0;
            for (int y = top; y < top + 24; ++y)
                for (int x = left; x < left + 24; ++x) {
                    uint32_t p = screen.GetPixel(x, y);
                    uint32_t red = (p >> 16) & 0xff, blue = p & 0xff;
                    warm += red > 0xc0 && red > blue + 0x60;
                }
            return warm;
        };
        EXPECT_GT(flameAt(*during, 300 - 12, 400 - 12), 30) << "no flame under the pointer";
        EXPECT_EQ(flameAt(*after, 300 - 12, 400 - 12), 0) << "the picture stayed after the release";
    }
}

TEST_F(Journeys, AFailingJobRaisesTheAlertAndTheDockGoesOn)
{
    DockRun run = RunDock(Configure(kDriveA) + "double-click 12 12\nchoose " + Quoted(m_Work / "missing.iso") +
                              "\nstate\nok\nright-click 12 12\npick Help...\nquit\n",
                          m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    auto alerts = run.Of("alert");
    ASSERT_EQ(alerts.size(), 2u) << run.output;
    EXPECT_EQ(alerts[0]["title"], "Torchlet 0.4");
    EXPECT_EQ(alerts[0]["text"], "Could not burn the disk...");
    EXPECT_EQ(alerts[0]["buttons"], json::array({"_Ok"}));
    EXPECT_EQ(alerts[0]["waits"], false);
    EXPECT_EQ(alerts[1]["title"], "Torchlet 0.4 - Help");
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].status, 0);
}

TEST_F(Journeys, AJobThatOutlastsItsSecondIsNotReported)
{
    std::string control = std::string(getenv("TORCHLET_SANDBOX_STATE")) + "/control";
    std::filesystem::create_directories(control);
    WriteFile(control + "/delay", "2000");
    WriteFile(control + "/fail", "3\n");
    DockRun run = RunDock(
        Configure(kDriveA) + "right-click 12 12\npick \"Erase Disk (Fast)...\"\nwait 2500\nstate\nquit\n", m_Options);
    std::filesystem::remove(control + "/delay");
    std::filesystem::remove(control + "/fail");
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, 3) << "the job ran on to its end after the thread was stopped";
    EXPECT_TRUE(run.Of("alert").empty()) << run.output;
}

TEST_F(Journeys, HelpAndAboutCarryTheirTexts)
{
    DockRun run =
        RunDock("right-click 12 12\npick Help...\nright-click 12 12\npick About...\nstate\nquit\n", m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    auto alerts = run.Of("alert");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0]["title"], "Torchlet 0.4 - Help");
    EXPECT_EQ(alerts[0]["text"],
              "Double-click on the Dock Plugin icon.\nThen use the file-selector to choose\nthe ISO you want to burn.");
    EXPECT_EQ(alerts[0]["buttons"], json::array({"_Ok"}));
    EXPECT_EQ(alerts[1]["title"], "About Torchlet...");
    std::string text = alerts[1]["text"];
    EXPECT_EQ(text.rfind("Version:  0.4\n\nAuthor:   ", 0), 0u) << text;
    EXPECT_NE(text.find("\n\nDesc:      A CD-burning Plugin for Dock"), std::string::npos) << text;
    EXPECT_EQ(alerts[1]["buttons"], json::array({"OK"}));
    auto state = run.Of("state");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0]["alerts"].size(), 2u) << "neither alert waits for the user";
}

TEST_F(Journeys, EachDiscCommandReadsTheSettingsAfresh)
{
    std::string image = m_Work / "twice.iso";
    MakeImage(image);
    DockRun run = RunDock(Configure(kDriveC) +
                              "right-click 12 12\npick \"Erase Disk (Fast)...\"\n"
                              "right-click 12 12\npick Configure...\ndevice " +
                              kDriveA +
                              "\nauto off\nspeed 37\napply\nclose\n"
                              "right-click 12 12\npick \"Erase Disk (Fast)...\"\n"
                              "double-click 12 12\nchoose " +
                              Quoted(image) + "\nquit\n",
                          m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("cdrecord");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].argv.back(), "dev=" + kDriveC);
    EXPECT_EQ(calls[1].argv.back(), "dev=" + kDriveA);
    EXPECT_EQ(calls[2].argv, (std::vector<std::string>{kCdrecord, "gracetime=0", "speed=37", "dev=" + kDriveA, image}));
}

TEST_F(Journeys, MenuOffersKilnwrightOnlyWhereItIsInstalled)
{
    const std::vector<std::string> without = {
        "Erase Disk (Fast)...", "Erase Disk (Full)...", "-", "Configure...", "-", "Help...", "Website...", "About..."};
    std::vector<std::string> with = without;
    with.insert(with.begin() + 3, "Kilnwright...");

    std::error_code ignored;
    std::filesystem::remove_all("/Applications/Kilnwright", ignored);
    DockRun plain = RunDock("right-click 12 12\nquit\n", m_Options);
    ASSERT_EQ(plain.Of("menu.open").size(), 1u);
    EXPECT_EQ(plain.Of("menu.open")[0]["items"], json(without));

    // A folder at the path counts as installed.
    std::filesystem::create_directories("/Applications/Kilnwright/Kilnwright");
    DockRun folder = RunDock("right-click 12 12\npick Kilnwright...\nquit\n", m_Options);
    ASSERT_EQ(folder.Of("menu.open").size(), 1u);
    EXPECT_EQ(folder.Of("menu.open")[0]["items"], json(with));
    EXPECT_EQ(folder.status, 0) << "a Kilnwright that can't be run shows nothing: " << folder.output;
    EXPECT_TRUE(folder.Of("alert").empty());
    ASSERT_EQ(folder.Of("notice").size(), 1u) << folder.output;
    EXPECT_EQ(folder.Of("notice")[0]["text"], "Kilnwright was started");
    std::filesystem::remove_all("/Applications/Kilnwright", ignored);

    // A real one is started with its own path as its only argument.
    InstallKilnwright();
    DockRun real = RunDock("right-click 12 12\npick Kilnwright...\nquit\n", m_Options);
    EXPECT_EQ(real.status, 0) << real.output;
    ASSERT_TRUE(WaitUntil([&] { return !NewCalls("Kilnwright").empty(); }));
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("Kilnwright");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"/Applications/Kilnwright/Kilnwright"}));
    EXPECT_EQ(calls[0].fds, (std::vector<int>{0, 1, 2}));
    std::filesystem::remove_all("/Applications/Kilnwright", ignored);
}

TEST_F(Journeys, LaunchedProgramsLeaveNoZombieInTheDock)
{
    InstallKilnwright();
    LiveDock dock(m_Options);
    for (int i = 0; i < 5; ++i)
        dock.Send("right-click 12 12\npick Website...\nright-click 12 12\npick Kilnwright...\n");
    dock.Send("state\n");
    ASSERT_TRUE(dock.WaitForEvents("state", 1));
    ASSERT_TRUE(WaitUntil([&] { return NewCalls("ABrowse").size() == 5 && NewCalls("Kilnwright").size() == 5; }));
    ASSERT_TRUE(WaitForCallsToEnd());
    // Every child has ended; the Dock has collected each one.
    EXPECT_TRUE(WaitUntil([&] { return CountProcess(dock.Pid()).zombies == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(dock.Finish(), 0);
    std::error_code ignored;
    std::filesystem::remove_all("/Applications/Kilnwright", ignored);
}

TEST_F(Journeys, ConfigureOpensOneMoreWindowEachTime)
{
    DockRun run =
        RunDock("right-click 12 12\npick Configure...\nright-click 12 12\npick Configure...\nstate\nquit\n", m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.Of("window.open").size(), 2u);
    ASSERT_EQ(run.Of("state").size(), 1u);
    EXPECT_EQ(run.Of("state")[0]["windows"].size(), 2u);
    EXPECT_TRUE(run.Of("alert").empty());
}

TEST_F(Journeys, WebsiteStartsTheBrowserWithThePageAndNoDescriptors)
{
    DockRun run = RunDock("right-click 12 12\npick Website...\nwait 500\nquit\n", m_Options);
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(WaitUntil([&] { return !NewCalls("ABrowse").empty(); }));
    ASSERT_TRUE(WaitForCallsToEnd());
    auto calls = NewCalls("ABrowse");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].argv.size(), 2u);
    EXPECT_EQ(calls[0].argv[0], "/Applications/ABrowse/ABrowse");
    EXPECT_EQ(calls[0].argv[1].substr(calls[0].argv[1].size() - 22), "/index.php?id=Torchlet");
    EXPECT_EQ(calls[0].fds, (std::vector<int>{0, 1, 2})) << "the browser inherited a descriptor";
    // Whether it could start is the browser's business: the notice says
    // no more than that it was started.
    ASSERT_EQ(run.Of("notice").size(), 1u) << run.output;
    EXPECT_EQ(run.Of("notice")[0]["text"], "ABrowse was started");
}

} // namespace
