// The settings window, worked as a user works it: every change and every
// reading goes through the window's own thread, and each step waits until
// all it set off has been handled. Runs inside the sandbox (started with
// the one drive a), where the fixed drive paths exist and tests may add
// their own.

#include "DockSession.h"
#include "SettingsFile.h"
#include "TestSupport.h"
#include "TorchletSettings.h"

#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/Desktop.h>
#include <os/DropdownMenu.h>
#include <os/FrameView.h>
#include <os/HLayoutNode.h>
#include <os/HLayoutSpacer.h>
#include <os/LayoutNode.h>
#include <os/LayoutView.h>
#include <os/Separator.h>
#include <os/Slider.h>
#include <os/StringView.h>
#include <os/VLayoutNode.h>
#include <os/Variant.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Upper limit handed to each wait in the fixture, so a window that hangs fails its test instead of
// stalling the whole run.
constexpr auto kDeadline = 10s;
// Compared character for character with the first list item, and shown when no stored device can
// be selected.
const std::string kPlaceholder = "Choose Drive...";

// Builds the path as plain text without looking at the disk: Drive('c') is
// "/dev/disk/ata/cdc/raw".
std::string Drive(char letter) { return std::string("/dev/disk/ata/cd") + letter + "/raw"; }

// The window's controls, found as a host finds them: the views by name,
// the buttons by their label.
struct Controls {
    os::DropdownMenu* devices = nullptr;
    os::Slider* speed = nullptr;
    os::CheckBox* autoSpeed = nullptr;
    os::Button* apply = nullptr;
    os::Button* undo = nullptr;

    // Act and Read build this anew inside each task, because the views belong to the window's
    // thread. A view that is missing or of another type leaves its pointer null, as dynamic_cast
    // of null is null too.
    explicit Controls(os::Window* window)
    {
        devices = dynamic_cast<os::DropdownMenu*>(window->FindView("DeviceDropdown"));
        speed = dynamic_cast<os::Slider*>(window->FindView("SpeedSlider"));
        autoSpeed = dynamic_cast<os::CheckBox*>(window->FindView("SpeedAuto"));
        // A std::function rather than auto, since the lambda calls itself for the children. The
        // walk does not stop at a match, so with two buttons of one label the later one is kept.
        std::function<void(os::View*)> findButtons = [&](os::View* view) {
            if (auto* button = dynamic_cast<os::Button*>(view)) {
                if (button->GetLabel() == "Apply") apply = button;
                if (button->GetLabel() == "Undo") undo = button;
            }
            for (os::View* child : view->GetChildren()) findButtons(child);
        };
        findButtons(window->GetTopView());
    }
    // Has to be true before the pointers are used; Select and the tests' lambdas dereference them
    // without checking.
    bool Complete() const { return devices && speed && autoSpeed && apply && undo; }
    // The assertion returns from Select alone. When the item is missing the test is marked failed,
    // but the caller's lambda goes on with the old selection.
    void Select(const std::string& text)
    {
        int index = devices->FindItem(text);
        ASSERT_GE(index, 0) << "no item " << text;
        devices->SetSelection(index, true);
    }
};

// What a window shows.
struct Shown {
    // The defaults are what Read returns when a control is missing or the window does not answer.
    // An empty list and a selection of -1 match no expectation below, so such a reading cannot
    // pass for a real one.
    Strings devices;
    int selection = -1;
    std::string selected;
    float speed = -1;
    bool autoSpeed = false;
    bool sliderEnabled = false;
};

// A result with a value holds a non-null pointer, because only a successful cast is returned. With
// several alerts open, the first in the desktop's order is taken.
std::optional<os::Alert*> FindAlert()
{
    for (os::Window* window : os::Desktop::Get().GetWindows())
        if (auto* alert = dynamic_cast<os::Alert*>(window)) return alert;
    return std::nullopt;
}

// Gives each test a fresh home folder and just drive a, and afterwards removes the windows and
// device entries the test made. The device folder and the desktop are shared by the tests, so
// anything left behind would change the lists and window counts of the next one.
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so nothing is created under /dev
        // outside the sandbox. TearDown still runs, with both lists empty.
        ASSERT_TRUE(testsupport::InSandbox())
            << "This test needs the fixed drive paths /dev/disk/ata/cd<letter>/raw: run it inside "
               "build/bin/torchlet-sandbox --drives a -- <test>, as ctest does.";
        // Also catches entries left by an earlier test; the expected lists below hold only if a
        // test starts with a alone.
        for (char letter = 'b'; letter <= 'z'; ++letter)
            ASSERT_FALSE(testsupport::Exists(Drive(letter))) << "the sandbox should have only drive a";
        ASSERT_TRUE(testsupport::Exists(Drive('a'))) << "the sandbox should have drive a";
        m_Home = std::make_unique<testsupport::TempDir>();
        // Set before any window opens or SettingsFile is used, so that the settings land in the
        // temporary folder, where SettingsPath looks for them.
        m_HomeEnv = std::make_unique<testsupport::ScopedEnv>("HOME", m_Home->Path());
        // Only the outer folder is made. Settings/Torchlet is left to the code that stores the
        // settings, and one test removes this folder again to see Apply do without it.
        ASSERT_EQ(mkdir((*m_Home / "Settings").c_str(), 0777), 0);
    }

    void TearDown() override
    {
        // A failed test may leave an alert up, holding its window's thread.
        if (auto alert = FindAlert()) (*alert)->PressButton(0);
        // The closing requests wait until the answered alert has been dealt with and the window's
        // thread is free again.
        EXPECT_TRUE(testsupport::WaitForIdle(kDeadline));
        // Only windows still open are in the list, as Close takes its window out first; a window
        // that is already gone must not be asked again.
        for (os::Window* window : m_Open) window->RequestClose();
        // Counts every window on the desktop, not just those in m_Open, so a stray alert is
        // reported here too.
        EXPECT_TRUE(testsupport::WaitUntil([] { return os::Desktop::Get().CountWindows() == 0; }, kDeadline))
            << "windows left open";
        EXPECT_TRUE(testsupport::WaitForIdle(kDeadline));
        // Backwards, because an entry is recorded after its folder and rmdir removes only an empty
        // folder. Both calls are made for each path and the one that does not fit simply fails, so
        // files, links, FIFOs and folders need no telling apart.
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it) {
            unlink(it->c_str());
            rmdir(it->c_str());
        }
    }

    // Makes /dev/disk/ata/<name>/raw (and its folder), removed again after
    // the test.
    void MakeDeviceEntry(const std::string& name)
    {
        std::string folder = "/dev/disk/ata/" + name;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder << ": the sandbox's drive folder must be writable";
        // Recorded as soon as it exists, so TearDown removes the folder even if the next steps
        // fail.
        m_Made.push_back(folder);
        testsupport::WriteFile(folder + "/raw", "");
        m_Made.push_back(folder + "/raw");
        ASSERT_TRUE(testsupport::Exists(folder + "/raw"));
    }
    // Each character is one drive letter: "c" adds cdc, and an empty string adds none. Drives that
    // exist are skipped, since mkdir would fail on them.
    void AddDrives(const std::string& letters)
    {
        for (char letter : letters)
            if (!testsupport::Exists(Drive(letter))) MakeDeviceEntry(std::string("cd") + letter);
    }

    std::string SettingsPath() const { return *m_Home / "Settings/Torchlet/Settings"; }
    // Reads the file on the test's thread, independent of what a window shows. The pair is device
    // first, then speed, as the expectations are written.
    static std::pair<std::string, std::string> Stored()
    {
        os::String device, speed;
        SettingsFile::Read(device, speed);
        return {device.str(), speed.str()};
    }

    // Opens a window as the icon does: made, centred, shown, focused.
    TorchletSettings* Open()
    {
        // The test does not delete the window; it ends through RequestClose, from Close or from
        // TearDown.
        auto* window = new TorchletSettings;
        window->CenterInScreen();
        window->Show(true);
        window->MakeFocus(true);
        m_Open.push_back(window);
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void. The caller gets the window even if it did not settle.
        EXPECT_TRUE(testsupport::WaitForIdle(kDeadline)) << "the new window did not settle";
        return window;
    }
    void Close(TorchletSettings* window)
    {
        // Taken out before anything can fail, so TearDown does not use a pointer to a window that
        // may be gone. The caller must not use it after this call either.
        std::erase(m_Open, window);
        // Counted before the request. Counted afterwards, the window might already be missing from
        // the number, and the wait for one fewer would run to its deadline.
        size_t before = os::Desktop::Get().CountWindows();
        window->RequestClose();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return os::Desktop::Get().CountWindows() == before - 1; }, kDeadline));
        ASSERT_TRUE(testsupport::WaitForIdle(kDeadline));
    }

    // Does `act` on the window's thread, as the user, and waits until the
    // window (and whatever it set off) has settled.
    void Act(os::Window* window, std::function<void(Controls&)> act)
    {
        // PostTask must return 0, or the task was not taken. The task holds copies of the pointer
        // and the function, as it runs on another thread. An assertion inside it leaves only the
        // task: the failure is recorded, `act` is skipped, and the test itself continues.
        ASSERT_EQ(window->PostTask([window, act] {
            Controls controls(window);
            ASSERT_TRUE(controls.Complete()) << "a control is missing";
            act(controls);
        }),
                  0);
        // Without this wait a test would look at the file or the controls before messages set off
        // by `act`, such as the one from Apply, were handled.
        ASSERT_TRUE(testsupport::WaitForIdle(kDeadline)) << "the window did not settle";
    }

    // Reads what the window shows, on its thread.
    Shown Read(os::Window* window)
    {
        // Shared with the task, so the promise is still there if the task runs after Read has
        // given up and returned.
        auto promise = std::make_shared<std::promise<Shown>>();
        std::future<Shown> future = promise->get_future();
        window->PostTask([window, promise] {
            Controls controls(window);
            Shown shown;
            // With a control missing, the defaults are sent instead. The promise is fulfilled
            // either way, so Read does not sit out the deadline.
            if (controls.Complete()) {
                for (const os::String& item : controls.devices->GetItems()) shown.devices.push_back(item.str());
                shown.selection = controls.devices->GetSelection();
                shown.selected = controls.devices->GetItem(shown.selection).str();
                shown.speed = controls.speed->GetValue().AsFloat();
                shown.autoSpeed = controls.autoSpeed->GetValue().AsBool();
                shown.sliderEnabled = controls.speed->IsEnabled();
            }
            promise->set_value(shown);
        });
        if (future.wait_for(kDeadline) != std::future_status::ready) {
            ADD_FAILURE() << "the window did not answer";
            return {};
        }
        return future.get();
    }

    // Declared before m_HomeEnv: members are destroyed in reverse order, so the HOME override ends
    // before the folder object it points to does.
    std::unique_ptr<testsupport::TempDir> m_Home;
    std::unique_ptr<testsupport::ScopedEnv> m_HomeEnv;
    // Paths in the order they were made, a folder before what is in it; TearDown relies on that
    // order.
    std::vector<std::string> m_Made;
    // Windows opened and not yet closed by the test. The pointers do not own them.
    std::vector<TorchletSettings*> m_Open;
};

TEST_F(SettingsWindowTest, FirstOpeningListsThePlaceholderThenTheDrivesAndClosingWritesNothing)
{
    AddDrives("c");
    TorchletSettings* window = Open();
    Shown shown = Read(window);
    EXPECT_EQ(shown.devices, (Strings{kPlaceholder, Drive('a'), Drive('c')}));
    EXPECT_EQ(shown.selection, 0);
    EXPECT_TRUE(shown.autoSpeed);
    // Zero lies below the slider's minimum of 1, so an opening without stored settings shows a
    // value the user could not drag to.
    EXPECT_EQ(shown.speed, 0.0f);
    EXPECT_EQ(window->GetTitle(), "Torchlet Settings");
    EXPECT_TRUE(window->IsCentred());

    // Closed here rather than left to TearDown, so that the check below sees what closing itself
    // did.
    Close(window);
    EXPECT_FALSE(testsupport::Exists(SettingsPath()));
}

TEST_F(SettingsWindowTest, TheScanFindsADriveAtZAndProbesNothingOutsideAToZ)
{
    // Leaves b to y absent, which shows that the scan does not stop at the first missing letter.
    AddDrives("z");
    // The neighbours of a and z in ASCII, and an upper-case letter.
    for (const char* name : {"cd`", "cd{", "cdA"}) MakeDeviceEntry(name);
    TorchletSettings* window = Open();
    EXPECT_EQ(Read(window).devices, (Strings{kPlaceholder, Drive('a'), Drive('z')}));
}

TEST_F(SettingsWindowTest, TheScanListsAnyEntryThereWithoutOpeningItButNotALinkToNothing)
{
    // A folder, a FIFO (opening it would block the scan) and a file no one
    // may read are entries all the same; a link to nothing is none.
    const std::string folder = "/dev/disk/ata/cdb", fifo = "/dev/disk/ata/cdc", locked = "/dev/disk/ata/cdd",
                      dangling = "/dev/disk/ata/cde";
    for (const std::string& made : {folder, fifo, locked, dangling}) {
        ASSERT_EQ(mkdir(made.c_str(), 0755), 0) << made;
        m_Made.push_back(made);
        // Noted before it is made; removing a path that does not exist does no harm in TearDown.
        m_Made.push_back(made + "/raw");
    }
    ASSERT_EQ(mkdir((folder + "/raw").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((fifo + "/raw").c_str(), 0644), 0);
    testsupport::WriteFile(locked + "/raw", "");
    ASSERT_EQ(chmod((locked + "/raw").c_str(), 0), 0);
    // Drive y is not made in this test, so the link has no target. A check that follows links
    // finds nothing, while one that looked at the link itself would list drive e.
    ASSERT_EQ(symlink("/dev/disk/ata/cdy/raw", (dangling + "/raw").c_str()), 0);

    TorchletSettings* window = Open();
    EXPECT_EQ(Read(window).devices, (Strings{kPlaceholder, Drive('a'), Drive('b'), Drive('c'), Drive('d')}));
}

struct StoredDeviceCase {
    const char* what;
    // The home folder is created in SetUp, but the cases are built when the suite is registered,
    // so its path can only be filled in later, by Home.
    std::string device; // "~" stands for the home folder
    const char* drives; // made besides a
    bool deviceFileInHome;
    Strings list; // "~" as above; the first is selected
};
// Found by GoogleTest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const StoredDeviceCase& c, std::ostream* out) { *out << c.what; }

class StoredDeviceTest : public SettingsWindowTest, public ::testing::WithParamInterface<StoredDeviceCase> {
protected:
    // Replaces only a leading "~": with a home of /tmp/h, "~/burner" becomes /tmp/h/burner. Drive
    // paths and the placeholder pass through unchanged, so whole lists can be run through it.
    std::string Home(std::string text) const
    {
        if (!text.empty() && text[0] == '~') text = m_Home->Path() + text.substr(1);
        return text;
    }
};

TEST_P(StoredDeviceTest, TheStoredDeviceIsFirstAndSelectedWhenItExistsAndListedOnce)
{
    const StoredDeviceCase& c = GetParam();
    AddDrives(c.drives);
    if (c.deviceFileInHome) testsupport::WriteFile(Home(c.device), "");
    // Drives, device file and settings all have to be in place before Open, as the window takes
    // its list and stored values when it opens.
    SettingsFile::Write(Home(c.device), "24");
    Strings expected;
    for (const std::string& item : c.list) expected.push_back(Home(item));

    TorchletSettings* window = Open();
    Shown shown = Read(window);
    EXPECT_EQ(shown.devices, expected);
    EXPECT_EQ(shown.selection, 0);

    // Undo puts back the same list in the same order.
    Act(window, [](Controls& controls) {
        // Moves off item 0 first, or Undo would have nothing to put back. Each case lists at least
        // two items, so the last one is a different item.
        controls.devices->SetSelection(controls.devices->GetItemCount() - 1, true);
        controls.undo->Invoke();
    });
    shown = Read(window);
    EXPECT_EQ(shown.devices, expected);
    EXPECT_EQ(shown.selection, 0);
}

// The cases are named by number because their descriptions contain spaces, which GoogleTest does
// not accept in test names. For a stored drive q that is gone, the placeholder takes the first
// place, and a and c follow from the scan.
INSTANTIATE_TEST_SUITE_P(
    Devices, StoredDeviceTest,
    ::testing::Values(
        StoredDeviceCase{"a scanned drive that exists", Drive('c'), "c", false, {Drive('c'), Drive('a')}},
        StoredDeviceCase{"a drive that is gone", Drive('q'), "c", false, {kPlaceholder, Drive('a'), Drive('c')}},
        StoredDeviceCase{
            "an existing path of another form", "~/burner", "c", true, {"~/burner", Drive('a'), Drive('c')}},
        StoredDeviceCase{"a path of another form that is gone", "~/burner", "", false, {kPlaceholder, Drive('a')}},
        // Compared as text, not as a path: another spelling of drive c is
        // not drive c, so c is listed as well.
        StoredDeviceCase{"another spelling of a scanned drive",
                         "/dev/disk/ata//cdc/raw",
                         "c",
                         false,
                         {"/dev/disk/ata//cdc/raw", Drive('a'), Drive('c')}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct StoredSpeedCase {
    const char* stored;
    float slider;
    bool autoSpeed;
    // Differs from `stored` where the text is not a plain number: "7x" is shown as 7 and goes back
    // as "7".
    const char* afterApply; // what Apply without touching the controls stores
};
void PrintTo(const StoredSpeedCase& c, std::ostream* out) { *out << "stored speed \"" << c.stored << "\""; }

class StoredSpeedTest : public SettingsWindowTest, public ::testing::WithParamInterface<StoredSpeedCase> {};

TEST_P(StoredSpeedTest, TheStoredSpeedIsShownAndApplyStoresItBack)
{
    const StoredSpeedCase& c = GetParam();
    // Drive a exists, so it is selected at opening and Apply has a device to store; with the
    // placeholder it would raise the alert instead.
    SettingsFile::Write(Drive('a'), c.stored);
    TorchletSettings* window = Open();
    Shown shown = Read(window);
    EXPECT_EQ(shown.selected, Drive('a'));
    // Exact comparison is fine here, since whole numbers this small have exact float values.
    EXPECT_EQ(shown.speed, c.slider);
    EXPECT_EQ(shown.autoSpeed, c.autoSpeed);
    EXPECT_TRUE(shown.sliderEnabled) << "the box does not disable the slider";

    Act(window, [](Controls& controls) { controls.apply->Invoke(); });
    EXPECT_EQ(Stored(), std::make_pair(Drive('a'), std::string(c.afterApply)));
    EXPECT_FALSE(FindAlert());
}

// 51, one above the slider's maximum of 50, stands for automatic speed and is shown as slider 0
// with the box ticked. "abc" also gives slider 0 but leaves the box clear; Apply still stores
// "51", because a slider below 1 counts as automatic.
INSTANTIATE_TEST_SUITE_P(Speeds, StoredSpeedTest,
                         ::testing::Values(StoredSpeedCase{"24", 24, false, "24"}, StoredSpeedCase{"51", 0, true, "51"},
                                           StoredSpeedCase{"", 0, true, "51"}, StoredSpeedCase{"abc", 0, false, "51"},
                                           StoredSpeedCase{"7x", 7, false, "7"},
                                           // Numbers beyond the slider's range are kept as they are.
                                           StoredSpeedCase{"75", 75, false, "75"},
                                           StoredSpeedCase{"-5", -5, false, "-5"}));

struct ApplyCase {
    bool autoSpeed;
    float slider;
    const char* stored;
};
void PrintTo(const ApplyCase& c, std::ostream* out)
{
    *out << (c.autoSpeed ? "automatic" : "not automatic") << ", slider at " << c.slider;
}

class ApplyTest : public SettingsWindowTest, public ::testing::WithParamInterface<ApplyCase> {};

// Nothing is stored beforehand, so the window opens on the placeholder and both halves of the
// stored pair come from the controls set here.
TEST_P(ApplyTest, ApplyStoresTheSelectedDeviceAndTheSpeedText)
{
    const ApplyCase& c = GetParam();
    AddDrives("c");
    TorchletSettings* window = Open();
    Act(window, [&c](Controls& controls) {
        controls.Select(Drive('c'));
        controls.speed->SetValue(os::Variant(c.slider), true);
        controls.autoSpeed->SetValue(os::Variant(c.autoSpeed), true);
        controls.apply->Invoke();
    });
    EXPECT_EQ(Stored(), std::make_pair(Drive('c'), std::string(c.stored)));
}

// A ticked box outranks the slider: 37 is stored as "51". With the box clear the fraction is cut,
// not rounded, so 37.9 gives "37", and 0.5 becomes 0 and thus "51".
INSTANTIATE_TEST_SUITE_P(Speeds, ApplyTest,
                         ::testing::Values(ApplyCase{true, 37, "51"}, ApplyCase{false, 37, "37"},
                                           ApplyCase{false, 37.9f, "37"}, ApplyCase{false, 0, "51"},
                                           ApplyCase{false, 0.5f, "51"}, ApplyCase{false, 50, "50"}));

TEST_F(SettingsWindowTest, ApplyWithThePlaceholderAsksForADeviceAndWritesNothing)
{
    SettingsFile::Write("", "24");
    std::optional<std::string> before = testsupport::ReadFile(SettingsPath());
    // Without a file at this point, the comparison at the end would set nothing against nothing
    // and pass without proving anything.
    ASSERT_TRUE(before);
    TorchletSettings* window = Open();
    Act(window, [](Controls& controls) {
        // Differs from the stored 24, so the last check can tell a refused Apply that keeps the
        // user's setting from one that reloads the file.
        controls.speed->SetValue(os::Variant(37.0f), true);
        controls.apply->Invoke();
    });

    // The window's thread now waits on the alert, which counts as settled.
    std::optional<os::Alert*> alert = FindAlert();
    // Fatal, because the alert is dereferenced from here on.
    ASSERT_TRUE(alert) << "no alert";
    EXPECT_EQ((*alert)->GetTitle(), "Torchlet Settings");
    EXPECT_EQ((*alert)->GetText(), "Please select a device, for writing...");
    EXPECT_EQ((*alert)->GetButtons(), std::vector<os::String>{"_Ok"});
    EXPECT_TRUE((*alert)->IsWaiting());
    EXPECT_EQ((*alert)->GetAlertFlags(), 0);
    {
        // The platform's information picture (stock number 1), pixel for pixel.
        auto* stock = new os::Alert("", "", os::Alert::ALERT_INFO, 0, nullptr);
        const os::Bitmap* expected = stock->GetPicture();
        const os::Bitmap* picture = (*alert)->GetPicture();
        ASSERT_NE(picture, nullptr);
        // Sizes are compared first and the loops run only if they match, so no pixel outside the
        // smaller picture is read. One flag gathers the result, giving a single failure instead of
        // one per pixel.
        bool same = picture->GetWidth() == expected->GetWidth() && picture->GetHeight() == expected->GetHeight();
        for (int y = 0; same && y < expected->GetHeight(); ++y)
            for (int x = 0; x < expected->GetWidth(); ++x)
                same = same && picture->GetPixel(x, y) == expected->GetPixel(x, y);
        // `expected` belongs to this alert, so it is not used after this line.
        stock->Quit();
        EXPECT_TRUE(same) << "not the information picture";
    }
    (*alert)->PressButton(0);
    // The window's thread is held until the alert is answered; only then can the task posted by
    // Read below run.
    ASSERT_TRUE(testsupport::WaitForIdle(kDeadline));
    EXPECT_TRUE(testsupport::WaitUntil([] { return !FindAlert(); }, kDeadline));

    EXPECT_EQ(testsupport::ReadFile(SettingsPath()), before);
    Shown shown = Read(window);
    EXPECT_EQ(shown.selected, kPlaceholder);
    EXPECT_EQ(shown.speed, 37.0f);
}

TEST_F(SettingsWindowTest, UndoAfterApplyShowsTheValuesReadAtOpeningNotTheAppliedOnes)
{
    AddDrives("c");
    SettingsFile::Write(Drive('c'), "24");
    TorchletSettings* window = Open();
    Act(window, [](Controls& controls) {
        controls.Select(Drive('a'));
        controls.speed->SetValue(os::Variant(37.0f), true);
        controls.autoSpeed->SetValue(os::Variant(true), true);
        controls.apply->Invoke();
    });
    // The file must hold the applied values first, or the last check could not show that Undo left
    // them alone.
    ASSERT_EQ(Stored(), std::make_pair(Drive('a'), std::string("51")));

    Act(window, [](Controls& controls) { controls.undo->Invoke(); });
    Shown shown = Read(window);
    // Drive c is still first although a was applied: the order, like the values, comes from what
    // was read at opening.
    EXPECT_EQ(shown.devices, (Strings{Drive('c'), Drive('a')}));
    EXPECT_EQ(shown.selected, Drive('c'));
    EXPECT_EQ(shown.speed, 24.0f);
    EXPECT_FALSE(shown.autoSpeed);
    EXPECT_EQ(Stored(), std::make_pair(Drive('a'), std::string("51"))) << "Undo wrote the file";
}

TEST_F(SettingsWindowTest, ClosingWithoutApplyLeavesTheFileAsItWas)
{
    AddDrives("c");
    SettingsFile::Write(Drive('a'), "24");
    const std::optional<std::string> before = testsupport::ReadFile(SettingsPath());
    ASSERT_TRUE(before);
    TorchletSettings* window = Open();
    // Changes all three settings, so a write on closing would show whichever of them it stored.
    Act(window, [](Controls& controls) {
        controls.Select(Drive('c'));
        controls.speed->SetValue(os::Variant(37.0f), true);
        controls.autoSpeed->SetValue(os::Variant(true), true);
    });
    Close(window);
    EXPECT_EQ(testsupport::ReadFile(SettingsPath()), before);
}

TEST_F(SettingsWindowTest, ApplyWithoutTheSettingsFolderWritesNothingAndShowsNothing)
{
    // rmdir succeeds because nothing has been stored yet and the folder is empty.
    ASSERT_EQ(rmdir((*m_Home / "Settings").c_str()), 0);
    TorchletSettings* window = Open();
    Act(window, [](Controls& controls) {
        controls.Select(Drive('a'));
        controls.apply->Invoke();
    });
    EXPECT_FALSE(testsupport::Exists(*m_Home / "Settings"));
    EXPECT_FALSE(FindAlert());
    // The one window is the settings window itself, so neither an alert nor any other window has
    // appeared.
    EXPECT_EQ(os::Desktop::Get().CountWindows(), 1u);
}

TEST_F(SettingsWindowTest, WithSeveralWindowsOpenTheLastApplyWins)
{
    AddDrives("c");
    TorchletSettings* first = Open();
    TorchletSettings* second = Open();
    // Returns a lambda that holds copies of the device and speed, as it runs after this call has
    // ended and on another thread.
    auto apply = [](const std::string& device, float speed) {
        return [device, speed](Controls& controls) {
            controls.Select(device);
            controls.speed->SetValue(os::Variant(speed), true);
            controls.autoSpeed->SetValue(os::Variant(false), true);
            controls.apply->Invoke();
        };
    };
    Act(first, apply(Drive('a'), 10));
    Act(second, apply(Drive('c'), 20));
    EXPECT_EQ(Stored(), std::make_pair(Drive('c'), std::string("20")));
    // The file holds drive c and 20 by now, but the first window still shows a and 10. Apply
    // writes what its own window shows and does not take up what another has stored.
    Act(first, [](Controls& controls) { controls.apply->Invoke(); });
    EXPECT_EQ(Stored(), std::make_pair(Drive('a'), std::string("10")));

    // A window opened now reads what the last Apply stored.
    Shown shown = Read(Open());
    EXPECT_EQ(shown.devices, (Strings{Drive('a'), Drive('c')}));
    EXPECT_EQ(shown.speed, 10.0f);
    EXPECT_FALSE(shown.autoSpeed);
}

// The layout tree as a table: every node in depth-first order, with its
// parent (a layout view's name for a root) and its place among siblings.
struct Row {
    std::string name, kind, parent;
    int position;
    float weight;
    os::Rect borders;
    // Compares every field, weights and borders included, so any change to the layout needs a
    // matching change in the expected table.
    bool operator==(const Row&) const = default;
};

// Lets GoogleTest print readable rows when the tables differ; borders come as left, top, right,
// bottom.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    const os::Rect& b = row.borders;
    return out << row.name << " " << row.kind << " in " << row.parent << "#" << row.position << " weight " << row.weight
               << " borders " << b.left << "," << b.top << "," << b.right << "," << b.bottom;
}

// The first match wins, so a layout node is named by its own class before its view is considered.
// A node without a view fails each view cast, as casting null gives null, and ends as
// "LayoutNode"; "View" means a view of a kind not listed here.
std::string KindOf(const os::LayoutNode* node)
{
    if (dynamic_cast<const os::HLayoutSpacer*>(node)) return "HLayoutSpacer";
    if (dynamic_cast<const os::VLayoutNode*>(node)) return "VLayoutNode";
    if (dynamic_cast<const os::HLayoutNode*>(node)) return "HLayoutNode";
    const os::View* view = node->GetView();
    if (dynamic_cast<const os::FrameView*>(view)) return "FrameView";
    if (dynamic_cast<const os::StringView*>(view)) return "StringView";
    if (dynamic_cast<const os::DropdownMenu*>(view)) return "DropdownMenu";
    if (dynamic_cast<const os::Separator*>(view)) return "Separator";
    if (dynamic_cast<const os::Slider*>(view)) return "Slider";
    if (dynamic_cast<const os::CheckBox*>(view)) return "CheckBox";
    if (dynamic_cast<const os::Button*>(view)) return "Button";
    return view ? "View" : "LayoutNode";
}

// Adds the node before its children, so a parent's row comes ahead of its subtree, and counts
// positions from 0 among siblings.
void Collect(const os::LayoutNode* node, const std::string& parent, int position, std::vector<Row>* rows)
{
    rows->push_back({node->GetName().str(), KindOf(node), parent, position, node->GetWeight(), node->GetBorders()});
    int index = 0;
    for (const os::LayoutNode* child : node->GetChildren()) Collect(child, node->GetName().str(), index++, rows);
    // A view can hold a layout of its own. Its root is listed after the node's children, at
    // position 0 and under the view's name: SettingsFrameLayout appears in SettingsFrame this way.
    if (auto* nested = dynamic_cast<const os::LayoutView*>(node->GetView()); nested && nested->GetRoot())
        Collect(nested->GetRoot(), nested->GetName().str(), 0, rows);
}

TEST_F(SettingsWindowTest, TheLayoutTreeIsTheDesignedOne)
{
    const os::Rect none(0, 0, 0, 0);
    // The order matters as much as the rows: Buttons, the second child of VRoot, comes only after
    // the whole Settings subtree.
    const std::vector<Row> expected = {
        {"Root", "VLayoutNode", "layout_view", 0, 1, none},
        {"VRoot", "VLayoutNode", "Root", 0, 1, os::Rect(5, 3, 5, 5)},
        {"Settings", "HLayoutNode", "VRoot", 0, 10, none},
        {"SettingsFrame", "FrameView", "Settings", 0, 1, none},
        {"SettingsFrameLayout", "VLayoutNode", "SettingsFrame", 0, 1, os::Rect(3, 0, 3, 3)},
        {"SettingsDevice", "HLayoutNode", "SettingsFrameLayout", 0, 1, none},
        {"DeviceString", "StringView", "SettingsDevice", 0, 1, none},
        {"DeviceDropdown", "DropdownMenu", "SettingsDevice", 1, 1, none},
        {"SettingsSeparator", "Separator", "SettingsFrameLayout", 1, 1, none},
        {"SettingsSpeed", "VLayoutNode", "SettingsFrameLayout", 2, 2, none},
        {"SpeedSelect", "HLayoutNode", "SettingsSpeed", 0, 1, none},
        {"SpeedString", "StringView", "SpeedSelect", 0, 1, none},
        {"SpeedSlider", "Slider", "SpeedSelect", 1, 2, none},
        {"SpeedAuto", "CheckBox", "SettingsSpeed", 1, 1, none},
        {"Buttons", "HLayoutNode", "VRoot", 1, 1, os::Rect(0, 10, 0, 0)},
        {"ButtonApply", "Button", "Buttons", 0, 1, none},
        {"ButtonSpacer", "HLayoutSpacer", "Buttons", 1, 1, none},
        {"ButtonUndo", "Button", "Buttons", 2, 1, none},
    };

    TorchletSettings* window = Open();
    std::vector<Row> rows;
    float spacerWidth = 0;
    // Fills `rows` and `spacerWidth` by reference on the window's thread; they are read only after
    // Act has waited. If an assertion stops the task early, the rows stay empty and the comparison
    // below fails as well.
    Act(window, [&](Controls&) {
        auto* layoutView = dynamic_cast<os::LayoutView*>(window->FindView("layout_view"));
        ASSERT_NE(layoutView, nullptr);
        ASSERT_EQ(layoutView->GetParent(), window->GetTopView());
        ASSERT_EQ(layoutView->GetFrame(), window->GetBounds());
        ASSERT_NE(layoutView->GetRoot(), nullptr);
        Collect(layoutView->GetRoot(), layoutView->GetName().str(), 0, &rows);
        // One is added because Width() is taken as the distance between the edge pixels: 99 makes
        // a gap of 100.
        spacerWidth = layoutView->FindNode("ButtonSpacer")->GetFrame().Width() + 1;
    });
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(spacerWidth, 100) << "the gap between the buttons is fixed";
}

TEST_F(SettingsWindowTest, TheControlsAreMadeAsDesigned)
{
    TorchletSettings* window = Open();
    Act(window, [window](Controls& controls) {
        EXPECT_EQ(window->GetName(), "torchlet_settings");
        EXPECT_EQ(window->GetFrame().Size(), os::Point(300, 250));
        EXPECT_TRUE(controls.devices->GetReadOnly());
        // Fatal, since the next line dereferences the message; the codes checked below are what
        // tell the window which control was used.
        ASSERT_NE(controls.devices->GetSelectionMessage(), nullptr);
        EXPECT_EQ(controls.devices->GetSelectionMessage()->GetCode(), SETTINGS_DEVICE_SELECTED);
        EXPECT_EQ(controls.speed->GetMessage()->GetCode(), SETTINGS_SPEED_CHANGED);
        EXPECT_EQ(controls.autoSpeed->GetMessage()->GetCode(), SETTINGS_AUTO_SPEED);
        EXPECT_EQ(controls.apply->GetMessage()->GetCode(), SETTINGS_APPLY);
        EXPECT_EQ(controls.undo->GetMessage()->GetCode(), SETTINGS_UNDO);
        // The range limits what the user can drag to, not what the window can show: the
        // stored-speed cases expect 75 and -5 to be kept.
        EXPECT_EQ(controls.speed->GetMin(), 1.0f);
        EXPECT_EQ(controls.speed->GetMax(), 50.0f);
        EXPECT_EQ(controls.speed->GetStepCount(), 26);
        EXPECT_EQ(controls.speed->GetTickCount(), 11);
        EXPECT_EQ(controls.speed->GetMinLabel(), "1x");
        EXPECT_EQ(controls.speed->GetMaxLabel(), "50x");
        EXPECT_EQ(controls.autoSpeed->GetLabel(), "Automatic Speed-selection...");
        auto* frame = dynamic_cast<os::FrameView*>(window->FindView("SettingsFrame"));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetTitle(), "Settings");
        auto* deviceLabel = dynamic_cast<os::StringView*>(window->FindView("DeviceString"));
        auto* speedLabel = dynamic_cast<os::StringView*>(window->FindView("SpeedString"));
        ASSERT_TRUE(deviceLabel && speedLabel);
        EXPECT_EQ(deviceLabel->GetText(), "Write Device:");
        EXPECT_EQ(speedLabel->GetText(), "Write Speed:");
    });
}

} // namespace
