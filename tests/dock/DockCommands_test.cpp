// The script's commands played through torchlet-dock against the test
// plug-in: each reaches its object on that object's thread, and each
// refusal is an error event that leaves the script going.

#include "DockSession.h"
#include "TestSupport.h"

#include <os/Bitmap.h>
#include <os/BitmapImage.h>
#include <os/File.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using testsupport::DockOptions;
using testsupport::DockRun;
using testsupport::RunDock;
using testsupport::TestPluginOptions;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

// The log lines of the pointer callbacks, in order.
Lines Pointer(const DockRun& run)
{
    // The lines keep the log's own order, so a caller can compare a whole sequence of pointer
    // calls at once.
    Lines lines;
    // With a start position of 0, rfind can match at the front of the line alone, which makes each
    // test a "starts with". The blank after each word keeps out longer words that begin the same
    // way.
    for (const std::string& line : run.log)
        if (line.rfind("move ", 0) == 0 || line.rfind("down ", 0) == 0 || line.rfind("up ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// An event without a "message" key gives an empty string here, so the comparison fails with both
// texts shown and no exception is thrown.
std::string Message(const nlohmann::json& error) { return error.value("message", ""); }

// One long script is compared with the whole pointer log, so an extra, missing or reordered
// callback fails as surely as a wrong value.
TEST(DockPointer, CommandsReachTheViewOnItsWindowsThreadAsAUserWould)
{
    // The manual clock makes the t= values in the log exact: time stands still between commands
    // and moves by `advance` alone.
    DockOptions options = TestPluginOptions();
    options.arguments = {"--manual-clock"};
    DockRun run = RunDock("enter\n"
                          "move 3 4\n"
                          "move 40 4\n"
                          "leave\n"
                          "press 1 2 3\n"
                          "move 5 5\n"
                          "release 5 5\n"
                          "advance 250000\n"
                          "click 1.5 2\n"
                          "double-click 6 7\n"
                          "right-click 8 9\n"
                          "drag 1 2 3 25\n"
                          "press 2 31.5 -1\n"
                          "release 31.5 -1\n",
                          options);
    ASSERT_EQ(run.status, 0) << run.errors << run.output;
    // Every expected line ends with this, so a callback made from another thread fails the test
    // even when its numbers are right.
    const std::string w = " [window thread]";
    // The manual clock starts at 1000000000 microseconds. The one `advance 250000` comes between
    // the first release and the click, so the first press has t0 and the presses after it have t1.
    const std::string t0 = " t=1000000000", t1 = " t=1000250000";
    // The script's `press` names the button first, the log puts it last: "press 1 2 3" is button 1
    // at (2, 3), logged "down 2 3 1". In a move the last number is the buttons held, as in "move 5
    // 5 inside 1" between press and release. `leave` repeats the last position, (40, 4). A double
    // click is two full down and up pairs, and a drag is down, one move, up. The icon is 32 by 20,
    // so x = 40 and y = 25 lie outside it.
    EXPECT_EQ(Pointer(run), (Lines{
                                "move 0 0 entered 0" + w,
                                "move 3 4 inside 0" + w,
                                "move 40 4 outside 0" + w,
                                "move 40 4 exited 0" + w,
                                "down 2 3 1" + t0 + w,
                                "move 5 5 inside 1" + w,
                                "up 5 5 1" + w,
                                "down 1.5 2 1" + t1 + w,
                                "up 1.5 2 1" + w,
                                "down 6 7 1" + t1 + w,
                                "up 6 7 1" + w,
                                "down 6 7 1" + t1 + w,
                                "up 6 7 1" + w,
                                "down 8 9 2" + t1 + w,
                                "up 8 9 2" + w,
                                "down 1 2 1" + t1 + w,
                                "move 3 25 outside 1" + w,
                                "up 3 25 1" + w,
                                "down 31.5 -1 2" + t1 + w,
                                "up 31.5 -1 2" + w,
                            }));
}

TEST(DockPointer, TheIconsCommandsAndTheScreensAgreeOnWhereThePointerIs)
{
    // The icon's commands call the view directly; the screen's commands
    // then start from what the view was told, in both directions.
    struct Case {
        // Run on a Dock of its own, so that no pointer position carries over from one case to the
        // next.
        const char* script;
        // In the second case (5, 5) on the screen is (5, 5) in the icon. The `leave` after it
        // reports (0, 0), not (5, 5), and the next screen-move must count as entering again.
        Lines pointer;
    } cases[] = {
        {"enter\nscreen-move 500 500\n", {"move 0 0 entered 0", "move 500 500 exited 0"}},
        {"screen-move 5 5\nleave\nscreen-move 6 6\n",
         {"move 5 5 entered 0", "move 0 0 exited 0", "move 6 6 entered 0"}},
    };
    for (const Case& c : cases) {
        DockRun run = RunDock(c.script, TestPluginOptions());
        // The pointer lines of a run that failed mean little, so the test stops here and prints
        // what the Dock wrote.
        ASSERT_EQ(run.status, 0) << run.errors << run.output;
        Lines pointer = Pointer(run);
        // Cuts the " [window thread]" ending, which the test before this one checks, to keep the
        // expected lines short. A line without " [" stays whole, since find then gives npos and
        // substr takes everything.
        for (std::string& line : pointer) line = line.substr(0, line.find(" ["));
        EXPECT_EQ(pointer, c.pointer) << c.script;
    }
}

// Two `state` commands stand on either side of the move: the first must still list the menu, the
// second must have none. The final pick then fails because there is nothing left to pick from.
TEST(DockPointer, APointerCommandFirstClosesTheOpenMenu)
{
    DockRun run = RunDock("right-click 1 1\n"
                          "state\n"
                          "move 2 2\n"
                          "state\n"
                          "pick \"Open Window\"\n",
                          TestPluginOptions());
    // The status is 1 because of the last pick, which is meant to fail. The single error counted
    // below shows that no other command failed.
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> states = run.Of("state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]["menu"][0], "Open Window");
    // A separator is listed as an item with the label "-", so it takes up an index of its own in
    // the menu.
    EXPECT_EQ(states[0]["menu"][2], "-");
    // A closed menu is null in the state, not an empty array as the lists of requesters and alerts
    // are.
    EXPECT_TRUE(states[1]["menu"].is_null());
    ASSERT_EQ(run.Of("error").size(), 1u);
    EXPECT_EQ(Message(run.Of("error")[0]), "no menu is open");
    EXPECT_TRUE(run.Logged("message").empty()); // closing chose nothing
}

// Two picks succeed and two are refused while the second menu is open. A refused pick must leave
// that menu open, or "Open Plain" on the sixth line could not be chosen.
TEST(DockMenu, PickChoosesAnItemAndOpenedWindowsAreReported)
{
    DockRun run = RunDock("right-click 1 1\n"
                          "pick \"Open Window\"\n"
                          "right-click 1 1\n"
                          "pick Nothing\n"
                          "pick -\n"
                          "pick \"Open Plain\"\n"
                          "state\n",
                          TestPluginOptions());
    // Two picks are refused on purpose, and a single error event is enough for status 1.
    EXPECT_EQ(run.status, 1);
    // No `close` is in the script, so both windows are still open when it ends. They close after
    // the view has been removed, which is why the two window.close events come last.
    EXPECT_EQ(run.Names(),
              (Names{"plugin.loaded", "dock.add_view", "menu.open", "window.open", "menu.open", "error", "error",
                     "window.open", "state", "dock.remove_view", "window.close", "window.close"}));
    std::vector<nlohmann::json> opened = run.Of("window.open");
    EXPECT_EQ(
        opened[0],
        (nlohmann::json{{"event", "window.open"}, {"title", "Test Window"}, {"centred", true}, {"focused", true}}));
    EXPECT_EQ(
        opened[1],
        (nlohmann::json{{"event", "window.open"}, {"title", "Plain Window"}, {"centred", false}, {"focused", false}}));
    std::vector<nlohmann::json> errors = run.Of("error");
    // The number is the line of the script, counted from 1: "pick Nothing" is the fourth line.
    EXPECT_EQ(errors[0]["line"], 4);
    EXPECT_EQ(Message(errors[0]), "the open menu has no item \"Nothing\"");
    // A separator can't be chosen either, though the menu lists it under the label "-".
    EXPECT_EQ(errors[1]["line"], 5);
    nlohmann::json windows = run.Of("state")[0]["windows"];
    // An ASSERT, as the lines below index the array and would be reading entries that aren't
    // there.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]["title"], "Test Window");
    EXPECT_EQ(windows[0]["focused"], true);
    EXPECT_EQ(windows[1]["title"], "Plain Window");
    // The plain window opened last but didn't take the focus, so the order of opening and the
    // focus are separate things in the state.
    EXPECT_EQ(windows[1]["focused"], false);
    // Frames are left, top, right, bottom. This window is 200 by 100 and centred on a screen of
    // 1024 by 768: (412 + 612) / 2 = 512 and (334 + 434) / 2 = 384.
    EXPECT_EQ(windows[0]["frame"], (nlohmann::json{412, 334, 612, 434}));
    // Not centred, so the frame stays at (10, 10), 100 wide and 50 high.
    EXPECT_EQ(windows[1]["frame"], (nlohmann::json{10, 10, 110, 60}));
    EXPECT_EQ(run.Of("window.close")[0]["title"], "Test Window");
    // Each successful pick sends one message to the window's thread. The two refused ones must
    // send none, so a third line here would be an error.
    EXPECT_EQ(run.Logged("message"), (Lines{"message 1 [window thread]", "message 2 [window thread]"}));
}

// The script walks one settings window through its whole life: a command before it opens, changes
// to each control, bad values, `close`, and a command after it has gone.
TEST(DockSettings, CommandsWorkTheFrontSettingsWindowOnItsThread)
{
    DockRun run = RunDock("device /dev/x\n"
                          "right-click 1 1\n"
                          "pick Settings\n"
                          "state\n"
                          "device /dev/disk/ata/cdb/raw\n"
                          "speed 12\n"
                          "auto on\n"
                          "apply\n"
                          "auto off\n"
                          "undo\n"
                          "state\n"
                          "device /dev/none\n"
                          "auto maybe\n"
                          "speed fast\n"
                          "close\n"
                          "apply\n",
                          TestPluginOptions());
    EXPECT_EQ(run.status, 1);
    const std::string w = " [window thread]";
    // Each accepted command gives one line with all three values as they stand after it, so a
    // command that also changed another value would show. The refused ones (a device not in the
    // list, "maybe", "fast") give no line. The closing line carries no thread.
    EXPECT_EQ(run.Logged("settings"), (Lines{
                                          "settings device device=/dev/disk/ata/cdb/raw speed=8 auto=false" + w,
                                          "settings speed device=/dev/disk/ata/cdb/raw speed=12 auto=false" + w,
                                          "settings automatic device=/dev/disk/ata/cdb/raw speed=12 auto=true" + w,
                                          "settings apply device=/dev/disk/ata/cdb/raw speed=12 auto=true" + w,
                                          "settings automatic device=/dev/disk/ata/cdb/raw speed=12 auto=false" + w,
                                          "settings undo device=/dev/disk/ata/cdb/raw speed=12 auto=false" + w,
                                          "settings closing",
                                      }));
    std::vector<nlohmann::json> opened = run.Of("window.open");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["title"], "Test Settings");
    EXPECT_EQ(opened[0]["centred"], true);
    EXPECT_EQ(opened[0]["focused"], true);
    std::vector<nlohmann::json> states = run.Of("state");
    ASSERT_EQ(states.size(), 2u);
    // Two strings in braces become a JSON array here. The library makes an object of such a list
    // when each element is itself a pair that starts with a string.
    nlohmann::json devices = {"/dev/disk/ata/cda/raw", "/dev/disk/ata/cdb/raw"};
    // The state before any change: the first device of the list is selected and the speed is 8.
    // The first log line above starts from the same speed.
    EXPECT_EQ(
        states[0]["settings"],
        (nlohmann::json{{"devices", devices}, {"selected", "/dev/disk/ata/cda/raw"}, {"speed", 8}, {"auto", false}}));
    // Taken after `undo`, yet the device and the speed are still the new ones: the command reaches
    // the window, and this test window only logs it.
    EXPECT_EQ(
        states[1]["settings"],
        (nlohmann::json{{"devices", devices}, {"selected", "/dev/disk/ata/cdb/raw"}, {"speed", 12}, {"auto", false}}));
    // The script's own `close` ended the window, so the end of the Dock must not report it a
    // second time.
    EXPECT_EQ(run.Of("window.close").size(), 1u);

    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0]["line"], 1);
    EXPECT_EQ(Message(errors[0]), "no settings window is open");
    EXPECT_EQ(errors[1]["line"], 12);
    EXPECT_EQ(Message(errors[1]), "the device list has no item \"/dev/none\"");
    EXPECT_EQ(errors[2]["line"], 13);
    EXPECT_EQ(errors[3]["line"], 14);
    EXPECT_EQ(errors[4]["line"], 16);
    EXPECT_EQ(Message(errors[4]), "no settings window is open");
}

TEST(DockKeys, AKeyIsOnePrintableCharacterOrAKeysName)
{
    // Taken: a letter, one of several bytes, a name, keys held with it.
    // Refused: a stray byte, controls (C0, DEL, C1), two characters, a
    // prefix with nothing after it.
    const std::vector<std::string> refused{"\xff", "\xc3", "\x7f", "\xc2\x9b", "ab", "Shift+", "Ctrl+\xe9"};
    std::string script = "key a\nkey \xc3\xa9\nkey Return\nkey Ctrl+Shift+Left\n";
    for (const std::string& word : refused) script += "key " + word + "\n";
    DockRun run = RunDock(script, TestPluginOptions());
    std::vector<nlohmann::json> errors = run.Of("error");
    // The count also proves that the four good keys passed: one refused there would make it one
    // more than the list.
    ASSERT_EQ(errors.size(), refused.size()) << run.output;
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i]["line"], 5 + i);
        EXPECT_NE(Message(errors[i]).find("is neither one printable character nor a key name"), std::string::npos)
            << Message(errors[i]);
    }
}

// The script names views and gives no coordinates. That a click landed is read from the settings
// log, where each click on a control leaves one line.
TEST(DockPointer, ClickViewClicksTheCentreOfTheFrontWindowsNamedViewAsAPersonWould)
{
    // The first and last lines are refused for different reasons: no window at all, and a window
    // without a view of that name.
    DockRun run = RunDock("click-view apply\n"
                          "right-click 1 1\n"
                          "pick Settings\n"
                          "click-view automatic\n" // inside a group, as state lists it
                          "click-view apply\n"
                          "click-view nothing\n",
                          TestPluginOptions());
    EXPECT_EQ(run.status, 1);
    const std::string w = " [window thread]";
    // The click switched the box on, so auto is true in the first line and still true when `apply`
    // is clicked. The same controls answer here as in the test that uses `auto` and `apply`.
    EXPECT_EQ(run.Logged("settings"), (Lines{
                                          "settings automatic device=/dev/disk/ata/cda/raw speed=8 auto=true" + w,
                                          "settings apply device=/dev/disk/ata/cda/raw speed=8 auto=true" + w,
                                      }));
    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(Message(errors[0]), "no window is open");
    EXPECT_EQ(Message(errors[1]), "the front window \"Test Settings\" has no view \"nothing\"");
}

TEST(DockSettings, SpeedTakesOnlyTheSlidersWholeNumbers)
{
    // Only the slider's own values pass: each refusal leaves the value as
    // it was, each accepted one moves it.
    DockRun run = RunDock("right-click 1 1\n"
                          "pick Settings\n"
                          "speed 0\nspeed 51\nspeed -3\nspeed 0.5\nspeed 100\nspeed +5\nspeed 1e1\n"
                          "speed 1\nstate\nspeed 50\nstate\n",
                          TestPluginOptions());
    // Status 1 comes from the seven refused speeds. Opening the window and the two speeds at the
    // ends must add no error.
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 7u);
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i]["line"], 3 + i);
        EXPECT_NE(Message(errors[i]).find("is not a whole number from 1 to 50"), std::string::npos)
            << Message(errors[i]);
    }
    std::vector<nlohmann::json> states = run.Of("state");
    ASSERT_EQ(states.size(), 2u);
    // Both ends belong to the range: 1 and 50 are each set and then read back through a state of
    // their own.
    EXPECT_EQ(states[0]["settings"]["speed"], 1);
    EXPECT_EQ(states[1]["settings"]["speed"], 50);
}

TEST(DockScript, AWrongCountOfWordsForATextSaysToQuote)
{
    // Five of the seven lines are refused. The last two, a bare `wait-jobs` and `wait-jobs 0.5`,
    // must pass, so fractions of a second are allowed though negative values are not.
    DockRun run = RunDock(
        "pick Erase Disk\nchoose /tmp/a b.iso\nclick 1\nwait-jobs 1 2\nwait-jobs -1\nwait-jobs\nwait-jobs 0.5\n",
        TestPluginOptions());
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> errors = run.Of("error");
    // The messages are read by index below, so the test stops if there are fewer than five.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(Message(errors[0]),
              "usage: pick LABEL; a LABEL with blanks goes in double quotes: pick \"Erase Disk (Fast)...\"");
    EXPECT_NE(Message(errors[1]).find("a PATH with blanks goes in double quotes"), std::string::npos);
    // Coordinates are no label: the usage alone.
    EXPECT_EQ(Message(errors[2]), "usage: click X Y");
    EXPECT_EQ(Message(errors[3]), "usage: wait-jobs [SECONDS]");
    // For the negative time the test holds just the line, so the wording of that message is free
    // to change.
    EXPECT_EQ(errors[4]["line"], 5);
    // With no job running, wait-jobs returns at once, with or without SECONDS.
}

TEST(DockScript, EveryCommandTakingATextSaysToQuoteItAndANumberIsQuotedAsWritten)
{
    // Each command whose word is a label, text, name or path, given that
    // word split at a blank.
    const Lines texts = {"pick", "choose", "device", "snapshot", "screenshot", "click-view", "type"};
    // The script is built from the list, so a command that takes a text is covered by adding its
    // name there. "my disc.iso" is two words, one more than each of these commands takes.
    std::string script;
    for (const std::string& name : texts) script += name + " my disc.iso\n";
    // Both numbers are refused, one for its range and one for its form. The message must quote
    // them with the minus signs as typed.
    script += "screen-wheel 1 1 -101\nscreen-wheel 1 1 --1\n";
    DockRun run = RunDock(script, TestPluginOptions());
    std::vector<nlohmann::json> errors = run.Of("error");
    // Seven commands and two numbers make nine lines and nine errors, so errors[i] belongs to line
    // i + 1.
    ASSERT_EQ(errors.size(), texts.size() + 2) << run.output;
    // The searched text ends with the opening quote of the example, because what stands inside the
    // quotes differs from command to command. It does include the command's own name, so a hint
    // copied from another command fails.
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_NE(Message(errors[i]).find(" with blanks goes in double quotes: " + texts[i] + " \""), std::string::npos)
            << Message(errors[i]);
    EXPECT_EQ(Message(errors[texts.size()]), "\"-101\" is not a whole number of notches from -100 to 100");
    EXPECT_EQ(Message(errors[texts.size() + 1]), "\"--1\" is not a whole number of notches from -100 to 100");
}

TEST(DockScript, HelpListsTheCommandsAndSaysOneCommandsForm)
{
    DockOptions options = TestPluginOptions();
    // Keeps standard output and standard error apart, so the test can tell which of the two the
    // list went to.
    options.splitOutput = true;
    DockRun run = RunDock("help\nhelp pick\nhelp nosuch\nhelp a b\n", options);
    // "help nosuch" and "help a b" are errors like those of other commands; the two good forms of
    // help are not.
    EXPECT_EQ(run.status, 1);
    // On standard output, not mixed into standard error.
    EXPECT_EQ(run.errors.find("the pointer enters the icon"), std::string::npos) << run.errors;
    // Every command on a line of its own, then the one command's form.
    for (const char* line : {"\n  enter ", "\n  screen-click X Y ", "\n  help [COMMAND] ", "\n  quit "})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in " << run.output;
    // Help on one command gives its usage line with the description right below it, indented by
    // two blanks.
    EXPECT_NE(run.output.find("usage: pick LABEL\n  choose an item of the open context menu\n"), std::string::npos)
        << run.output;
    // Its own line says where the list goes.
    EXPECT_NE(run.output.find("  help [COMMAND]      list the commands on standard output"), std::string::npos)
        << run.output;
    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(Message(errors[0]), "unknown command \"nosuch\"; help lists the commands");
    EXPECT_EQ(Message(errors[1]), "usage: help [COMMAND]");
}

TEST(DockSettings, TheFrontWindowIsTheNewestStillOpen)
{
    // The first window is changed while alone; the second opens over it,
    // so commands and state follow the second until it closes.
    DockRun run = RunDock("right-click 1 1\n"
                          "pick Settings\n"
                          "device /dev/disk/ata/cdb/raw\n"
                          "right-click 1 1\n"
                          "pick Settings\n"
                          "state\n"
                          "close\n"
                          "state\n",
                          TestPluginOptions());
    // Two settings windows may be open at once, and opening the second is no error.
    EXPECT_EQ(run.status, 0);
    std::vector<nlohmann::json> states = run.Of("state");
    ASSERT_EQ(states.size(), 2u);
    // The second window starts with its own default, the first device, although the first window
    // had been set to the other one. That difference is what tells the two apart here.
    EXPECT_EQ(states[0]["settings"]["selected"], "/dev/disk/ata/cda/raw");
    EXPECT_EQ(states[0]["windows"].size(), 2u);
    // `close` took the newer window, and the older one is in front again with the device chosen
    // before.
    EXPECT_EQ(states[1]["settings"]["selected"], "/dev/disk/ata/cdb/raw");
    EXPECT_EQ(states[1]["windows"].size(), 1u);
}

TEST(DockRequester, ChooseAndCancelAnswerTheFrontRequester)
{
    // Of the eleven lines, three are refused: `choose` before a requester is open, `choose` with a
    // device, and the second `cancel`, when the first has already closed the requester.
    DockRun run = RunDock("choose /x\n"
                          "right-click 1 1\n"
                          "pick Requester\n"
                          "choose /dev/zero\n"
                          "state\n"
                          "choose \"/tmp/a b\\\"c.iso\"\n"
                          "state\n"
                          "right-click 1 1\n"
                          "pick Requester\n"
                          "cancel\n"
                          "cancel\n",
                          TestPluginOptions());
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> opened = run.Of("requester.open");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]["path"], "/start/here");
    // This state comes right after the refused device, so it shows that the requester is still
    // open and its path unchanged.
    ASSERT_EQ(run.Of("state")[0]["requesters"].size(), 1u);
    EXPECT_EQ(run.Of("state")[0]["requesters"][0]["path"], "/start/here");
    const nlohmann::json frame = run.Of("state")[0]["requesters"][0]["frame"];
    ASSERT_EQ(frame.size(), 4u) << "[left, top, right, bottom]";
    // The test holds just that the frame isn't empty or turned round, so the requester's size and
    // place may change without breaking it.
    EXPECT_LT(frame[0], frame[2]);
    EXPECT_LT(frame[1], frame[3]);
    // After a successful choose the list is empty but still an array, so a reader can loop over it
    // without a test for null.
    EXPECT_EQ(run.Of("state")[1]["requesters"], nlohmann::json::array());
    // Inside double quotes the script's \" stands for a quote character, and the blank is kept.
    // One line also means that the cancelled requester reported no choice.
    EXPECT_EQ(run.Logged("chosen"), (Lines{"chosen /tmp/a b\"c.iso [window thread]"}));
    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0]["line"], 1);
    EXPECT_EQ(errors[1]["line"], 4) << "a device is not chosen, and the requester stays";
    EXPECT_EQ(Message(errors[1]), "choose failed: /dev/zero is a device, not a file");
    EXPECT_EQ(errors[2]["line"], 11);
    EXPECT_EQ(Message(errors[2]), "no file requester is open");
    EXPECT_TRUE(run.Of("window.open").empty()); // requesters are not windows here
}

// A FIFO, a device or a socket typed into the drawn requester is refused
// with a word beside its buttons; `state` reports that word, as it is
// all that tells the person why nothing was chosen.
TEST(DockRequester, StateSaysTheWordARefusedTypedNameGets)
{
    testsupport::TempDir dir;
    // A real FIFO is needed, since the refusal depends on what kind of file the path leads to.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // End puts the cursor behind "here", and four BackSpaces remove its four letters, so the typed
    // path is all the field holds. The path is typed in quotes in case the temporary folder's name
    // has a blank.
    DockRun run = RunDock("right-click 1 1\n"
                          "pick Requester\n"
                          "state\n"
                          // The test plug-in's requester starts unfocused,
                          // its field holding "here".
                          "click-view requester_field\n"
                          "key End\nkey BackSpace\nkey BackSpace\nkey BackSpace\nkey BackSpace\n"
                          "type \"" +
                              dir / "pipe" +
                              "\"\n"
                              "key Return\n"
                              "state\n",
                          TestPluginOptions());
    // The refusal happens inside the requester, in answer to a key press. To the script each
    // command worked, so the status is 0, unlike a refused `choose`.
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<nlohmann::json> states = run.Of("state");
    ASSERT_EQ(states.size(), 2u);
    ASSERT_EQ(states[0]["requesters"].size(), 1u);
    // The key is there with an empty text before anything is refused, so a reader of the state
    // needn't test for it.
    EXPECT_EQ(states[0]["requesters"][0]["word"], "");
    ASSERT_EQ(states[1]["requesters"].size(), 1u) << "a FIFO is not chosen, and the requester stays";
    // The word gives just the last part of the path, "pipe", and not the folder.
    EXPECT_EQ(states[1]["requesters"][0]["word"], "pipe is a FIFO, not a file") << states[1].dump();
    EXPECT_TRUE(run.Logged("chosen").empty());
}

// A window dragged by its title bar to a place past a float's range (a
// plain decimal of 43 digits) and back: `state` gives its frame in
// numbers all along, whole and with its size, and back where it was.
TEST(DockRequester, AWindowDraggedPastAnyScreenKeepsAFrameOfNumbers)
{
    // This is 10 to the power of 42; a float ends at about 3.4e38. It is written out in digits
    // because the script's numbers take no exponent.
    const std::string far = "1" + std::string(42, '0');
    // The window is dragged straight down: x stays 372 and y goes from 224 to the far value. The
    // second drag grips it out there and brings it back.
    DockRun run = RunDock("right-click 1 1\npick Requester\nstate\n"
                          "screen-drag 372 224 372 " +
                              far +
                              "\nstate\n"
                              "screen-drag 372 " +
                              far + " 372 224\nstate\n",
                          TestPluginOptions());
    std::vector<nlohmann::json> states = run.Of("state");
    ASSERT_EQ(states.size(), 3u) << run.output;
    const nlohmann::json start = states[0]["requesters"].at(0)["frame"];
    // The frame is 400 by 300 and centred on the 1024 by 768 screen. Its top is 234, so the grip
    // at y = 224 is 10 above it: the title bar lies outside the frame that the state gives.
    ASSERT_EQ(start, nlohmann::json::array({312, 234, 712, 534})) << "the grip at (372, 224) is on its title bar";
    const nlohmann::json away = states[1]["requesters"].at(0)["frame"];
    ASSERT_EQ(away.size(), 4u);
    // JSON has no form for infinity or NaN, and the library writes them as null. An edge that
    // overflowed would therefore show up here as something that is no number.
    for (const nlohmann::json& edge : away) ASSERT_TRUE(edge.is_number()) << away.dump();
    // The far position must not swallow the width: 712 - 312 = 400 before the drag, and the same
    // after it.
    EXPECT_EQ(away[2].get<double>() - away[0].get<double>(), 400) << away.dump();
    EXPECT_GT(away[1].get<double>(), 1e5) << away.dump();
    // Equal in all four edges, so the trip out and back has lost nothing to rounding.
    EXPECT_EQ(states[2]["requesters"].at(0)["frame"], start);
    EXPECT_TRUE(run.Of("error").empty()) << run.output;
}

// The first alert doesn't block anyone; the second holds the strip's thread until it is answered.
// Both are pressed with the same `ok`.
TEST(DockAlert, OkPressesTheFrontAlertAndAWaitingLooperGoesOn)
{
    DockRun run = RunDock("right-click 1 1\n"
                          "pick Alert\n"
                          "state\n"
                          "ok\n"
                          "ok\n"
                          "right-click 1 1\n"
                          "pick Ask\n"
                          "click 1 1\n"
                          "state\n"
                          "ok\n"
                          "state\n",
                          TestPluginOptions());
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> alerts = run.Of("alert");
    ASSERT_EQ(alerts.size(), 2u);
    // All fields of the event are compared, so a new field in the alert event has to be added here
    // too.
    EXPECT_EQ(alerts[0], (nlohmann::json{{"event", "alert"},
                                         {"title", "Test Alert"},
                                         {"text", "Something happened"},
                                         {"buttons", {"OK"}},
                                         {"waits", false}}));
    // Braces with strings give a JSON array, in the order of the buttons on the alert.
    EXPECT_EQ(alerts[1]["buttons"], (nlohmann::json{"Yes", "No"}));
    EXPECT_EQ(alerts[1]["waits"], true);
    std::vector<nlohmann::json> states = run.Of("state");
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0]["alerts"].size(), 1u);
    EXPECT_EQ(states[1]["alerts"][0]["title"], "Question");
    EXPECT_EQ(states[2]["alerts"], nlohmann::json::array());
    // While the strip's thread waits on the alert, the icon takes nothing.
    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 2u);
    // The second `ok` in a row: the first has already closed the alert.
    EXPECT_EQ(errors[0]["line"], 5);
    EXPECT_EQ(Message(errors[0]), "no alert is open");
    EXPECT_EQ(errors[1]["line"], 8);
    // `ok` on the alert with Yes and No gives the answer 0. The line is logged on the window's
    // thread, which shows that the thread which waited has gone on.
    EXPECT_EQ(run.Logged("answer"), (Lines{"answer 0 [window thread]"}));
    EXPECT_EQ(Pointer(run).size(), 4u); // the two right-clicks only
}

TEST(DockAlert, QuitReleasesALooperWaitingOnAnAlert)
{
    DockRun run = RunDock("right-click 1 1\npick Ask\nquit\n", TestPluginOptions());
    // Checked before anything else: a looper that is never released would keep the Dock from
    // ending.
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.errors;
    // An alert that is ended by `quit`, with no button pressed, answers -1, which can't be
    // mistaken for the index of a button.
    EXPECT_EQ(run.Logged("answer"), (Lines{"answer -1 [window thread]"}));
    EXPECT_EQ(run.Logged("destroyed").size(), 1u);
}

TEST(DockSnapshot, WritesTheViewAsPainted)
{
    testsupport::TempDir dir;
    // The second path is in a folder that doesn't exist, so that snapshot fails and the first must
    // still be written. The / binds tighter than the +, so each path is put together before it
    // joins the script.
    DockRun run =
        RunDock("snapshot " + dir / "icon.png" + "\nsnapshot " + dir / "no/icon.png" + "\n", TestPluginOptions());
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.Of("error").size(), 1u);
    EXPECT_EQ(run.Of("error")[0]["line"], 2);

    // The file is declared before the image that reads from it, so it is destroyed after it.
    os::File file(dir / "icon.png", O_RDONLY);
    os::BitmapImage image(&file);
    os::Bitmap* bitmap = image.LockBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetWidth(), 32);
    ASSERT_EQ(bitmap->GetHeight(), 20);
    // Wrong pixels are counted, which gives one failure with a number instead of up to 640 (32 x
    // 20) separate ones.
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 32; ++x) wrong += bitmap->GetPixel(x, y) != 0xff2080c0u;
    EXPECT_EQ(wrong, 0);
    // The bitmap belongs to the image and is given back after the last pixel has been read.
    image.UnlockBitmap();
}

TEST(DockClock, AdvanceNeedsTheManualClockAndWaitTakesWholeMilliseconds)
{
    // Without --manual-clock `advance` is refused. Of the three waits just `wait 5` is accepted,
    // the others being negative and a fraction.
    DockRun run = RunDock("advance 10\nwait 5\nwait -1\nwait 1.5\n", TestPluginOptions());
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0]["line"], 1);
    EXPECT_EQ(errors[1]["line"], 3);
    EXPECT_EQ(errors[2]["line"], 4);
}

TEST(DockClock, AnAdvancePastTheLargestTimeIsRefused)
{
    // From 1e9 us, 1023 steps of the largest allowed size still fit below
    // 2^63; the 1024th would wrap, and so would any after it.
    std::string script;
    // Each step is 2^53, and 1024 x 2^53 = 2^63, one more than the largest signed 64-bit value.
    // The clock's start of 1e9 is added to that, so the 1024th step is the first that doesn't fit.
    for (int i = 0; i < 1025; ++i) script += "advance 9007199254740992\n";
    script += "advance 1\n";
    DockOptions options = TestPluginOptions();
    options.arguments = {"--manual-clock"};
    DockRun run = RunDock(script, options);
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> errors = run.Of("error");
    // Two errors from 1026 lines, so the 1023 steps before them and the small one after them were
    // all accepted.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]["line"], 1024);
    EXPECT_EQ(errors[1]["line"], 1025);
    EXPECT_EQ(Message(errors[0]), "advance 9007199254740992 would take the clock past its largest time");
}

TEST(DockScript, ANulByteIsShownInTheMessageWithWhatFollows)
{
    // An array and not a pointer, so that sizeof gives its full length with the NUL bytes inside
    // it.
    const char script[] = "fo\0o bar\nclick 1\0x 2\n";
    // The length is passed because a string made from the pointer alone would end at the first
    // NUL, after "fo". The 1 taken off is the NUL that ends the literal.
    DockRun run = RunDock(std::string(script, sizeof script - 1), TestPluginOptions());
    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 2u);
    // The NUL appears as a backslash and a zero, and the letter after it isn't lost.
    EXPECT_EQ(Message(errors[0]), "unknown command \"fo\\0o\"");
    // Read as a C string this word would be a valid 1; the whole word has to be looked at to
    // refuse it.
    EXPECT_EQ(Message(errors[1]), "\"1\\0x\" is not a number");
}

} // namespace
