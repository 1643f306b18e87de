/*
 * Plays script commands against the Dock: each line is looked up in a table, its words are
 * counted, and its handler runs; a refusal or failure becomes an error report rather than ending
 * the script. The icon's commands build steps that are posted as tasks to the strip window and
 * call the view directly, while the screen commands go through the input router. Handlers that
 * need a task's result settle the Dock before reading it. Pointer position and held buttons are
 * kept between icon commands, so a press, a move and a release may come on separate lines.
 */
#include "Player.h"

#include "DesktopWatcher.h"
#include "Dock.h"
#include "StateReport.h"

#include <os/Bitmap.h>
#include <os/Desktop.h>
#include <os/Menu.h>
#include <os/Time.h>
#include <os/View.h>
#include <os/Window.h>
#include <os/Alert.h>
#include <os/FileRequester.h>
#include <os/Painter.h>
#include <os/PngEncoder.h>
#include <os/InputRouter.h>
#include <os/WindowDecor.h>
#include <os/Screen.h>
#include <os/Utf8.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

// The dock and the watcher are kept by reference, here and in the settings shortcuts, so both must
// outlive the player. The manual clock flag switches no clock; it only decides whether Advance is
// refused.
Player::Player(Dock& dock, DesktopWatcher& watcher, bool manualClock)
    : m_Dock(dock), m_Watcher(watcher), m_Settings(dock, watcher), m_ManualClock(manualClock)
{}

// Run, Help, GetHelp and GetCommandNames all read this one table, so a new row is at once runnable
// and listed. A row gives the name, the argument words as shown, how many words are required, the
// handler and the help text, then optionally how many more words may follow and a quoted example.
const std::vector<Player::Command>& Player::Commands()
{
    // Built once, at the first call, and constant from then on, so the pointers and iterators that
    // Run and Help take into it stay good.
    static const std::vector<Command> commands = {
        {"enter", "", 0, &Call<&Player::Enter>, "the pointer enters the icon"},
        {"leave", "", 0, &Call<&Player::Leave>, "the pointer leaves the icon"},
        {"move", "X Y", 2, &Call<&Player::MoveTo>, "the pointer moves to (X, Y)"},
        {"press", "B X Y", 3, &Call<&Player::Press>, "button B (1 primary, 2 secondary) goes down at (X, Y)"},
        {"release", "X Y", 2, &Call<&Player::Release>, "the buttons come up at (X, Y)"},
        {"click", "X Y", 2, &Call<&Player::Click>, "primary press and release"},
        {"double-click", "X Y", 2, &Call<&Player::DoubleClick>, "two clicks at once"},
        {"right-click", "X Y", 2, &Call<&Player::RightClick>, "secondary press and release"},
        {"drag", "X1 Y1 X2 Y2", 4, &Call<&Player::Drag>, "primary press at (X1, Y1), move to (X2, Y2), release"},
        {"pick", "LABEL", 1, &Call<&Player::Pick>, "choose an item of the open context menu", 0,
         "\"Erase Disk (Fast)...\""},
        {"choose", "PATH", 1, &Call<&Player::Choose>, "the open file requester reports PATH as chosen", 0,
         "\"my images/disc one.iso\""},
        {"cancel", "", 0, &Call<&Player::Cancel>, "the open file requester closes with no choice"},
        {"ok", "", 0, &Call<&Player::Ok>, "press the button of the frontmost alert"},
        {"device", "TEXT", 1, &Shortcut<&SettingsShortcuts::Device>, "select TEXT in the settings window's device list",
         0, "\"My Drive\""},
        {"speed", "N", 1, &Shortcut<&SettingsShortcuts::Speed>, "move the speed slider to N (a whole number, 1 to 50)"},
        {"auto", "on|off", 1, &Shortcut<&SettingsShortcuts::Auto>, "tick / clear the automatic check box"},
        {"apply", "", 0, &Shortcut<&SettingsShortcuts::Apply>, "press Apply in the settings window"},
        {"undo", "", 0, &Shortcut<&SettingsShortcuts::Undo>, "press Undo in the settings window"},
        {"close", "", 0, &Shortcut<&SettingsShortcuts::Close>, "ask the settings window to close"},
        {"state", "", 0, &Call<&Player::State>, "report what is open"},
        {"snapshot", "FILE", 1, &Call<&Player::Snapshot>, "write the icon as last painted to FILE as PNG", 0,
         "\"my icon.png\""},
        {"screenshot", "FILE", 1, &Call<&Player::Screenshot>, "write the whole screen as it looks now to FILE as PNG",
         0, "\"my screen.png\""},
        {"wait", "MS", 1, &Call<&Player::Wait>, "wait MS milliseconds of real time"},
        {"advance", "US", 1, &Call<&Player::Advance>, "move the manual clock on by US microseconds"},
        {"wait-jobs", "[SECONDS]", 0, &Call<&Player::WaitJobs>, "wait until no job runs (at most SECONDS, default 600)",
         1},
        {"help", "[COMMAND]", 0, &Call<&Player::Help>,
         "list the commands on standard output, or say how COMMAND is written", 1},
        {"quit", "", 0, &Call<&Player::Quit>, "remove the plug-in and exit"},
        {"screen-move", "X Y", 2, &Call<&Player::ScreenMove>, "the pointer moves to screen point (X, Y)"},
        {"screen-press", "B X Y", 3, &Call<&Player::ScreenPress>, "button B goes down at screen point (X, Y)"},
        {"screen-release", "X Y", 2, &Call<&Player::ScreenRelease>, "the buttons come up at screen point (X, Y)"},
        {"screen-click", "X Y", 2, &Call<&Player::ScreenClick>, "primary press and release at a screen point"},
        {"screen-double-click", "X Y", 2, &Call<&Player::ScreenDoubleClick>, "two clicks at a screen point"},
        {"screen-right-click", "X Y", 2, &Call<&Player::ScreenRightClick>,
         "secondary press and release at a screen point"},
        {"screen-drag", "X1 Y1 X2 Y2", 4, &Call<&Player::ScreenDrag>,
         "press at (X1, Y1), move there, release at (X2, Y2)"},
        {"click-view", "NAME", 1, &Call<&Player::ClickView>,
         "a primary click at the centre of the front window's view NAME (as state names its views)", 0, "\"my view\""},
        {"screen-wheel", "X Y STEPS", 3, &Call<&Player::ScreenWheel>,
         "the wheel turns STEPS notches at a screen point (positive: towards the person, as a list scrolls down)"},
        {"key", "NAME", 1, &Call<&Player::KeyCommand>,
         "a key goes down and up in the focused window (Shift+NAME, Ctrl+NAME, Alt+NAME: with Shift, Control or "
         "Alt held)"},
        {"type", "TEXT", 1, &Call<&Player::Type>, "each character of TEXT as a key", 0, "\"my disc.iso\""},
    };
    return commands;
}

// The blank goes in only when there are arguments, so "enter" has none trailing and "move" becomes
// "move X Y".
std::string Player::Usage(const Command& command)
{
    return std::string(command.name) + (*command.arguments ? " " : "") + command.arguments;
}

std::string Player::GetHelp()
{
    std::string help = "Commands, one a line (quote words with blanks: \"a b\"):\n";
    for (const Command& command : Commands()) {
        std::string usage = Usage(command);
        // Pads the usage to 20 columns, but leaves at least one blank after a longer one: "move X
        // Y" (8 characters) grows to 20, while "screen-double-click X Y" (23) grows to 24 and its
        // help starts further right.
        usage.resize(std::max<size_t>(usage.size() + 1, 20), ' ');
        help += "  " + usage + command.help + "\n";
    }
    return help;
}

std::vector<std::string> Player::GetCommandNames()
{
    std::vector<std::string> names;
    for (const Command& command : Commands()) names.push_back(command.name);
    return names;
}

// With no word it prints the whole list, with one the usage of that command. An unknown name is
// refused before anything is printed, and Run reports it as an error like any other refusal.
void Player::Help(const Words& words)
{
    std::string text;
    if (words.empty()) {
        text = GetHelp();
    } else {
        auto command =
            std::find_if(Commands().begin(), Commands().end(), [&](const Command& c) { return words[0] == c.name; });
        if (command == Commands().end()) throw Refusal("unknown command \"" + words[0] + "\"; help lists the commands");
        text = "usage: " + Usage(*command) + "\n  " + command->help + "\n";
        if (command->quoted)
            text += std::string("  a ") + command->arguments + " with blanks goes in double quotes: " + command->name +
                    " " + command->quoted + "\n";
    }
    // On standard output, where a person at the terminal or a pipe reads
    // the Dock's answers; each event is a line of its own, so the lines
    // of help never split one.
    std::fputs(text.c_str(), stdout);
    // Output to a pipe is held back in a buffer by default, so without the flush a reader waiting
    // for the answer could wait until much more had been printed.
    std::fflush(stdout);
}

// Runs one script line and returns false once quit has been played. Nothing derived from
// std::exception leaves it: a Refusal is reported in its own words, anything else with the
// command's name before it.
bool Player::Run(const Script::Line& line)
{
    // Set before anything can be reported, so that an error in this line is not put down to the
    // line before.
    m_Watcher.SetLine(line.number);
    // A line the script reader found wrong is only reported, and its words are not looked at. A
    // line with neither error nor words runs nothing, yet still reaches EndCommand below.
    if (!line.error.empty()) {
        m_Watcher.Error(line.error);
    } else if (!line.words.empty()) {
        const std::string& name = line.words.front();
        const Command* command = nullptr;
        for (const Command& c : Commands())
            if (name == c.name) command = &c;
        try {
            if (!command) throw Refusal("unknown command \"" + name + "\"");
            Words arguments(line.words.begin() + 1, line.words.end());
            // Handlers index their words without checking, relying on this test. "wait-jobs"
            // requires 0 and allows 1 more, so it takes none or one; "drag" requires 4 and takes
            // exactly 4.
            if (arguments.size() < command->count || arguments.size() > command->count + command->optional) {
                std::string usage = "usage: " + Usage(*command);
                // Most often a label such as Erase Disk (Fast)... split at its blanks.
                if (command->quoted)
                    usage += std::string("; a ") + command->arguments +
                             " with blanks goes in double quotes: " + command->name + " " + command->quoted;
                throw Refusal(usage);
            }
            command->run(*this, arguments);
        } catch (const Refusal& refusal) {
            // This handler has to stand before the general one, which would put "failed:" in front
            // of what is meant as a plain answer to the script's writer.
            m_Watcher.Error(refusal.what());
        } catch (const std::exception& e) {
            m_Watcher.Error(name + " failed: " + e.what());
        }
    }
    // Reached after success, refusal, failure and blank lines alike, and also after quit, whose
    // flag is looked at only afterwards.
    m_Dock.EndCommand();
    return !m_Quit;
}

// Takes an optional sign, digits and at most one dot: "-.5" gives -0.5 and "12." gives 12, while
// ".", "+" and "1e5" are refused.
double Player::Coordinate(const std::string& word)
{
    // Plain decimals only: no exponents, hex, infinities or NaN.
    size_t start = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
    size_t digits = 0, dots = 0;
    bool plain = true;
    for (size_t i = start; i < word.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(word[i]))) ++digits;
        else if (word[i] == '.') ++dots;
        else plain = false;
    }
    if (!plain || digits == 0 || dots > 1) throw Refusal("\"" + word + "\" is not a number");
    // Several hundred digits pass the test above and come out as infinity. At clamps that to its
    // limit, and WaitJobs refuses it as longer than its longest wait.
    return std::strtod(word.c_str(), nullptr);
}

// Reads a whole number from 0 to max with no sign allowed, so "-5" and "+5" are refused and "007"
// is 7.
int64_t Player::Count(const std::string& word, int64_t max)
{
    // Eighteen digits always fit in 64 bits, so the conversion cannot overflow before the value is
    // compared with max.
    bool ok = !word.empty() && word.size() <= 18;
    for (char c : word) ok = ok && std::isdigit(static_cast<unsigned char>(c));
    int64_t value = ok ? std::strtoll(word.c_str(), nullptr, 10) : -1;
    if (!ok || value > max) throw Refusal("\"" + word + "\" is not a whole number from 0 to " + std::to_string(max));
    return value;
}

// Reads the words at `first` and the one after it as x and y; the caller's row in the table must
// require both.
os::Point Player::At(const Words& words, size_t first)
{
    // Held near the screen while still a double: a plain decimal may be
    // past a float's range, and a drag's steps are counted from it.
    auto bounded = [](double v) {
        constexpr double limit = os::InputRouter::COORDINATE_LIMIT;
        return static_cast<float>(std::clamp(v, -limit, limit));
    };
    return os::Point(bounded(Coordinate(words[first])), bounded(Coordinate(words[first + 1])));
}

// For commands that act on the icon: they need the plug-in's view as well as a strip window that
// is not held up by an alert. The two refusals tell a plug-in without a view from one that has
// been removed.
os::Window* Player::RequireStrip() const
{
    if (!m_Dock.GetView())
        throw Refusal(m_Dock.HasPlugin() ? "the plug-in has no view in the Dock"
                                         : "the plug-in was removed; there is no icon view");
    return RequireStripAnswered();
}

// The part of the check that Pick needs alone, since choosing from an open menu does not depend on
// the icon's view.
os::Window* Player::RequireStripAnswered() const
{
    os::Window* strip = m_Dock.GetStripWindow();
    if (m_Watcher.IsWaitingOnAlert(strip)) throw Refusal("the Dock window is waiting for an alert to be answered (ok)");
    return strip;
}

// Posts the steps to the strip window in order, one task each, and returns without waiting for
// them. A menu still open is closed first, so the steps do not act beneath it.
void Player::Pointer(std::vector<Step> steps)
{
    os::Window* strip = RequireStrip();
    strip->PostTask([] {
        if (os::Menu* menu = os::Desktop::Get().GetOpenMenu()) menu->Close();
    });
    for (Step& step : steps) {
        strip->PostTask([this, step = std::move(step)] {
            // The view is asked for anew in each task, because an earlier step may have made the
            // plug-in go away; the steps left over then do nothing.
            if (os::View* view = m_Dock.GetView()) m_Dock.Guard(step.name, [&] { step.call(view); });
        });
    }
}

// The icon view's commands call the view directly, as their transits are
// fixed; each then tells the input router where the pointer is (and, for a
// transit, which window the pointer is over), so the router's next act
// starts from what the view was told.
Player::Step Player::Down(os::Point at, int button)
{
    // Position and buttons change when the step is built, not when its task runs. Steps must
    // therefore be built in the order they are to happen, because Move and Up copy the buttons
    // held at that moment.
    m_Pointer = at;
    m_Buttons |= os::ButtonMask(button);
    return {"MouseDown", [at, button](os::View* view) {
                os::InputRouter::Get().PointerPlaced(view->ConvertToScreen(at));
                view->MouseDown(at, static_cast<uint32_t>(button));
            }};
}

Player::Step Player::Up(os::Point at)
{
    m_Pointer = at;
    // The view is told which buttons were held before the release, so the mask is copied before it
    // is cleared. With no press before it, the mask is 0.
    uint32_t buttons = m_Buttons;
    m_Buttons = 0;
    return {"MouseUp", [at, buttons](os::View* view) {
                os::Point screen = view->ConvertToScreen(at);
                os::InputRouter::Get().PointerPlaced(screen);
                view->MouseUp(at, buttons, nullptr);
                // Asked after the view has had its MouseUp, and with true where Move passes false:
                // this is the end of a drag, not another move of it. The screen is marked changed
                // only when the desktop answers true.
                if (os::Desktop::Get().FollowDrag(screen, true)) os::Screen::Get().Changed();
            }};
}

// Without a transit code the pointer moves to `at`, and the code says
// whether that lies inside the view's bounds or outside.
Player::Step Player::Move(os::Point at, std::optional<os::mouse_transit> transit)
{
    // Enter and Leave pass a transit code along with the remembered point, so there is nothing new
    // to remember for them.
    if (!transit) m_Pointer = at;
    uint32_t buttons = m_Buttons;
    return {
        "MouseMove", [at, transit, buttons](os::View* view) {
            // A given transit code wins; otherwise the bounds decide. In a view whose bounds run
            // from 0 to 63 both ways, "move 10 10" is sent as inside and "move 80 10" as outside.
            int code = transit ? *transit : view->GetBounds().DoIntersect(at) ? os::MOUSE_INSIDE : os::MOUSE_OUTSIDE;
            os::Point screen = view->ConvertToScreen(at);
            os::Window* window = view->GetWindow();
            if (code == os::MOUSE_OUTSIDE || !window) {
                // The view follows the pointer out of it; it is over no other.
                os::InputRouter::Get().PointerPlaced(screen);
            } else {
                // Noted before the call, so a view that leaves the window
                // meanwhile is forgotten there.
                bool over = code != os::MOUSE_EXITED;
                // On leaving, the window's pointer view is cleared and the router gets a null
                // window; on entering or moving inside, both are told of this view and its window.
                window->SetPointerView(over ? view : nullptr);
                os::InputRouter::Get().PointerPlaced(screen, over ? window : nullptr);
            }
            view->MouseMove(at, code, buttons, nullptr);
            // A drag's picture follows the script's pointer too.
            if (os::Desktop::Get().FollowDrag(screen, false)) os::Screen::Get().Changed();
        }};
}

// Uses the point of the last icon command that gave one, since "enter" has no coordinates of its
// own.
void Player::Enter(const Words&) { Pointer({Move(m_Pointer, os::MOUSE_ENTERED)}); }

void Player::Leave(const Words&) { Pointer({Move(m_Pointer, os::MOUSE_EXITED)}); }

void Player::MoveTo(const Words& words) { Pointer({Move(At(words, 0), std::nullopt)}); }

void Player::Press(const Words& words)
{
    // The word is compared as text, so "01" is refused too. The button is checked before the
    // point, so with both wrong it is the button that is reported.
    if (words[0] != "1" && words[0] != "2") throw Refusal("the button is 1 (primary) or 2 (secondary)");
    int button = words[0] == "1" ? 1 : 2;
    os::Point at = At(words, 1);
    Pointer({Down(at, button)});
}

void Player::Release(const Words& words) { Pointer({Up(At(words, 0))}); }

// Builds a down and an up for each click, so a double click is four steps: down, up, down, up.
// They go to Pointer in one call and are queued together, within a single command.
std::vector<Player::Step> Player::Clicks(os::Point at, int button, int count)
{
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        steps.push_back(Down(at, button));
        steps.push_back(Up(at));
    }
    return steps;
}

void Player::Click(const Words& words) { Pointer(Clicks(At(words, 0), os::MOUSE_PRIMARY, 1)); }

void Player::DoubleClick(const Words& words) { Pointer(Clicks(At(words, 0), os::MOUSE_PRIMARY, 2)); }

void Player::RightClick(const Words& words) { Pointer(Clicks(At(words, 0), os::MOUSE_SECONDARY, 1)); }

void Player::Drag(const Words& words)
{
    os::Point from = At(words, 0), to = At(words, 2);
    std::vector<Step> steps;
    // Built in this order so that the move carries the primary button and the release clears it; a
    // move built before the press would look like one with no button held. The pointer goes to the
    // end in one move, unlike ScreenDrag.
    steps.push_back(Down(from, 1));
    steps.push_back(Move(to, std::nullopt));
    steps.push_back(Up(to));
    Pointer(std::move(steps));
}

void Player::Pick(const Words& words)
{
    std::vector<std::string> items;
    // The items are not used here; the call only tells whether a menu is open, so that a closed
    // one is refused differently from a wrong label.
    if (!m_Watcher.GetMenuItems(items)) throw Refusal("no menu is open");
    os::Window* strip = RequireStripAnswered();
    os::String label(words[0]);
    // Shared with the task rather than captured by reference: when the Dock does not settle in
    // time, this method returns while the task may still be to run, and a local variable would be
    // gone by then.
    auto picked = std::make_shared<bool>(false);
    strip->PostTask([this, label, picked] {
        if (os::Menu* menu = os::Desktop::Get().GetOpenMenu())
            m_Dock.Guard("picking \"" + label.str() + "\"", [&] { *picked = menu->Pick(label); });
    });
    // Unsettled, the task's result can't be read yet; the missed deadline
    // is already reported.
    if (!m_Dock.Settle()) return;
    if (!*picked) throw Refusal("the open menu has no item \"" + words[0] + "\"");
}

// Takes the last of the open requesters, so with several open, Choose and Cancel answer that one
// first. It throws rather than return null, so callers use the result unchecked.
os::FileRequester* Player::RequireRequester() const
{
    std::vector<os::FileRequester*> requesters = m_Watcher.GetRequesters();
    if (requesters.empty()) throw Refusal("no file requester is open");
    return requesters.back();
}

void Player::Choose(const Words& words) { RequireRequester()->Choose(os::String(words[0])); }

void Player::Cancel(const Words&) { RequireRequester()->Cancel(); }

// Presses button 0 of the last alert in the watcher's list, whatever other buttons it has. It does
// not ask for the strip, as it must work just when the strip is waiting on that alert.
void Player::Ok(const Words&)
{
    std::vector<os::Alert*> alerts = m_Watcher.GetAlerts();
    if (alerts.empty()) throw Refusal("no alert is open");
    alerts.back()->PressButton(0);
}

void Player::State(const Words&) { m_Watcher.Emit(StateReport(m_Dock, m_Watcher, m_Settings).Make()); }

// The pixels are copied in a task of the strip window, but the file is written afterwards by the
// caller, so the window is not held up by the encoding. The copy is shared with the task for the
// same reason as in Pick.
void Player::Snapshot(const Words& words)
{
    os::Window* strip = RequireStrip();
    auto copy = std::make_shared<std::unique_ptr<os::Bitmap>>();
    strip->PostTask([this, strip, copy] {
        os::View* view = m_Dock.GetView();
        os::Bitmap* raster = strip->GetRaster();
        // Each early return leaves the copy empty, which becomes the refusal after the Dock has
        // settled.
        if (!view || !raster) return;
        os::Rect bounds = view->GetBounds();
        if (!bounds.IsValid()) return;
        os::Point origin = view->ConvertToWindow(os::Point(0, 0));
        // Rectangles include their edges, so a Width() of 63 means 64 pixels. The origin is
        // rounded down to a whole pixel of the window.
        int width = static_cast<int>(bounds.Width()) + 1, height = static_cast<int>(bounds.Height()) + 1;
        int left = static_cast<int>(std::floor(origin.x)), top = static_cast<int>(std::floor(origin.y));
        // A copy of the view's pixels; what lies outside the window stays
        // clear, as a new bitmap is.
        auto bitmap = std::make_unique<os::Bitmap>(width, height);
        // The source is this same rectangle moved to the view's place in the window: with the view
        // at (5, 3), pixel (0, 0) of the copy comes from (5, 3) of the raster. Both have one size,
        // so nothing is scaled.
        os::Rect within = bitmap->GetBounds();
        os::Painter(*bitmap, within)
            .DrawBitmap(*raster, within + os::Point(static_cast<float>(left), static_cast<float>(top)), within);
        *copy = std::move(bitmap);
    });
    // Until the Dock has settled, the task may still be writing the copy, so it must not be read.
    if (!m_Dock.Settle()) return;
    if (!*copy) throw Refusal("the icon view has nothing painted to write");
    try {
        os::PngEncoder::Write(**copy, os::String(words[0]));
    } catch (const std::exception& e) {
        throw Refusal(std::string("cannot write the snapshot: ") + e.what());
    }
}

void Player::Screenshot(const Words& words)
{
    // The composed screen goes to the file band by band, never whole.
    os::Bitmap screen(1, 1);
    // With a screen source set, the picture is what that source puts into the bitmap; without one,
    // the bitmap goes unused and the platform's own composed screen is written.
    if (m_ScreenSource && !m_ScreenSource(screen)) throw Refusal("cannot read the display's screen");
    try {
        if (m_ScreenSource) os::PngEncoder::Write(screen, os::String(words[0]));
        else os::Screen::Get().WritePicture(os::String(words[0]));
    } catch (const std::exception& e) {
        throw Refusal(std::string("cannot write the screenshot: ") + e.what());
    }
}

// Sleeps on the calling thread for at most a day (86,400,000 ms). A manual clock does not move
// meanwhile; that takes Advance.
void Player::Wait(const Words& words)
{
    int64_t ms = Count(words[0], 24 * 3600 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Player::Advance(const Words& words)
{
    int64_t us = Count(words[0], INT64_C(1) << 53);
    if (!m_ManualClock) throw Refusal("advance needs the manual clock (--manual-clock)");
    // The script alone moves the manual clock, so nothing moves it between
    // this check and the step. Past the largest time it would wrap round
    // to the distant past.
    if (us > std::numeric_limits<os::bigtime_t>::max() - os::get_system_time())
        throw Refusal("advance " + words[0] + " would take the clock past its largest time");
    // Has to come before Expire, which compares the notices' times with the clock as it stands
    // then.
    os::advance_manual_clock(us);
    // What the clock's move ends is gone when the command returns.
    m_Dock.GetNotices().Expire();
}

void Player::WaitJobs(const Words& words)
{
    const double longest = 24 * 3600;
    // Fractions are allowed: "1.5" waits up to 1500 ms, and rounding up makes "0.0005" 1 ms rather
    // than none. The default of 600 is within the range, so the refusal below reads words[0] only
    // when there is one.
    double seconds = words.empty() ? 600 : Coordinate(words[0]);
    if (seconds < 0 || seconds > longest)
        throw Refusal("\"" + words[0] + "\" is not a number of seconds from 0 to " +
                      std::to_string(static_cast<int>(longest)));
    auto timeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000)));
    if (!m_Watcher.WaitForJobs(timeout))
        throw Refusal("a job still runs after " + (words.empty() ? "600" : words[0]) + " s");
}

// Only sets the flag; Run still ends the command and then returns false to its caller.
void Player::Quit(const Words&) { m_Quit = true; }

namespace {
// A screen drag moves the pointer on its way in steps of at most this many
// pixels, as a hand does, and in at most so many steps.
constexpr float DRAG_STEP = 8.0f;
constexpr int DRAG_MOST_STEPS = 64;
// The most notches one wheel command turns, either way.
constexpr int64_t MOST_WHEEL_STEPS = 100;

} // namespace

// The screen's pointer goes by the input router alone, as a person's hand
// on a live display does: these four are the only calls the screen
// commands make of it for the pointer's moves and buttons.
void Player::MoveAt(const os::Point& at) { os::InputRouter::Get().PointerMoved(at); }

void Player::DownAt(const os::Point& at, int button) { os::InputRouter::Get().ButtonDown(button, at); }

void Player::UpAt(const os::Point& at) { os::InputRouter::Get().ButtonUp(at); }

// The pointer is moved once, before the first press, so the router already has it in place when
// the button goes down; the clicks that follow stay at that point.
void Player::ClickAt(const os::Point& at, int button, int count)
{
    MoveAt(at);
    // Clicks in a row; whether they make a double click is the platform's
    // rule, timed by whoever takes them.
    for (int i = 0; i < count; ++i) {
        DownAt(at, button);
        UpAt(at);
    }
}

// The screen commands take screen points and leave alone the position and buttons kept for the
// icon's commands, so an "enter" after a "screen-move" still uses the icon's last point. They also
// do without RequireStrip, and so work with no icon view.
void Player::ScreenMove(const Words& words) { MoveAt(At(words, 0)); }

void Player::ScreenPress(const Words& words)
{
    if (words[0] != "1" && words[0] != "2" && words[0] != "3")
        throw Refusal("the button is 1 (primary), 2 (secondary) or 3 (middle)");
    // The test above leaves just "1", "2" or "3", so subtracting '0' from the one character gives
    // the button's number.
    DownAt(At(words, 1), words[0][0] - '0');
}

void Player::ScreenRelease(const Words& words) { UpAt(At(words, 0)); }

void Player::ScreenClick(const Words& words) { ClickAt(At(words, 0), os::MOUSE_PRIMARY, 1); }

void Player::ScreenDoubleClick(const Words& words) { ClickAt(At(words, 0), os::MOUSE_PRIMARY, 2); }

void Player::ScreenRightClick(const Words& words) { ClickAt(At(words, 0), os::MOUSE_SECONDARY, 1); }

void Player::ClickView(const Words& words)
{
    // The front window: the newest still shown, the strip apart.
    os::Window* front = nullptr;
    // The loop runs on past a match, so the last visible window in the desktop's list is the one
    // taken.
    for (os::Window* window : os::Desktop::Get().GetWindows())
        if (window != m_Dock.GetStripWindow() && window->IsVisible()) front = window;
    if (!front) throw Refusal("no window is open");
    os::View* view = StateReport::FindView(front, words[0]);
    if (!view) throw Refusal("the front window \"" + front->GetTitle().str() + "\" has no view \"" + words[0] + "\"");
    os::Rect frame = StateReport::ScreenFrame(view);
    if (!frame.IsValid()) throw Refusal("the view \"" + words[0] + "\" has no room on the screen");
    // The edges are included, hence the 1 added: a view from 10 to 19 is ten pixels wide and is
    // clicked at (10 + 19 + 1) / 2 = 15. Rounding down keeps the point on a whole pixel.
    ClickAt(os::Point(std::floor((frame.left + frame.right + 1) / 2), std::floor((frame.top + frame.bottom + 1) / 2)),
            os::MOUSE_PRIMARY, 1);
}

void Player::ScreenDrag(const Words& words)
{
    os::Point from = At(words, 0), to = At(words, 2);
    MoveAt(from);
    DownAt(from, os::MOUSE_PRIMARY);
    os::Point delta = to - from;
    // The longer of the two axes sets the number of steps. From (0, 0) to (20, 10) it is 20, and
    // 20 / 8 rounded up makes 3 moves, the last at the end point. A drag of 1280 pixels is held to
    // 64 moves of 20 each, and one of no length still makes one move.
    float distance = std::max(std::fabs(delta.x), std::fabs(delta.y));
    int steps = std::clamp(static_cast<int>(std::ceil(distance / DRAG_STEP)), 1, DRAG_MOST_STEPS);
    for (int i = 1; i <= steps; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(steps);
        MoveAt(os::Point(from.x + delta.x * t, from.y + delta.y * t));
    }
    UpAt(to);
}

void Player::ScreenWheel(const Words& words)
{
    os::Point at = At(words, 0);
    // The sign is taken off first because Count reads digits only: "-3" is counted as 3 and turned
    // back to -3 for the wheel. A lone "-" leaves an empty word, which Count refuses.
    bool up = !words[2].empty() && words[2].front() == '-';
    int64_t steps = 0;
    try {
        steps = Count(up ? words[2].substr(1) : words[2], MOST_WHEEL_STEPS);
    } catch (const Refusal&) {
        // Said of the word as written, sign and all.
        throw Refusal("\"" + words[2] + "\" is not a whole number of notches from -" +
                      std::to_string(MOST_WHEEL_STEPS) + " to " + std::to_string(MOST_WHEEL_STEPS));
    }
    MoveAt(at);
    os::InputRouter::Get().Wheel(at, static_cast<float>(up ? -steps : steps));
}

void Player::KeyCommand(const Words& words)
{
    // Keys held with it come first: "Shift+Left", "Ctrl+A", "Alt+o".
    std::string key = words[0];
    uint32_t modifiers = 0;
    // Repeats until a pass strips nothing, so the prefixes may come in any order: "Alt+Shift+Left"
    // loses "Alt+" in the first pass and "Shift+" in the second, leaving "Left". A prefix is taken
    // off only when something follows it, so "Ctrl++" is the plus key with Control held.
    for (bool more = true; more;) {
        more = false;
        for (auto [prefix, bit] :
             {std::pair{"Shift+", os::MOD_SHIFT}, std::pair{"Ctrl+", os::MOD_CONTROL}, std::pair{"Alt+", os::MOD_ALT}})
            if (key.size() > std::strlen(prefix) && key.rfind(prefix, 0) == 0) {
                key.erase(0, std::strlen(prefix));
                modifiers |= bit;
                more = true;
            }
    }
    // One character a person could type: a valid sequence, not a control
    // (C0, DEL or C1); a stray byte is no key.
    const os::Utf8::Step step = os::Utf8::DecodeStep(key);
    // The one decoded character must fill the whole word: "é" is two bytes and one character and
    // passes, while "ab" stops after one byte and has to be a key name instead.
    const bool printable = step.found == os::Utf8::Found::Character && step.length == key.size() &&
                           (step.code >= 0xa0 || (step.code >= 0x20 && step.code < 0x7f));
    if (!printable && !os::KeyFromName(key, nullptr))
        throw Refusal("\"" + words[0] + "\" is neither one printable character nor a key name (" + os::KeyNames() +
                      "), with Shift+, Ctrl+ or Alt+ before it when held with Shift, Control or Alt");
    os::InputRouter::Get().Dispatch(os::InputEvent::ForKey(os::String(key), modifiers));
}

// Sends the text one character at a time, so "aé" with a line break after it becomes the keys "a",
// "é" and "Return". Control characters other than line break and tab are passed over without a
// report.
void Player::Type(const Words& words)
{
    const std::string& text = words[0];
    os::InputRouter& router = os::InputRouter::Get();
    for (size_t i = 0; i < text.size();) {
        // A byte that starts no valid character is a key of its own.
        size_t next = os::Utf8::NextEdge(text, i);
        std::string character = text.substr(i, next - i);
        i = next;
        // A line break or a tab in the text is the key of that name.
        if (character == "\n") character = "Return";
        else if (character == "\t") character = "Tab";
        else if (character == " ") character = "Space";
        else if (static_cast<unsigned char>(character[0]) < 0x20 || character[0] == 0x7f) continue;
        router.Key(os::String(character));
    }
}
