// torchlet-dock run as a program: its command line and exit statuses, and
// the life of a plug-in through it, also when the plug-in misbehaves.

#include "DockSession.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::DockBinary;
using testsupport::DockOptions;
using testsupport::DockRun;
using testsupport::RunDock;
using testsupport::TestPlugin;
using testsupport::TestPluginOptions;
using Names = std::vector<std::string>;

// Counts line ends, so a last line without one isn't counted. A message of exactly one line must
// therefore also end its line.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(DockCommandLine, ExitStatusSaysWhatWentWrong)
{
    // The script, a link to it and a copy of the plug-in all live here, so the cases can point
    // --events at them without harm to real files.
    testsupport::TempDir temp;
    const std::string& dir = temp.Path();
    testsupport::WriteFile(temp / "script", "quit\n");
    // The link has another path but leads to the same file, so comparing the two names as text
    // would not be enough to notice it.
    ASSERT_EQ(symlink((temp / "script").c_str(), (temp / "link").c_str()), 0);
    const std::string plugin = temp / "plugin.so";
    // A copy, so that a Dock which did write its events over the plug-in would not destroy the one
    // the other tests load.
    std::filesystem::copy_file(TestPlugin(), plugin);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string script;
        int status;
    };
    // The status is 2 when the Dock can't start on what it was given, 1 when the script ran but
    // had an error, and 0 otherwise. In "quit" the bad command after it is never reached, so the
    // status stays 0; in "unknown command" the error comes first, and the `quit` after it doesn't
    // clear it.
    const Case cases[] = {
        {"events file that is the script",
         {"--plugin", TestPlugin(), "--script", dir + "/script", "--events", dir + "/script"},
         "",
         2},
        {"events file that is a link to the script",
         {"--plugin", TestPlugin(), "--script", dir + "/script", "--events", dir + "/link"},
         "",
         2},
        {"events file that is the plug-in", {"--plugin", plugin, "--events", plugin}, "", 2},
        {"unknown option", {"--plugin", TestPlugin(), "--bogus"}, "", 2},
        {"option without its file", {"--plugin"}, "", 2},
        {"missing plug-in file", {"--plugin", dir + "/none.so"}, "", 2},
        {"file that is no shared object", {"--plugin", dir}, "", 2},
        {"shared object without init_dock_plugin", {"--plugin", TestPlugin("no-entry-plugin.so")}, "", 2},
        {"unreadable script", {"--plugin", TestPlugin(), "--script", dir + "/none"}, "", 2},
        {"script that is a folder", {"--plugin", TestPlugin(), "--script", dir}, "", 2},
        {"events file that can't be made", {"--plugin", TestPlugin(), "--events", dir + "/no/e.jsonl"}, "", 2},
        {"empty script", {"--plugin", TestPlugin()}, "", 0},
        {"quit", {"--plugin", TestPlugin()}, "quit\nbogus\n", 0},
        {"unknown command", {"--plugin", TestPlugin()}, "bogus\nquit\n", 1},
        {"wrong word count", {"--plugin", TestPlugin()}, "click 1\n", 1},
        {"bad number", {"--plugin", TestPlugin()}, "move 1 1e3\n", 1},
        {"bad quoting", {"--plugin", TestPlugin()}, "pick \"open\n", 1},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below, as all cases share the same checks.
        SCOPED_TRACE(c.name);
        DockOptions options = TestPluginOptions();
        // The cases name --plugin and --events themselves, and one leaves the file out on purpose,
        // so nothing of the usual options may be added.
        options.plugin.clear();
        options.events = false;
        options.arguments = c.arguments;
        DockRun run = RunDock(c.script, options);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, c.status) << run.errors;
        // A start that fails says so in one line on standard error and reports no events, so a
        // caller reading standard output gets nothing half done.
        if (c.status == 2) {
            EXPECT_EQ(Lines(run.errors), 1u) << run.errors;
            EXPECT_EQ(run.output, "");
        }
    }
    // The three refused events files must not have been opened for writing either, as that alone
    // would have emptied them. The script is compared by its text and the plug-in by its size.
    EXPECT_EQ(testsupport::ReadFile(temp / "script"), "quit\n");
    EXPECT_EQ(std::filesystem::file_size(plugin), std::filesystem::file_size(TestPlugin()));
}

TEST(DockCommandLine, HelpListsTheCommandsAndVersionIsOneLine)
{
    DockOptions options = TestPluginOptions();
    // --help and --version have to work alone, without a plug-in to load.
    options.plugin.clear();
    options.events = false;
    options.arguments = {"--help"};
    DockRun help = RunDock("", options);
    EXPECT_EQ(help.status, 0);
    // Single words are searched for and not the whole text, so the help may be reworded while the
    // options and commands stay listed.
    for (const char* word :
         {"--plugin", "--script", "--events", "--manual-clock", "--version", "double-click X Y", "snapshot FILE"})
        EXPECT_NE(help.output.find(word), std::string::npos) << word;

    options.arguments = {"--version"};
    DockRun version = RunDock("", options);
    EXPECT_EQ(version.status, 0) << version.errors;
    // This text has to be changed together with the program's version.
    EXPECT_EQ(version.output, "torchlet-dock 0.4\n");
    EXPECT_EQ(version.errors, "");
}

// Without --plugin the Dock takes the plug-in of the tree it sits in: the
// build tree's, else the install's; where a tree holds both, the build's.
TEST(DockCommandLine, DefaultPluginIsTheOneOfTheDocksTree)
{
    namespace fs = std::filesystem;
    // Both paths are relative to the root of the tree. The installed one is given relative to bin,
    // and lexically_normal folds the step out of it: "bin/../lib" becomes "lib".
    const std::string built = "plugins/Torchlet.so";
    // "lib/torchlet/plugins/Torchlet.so" in the usual layout.
    const std::string installed = fs::path("bin/" TORCHLET_INSTALLED_PLUGIN).lexically_normal().string();
    struct Case {
        const char* name;
        std::vector<std::string> present;
        std::string loaded;
    };
    const Case cases[] = {
        {"build tree", {built}, built},
        {"installed tree", {installed}, installed},
        {"both", {built, installed}, built},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir temp;
        fs::path root = temp.Path();
        // The Dock is copied into a tree made for the case, because it looks for the plug-in from
        // where its own program file is.
        fs::create_directories(root / "bin");
        fs::copy_file(DockBinary(), root / "bin" / "torchlet-dock");
        // Just the plug-ins this case lists are put in place. In "both" the two are copies of the
        // same file, so the path reported below is what tells which one was loaded.
        for (const std::string& file : c.present) {
            fs::create_directories((root / file).parent_path());
            fs::copy_file(TestPlugin(), root / file);
        }
        DockOptions options = TestPluginOptions();
        // With a plug-in named on the command line the default would not be looked for at all.
        options.plugin.clear();
        options.events = false;
        options.dock = (root / "bin" / "torchlet-dock").string();
        DockRun run = RunDock("quit\n", options);
        EXPECT_EQ(run.status, 0) << run.errors;
        // No events file is written in this test, so the path is read from the line on standard
        // output.
        EXPECT_NE(run.output.find("file=\"" + (root / c.loaded).string() + "\" identifier=\"TestPlugin\""),
                  std::string::npos)
            << run.output;
    }
}

TEST(DockLifecycle, QuitRemovesThePluginInTheDocksOrder)
{
    // The second script holds just a comment, so the end of the script alone has to take the
    // plug-in out in the same way.
    for (const char* script : {"quit\n", "# no quit: the end of the script does the same\n"}) {
        SCOPED_TRACE(script);
        DockRun run = RunDock(script, TestPluginOptions());
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.Names(), (Names{"plugin.loaded", "dock.add_view", "dock.remove_view"}));
        EXPECT_EQ(run.events[0]["identifier"], "TestPlugin");
        // The same size as the paint line in the log below: its right and bottom edges, 31 and 19,
        // are inside the rectangle, which makes 32 by 20.
        EXPECT_EQ(run.events[1]["width"], 32);
        EXPECT_EQ(run.events[1]["height"], 20);
        EXPECT_EQ(run.events[2]["thread"], -1);
        // The plug-in learns the Dock's looper (the strip window itself)
        // and its image id before Initialize; the view is attached and
        // detached on the strip window's thread, and destroyed before the
        // plug-in object.
        EXPECT_EQ(run.log, (std::vector<std::string>{"constructed", "initialize looper=dock_strip id=1",
                                                     "attached path=test-plugin.so [window thread]",
                                                     "paint 0 0 31 19 [window thread]", "delete",
                                                     "detached [window thread]", "view destroyed", "destroyed"}));
        // dump() puts the path in quotes and escapes it, as the output line does, so the
        // comparison also holds for a path with unusual characters.
        EXPECT_EQ(run.output, "plugin.loaded file=" + run.events[0]["file"].dump() +
                                  " identifier=\"TestPlugin\"\ndock.add_view width=32 height=20\n"
                                  "dock.remove_view thread=-1\n");
    }
}

TEST(DockLifecycle, SigtermEndsAConsoleDockAsQuitDoes)
{
    // While it waits for a command: the plug-in is removed, and the Dock
    // ends well before its script does.
    testsupport::LiveDock dock(TestPluginOptions());
    // The signal must not come before the view is up, or the test would say nothing about removing
    // a running plug-in.
    ASSERT_TRUE(dock.WaitForEvents("dock.add_view", 1)) << dock.Output();
    kill(dock.Pid(), SIGTERM);
    // Waits for the event itself first, so a Dock that ends without removing the plug-in is told
    // apart from one that is slow to end.
    EXPECT_TRUE(dock.WaitForEvents("dock.remove_view", 1, std::chrono::seconds(20))) << dock.Output();
    EXPECT_EQ(dock.Finish(), 0) << dock.Output();
    // Counted after the Dock has ended, so a second removal on the way out would be seen.
    EXPECT_EQ(dock.Count("dock.remove_view"), 1u);
}

TEST(DockLifecycle, AMisbehavingPluginIsReportedAndNeverCrashesTheDock)
{
    struct Case {
        const char* modes;
        Names names;
        const char* message; // part of the error's message
        const char* logged;  // a call that must still have happened
    };
    // A throw in Initialize means that no view is added, while a returned error is reported and
    // the view is added all the same. With keep-view there is no dock.remove_view, since the
    // plug-in never asked for it, and the view must still be destroyed.
    const Case cases[] = {
        {"throw-initialize",
         {"plugin.loaded", "error", "dock.remove_view"},
         "Initialize threw: Initialize fails on purpose",
         "destroyed"},
        {"fail-initialize",
         {"plugin.loaded", "error", "dock.add_view", "dock.remove_view"},
         "Initialize returned 7",
         "view destroyed"},
        {"throw-identifier",
         {"error", "plugin.loaded", "dock.add_view", "dock.remove_view"},
         "GetIdentifier threw",
         "destroyed"},
        {"throw-attach",
         {"plugin.loaded", "error", "dock.add_view", "dock.remove_view"},
         "AttachedToWindow threw",
         "view destroyed"},
        {"throw-delete", {"plugin.loaded", "dock.add_view", "error", "dock.remove_view"}, "Delete threw", "destroyed"},
        {"keep-view", {"plugin.loaded", "dock.add_view", "error"}, "did not ask for its view back", "view destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        DockOptions options = TestPluginOptions();
        // The test plug-in reads its way of failing from the environment, so one plug-in file
        // serves all the cases.
        options.env["TORCHLET_TEST_PLUGIN"] = c.modes;
        DockRun run = RunDock("quit\n", options);
        ASSERT_FALSE(run.timedOut);
        // The script is a bare `quit` and can't fail itself: an error of the plug-in alone makes
        // the status 1.
        EXPECT_EQ(run.status, 1);
        // The error and the view's events come from different threads, so
        // only what was reported is compared here, not the order.
        Names names = run.Names(), expected = c.names;
        // Sorted lists still show a missing, extra or doubled event, just not its place.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        std::vector<nlohmann::json> errors = run.Of("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0]["message"].get<std::string>().find(c.message), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0]["line"].get<int>(),
                  std::string(c.modes) == "throw-delete" || std::string(c.modes) == "keep-view" ? 1 : 0);
        EXPECT_EQ(run.Logged(c.logged).size(), 1u);
        // Exactly once, whatever went wrong before. The line "view destroyed" isn't counted here.
        EXPECT_EQ(run.Logged("destroyed").size(), 1u);
    }
}

TEST(DockLifecycle, TextsThatAreNotUtf8AreReportedReplaced)
{
    DockOptions options = TestPluginOptions();
    options.env["TORCHLET_TEST_PLUGIN"] = "bad-utf8";
    DockRun run = RunDock("right-click 1 1\nquit\n", options);
    // Bad text from the plug-in is repaired and not reported as an error, so the status stays 0.
    ASSERT_EQ(run.status, 0) << run.errors;
    // U+FFFD, the replacement character, in UTF-8.
    const std::string replaced = "\xef\xbf\xbd";
    ASSERT_EQ(run.Of("plugin.loaded").size(), 1u);
    // Two replacement characters stand side by side here, so a run of bad bytes isn't drawn
    // together into one.
    EXPECT_EQ(run.Of("plugin.loaded")[0]["identifier"], "Test" + replaced + replaced + "Plugin");
    ASSERT_EQ(run.Of("menu.open").size(), 1u);
    EXPECT_EQ(run.Of("menu.open")[0]["items"].back(), "Bad " + replaced + " Label");
    // The line on standard output has to carry the same repaired text as the event.
    EXPECT_NE(run.output.find("identifier=\"Test" + replaced + replaced + "Plugin\""), std::string::npos);
}

TEST(DockLifecycle, DraggingTheIconOutRemovesThePluginThenRefusesTheView)
{
    DockOptions options = TestPluginOptions();
    // An empty optional takes the variable out of the Dock's environment, so a value set where the
    // tests run can't change the notice.
    options.env["TORCHLET_COMMAND"] = std::nullopt;
    // The notice text has a blank and a single quote, which makes the command line shown later
    // depend on right quoting.
    options.arguments = {"--screen", "800x600", "--notice", "it's 1"};
    DockRun run = RunDock("drag 5 5 5 30\n"   // not far enough
                          "drag 5 5 5 30.5\n" // out
                          "click 1 1\n"
                          "state\n",
                          options);
    ASSERT_FALSE(run.timedOut);
    // The click on the third line fails, as the icon has gone by then. The drags and the `state`
    // after it are fine.
    EXPECT_EQ(run.status, 1);
    // The icon is 20 high: letting go at y = 30 leaves it in the strip, and 30.5 takes it out. The
    // first notice is the one from the command line. Nothing follows `state`, as there is no
    // plug-in left to remove at the end.
    EXPECT_EQ(run.Names(), (Names{"plugin.loaded", "notice", "dock.add_view", "dock.remove_plugin", "dock.remove_view",
                                  "notice", "error", "state"}));
    EXPECT_EQ(run.Of("error")[0]["line"], 3);
    // The notice says how to have it back: the Dock's own command line,
    // quoted for a shell, or the one its launcher was given.
    const std::string again = "Taken off the strip. To have it back, start it again: ";
    std::string said = run.Of("notice").back()["text"];
    EXPECT_TRUE(said.starts_with(again)) << said;
    EXPECT_NE(said.find(" --plugin "), std::string::npos) << said;
    // A shell can't hold a single quote inside single quotes, so the text is closed, the quote is
    // written with a backslash, and the text is opened again.
    EXPECT_TRUE(said.ends_with(" --screen 800x600 --notice 'it'\\''s 1'")) << said;
    // When the launcher's command is given it is used word for word, its own quotes included, and
    // the Dock's command line isn't shown.
    options.env["TORCHLET_COMMAND"] = "torchlet --recorder '/opt/my tools/wodim'";
    DockRun launched = RunDock("drag 5 5 5 30.5\n", options);
    // The options still hold --notice, so that text is the first notice and the one about the
    // strip is the second.
    ASSERT_EQ(launched.Of("notice").size(), 2u);
    EXPECT_EQ(launched.Of("notice")[1]["text"], again + "torchlet --recorder '/opt/my tools/wodim'");
    // Removed during the command that dragged it out, in the same order
    // as at the end, and only once.
    std::vector<std::string> tail(run.log.end() - 4, run.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"delete", "detached [window thread]", "view destroyed", "destroyed"}));
    // The release that ends the drag still reaches the view, before it is removed.
    EXPECT_EQ(run.Logged("up 5 30.5 1").size(), 1u);
}

TEST(DockLifecycle, ACommandThatDoesNotSettleIsAnErrorNotAHang)
{
    DockOptions options = TestPluginOptions();
    // Far shorter than the handler's 1.5 s, so `pick Hang` is sure to pass its deadline without
    // making the test slow.
    options.env["TORCHLET_DOCK_DEADLINE_MS"] = "200";
    // The handler sleeps 1.5 s; the wait gives it time to finish, so the
    // end is clean again.
    DockRun run = RunDock("right-click 1 1\npick Hang\nwait 3000\nquit\n", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> errors = run.Of("error");
    ASSERT_EQ(errors.size(), 1u);
    // The error belongs to the pick. The `wait 3000` after it must work as usual, although the
    // handler is still asleep when it begins.
    EXPECT_EQ(errors[0]["line"], 2);
    EXPECT_NE(errors[0]["message"].get<std::string>().find("still busy"), std::string::npos);
    EXPECT_EQ(run.Logged("destroyed").size(), 1u);

    // Still busy at the end: the Dock leaves without unloading anything
    // the plug-in may still be running.
    DockRun stuck = RunDock("right-click 1 1\npick Hang\n", options);
    ASSERT_FALSE(stuck.timedOut);
    EXPECT_EQ(stuck.status, 1);
    // Unloading code that a thread is still running would crash the Dock, so here the missing line
    // is the right result.
    EXPECT_TRUE(stuck.Logged("destroyed").empty());
}

TEST(DockLifecycle, NoDescriptorOfTheDockLeaksIntoChildProcesses)
{
    // The plug-in looks from inside the Dock's process and logs what a program started there would
    // inherit. Such a descriptor would stay open in that program after the Dock had closed its
    // own.
    DockRun run = RunDock("right-click 1 1\npick Descriptors\n", TestPluginOptions());
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Logged("inheritable descriptors:"),
              (std::vector<std::string>{"inheritable descriptors: none [window thread]"}));
}

// Runs the Dock on the test plug-in with exactly the given standard
// descriptors (a negative one closed) and `arguments` after --plugin; its
// status, or -1 when it had to be killed.
int RunDockOn(int in, int out, int err, const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {DockBinary(), "--plugin", TestPlugin()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The predicate says yes to every name, so no variable is filtered out.
    pid_t pid = testsupport::StartProcess(args, testsupport::Environment([](const std::string&) { return true; }), in,
                                          out, err);
    int status = 0;
    // A failed start gives -1 as well, and is tested first so that nothing waits for a process
    // that doesn't exist.
    if (pid < 0 || !testsupport::WaitForChild(pid, status, std::chrono::seconds(60))) return -1;
    // An end by a signal is turned into -1, which no exit status can be, so a caller can tell the
    // two apart.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DockLifecycle, AScriptThatCannotBeReadOnEndsWithStatus2AndOneLine)
{
    // Standard input on a folder: it opens, and the first read fails.
    testsupport::TempDir temp;
    // Opening a folder for reading succeeds, so the failure comes later, at the first read, when
    // the Dock has already begun.
    int folder = open(temp.Path().c_str(), O_RDONLY | O_CLOEXEC);
    int err = open((temp / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(RunDockOn(folder, null, err, {}), 2);
    // A file that can't be read counts as empty, so it fails the checks below without stopping the
    // test.
    std::string text = testsupport::ReadFile(temp / "err").value_or("");
    EXPECT_EQ(Lines(text), 1u) << text;
    EXPECT_NE(text.find("cannot read standard input"), std::string::npos) << text;
    close(folder);
    close(err);
    close(null);
}

TEST(DockLifecycle, WithStandardOutputClosedTheEventsFileHoldsOnlyEvents)
{
    testsupport::TempDir temp;
    testsupport::WriteFile(temp / "script", "bogus\nquit\n");
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // With descriptor 1 closed, the next file opened may be given that number. If that were the
    // events file, the lines meant for standard output would be mixed into it. Status 1 comes from
    // the "bogus" line.
    EXPECT_EQ(RunDockOn(null, -1, null, {"--events", temp / "events", "--script", temp / "script"}), 1);
    std::istringstream lines(testsupport::ReadFile(temp / "events").value_or(""));
    Names names;
    for (std::string line; std::getline(lines, line);) {
        // The last argument turns exceptions off, so a line that isn't JSON gives a value that is
        // no object, and the check below can show the line itself.
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(event.is_object()) << "not an event: " << line;
        names.push_back(event.value("event", ""));
    }
    EXPECT_EQ(names, (Names{"plugin.loaded", "dock.add_view", "error", "dock.remove_view"}));
    close(null);
}

// A reader of the event lines that goes away (`torchlet-dock | head -1`,
// a closed terminal window's pipe) must not end the Dock mid-script: the
// rest of the script runs, the plug-in is removed and the events file is
// whole.
TEST(DockLifecycle, AGoneReaderOfItsOutputDoesNotEndTheDock)
{
    testsupport::TempDir temp;
    std::string script;
    // Many commands, so that the Dock has to go on writing long after its first write has failed.
    for (int i = 0; i < 50; ++i) script += "state\n";
    testsupport::WriteFile(temp / "script", script + "quit\n");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Closed before the Dock starts, so even its first line finds no reader, and the result
    // doesn't depend on timing.
    close(ends[0]);
    // The default disposition, as a shell gives its commands.
    struct sigaction was {
    }, pipe{};
    // An ignored signal stays ignored in a program that is started. If the test runner ignored
    // SIGPIPE, the Dock would be spared without doing anything for it, so the default is set
    // first.
    pipe.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &pipe, &was);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    int status = RunDockOn(null, ends[1], null, {"--events", temp / "events", "--script", temp / "script"});
    // Put back before the checks, so the other tests in this process see the disposition they
    // began with.
    sigaction(SIGPIPE, &was, nullptr);
    EXPECT_EQ(status, 0) << "-1: a signal ended it";
    std::string events = testsupport::ReadFile(temp / "events").value_or("");
    // Fifty states, and one event each for loading the plug-in, adding the view and removing it.
    EXPECT_EQ(Lines(events), 53u) << events;
    EXPECT_NE(events.find("\"dock.remove_view\""), std::string::npos) << events;
    close(ends[1]);
    close(null);
}

TEST(DockLifecycle, TheEmptyPluginRunsToo)
{
    // A second plug-in, with a view of another width, has to load, take a click and go without an
    // error.
    DockOptions options = TestPluginOptions();
    options.plugin = TestPlugin("empty-plugin.so");
    DockRun run = RunDock("click 3 3\nquit\n", options);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Names(), (Names{"plugin.loaded", "dock.add_view", "dock.remove_view"}));
    EXPECT_EQ(run.events[1]["width"], 24);
}

TEST(DockLifecycle, ANoticeOfAnyLengthIsCutOnTheScreenAndInItsEvent)
{
    // 100 000 characters each: one word that cannot wrap, with a
    // two-byte character across the event's bound; and lines of words.
    const size_t characters = 100000, bound = 64 * 1024;
    // The first byte of the last character is at 65535 and its second at 65536, so a plain cut at
    // 65536 bytes would split it.
    std::string word = std::string(bound - 1, 'x') + "\xc3\xa9";
    // Fills up to 100000 characters: 65535 and 1 are there already, and 34464 follow.
    word += std::string(characters - (bound - 1) - 1, 'x');
    std::string words;
    // Each line is 14 characters but 15 bytes, as one letter takes two. The loop adds 7143 lines,
    // a little over 100000 characters.
    for (size_t count = 0; count < characters; count += 14) words += "some words \xc3\xa9 \n";
    DockOptions options = TestPluginOptions();
    options.arguments = {"--notice", word, "--notice", words};
    DockRun run = RunDock("state\nquit\n", options);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<nlohmann::json> events = run.Of("notice");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["text"], std::string(bound - 1, 'x')) << "not cut before the character across the bound";
    std::string cut = events[1]["text"];
    // The cut text has to be the unchanged beginning, with nothing such as dots put at its end.
    EXPECT_TRUE(words.starts_with(cut));
    EXPECT_LE(cut.size(), bound);
    // Not much may be given up to find the end of a character: the cut is at most three bytes
    // short of the bound.
    EXPECT_GT(cut.size(), bound - 4);
    // In UTF-8 a byte of the form 10xxxxxx continues a character. The first byte left out must not
    // be one, or the cut went through the middle.
    EXPECT_NE(static_cast<unsigned char>(words[cut.size()]) & 0xc0, 0x80) << "cut inside a character";

    ASSERT_EQ(run.Of("state").size(), 1u);
    nlohmann::json shown = run.Of("state")[0]["notices"];
    ASSERT_EQ(shown.size(), 2u) << shown.dump().substr(0, 400);
    for (const nlohmann::json& notice : shown) {
        // Bottom less top, as the frame is left, top, right, bottom.
        int height = notice["frame"][3].get<int>() - notice["frame"][1].get<int>();
        EXPECT_GT(height, 40);
        // Half of a screen 768 high, which is 384. The lower bound above makes sure the notice
        // wasn't shrunk to next to nothing instead.
        EXPECT_LE(height, 768 / 2);
    }
}

} // namespace
