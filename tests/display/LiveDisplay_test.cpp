// The Dock shown live on an X display: it opens only on a display that
// works, shows the strip as painted, answers the real pointer and ends
// the ways a person ends it. Each test runs its own X server.

#include "DockSession.h"
#include "PngPixels.h"
#include "SelectionOwner.h"
#include "TestSupport.h"
#include "X11Display.h"
#include "XClient.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <optional>
#include <regex>
#include <mutex>
#include <thread>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Keysyms only (no Xlib macros to clash with the test framework).
#include <X11/keysym.h>

using namespace testsupport;
using nlohmann::json;

namespace {

constexpr int ICON = 24; // the icon view's size, at screen (0, 0)

TEST(LiveKeys, NamesEachKeyAsTheScreenTakesIt)
{
    struct Case {
        unsigned long keysym;
        std::string name;
    };
    const Case cases[] = {
        {XK_Return, "Return"},
        {XK_KP_Enter, "Return"},
        {XK_Escape, "Escape"},
        {XK_ISO_Left_Tab, "Tab"},
        {XK_BackSpace, "BackSpace"},
        {XK_Delete, "Delete"},
        {XK_space, "Space"},
        {XK_KP_Left, "Left"},
        {XK_End, "End"},
        {XK_a, "a"},
        {XK_A, "A"},
        {XK_slash, "/"},
        {XK_asciitilde, "~"},
        {XK_eacute, "\xc3\xa9"},
        {XK_KP_7, "7"},
        {0x010020ac, "\xe2\x82\xac"}, // a Unicode keysym: the euro sign
        {XK_Shift_L, ""},
        {XK_F1, ""},
        {XK_F10, "F10"},
        {XK_Menu, "Menu"},
        {XK_Control_L, ""},
        {0x0100d800, ""},
        {0x01000007, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(X11Display::KeyName(c.keysym), c.name) << std::hex << c.keysym;
}

// The display hands on a key as the code the Dock knows it by, never as a
// name to be read back: every key the Dock names comes from its keys on
// the keyboard (the main ones and the keypad's), and a character comes as
// itself, with the modifiers held.
TEST(LiveKeys, EachKeyTheDockNamesArrivesAsItsCode)
{
    struct Case {
        os::KeyCode code;
        std::vector<unsigned long> keysyms;
    };
    using K = os::KeyCode;
    const Case cases[] = {
        {K::Return, {XK_Return, XK_KP_Enter}},
        {K::Escape, {XK_Escape}},
        {K::Tab, {XK_Tab, XK_ISO_Left_Tab}},
        {K::BackSpace, {XK_BackSpace}},
        {K::Delete, {XK_Delete, XK_KP_Delete}},
        {K::Space, {XK_space, XK_KP_Space}},
        {K::Up, {XK_Up, XK_KP_Up}},
        {K::Down, {XK_Down, XK_KP_Down}},
        {K::Left, {XK_Left, XK_KP_Left}},
        {K::Right, {XK_Right, XK_KP_Right}},
        {K::Home, {XK_Home, XK_KP_Home}},
        {K::End, {XK_End, XK_KP_End}},
        {K::Menu, {XK_Menu}},
        {K::F10, {XK_F10}},
    };
    std::string named;
    for (const Case& c : cases) {
        named += (named.empty() ? "" : ", ") + std::string(os::KeyName(c.code));
        for (unsigned long keysym : c.keysyms) {
            std::optional<os::InputEvent> key = X11Display::KeyEvent(keysym, os::MOD_SHIFT);
            ASSERT_TRUE(key) << std::hex << keysym;
            EXPECT_EQ(key->kind, os::InputEvent::KEY);
            EXPECT_EQ(key->key, c.code) << std::hex << keysym;
            EXPECT_EQ(key->modifiers, os::MOD_SHIFT);
            EXPECT_TRUE(key->text.str().empty()) << std::hex << keysym;
        }
    }
    EXPECT_EQ(named, os::KeyNames()) << "a key the Dock names has no key on the keyboard";

    // A character is itself, even one a key's name starts with.
    const std::pair<unsigned long, std::string> characters[] = {
        {XK_R, "R"}, {XK_e, "e"}, {XK_eacute, "\xc3\xa9"}, {XK_KP_7, "7"}, {0x010020ac, "\xe2\x82\xac"}};
    for (const auto& [keysym, text] : characters) {
        std::optional<os::InputEvent> key = X11Display::KeyEvent(keysym, os::MOD_CONTROL);
        ASSERT_TRUE(key) << std::hex << keysym;
        EXPECT_EQ(key->key, os::KeyCode::Character) << std::hex << keysym;
        EXPECT_EQ(key->text.str(), text);
        EXPECT_EQ(key->modifiers, os::MOD_CONTROL);
    }
    const unsigned long none[] = {XK_Shift_L, XK_F1, XK_Control_L, 0x0100d800, 0x01000007};
    for (unsigned long keysym : none) EXPECT_FALSE(X11Display::KeyEvent(keysym)) << std::hex << keysym;
}

TEST(LiveFrame, PreparedAheadItStaysBlackAndShowsWhatIsPresentedAfter)
{
    XServer server;
    ASSERT_FALSE(server.Name().empty());
    constexpr int WIDTH = 64, HEIGHT = 48;
    X11Display display(WIDTH, HEIGHT, "prepared", server.Name().c_str());
    display.PrepareFrame();
    for (int i = 0; i < display.GetTileCount(); ++i) {
        const os::Bitmap& tile = display.GetTile(i);
        const uint8_t* raster = tile.LockRaster();
        EXPECT_TRUE(std::all_of(raster, raster + size_t(tile.GetBytesPerRow()) * size_t(tile.GetHeight()),
                                [](uint8_t b) { return b == 0; }))
            << "tile " << i << "'s pixels are left as they were";
    }
    XClient hand(server.Name());
    const std::vector<uint32_t> black(size_t(WIDTH) * HEIGHT, 0);
    EXPECT_EQ(hand.Pixels(0, 0, WIDTH, HEIGHT), black);
    // A frame presented after it shows whole, to its last row.
    os::Bitmap picture(WIDTH, HEIGHT);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            reinterpret_cast<uint32_t*>(picture.LockRaster() + size_t(y) * picture.GetBytesPerRow())[x] =
                0xff000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x30;
    display.Present(picture, picture.GetBounds());
    std::vector<uint32_t> expected;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) expected.push_back(uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x30);
    EXPECT_EQ(hand.Pixels(0, 0, WIDTH, HEIGHT), expected);
}

// A picture made of each pixel's place and of how often it was changed,
// drawn through the display's tile band by band, as the screen draws.
class Changing : public FrameSource {
public:
    Changing(int width, int height) : m_Width(width), m_Height(height), m_Changes(size_t(width) * height, 0) {}

    // Each pixel of `area` changes; the next compose draws it.
    void Change(const os::Rect& area)
    {
        std::lock_guard lock(m_Mutex);
        for (int y = int(area.top); y <= int(area.bottom); ++y)
            for (int x = int(area.left); x <= int(area.right); ++x) ++m_Changes[size_t(y) * m_Width + x];
        m_Pending = m_Pending | area;
    }
    // The picture as 0xRRGGBB, row by row.
    std::vector<uint32_t> Expected()
    {
        std::lock_guard lock(m_Mutex);
        std::vector<uint32_t> rgb;
        for (int y = 0; y < m_Height; ++y)
            for (int x = 0; x < m_Width; ++x) rgb.push_back(Pixel(x, y) & 0xffffff);
        return rgb;
    }

    os::Rect ComposeChanged(os::Bitmap& first, const BandPresenter& present, const os::Rect& also) override
    {
        std::lock_guard lock(m_Mutex);
        os::Rect area = (m_Pending | also) & os::Rect(0, 0, float(m_Width - 1), float(m_Height - 1));
        m_Pending = os::Rect();
        if (!area.IsValid()) return area;
        int left = int(area.left), right = int(area.right), bottom = int(area.bottom);
        os::Bitmap* tile = &first;
        for (int top = int(area.top); top <= bottom; top += tile->GetHeight()) {
            int last = std::min(bottom, top + tile->GetHeight() - 1);
            // The whole tile first, as a compose that clears before it
            // draws: a tile lent while the server still reads it shows
            // this in the window.
            for (int y = 0; y < tile->GetHeight(); ++y)
                for (int x = 0; x < tile->GetWidth(); ++x) tile->SetPixel(x, y, SCRIBBLE);
            for (int y = top; y <= last; ++y)
                for (int x = left; x <= right; ++x) tile->SetPixel(x - left, y - top, Pixel(x, y));
            tile = &present(os::Rect(float(left), float(top), float(right), float(last)));
            ++m_Bands;
        }
        return area;
    }
    // How many bands have been drawn; may be asked while a compose waits.
    int Bands() const { return m_Bands.load(); }

private:
    static constexpr uint32_t SCRIBBLE = 0xffff00ffu;

    uint32_t Pixel(int x, int y) const
    {
        uint32_t changes = m_Changes[size_t(y) * m_Width + x];
        return 0xff000000u | uint32_t(x * 5 + 16) % 256 << 16 | uint32_t(y * 3 + 16) % 256 << 8 |
               (changes * 0x50 + 16) % 256;
    }

    const int m_Width, m_Height;
    std::mutex m_Mutex;
    std::vector<uint32_t> m_Changes;
    os::Rect m_Pending;
    std::atomic<int> m_Bands{0};
};

// Keeps the texts pasted; the rest of the input goes nowhere.
class PasteRecorder : public InputSink {
public:
    void Input(const os::InputEvent& event) override
    {
        if (event.kind != os::InputEvent::PASTE) return;
        std::lock_guard lock(m_Mutex);
        m_Pastes.push_back(event.text.str());
    }
    std::vector<std::string> Pastes()
    {
        std::lock_guard lock(m_Mutex);
        return m_Pastes;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Pastes;
};

// A display of `source` running on a thread of its own, as the live Dock
// runs it: what it says of itself is kept for the test to look at, and
// Act reaches it while it runs.
class RunningDisplay {
public:
    RunningDisplay(const XServer& server, int width, int height, FrameSource& source)
        : m_Thread([this, &server, width, height, &source] {
              try {
                  X11Display display(width, height, "bands", server.Name().c_str());
                  sharing.store(display.UsesSharedMemory());
                  {
                      std::lock_guard lock(m_Mutex);
                      m_Shown = &display;
                  }
                  end.store(int(display.Run(source, m_Sink, [&] { window.store(display.GetWindow()); })));
                  std::lock_guard lock(m_Mutex);
                  m_Shown = nullptr;
              } catch (const std::exception& e) {
                  ADD_FAILURE() << e.what();
              }
              ended.store(true);
          })
    {}
    // Stops the display if it still runs (a test that ended early) and
    // waits for its thread.
    ~RunningDisplay()
    {
        Act([](X11Display& display) { display.Stop(); });
        Join();
    }

    // Calls `what` with the display while it runs; nothing after it ended.
    template <class What>
    void Act(What&& what)
    {
        std::lock_guard lock(m_Mutex);
        if (m_Shown) what(*m_Shown);
    }
    void Join()
    {
        if (m_Thread.joinable()) m_Thread.join();
    }

    std::atomic<unsigned long> window{0}; // set once the window is shown
    std::atomic<int> sharing{-1};         // whether it uses shared memory
    std::atomic<int> end{-1};             // what Run returned
    std::atomic<bool> ended{false};
    // What was pasted into it, in order.
    std::vector<std::string> Pastes() { return m_Sink.Pastes(); }

private:
    PasteRecorder m_Sink;
    std::mutex m_Mutex;
    X11Display* m_Shown = nullptr;
    std::thread m_Thread; // last: it starts once the rest is made
};

TEST(LiveFrame, EveryBandOfAChangeAndOfAnAreaTheServerLostShowsWhole)
{
    struct Case {
        const char* what;
        int width, height;
        os::Rect change, lost;
    };
    // Heights of more than one tile and of none whole, a change and a lost
    // area across the tile's edges, and a window one row high.
    constexpr int ROWS = X11Display::TILE_ROWS;
    const Case cases[] = {
        {"several bands", 100, 2 * ROWS + 22, os::Rect(10, ROWS - 14, 90, 2 * ROWS + 12),
         os::Rect(5, 20, 64, 2 * ROWS + 11)},
        {"one row", 40, 1, os::Rect(4, 0, 35, 0), os::Rect(0, 0, 19, 0)},
    };
    XServer shared;
    XServer unshared(std::vector<std::string>{"-extension", "MIT-SHM"});
    ASSERT_FALSE(shared.Name().empty());
    ASSERT_FALSE(unshared.Name().empty());
    for (const XServer* server : {&shared, &unshared}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (server == &shared ? ", shared memory" : ", through the connection"));
            Changing source(c.width, c.height);
            RunningDisplay running(*server, c.width, c.height, source);
            XClient hand(server->Name());
            EXPECT_TRUE(WaitUntil([&] { return running.window.load() != 0; }));
            EXPECT_EQ(running.sharing.load(), server == &shared ? 1 : 0);
            EXPECT_TRUE(WaitUntil([&] { return hand.Pixels(0, 0, c.width, c.height) == source.Expected(); }))
                << "the first picture";

            source.Change(c.change);
            running.Act([](X11Display& display) { display.Wake(); });
            EXPECT_TRUE(WaitUntil([&] { return hand.Pixels(0, 0, c.width, c.height) == source.Expected(); }))
                << "the change";

            hand.ClearArea(running.window.load(), int(c.lost.left), int(c.lost.top), int(c.lost.Width()) + 1,
                           int(c.lost.Height()) + 1);
            EXPECT_TRUE(WaitUntil([&] { return hand.Pixels(0, 0, c.width, c.height) == source.Expected(); }))
                << "the lost area drawn again";

            running.Act([](X11Display& display) { display.Stop(); });
            running.Join();
        }
    }
}

TEST(LiveFrame, ATileIsDrawnAgainOnlyOnceTheServerHasReadItAndAServerGoneEndsTheWait)
{
    // A server stopped reads no band: a display that lent a tile again
    // before the server had read it would have a later band drawn over an
    // earlier one's pixels before they are read.
    constexpr int WIDTH = 80, HEIGHT = 5 * X11Display::TILE_ROWS + 9;
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the server killed while it reads nothing" : "the server going on");
        XServer server;
        ASSERT_FALSE(server.Name().empty());
        Changing source(WIDTH, HEIGHT);
        RunningDisplay running(server, WIDTH, HEIGHT, source);
        auto hand = std::make_unique<XClient>(server.Name());
        ASSERT_TRUE(WaitUntil([&] { return running.window.load() != 0; }));
        EXPECT_EQ(running.sharing.load(), 1);
        EXPECT_TRUE(WaitUntil([&] { return hand->Pixels(0, 0, WIDTH, HEIGHT) == source.Expected(); }));
        // The test's own connection would end with the server.
        if (killed) hand.reset();

        server.Pause(true);
        const int before = source.Bands();
        source.Change(os::Rect(0, 0, WIDTH - 1, HEIGHT - 1));
        running.Act([](X11Display& display) { display.Wake(); });
        EXPECT_TRUE(WaitUntil([&] { return source.Bands() > before; })) << "the first band is put";
        // Time for a display that does not wait to draw every band.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_LT(source.Bands() - before, X11Display::TILE_SLOTS) << "no tile lent again before it was read";
        if (killed) {
            server.Kill();
            EXPECT_TRUE(WaitUntil([&] { return running.ended.load(); })) << "the wait gave up";
            running.Join();
            EXPECT_EQ(running.end.load(), int(X11Display::End::Lost));
            continue;
        }
        server.Pause(false);
        EXPECT_TRUE(WaitUntil([&] { return hand->Pixels(0, 0, WIDTH, HEIGHT) == source.Expected(); }))
            << "every band whole";
        running.Act([](X11Display& display) { display.Stop(); });
        running.Join();
    }
}

TEST(LivePaste, KeepsAtMostSixtyFourKiBNeverCutInsideACharacterAndFreesTheOwner)
{
    // One plain byte, then two-byte characters: the limit of 65 536 bytes
    // falls inside one, which goes with the rest.
    auto text = [](size_t characters) {
        std::string t = "a";
        for (size_t i = 0; i < characters; ++i) t += "\xc3\xa9";
        return t;
    };
    const std::string kept = text(32767);
    const std::string small = "h\xc3\xa9llo w\xc3\xb6rld";
    struct Case {
        const char* what;
        std::string text;
        size_t piece; // the owner sends a longer text in pieces of this size
        const std::string& pasted;
    };
    const Case cases[] = {
        {"at once, past the limit", text(40000), size_t(1) << 20, kept},
        {"in pieces, 4 MB", text(2000000), 65536, kept},
        {"in pieces that cut characters, under the limit", small, 3, small},
    };
    XServer server;
    ASSERT_FALSE(server.Name().empty());
    Changing source(64, 48);
    RunningDisplay running(server, 64, 48, source);
    XClient hand(server.Name());
    ASSERT_TRUE(WaitUntil([&] { return running.window.load() != 0; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelectionOwner owner(server.Name(), c.text, c.piece);
        const size_t before = running.Pastes().size();
        hand.MoveTo(10, 10);
        hand.Click(2);
        // Each piece is a round trip through owner, server and display: on
        // two loaded cores under a sanitizer, 4 MB took longer than 10 s.
        constexpr auto TRANSFER_DEADLINE = std::chrono::seconds(60);
        ASSERT_TRUE(WaitUntil([&] { return running.Pastes().size() > before; }, TRANSFER_DEADLINE)) << "nothing pasted";
        const std::string pasted = running.Pastes().back();
        EXPECT_EQ(pasted.size(), c.pasted.size());
        EXPECT_TRUE(pasted == c.pasted) << "not the text's start";
        EXPECT_TRUE(WaitUntil([&] { return owner.GetFinished() == 1 && owner.GetWaiting() == 0; }, TRANSFER_DEADLINE))
            << "the owner still waits";
    }
}

TEST(LiveDock, RefusesADisplayThatCannotBeUsed)
{
    struct Case {
        const char* what;
        std::optional<std::string> display;
        std::string message;
    };
    const Case cases[] = {
        {"no DISPLAY", std::nullopt, "no display"},
        {"empty DISPLAY", "", "no display"},
        {"no server there", ":2147483", "cannot open the display :2147483"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DockRun run = RunDock("state\n", {{"--display"}, {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", std::nullopt}}});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output.rfind("torchlet-dock: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_TRUE(run.events.empty()) << "no plug-in runs without its display";
    }
}

TEST(LiveDock, OpensOneWindowTheSizeOfItsScreen)
{
    XServer server;
    ASSERT_FALSE(server.Name().empty());
    LiveDock dock({{"--display", "--screen", "640x480"}, {{"DISPLAY", server.Name()}}});
    ASSERT_TRUE(dock.WaitForEvents("display.ready", 1)) << dock.Output();
    EXPECT_EQ(dock.Last("display.ready")["width"], 640);
    EXPECT_EQ(dock.Last("display.ready")["height"], 480);
    XClient hand(server.Name());
    EXPECT_EQ(hand.WindowSize("Torchlet Dock"), std::make_pair(640, 480));
    dock.Send("quit\n");
    EXPECT_EQ(dock.Finish(), 0);
}

// What `args` (a program of the X utilities) prints on display `display`;
// nullopt when it fails or takes more than ten seconds.
std::optional<std::string> RunOn(const std::string& display, const std::vector<std::string>& args)
{
    TempDir folder;
    std::string output = folder / "output";
    std::vector<std::string> env = Environment([](const std::string& entry) { return !entry.starts_with("DISPLAY="); });
    env.push_back("DISPLAY=" + display);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t child = StartProcess(args, env, in, out, out);
    close(in);
    close(out);
    int status = -1;
    if (child <= 0 || !WaitForChild(child, status, std::chrono::seconds(10)) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return ReadFile(output);
}

TEST(LiveDock, TheWindowsIconComesAtEachSizeADesktopAsksFor)
{
    XServer server;
    ASSERT_FALSE(server.Name().empty());
    LiveDock dock({{"--display"}, {{"DISPLAY", server.Name()}}});
    ASSERT_TRUE(dock.WaitForEvents("display.ready", 1)) << dock.Output();
    std::optional<std::string> icon =
        RunOn(server.Name(), {"/usr/bin/xprop", "-name", "Torchlet Dock", "_NET_WM_ICON"});
    ASSERT_TRUE(icon);
    // xprop draws each picture after a line "Icon (W x H):".
    std::vector<std::string> sizes;
    std::regex picture(R"(Icon \((\d+) x (\d+)\))");
    for (auto it = std::sregex_iterator(icon->begin(), icon->end(), picture); it != std::sregex_iterator(); ++it)
        sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
    EXPECT_EQ(sizes, (std::vector<std::string>{"16x16", "24x24", "32x32", "48x48"})) << icon->substr(0, 200);
    dock.Send("quit\n");
    EXPECT_EQ(dock.Finish(), 0);
}

TEST(LiveDock, WithoutASizeAskedTheScreenFitsTheDisplaysWorkArea)
{
    struct Case {
        const char* workArea; // _NET_WORKAREA on the root, "" for none
        std::vector<std::string> arguments;
        int width, height;
    };
    const Case cases[] = {
        {"0, 20, 1366, 748", {}, 1024, 748}, // a panel at the top of a small laptop's display
        {"0, 0, 800, 600", {}, 800, 600},
        {"0, 0, 1366, 768", {}, 1024, 768},
        {"", {}, 1024, 768},
        {"0, 0, 100, 90", {}, 320, 200},                           // never below the least screen
        {"0, 20, 1366, 748", {"--screen", "1024x768"}, 1024, 768}, // a size asked for is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workArea);
        XServer server(1366, 768);
        ASSERT_FALSE(server.Name().empty());
        if (*c.workArea) {
            ASSERT_TRUE(RunOn(server.Name(), {"/usr/bin/xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                                              "_NET_WORKAREA", c.workArea}));
        }
        std::vector<std::string> arguments = {"--display"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        LiveDock dock({arguments, {{"DISPLAY", server.Name()}}});
        ASSERT_TRUE(dock.WaitForEvents("display.ready", 1)) << dock.Output();
        EXPECT_EQ(dock.Last("display.ready")["width"], c.width);
        EXPECT_EQ(dock.Last("display.ready")["height"], c.height);
        dock.Send("state\n");
        ASSERT_TRUE(dock.WaitForEvents("state", 1));
        EXPECT_EQ(dock.Last("state")["screen"], json::array({c.width, c.height}));
        XClient hand(server.Name());
        EXPECT_EQ(hand.WindowSize("Torchlet Dock"), std::make_pair(c.width, c.height));
        dock.Send("quit\n");
        EXPECT_EQ(dock.Finish(), 0);
    }
}

TEST(LiveDock, UnderAWindowManagerTheScreenAndItsFrameFitTheDisplay)
{
    // A small laptop's display: the window manager's title bar above a
    // screen of 768 rows would push its bottom off the display.
    XServer server(1366, 768);
    ASSERT_FALSE(server.Name().empty());
    ASSERT_TRUE(Exists("/usr/bin/openbox")) << "scripts/setup.sh installs openbox";
    std::vector<std::string> env = Environment([](const std::string& entry) { return !entry.starts_with("DISPLAY="); });
    env.push_back("DISPLAY=" + server.Name());
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t manager = StartProcess({"/usr/bin/openbox", "--sm-disable"}, env, null, null, null);
    close(null);
    ASSERT_GT(manager, 0);
    auto stop = [&] {
        kill(manager, SIGTERM);
        int status = 0;
        WaitForChild(manager, status, std::chrono::seconds(10));
    };
    bool managing = WaitUntil([&] {
        // It says it runs early, and sets the work area once it is ready.
        std::optional<std::string> check =
            RunOn(server.Name(), {"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"});
        return check && check->find("window id") != std::string::npos &&
               check->find("_NET_WORKAREA(CARDINAL)") != std::string::npos;
    });
    if (!managing) stop();
    ASSERT_TRUE(managing) << "openbox did not start";

    LiveDock dock({{"--display"}, {{"DISPLAY", server.Name()}}});
    ASSERT_TRUE(dock.WaitForEvents("display.ready", 1)) << dock.Output();
    int width = dock.Last("display.ready")["width"], height = dock.Last("display.ready")["height"];
    std::optional<std::string> frame =
        RunOn(server.Name(), {"/usr/bin/xprop", "-name", "Torchlet Dock", "_NET_FRAME_EXTENTS"});
    int left = 0, right = 0, top = 0, bottom = 0;
    ASSERT_TRUE(frame && std::sscanf(frame->c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right,
                                     &top, &bottom) == 4)
        << frame.value_or("");
    EXPECT_GT(top, 0) << "no title bar";
    EXPECT_EQ(width, 1024);
    EXPECT_LT(height, 768);
    EXPECT_LE(top + height + bottom, 768);
    dock.Send("state\n");
    ASSERT_TRUE(dock.WaitForEvents("state", 1));
    EXPECT_EQ(dock.Last("state")["screen"], json::array({width, height}));
    dock.Send("quit\n");
    EXPECT_EQ(dock.Finish(), 0);
    stop();
}

// A live Dock on a private X server, ready to be looked at and acted on.
class Live : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Server.Name().empty());
        m_Dock = std::make_unique<LiveDock>(DockOptions{{"--display"}, {{"DISPLAY", m_Server.Name()}}});
        ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1)) << m_Dock->Output();
        m_Hand = std::make_unique<XClient>(m_Server.Name());
        ASSERT_TRUE(m_Hand->IsOpen());
    }

    void TearDown() override
    {
        if (m_Dock) {
            m_Dock->Send("quit\n");
            m_Dock->Finish();
        }
        m_Hand.reset();
    }

    // Runs `line` and waits until the Dock has done it.
    void Run(const std::string& line)
    {
        size_t states = m_Dock->Count("state");
        m_Dock->Send(line + "\nstate\n");
        ASSERT_TRUE(m_Dock->WaitForEvents("state", states + 1));
    }

    // The icon as the Dock last painted it, as 0xRRGGBB.
    std::vector<uint32_t> Snapshot()
    {
        std::string file = m_Folder / ("icon" + std::to_string(++m_Snapshots) + ".png");
        Run("snapshot " + file);
        std::optional<PngPixels> png = ReadPng(file);
        EXPECT_TRUE(png && png->width == ICON && png->height == ICON);
        std::vector<uint32_t> rgb;
        if (png)
            for (uint32_t pixel : png->argb) rgb.push_back(pixel & 0xffffff);
        return rgb;
    }

    // Waits until the X server's pixels in a frame [left, top, right,
    // bottom) of `state` are the Dock's own picture of the screen there.
    bool ShowsAsComposed(const json& frame)
    {
        std::string file = m_Folder / ("screen" + std::to_string(++m_Snapshots) + ".png");
        Run("screenshot " + file);
        std::optional<PngPixels> png = ReadPng(file);
        if (!png) return false;
        int left = frame[0].get<int>(), top = frame[1].get<int>();
        int width = frame[2].get<int>() - left, height = frame[3].get<int>() - top;
        std::vector<uint32_t> composed;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                composed.push_back(png->argb[static_cast<size_t>(y) * png->width + x] & 0xffffff);
        return WaitUntil([&] { return m_Hand->Pixels(left, top, width, height) == composed; },
                         std::chrono::seconds(10));
    }

    // Waits until the X server shows `icon` at the icon's place.
    bool Shows(const std::vector<uint32_t>& icon)
    {
        return WaitUntil([&] { return m_Hand->Pixels(0, 0, ICON, ICON) == icon; }, std::chrono::seconds(10));
    }

    XServer m_Server;
    TempDir m_Folder;
    std::unique_ptr<LiveDock> m_Dock;
    std::unique_ptr<XClient> m_Hand;
    int m_Snapshots = 0;
};

TEST_F(Live, ShowsTheIconAsPaintedAndHighlightedUnderThePointer)
{
    json ready = m_Dock->Last("display.ready");
    EXPECT_EQ(ready["width"], 1024);
    EXPECT_EQ(ready["height"], 768);
    std::vector<uint32_t> plain = Snapshot();
    EXPECT_TRUE(Shows(plain));

    // In, and a move inside: the highlighted icon.
    m_Hand->MoveTo(10, 10);
    m_Hand->MoveTo(12, 12);
    ASSERT_TRUE(WaitUntil([&] { return m_Hand->Pixels(0, 0, ICON, ICON) != plain; }, std::chrono::seconds(10)));
    std::vector<uint32_t> highlighted = Snapshot();
    EXPECT_NE(highlighted, plain);
    EXPECT_TRUE(Shows(highlighted));

    // Out of the window's screen point by point: plain again.
    m_Hand->MoveTo(500, 500);
    EXPECT_TRUE(Shows(plain));
}

TEST_F(Live, ShowsWindowsAndTheMenuAsTheScreenComposesThem)
{
    Run("right-click 12 12\npick Configure...\nright-click 12 12");
    json state = m_Dock->Last("state");
    ASSERT_EQ(state["windows"].size(), 1u) << state.dump();
    ASSERT_TRUE(state["menu"].is_array()) << state.dump();
    EXPECT_TRUE(ShowsAsComposed(state["windows"][0]["frame"])) << "the settings window";
    EXPECT_TRUE(ShowsAsComposed(state["menu_frame"])) << "the menu";
    // Closed again: the screen behind shows through on the display too.
    Run("close");
    EXPECT_TRUE(ShowsAsComposed(state["windows"][0]["frame"])) << "where the window was";
}

TEST_F(Live, TakesTheFirstClickAsAnyOther)
{
    // No motion before it, and the focus somewhere else: the press itself
    // brings the pointer there and is not swallowed.
    m_Hand->FocusRoot();
    m_Hand->MoveTo(12, 12);
    m_Hand->Click(3);
    EXPECT_TRUE(m_Dock->WaitForEvents("menu.open", 1)) << m_Dock->Output();
}

TEST_F(Live, EndsOnlyWhenClosedNotAtTheEndOfItsScript)
{
    m_Dock->EndScript();
    // Nothing ends it by itself: a moment later it still runs and shows.
    usleep(300000);
    int status;
    EXPECT_EQ(waitpid(m_Dock->Pid(), &status, WNOHANG), 0);
    EXPECT_TRUE(m_Hand->CloseWindow("Torchlet Dock"));
    EXPECT_EQ(m_Dock->Finish(), 0) << m_Dock->Output();
    EXPECT_EQ(m_Dock->Count("dock.remove_view"), 1u) << "the plug-in is removed as at any quit";
    m_Dock.reset();
}

TEST_F(Live, EndsOnQuitAndOnSigterm)
{
    kill(m_Dock->Pid(), SIGTERM);
    EXPECT_EQ(m_Dock->Finish(), 0) << m_Dock->Output();
    EXPECT_EQ(m_Dock->Count("dock.remove_view"), 1u);
    EXPECT_FALSE(m_Hand->HasWindow("Torchlet Dock"));

    m_Dock = std::make_unique<LiveDock>(DockOptions{{"--display"}, {{"DISPLAY", m_Server.Name()}}});
    ASSERT_TRUE(m_Dock->WaitForEvents("display.ready", 1));
    m_Dock->Send("quit\n");
    EXPECT_EQ(m_Dock->Finish(), 0) << m_Dock->Output();
    EXPECT_EQ(m_Dock->Count("dock.remove_view"), 1u);
    m_Dock.reset();
}

TEST_F(Live, EndsWithStatusOneWhenTheDisplayGoesAway)
{
    m_Hand.reset();
    m_Server.Kill();
    EXPECT_EQ(m_Dock->Finish(), 1);
    std::string output = m_Dock->Output();
    EXPECT_NE(output.find("torchlet-dock: the display went away"), std::string::npos) << output;
    EXPECT_EQ(m_Dock->Count("dock.remove_view"), 1u) << "the plug-in is removed as at any quit";
    // What the lost connection held is kept, not leaked (the leak checker
    // of the address sanitizer's preset says so at the Dock's exit).
    EXPECT_EQ(output.find("detected memory leaks"), std::string::npos) << output;
    m_Dock.reset();
}

} // namespace
