// The icon view on a real window thread: lifecycle, painting, the mouse
// and the settings snapshot. Commands that reach fixed system paths are
// tested inside the sandbox, through the real Dock
// (tests/e2e/Journeys_sandbox_test.cpp).

#include "DockTorchlet.h"
#include "Colours.h"
#include "SettingsFile.h"
#include "MessageRecorder.h"
#include "TestSupport.h"
#include "TorchletNames.h"
#include "TorchletPlugin.h"

#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/BitmapImage.h>
#include <os/DefaultColors.h>
#include <os/Raster.h>
#include <os/Desktop.h>
#include <os/DockPlugin.h>
#include <os/FileRequester.h>
#include <os/Looper.h>
#include <os/Menu.h>
#include <os/MenuItem.h>
#include <os/System.h>
#include <os/Time.h>
#include <os/Window.h>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::PointerIn;
using testsupport::TempDir;

namespace {

// Drives a DockTorchlet view through a live plug-in and a running window, and checks the pixels,
// flags, posted messages and windows that result. Each test starts with a recorder standing where
// the Dock would be and a plug-in that knows it; Attach then initialises the plug-in and hangs its
// view in a strip window. From there, input and painting go through OnWindow, which runs them on
// the window's thread and returns once things are idle, so the test thread can read the outcome.
// The loaded image and the manual clock are shared by the whole suite, while the recorder,
// plug-in, view and strip are made anew for each test.
class DockTorchletTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Time is in microseconds, so this starts the clock at 1000 seconds. It moves on when a
        // test advances it, which makes the half-second limit of a double-click exact however
        // slowly the test runs. It is not set back between tests.
        os::set_manual_clock(1000000000);
        s_Image = os::load_image(TORCHLET_BUILD_DIR "/plugins/Torchlet.so");
    }

    void SetUp() override
    {
        m_Dock = new testsupport::MessageRecorder();
        // The recorder has to be running before the plug-in gets it, because Initialize and Delete
        // post messages to it.
        m_Dock->Run();
        m_Plugin = new TorchletPlugin();
        m_Plugin->SetDockInfo(m_Dock, s_Image);
    }

    void TearDown() override
    {
        // The plug-in's Delete does not free the view, so the fixture does. An attached view is
        // removed and deleted on its window's thread, and OnWindow waits for that before the strip
        // quits. Without a strip no other thread uses the view, so it is deleted right here; a
        // null view is fine in both branches.
        if (m_Strip) {
            OnWindow([this] {
                if (m_View) {
                    m_Strip->RemoveChild(m_View);
                    delete m_View;
                }
            });
            m_Strip->Quit();
        } else {
            delete m_View;
        }
        delete m_Plugin;
        m_Dock->Quit();
        // Requesters and alerts opened by a test are still up at this point. They must go, because
        // CountRequesters and the alert test look at the whole desktop and would count them in the
        // next test.
        for (os::Window* window : os::Desktop::Get().GetWindows()) window->Quit();
    }

    // Initialises the plug-in and puts its view into a strip window, as the
    // Dock does.
    void Attach()
    {
        ASSERT_EQ(m_Plugin->Initialize(), 0);
        m_View = m_Plugin->GetView();
        // Both edges of the rectangle count, so 0 to 23 makes 24 by 24 pixels. That matches the
        // view's preferred size and the `y * 24 + x` indexing of painted pixels.
        m_Strip = new os::Window(os::Rect(0, 0, 23, 23), "strip", "Dock");
        m_Strip->Run();
        // The strip's thread is already running, so the view is added there and not from the test
        // thread. Being attached is what makes the view decode its icon, hence the check for it
        // follows this step.
        OnWindow([this] {
            m_Strip->AddChild(m_View);
            m_View->SetFrame(os::Rect(0, 0, 23, 23));
        });
        ASSERT_NE(m_View->GetIcon(), nullptr) << "the plug-in file's icon did not decode";
    }

    // Runs `work` on the strip window's thread and waits for all it set off.
    void OnWindow(std::function<void()> work)
    {
        // There are two waits. The future shows that `work` has returned, and makes what it wrote
        // visible to the test thread; the idle wait then covers messages and repaints it caused in
        // other threads. `work` may capture the caller's locals by reference because the caller is
        // held here meanwhile.
        std::promise<void> done;
        ASSERT_EQ(m_Strip->PostTask([&] {
            work();
            done.set_value();
        }),
                  0);
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        ASSERT_TRUE(testsupport::WaitForIdle());
    }

    void Move(float x, float y, int transit)
    {
        // The handler is called directly, so the transit code is whatever the test passes and need
        // not agree with the position.
        OnWindow([=, this] { m_View->MouseMove(os::Point(x, y), transit, 0, nullptr); });
    }
    void Press(float x, float y, uint32_t button)
    {
        OnWindow([=, this] { m_View->MouseDown(os::Point(x, y), button); });
    }
    void Release(float x, float y)
    {
        OnWindow([=, this] { m_View->MouseUp(os::Point(x, y), 0, nullptr); });
    }

    int CountRequesters()
    {
        // Counts over the whole desktop, so a requester stays in the count until it is closed.
        // Tests therefore expect running totals.
        int n = 0;
        for (os::Window* window : os::Desktop::Get().GetWindows())
            if (dynamic_cast<os::FileRequester*>(window)) ++n;
        return n;
    }

    // Paints `rect` on the window thread over a raster filled with `fill`
    // and returns the pixels.
    std::vector<uint32_t> PaintOver(const os::Rect& rect, uint32_t fill)
    {
        std::vector<uint32_t> pixels;
        OnWindow([&] {
            // Filling first makes untouched pixels recognisable: whatever still has the fill
            // colour afterwards was not painted. Paint is called directly, so the rectangle under
            // test is the one the view receives. Pixels are returned row by row, so pixel (x, y)
            // is at `y * 24 + x` for the 24-pixel-wide strip.
            os::Bitmap* raster = m_Strip->GetRaster();
            for (int y = 0; y < raster->GetHeight(); ++y)
                for (int x = 0; x < raster->GetWidth(); ++x) raster->SetPixel(x, y, fill);
            m_View->Paint(rect);
            for (int y = 0; y < raster->GetHeight(); ++y)
                for (int x = 0; x < raster->GetWidth(); ++x) pixels.push_back(raster->GetPixel(x, y));
        });
        return pixels;
    }

    // The icon's pixels of one alpha: 0 where the background shows, 255
    // where only the image does.
    std::vector<std::pair<int, int>> PixelsOfAlpha(uint32_t alpha)
    {
        std::vector<std::pair<int, int>> found;
        // Alpha is the top byte of a pixel, so 0xff102030 >> 24 gives 255. The positions found are
        // used unchanged as raster positions, which holds as long as the icon is drawn at the
        // view's top left corner.
        os::Bitmap* icon = m_View->GetIcon()->LockBitmap();
        for (int y = 0; y < icon->GetHeight(); ++y)
            for (int x = 0; x < icon->GetWidth(); ++x)
                if ((icon->GetPixel(x, y) >> 24) == alpha) found.emplace_back(x, y);
        m_View->GetIcon()->UnlockBitmap();
        return found;
    }
    std::vector<std::pair<int, int>> TransparentPixels() { return PixelsOfAlpha(0); }
    std::vector<std::pair<int, int>> OpaquePixels() { return PixelsOfAlpha(255); }

    static inline int s_Image = -1;
    testsupport::MessageRecorder* m_Dock = nullptr;
    TorchletPlugin* m_Plugin = nullptr;
    // Taken from the plug-in after Initialize. A test that does not call Attach must still store
    // it here, or TearDown cannot free it.
    DockTorchlet* m_View = nullptr;
    os::Window* m_Strip = nullptr;
};

TEST_F(DockTorchletTest, InitializeAndDeletePostExactlyOneMessageEach)
{
    EXPECT_EQ(m_Plugin->GetIdentifier(), "Torchlet");
    m_Plugin->Delete(); // before Initialize: no view yet
    ASSERT_EQ(m_Plugin->Initialize(), 0);
    m_View = m_Plugin->GetView();
    m_Plugin->Delete();
    EXPECT_EQ(m_Plugin->GetIdentifier(), "Torchlet");
    // Messages arrive on the recorder's own thread, so they are counted after it has gone idle.
    ASSERT_TRUE(testsupport::WaitForIdle());

    auto added = m_Dock->Messages(os::DOCK_ADD_VIEW);
    ASSERT_EQ(added.size(), 1u);
    // The casts compare the address of the base part, which can differ from that of the whole
    // object when a class has several bases.
    EXPECT_EQ(PointerIn(added[0], "plugin"), static_cast<os::DockPlugin*>(m_Plugin));
    EXPECT_EQ(PointerIn(added[0], "view"), static_cast<os::View*>(m_View));

    auto removed = m_Dock->Messages(os::DOCK_REMOVE_VIEW);
    ASSERT_EQ(removed.size(), 2u);
    // Delete posts its message even with no view, carrying a null pointer. The order of the two
    // entries tells the early call from the later one.
    EXPECT_EQ(PointerIn(removed[0], "view"), nullptr);
    EXPECT_EQ(PointerIn(removed[1], "view"), static_cast<os::View*>(m_View));
    for (const os::Message& m : removed) {
        // Starts at 0 so that the -1 expected below must have come from the message.
        int32_t thread = 0;
        EXPECT_EQ(m.FindInt32("thread", &thread), 0);
        EXPECT_EQ(thread, -1);
        EXPECT_EQ(PointerIn(m, "plugin"), static_cast<os::DockPlugin*>(m_Plugin));
    }
    // The view is still ours to use: Delete frees nothing.
    EXPECT_EQ(m_View->GetName(), "torchlet");
}

TEST_F(DockTorchletTest, AttachDecodesIconAndDetachFreesBoth)
{
    Attach();
    EXPECT_EQ(m_View->GetPreferredSize(false), os::Point(24, 24));
    EXPECT_EQ(m_View->GetPreferredSize(true), os::Point(24, 24));
    // Two moves are needed: a move inside makes the highlighted copy only after the pointer has
    // entered.
    Move(5, 5, os::MOUSE_ENTERED);
    Move(5, 5, os::MOUSE_INSIDE);
    EXPECT_NE(m_View->GetHighlightIcon(), nullptr);
    OnWindow([this] { m_Strip->RemoveChild(m_View); });
    EXPECT_EQ(m_View->GetIcon(), nullptr);
    EXPECT_EQ(m_View->GetHighlightIcon(), nullptr);
    // Attached again, it decodes afresh.
    OnWindow([this] { m_Strip->AddChild(m_View); });
    EXPECT_NE(m_View->GetIcon(), nullptr);
    EXPECT_EQ(m_View->GetHighlightIcon(), nullptr);
}

TEST_F(DockTorchletTest, MenuItemsSendTheirBareCodesToTheView)
{
    Attach();
    const std::map<std::string, int32_t> codes = {
        {"Erase Disk (Fast)...", CMD_ERASE_FAST},
        {"Erase Disk (Full)...", CMD_ERASE_FULL},
        {"Kilnwright...", CMD_KILNWRIGHT},
        {"Configure...", CMD_CONFIGURE},
        {"Help...", CMD_HELP},
        {"Website...", CMD_WEBSITE},
        {"About...", CMD_ABOUT},
    };
    os::Menu* menu = m_View->GetMenu();
    int separators = 0;
    for (int i = 0; i < menu->GetItemCount(); ++i) {
        os::MenuItem* item = menu->GetItemAt(i);
        if (item->IsSeparator()) {
            ++separators;
            continue;
        }
        SCOPED_TRACE(item->GetLabel().str());
        // Checked before `at`, which would throw on a label that is not in the table.
        ASSERT_TRUE(codes.count(item->GetLabel().str()));
        ASSERT_NE(item->GetMessage(), nullptr);
        EXPECT_EQ(item->GetMessage()->GetCode(), codes.at(item->GetLabel().str()));
        EXPECT_EQ(item->GetMessage()->CountNames(), 0);
        EXPECT_EQ(item->GetTarget().GetHandler(), static_cast<os::Handler*>(m_View));
    }
    EXPECT_EQ(separators, 2);
}

TEST_F(DockTorchletTest, LoadSettingsReadsTheFileAfreshEachTime)
{
    TempDir home;
    // HOME must point to the empty directory before the settings are first read, so that the
    // user's own file plays no part.
    testsupport::ScopedEnv env("HOME", home.Path());
    ASSERT_EQ(m_Plugin->Initialize(), 0);
    m_View = m_Plugin->GetView();

    m_View->LoadSettings();
    EXPECT_EQ(m_View->GetDevice(), "");
    EXPECT_EQ(m_View->GetSpeed(), "");

    ASSERT_EQ(mkdir((home / "Settings").c_str(), 0777), 0);
    SettingsFile::Write("/dev/disk/ata/cdb/raw", "12");
    m_View->LoadSettings();
    EXPECT_EQ(m_View->GetDevice(), "/dev/disk/ata/cdb/raw");
    EXPECT_EQ(m_View->GetSpeed(), "12");

    // The values read before must not linger: with the file gone, both go back to empty. That the
    // unlink succeeds also shows that Write created the Torchlet directory, since the test made
    // its parent alone.
    ASSERT_EQ(unlink((home / "Settings/Torchlet/Settings").c_str()), 0);
    m_View->LoadSettings();
    EXPECT_EQ(m_View->GetDevice(), "");
    EXPECT_EQ(m_View->GetSpeed(), "");
}

TEST_F(DockTorchletTest, GradientRowsFollowTopMinusRowTimesStep)
{
    Attach();
    const os::Color32_s border = os::get_default_color(os::COL_NORMAL_WND_BORDER);
    os::Color32_s top = BlendColours(os::get_default_color(os::COL_SHINE), border, 0.5f);
    os::Color32_s bottom = BlendColours(os::get_default_color(os::COL_SHADOW), border, 0.5f);
    // Integer division drops the remainder, and the expected colours must do the same. With a
    // difference of 100 the step is 3, so row 10 is 30 darker than the top and row 23 is 69
    // darker, where exact arithmetic would give about 76.
    int step[3] = {(top.red - bottom.red) / 30, (top.green - bottom.green) / 30, (top.blue - bottom.blue) / 30};

    auto full = PaintOver(m_View->GetBounds(), 0xffff00ff);
    auto transparent = TransparentPixels();
    // Background colours can be read only where the icon is fully transparent. With no such pixel
    // the loops below would pass without checking anything.
    ASSERT_FALSE(transparent.empty());
    for (auto [x, y] : transparent) {
        os::Color32_s expected(top.red - y * step[0], top.green - y * step[1], top.blue - y * step[2], top.alpha);
        EXPECT_EQ(full[y * 24 + x], os::Raster::Pack(expected)) << "pixel " << x << "," << y;
    }

    // Rows 10 to 15 alone come out exactly as in the full repaint.
    auto partial = PaintOver(os::Rect(0, 10, 23, 15), 0xffff00ff);
    // Every pixel of these rows is compared, half-transparent ones too, because the same image
    // lies over the same background in both paintings.
    for (int y = 10; y <= 15; ++y)
        for (int x = 0; x < 24; ++x) EXPECT_EQ(partial[y * 24 + x], full[y * 24 + x]) << x << "," << y;
    // A narrower rectangle gets its rows only across its own columns.
    auto narrow = PaintOver(os::Rect(5, 10, 10, 15), 0xffff00ff);
    // Edges count as inside: columns 5 to 10 are six columns, rows 10 to 15 six rows.
    auto inside = [](int x, int y) { return x >= 5 && x <= 10 && y >= 10 && y <= 15; };
    int besideInBand = 0;
    for (auto [x, y] : transparent) {
        // Counts transparent pixels in the painted rows but outside the columns. They alone can
        // reveal a gradient drawn across the full width, so at least one must exist.
        besideInBand += !inside(x, y) && y >= 10 && y <= 15;
        EXPECT_EQ(narrow[y * 24 + x], inside(x, y) ? full[y * 24 + x] : 0xffff00ffu) << x << "," << y;
    }
    ASSERT_GT(besideInBand, 0) << "no background shows beside the rectangle in its rows";
    // A top of 3.7 starts at row 3.
    auto fractional = PaintOver(os::Rect(0, 3.7f, 23, 23), 0xffff00ff);
    // The top is cut down, not rounded: row 3 is painted although 3.7 is nearer to 4, and row 2
    // keeps the fill.
    for (auto [x, y] : transparent)
        EXPECT_EQ(fractional[y * 24 + x], y >= 3 ? full[y * 24 + x] : 0xffff00ffu) << x << "," << y;

    // Below row 29 no gradient is drawn: the background stays.
    auto below = PaintOver(os::Rect(0, 30, 23, 40), 0xffff00ff);
    for (auto [x, y] : transparent) EXPECT_EQ(below[y * 24 + x], 0xffff00ffu);

    // Whatever the rectangle, the image is drawn whole: its opaque pixels,
    // outside the rectangle too, come out as in the full repaint.
    auto opaque = OpaquePixels();
    ASSERT_FALSE(opaque.empty());
    // Half-transparent pixels are left out because outside the rectangle they blend with the fill
    // colour and not with the gradient.
    for (auto* pixels : {&narrow, &below})
        for (auto [x, y] : opaque) EXPECT_EQ((*pixels)[y * 24 + x], full[y * 24 + x]) << x << "," << y;
}

TEST_F(DockTorchletTest, HoverStatesAndWhichImageIsDrawn)
{
    Attach();
    // An opaque pixel tells plain from highlighted.
    auto opaque = OpaquePixels();
    ASSERT_FALSE(opaque.empty());
    const int ox = opaque.front().first, oy = opaque.front().second;
    // Repaints the view in full by a direct call, so the pixel shows the view's present state
    // whether or not the move itself caused a repaint.
    auto drawn = [&] { return PaintOver(m_View->GetBounds(), 0xff000000)[oy * 24 + ox]; };
    uint32_t plain = drawn();

    // What to expect after one move: the two view states, whether the window was flushed, and
    // whether the pixel differs from the plain icon. The rows form one sequence, each starting
    // from the state the last one left. Entering sets drawPlain, the next move inside clears it
    // and repaints, and a further one finds it clear and repaints nothing.
    struct Step {
        os::mouse_transit transit;
        bool drawPlain, highlight, flushed, highlighted;
    };
    // Fresh: a move within the view shows no highlight yet.
    const Step steps[] = {
        {os::MOUSE_INSIDE, false, false, false, false},
        {os::MOUSE_ENTERED, true, false, true, false}, // entering shows the plain icon
        {os::MOUSE_INSIDE, false, true, true, true},   // the first move inside makes the copy
        {os::MOUSE_INSIDE, false, true, false, true},  // further moves repaint nothing
        {os::MOUSE_OUTSIDE, true, true, true, false},  // every move outside repaints
        {os::MOUSE_OUTSIDE, true, true, true, false},
        {os::MOUSE_EXITED, true, true, true, false},
        {os::MOUSE_INSIDE, false, true, true, true},
    };
    os::BitmapImage* copy = nullptr;
    for (const Step& step : steps) {
        // Read anew for each step, after the previous step's own painting, so that just this
        // move's flushes count.
        int before = m_Strip->GetFlushCount();
        Move(5, 5, step.transit);
        SCOPED_TRACE("transit " + std::to_string(step.transit));
        EXPECT_EQ(m_View->GetDrawPlain(), step.drawPlain);
        EXPECT_EQ(m_View->GetHighlightIcon() != nullptr, step.highlight);
        EXPECT_EQ(m_Strip->GetFlushCount() > before, step.flushed);
        if (step.highlight) {
            if (!copy) copy = m_View->GetHighlightIcon();
            EXPECT_EQ(m_View->GetHighlightIcon(), copy) << "the copy is made once";
        }
        uint32_t pixel = drawn();
        if (step.highlighted) EXPECT_NE(pixel, plain);
        else EXPECT_EQ(pixel, plain);
    }
}

TEST_F(DockTorchletTest, DoubleClickNeedsPressesAtMostHalfASecondApart)
{
    Attach();
    Press(5, 5, 1); // the first press after start is single
    EXPECT_EQ(CountRequesters(), 0);
    Release(5, 5);

    // Exactly 500000 microseconds still makes a double-click; the 500001 further down does not.
    os::advance_manual_clock(500000);
    Press(5, 5, 1);
    EXPECT_EQ(CountRequesters(), 1);
    EXPECT_FALSE(m_View->GetCanDrag()) << "the second press of a double-click never arms a drag";
    Release(5, 5);

    os::advance_manual_clock(500001);
    Press(5, 5, 1);
    EXPECT_EQ(CountRequesters(), 1);
    Release(5, 5);

    // A secondary press between two primary ones changes nothing.
    os::advance_manual_clock(200000);
    Press(5, 5, 2);
    os::advance_manual_clock(200000);
    Press(5, 5, 1);
    // The primary presses are 200000 + 200000 = 400000 microseconds apart, so they form a pair
    // despite the secondary press between them. The total rises from 1 to 2, so the secondary
    // press opened no requester either.
    EXPECT_EQ(CountRequesters(), 2);
    // And a third press within half a second is again a double-click.
    Press(5, 5, 1);
    EXPECT_EQ(CountRequesters(), 3);
}

TEST_F(DockTorchletTest, DragOutOnlyBelowThirty)
{
    Attach();
    struct Case {
        float x, y;
        bool removes;
    };
    // Only the vertical position decides, and the limit is strict: 30 stays, 30.5 removes. Far
    // above or far to the side does not count as out. The removing case comes last because it
    // leaves the view dragging and its message in the recorder, which would upset any case after
    // it.
    const Case cases[] = {{5, 30, false}, {5, -50, false}, {900, 12, false}, {5, 30.5f, true}};
    for (const Case& c : cases) {
        // A full second is beyond the double-click limit; a double-click would not arm the drag.
        os::advance_manual_clock(1000000); // keep the presses single
        Press(5, 5, 1);
        EXPECT_TRUE(m_View->GetCanDrag());
        Move(6, 6, os::MOUSE_ENTERED); // entering or leaving never starts a drag
        Move(6, 6, os::MOUSE_EXITED);
        EXPECT_FALSE(m_View->GetDragging());
        // The pointer difference is the index of the case, so the second case moves outside and
        // the others inside. Either way the move turns the armed state into a drag, setting one
        // flag and clearing the other.
        Move(6, 6, &c - cases == 1 ? os::MOUSE_OUTSIDE : os::MOUSE_INSIDE); // moving outside does too
        EXPECT_TRUE(m_View->GetDragging());
        EXPECT_FALSE(m_View->GetCanDrag());
        Release(c.x, c.y);
        ASSERT_TRUE(testsupport::WaitForIdle());
        auto posted = m_Dock->Messages(os::DOCK_REMOVE_PLUGIN);
        EXPECT_EQ(posted.size(), c.removes ? 1u : 0u) << "release at " << c.x << "," << c.y;
        if (c.removes) {
            EXPECT_EQ(PointerIn(posted[0], "plugin"), static_cast<os::DockPlugin*>(m_Plugin));
            EXPECT_TRUE(m_View->GetDragging()) << "a drag-out leaves the flags as they are";
        } else {
            EXPECT_FALSE(m_View->GetDragging());
        }
    }
}

TEST_F(DockTorchletTest, HelpAndAboutShowTheFlameItselfBesideTheirText)
{
    Attach();
    OnWindow([this] {
        for (int32_t code : {CMD_HELP, CMD_ABOUT}) {
            os::Message message(code);
            m_View->HandleMessage(&message);
        }
    });
    os::Bitmap* icon = m_View->GetIcon()->LockBitmap();
    // Keyed by title, so finding two entries also shows that the two alerts have different titles.
    std::map<std::string, const os::Alert*> alerts;
    for (os::Window* window : os::Desktop::Get().GetWindows())
        if (auto* alert = dynamic_cast<os::Alert*>(window)) alerts[alert->GetTitle().str()] = alert;
    ASSERT_EQ(alerts.size(), 2u);
    for (const auto& [title, alert] : alerts) {
        SCOPED_TRACE(title);
        EXPECT_EQ(alert->GetAlertFlags(), 0);
        const os::Bitmap* picture = alert->GetPicture();
        ASSERT_NE(picture, nullptr);
        // Sizes must agree first, since the loop below reads both bitmaps by the icon's
        // dimensions.
        ASSERT_EQ(picture->GetWidth(), icon->GetWidth());
        ASSERT_EQ(picture->GetHeight(), icon->GetHeight());
        // Differences are summed, so a wrong picture gives one failure and not one per pixel.
        int differing = 0;
        for (int y = 0; y < icon->GetHeight(); ++y)
            for (int x = 0; x < icon->GetWidth(); ++x) differing += picture->GetPixel(x, y) != icon->GetPixel(x, y);
        EXPECT_EQ(differing, 0) << "the picture is not the icon";
    }
}

TEST_F(DockTorchletTest, UnknownCodesChangeNothing)
{
    Attach();
    size_t windows = os::Desktop::Get().CountWindows();
    for (int32_t code : {7, 100, -1, 20000009}) {
        os::Message message(code);
        // The path gives a wrongly accepted code something to act on, which would show in the
        // image path checked below.
        message.AddString("file/path", "/tmp/x.iso");
        OnWindow([&] { m_View->HandleMessage(&message); });
        EXPECT_EQ(m_View->GetImagePath(), "");
        EXPECT_EQ(os::Desktop::Get().CountWindows(), windows);
        EXPECT_TRUE(m_Dock->Messages(os::DOCK_REMOVE_PLUGIN).empty());
    }
}

} // namespace
