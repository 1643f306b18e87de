// The screen as a person sees it: what lies on top of what, where each
// control's text lands, what each control's state looks like, and which
// part of the screen a change redraws.

#include "TestSupport.h"
#include "TextFinder.h"

#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/BitmapImage.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/ControlLook.h>
#include <os/DefaultColors.h>
#include <os/DropdownMenu.h>
#include <os/MenuItem.h>
#include <os/Desktop.h>
#include <os/FrameView.h>
#include <os/InputRouter.h>
#include <os/Menu.h>
#include <os/MenuSeparator.h>
#include <os/MemFile.h>
#include <os/Message.h>
#include <os/PngEncoder.h>
#include <os/Raster.h>
#include <os/Screen.h>
#include <os/ScreenLayer.h>
#include <os/Slider.h>
#include <os/StringView.h>
#include <os/View.h>
#include <os/Window.h>
#include <os/WindowDecor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::FindText;
using testsupport::InkBox;
using testsupport::TextLook;

// A view that fills itself with one colour.
class Solid : public os::View {
public:
    Solid(const os::Rect& frame, os::Color32_s colour) : os::View(frame, "solid"), m_Colour(colour) {}
    void Paint(const os::Rect& update) override { FillRect(update, m_Colour); }

private:
    os::Color32_s m_Colour;
};

const TextLook kLabel{os::ControlLook::Text(), os::ControlLook::Background()};
const TextLook kField{os::ControlLook::Text(), os::ControlLook::Field()};

class ScreenTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (os::Window* window : m_Windows) window->Quit();
        EXPECT_TRUE(testsupport::WaitForIdle(10s));
        os::Desktop::Get().SetScreenSize(os::Desktop::DEFAULT_SCREEN_WIDTH, os::Desktop::DEFAULT_SCREEN_HEIGHT);
    }

    // A window at `frame` (screen coordinates) holding `views`, shown and
    // painted.
    os::Window* Open(const os::Rect& frame, std::vector<os::View*> views, const char* title = "Window",
                     uint32_t flags = 0)
    {
        auto* window = new os::Window(frame, "test", title, flags);
        for (os::View* view : views) window->AddChild(view);
        window->Show(true);
        m_Windows.push_back(window);
        Settle();
        return window;
    }
    void Settle() { ASSERT_TRUE(testsupport::WaitForIdle(10s)) << "the windows did not settle"; }
    os::Bitmap& Shot()
    {
        os::Screen::Get().Compose(m_Shot);
        return m_Shot;
    }
    // A view's rectangle on screen.
    static os::Rect OnScreen(const os::View* view)
    {
        os::Point origin = view->ConvertToScreen(os::Point(0, 0));
        return view->GetBounds() + origin;
    }

    std::vector<os::Window*> m_Windows;
    os::Bitmap m_Shot{1, 1};
};

TEST_F(ScreenTest, FrontWindowsCoverBackOnesAndTheMenuCoversThemAll)
{
    const os::Color32_s red(200, 0, 0), green(0, 160, 0);
    os::Window* back = Open(os::Rect(100, 100, 299, 199), {new Solid(os::Rect(0, 0, 199, 99), red)}, "Back");
    os::Window* front = Open(os::Rect(150, 150, 349, 249), {new Solid(os::Rect(0, 0, 199, 99), green)}, "Front");
    front->MakeFocus(true);
    EXPECT_EQ(Shot().GetPixel(200, 180), os::Raster::Pack(green));
    EXPECT_EQ(m_Shot.GetPixel(120, 120), os::Raster::Pack(red));
    EXPECT_EQ(m_Shot.GetPixel(600, 600), os::Raster::Pack(os::Screen::BACKGROUND));
    // The front window's title bar hides the back window's contents too.
    os::Rect bar = os::WindowDecor::TitleBar(front->GetFrame());
    EXPECT_NE(m_Shot.GetPixel(int(bar.right) - 2, int(bar.top) + 2), os::Raster::Pack(red));
    EXPECT_TRUE(FindText(m_Shot, bar, "Front",
                         TextLook{os::get_default_color(os::COL_SEL_MENU_TEXT), os::ControlLook::Accent()}))
        << "the focused title";

    os::Desktop::Get().BringToFront(back);
    EXPECT_EQ(Shot().GetPixel(200, 180), os::Raster::Pack(red));

    os::Bitmap beforeMenu(1, 1);
    os::Screen::Get().Compose(beforeMenu);
    os::Menu menu(os::Rect(), "menu", os::ITEMS_IN_COLUMN);
    menu.AddItem("Erase Disk (Fast)...", new os::Message(1));
    menu.AddItem(new os::MenuSeparator());
    menu.AddItem("About...", new os::Message(2));
    menu.Open(os::Point(180, 160));
    menu.SetHighlighted(2);
    Shot();
    os::Rect item = menu.GetItemScreenFrame(0);
    EXPECT_TRUE(
        FindText(m_Shot, item, "Erase Disk (Fast)...",
                 TextLook{os::get_default_color(os::COL_MENU_TEXT), os::get_default_color(os::COL_MENU_BACKGROUND)}));
    EXPECT_TRUE(FindText(
        m_Shot, menu.GetItemScreenFrame(2), "About...",
        TextLook{os::get_default_color(os::COL_SEL_MENU_TEXT), os::get_default_color(os::COL_SEL_MENU_BACKGROUND)}))
        << "the highlighted item";
    EXPECT_EQ(m_Shot.GetPixel(int(item.right) - 3, int(item.top) + 2),
              os::Raster::Pack(os::get_default_color(os::COL_MENU_BACKGROUND)))
        << "the menu lies above both windows";
    menu.Close();
    Shot();
    EXPECT_EQ(0, std::memcmp(beforeMenu.LockRaster(), m_Shot.LockRaster(),
                             size_t(m_Shot.GetBytesPerRow()) * m_Shot.GetHeight()))
        << "a closed menu leaves nothing behind";
}

// Titles and menu labels come back from pictures kept between composes:
// a title changed shows the new words, a title or a highlight changed back
// shows exactly what it showed before, whichever look it had meanwhile.
TEST_F(ScreenTest, KeptTitlesAndLabelsFollowTheirWordsAndLook)
{
    const os::Color32_s grey(90, 90, 90);
    os::Window* window = Open(os::Rect(100, 100, 399, 199), {new Solid(os::Rect(0, 0, 299, 99), grey)}, "First");
    window->MakeFocus(true);
    Settle();
    const os::Rect bar = os::WindowDecor::TitleBar(window->GetFrame());
    const TextLook focused{os::get_default_color(os::COL_SEL_MENU_TEXT), os::ControlLook::Accent()};
    auto same = [](const os::Bitmap& a, const os::Bitmap& b) {
        return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
               std::memcmp(a.LockRaster(), b.LockRaster(), size_t(a.GetBytesPerRow()) * a.GetHeight()) == 0;
    };
    const os::Bitmap first = Shot();
    ASSERT_TRUE(FindText(first, bar, "First", focused));
    window->SetTitle("Second");
    Settle();
    EXPECT_TRUE(FindText(Shot(), bar, "Second", focused));
    EXPECT_FALSE(FindText(m_Shot, bar, "First", focused));
    window->SetTitle("First");
    Settle();
    EXPECT_TRUE(same(Shot(), first)) << "the first title, as it was";

    os::Menu menu(os::Rect(), "menu", os::ITEMS_IN_COLUMN);
    menu.AddItem("Configure...", new os::Message(1));
    menu.AddItem("About...", new os::Message(2));
    menu.Open(os::Point(120, 130));
    const os::Bitmap plain = Shot();
    const os::Rect item = menu.GetItemScreenFrame(0);
    menu.SetHighlighted(0);
    EXPECT_TRUE(FindText(
        Shot(), item, "Configure...",
        TextLook{os::get_default_color(os::COL_SEL_MENU_TEXT), os::get_default_color(os::COL_SEL_MENU_BACKGROUND)}));
    menu.SetHighlighted(-1);
    EXPECT_TRUE(same(Shot(), plain)) << "the label unlit again, as it was";
    menu.Close();
}

// A large screen crowded with windows over one another: some overlapping at
// their edges and title bars, several lying exactly on one another, one
// large window across many. Every pixel shows the front-most window there
// (its contents, or its decoration, never a window under it) or the
// background; and the screenshot's file holds exactly the composed pixels,
// whether encoded from the composed picture or written band by band.
TEST_F(ScreenTest, ACrowdedLargeScreenShowsEachFrontWindowAndItsScreenshotIsExact)
{
    constexpr int kWidth = 3840, kHeight = 2160;
    os::Desktop::Get().SetScreenSize(kWidth, kHeight);
    struct Placed {
        os::Rect frame;
        uint32_t colour;
    };
    std::vector<Placed> placed; // back to front
    auto open = [&](const os::Rect& frame) {
        const int i = int(placed.size());
        const os::Color32_s colour(uint8_t(40 + i * 5), uint8_t(i % 2 ? 30 : 220), uint8_t(250 - i * 4));
        Open(frame, {new Solid(os::Rect(0, 0, frame.Width(), frame.Height()), colour)});
        placed.push_back(Placed{frame, os::Raster::Pack(colour)});
    };
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 6; ++column) {
            const float left = 40.0f + column * 600, top = 60.0f + row * 500;
            open(os::Rect(left, top, left + 699, top + 499));
        }
    for (int i = 0; i < 4; ++i) open(os::Rect(1000, 900, 1599, 1299)); // each hides the one before
    open(os::Rect(300, 300, 2299, 1099));

    const os::Bitmap& shot = Shot();
    ASSERT_EQ(shot.GetWidth(), kWidth);
    ASSERT_EQ(shot.GetHeight(), kHeight);
    std::vector<uint32_t> colours;
    for (const Placed& p : placed) colours.push_back(p.colour);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float fx = float(x), fy = float(y);
            auto inside = [&](const os::Rect& r) {
                return fx >= r.left && fx <= r.right && fy >= r.top && fy <= r.bottom;
            };
            const uint32_t pixel = shot.GetPixel(x, y);
            auto front = std::find_if(placed.rbegin(), placed.rend(),
                                      [&](const Placed& p) { return inside(os::WindowDecor::OuterFrame(p.frame)); });
            if (front == placed.rend()) {
                ASSERT_EQ(pixel, os::Raster::Pack(os::Screen::BACKGROUND)) << x << "," << y;
            } else if (inside(front->frame)) {
                ASSERT_EQ(pixel, front->colour) << x << "," << y;
            } else {
                ASSERT_EQ(std::count(colours.begin(), colours.end(), pixel), 0)
                    << "a window under the decoration at " << x << "," << y;
            }
        }

    testsupport::TempDir dir;
    os::PngEncoder::Write(shot, dir / "screen.png");
    os::Screen::Get().WritePicture(dir / "bands.png");
    for (const char* name : {"screen.png", "bands.png"}) {
        SCOPED_TRACE(name);
        auto bytes = testsupport::ReadFile(dir / name);
        ASSERT_TRUE(bytes);
        os::MemFile file(bytes->data(), bytes->size());
        os::BitmapImage image(&file);
        const os::Bitmap* decoded = image.LockBitmap();
        ASSERT_EQ(decoded->GetWidth(), kWidth);
        ASSERT_EQ(decoded->GetHeight(), kHeight);
        EXPECT_EQ(0, std::memcmp(decoded->LockRaster(), shot.LockRaster(), size_t(shot.GetBytesPerRow()) * kHeight));
    }
}

// A host's furniture is an ordinary window made with flags: undecorated,
// behind every other window however it is shown or pressed, on a band.
TEST_F(ScreenTest, WindowFlagsMakeAnUndecoratedBackmostBandedWindow)
{
    const os::Color32_s red(200, 0, 0), green(0, 160, 0);
    os::Window* plain = Open(os::Rect(20, 30, 219, 129), {new Solid(os::Rect(0, 0, 199, 99), green)}, "Plain");
    constexpr uint32_t kFurniture = os::WND_NO_DECOR | os::WND_BACKMOST | os::WND_SCREEN_BAND;
    os::Window* strip = Open(os::Rect(0, 0, 39, 39), {new Solid(os::Rect(0, 0, 39, 39), red)}, "Strip", kFurniture);
    // Shown last, focused and brought forward: still behind.
    os::Desktop::Get().BringToFront(strip);
    ASSERT_TRUE(os::Desktop::Get().RaiseAndFocus(strip));
    EXPECT_EQ(os::Desktop::Get().GetStackingOrder().front(), strip);
    Shot();
    EXPECT_EQ(m_Shot.GetPixel(30, 35), os::Raster::Pack(green)) << "the plain window lies over it";
    EXPECT_EQ(m_Shot.GetPixel(5, 5), os::Raster::Pack(red)) << "its contents start at its frame: no decoration";
    EXPECT_EQ(m_Shot.GetPixel(600, 20), os::Raster::Pack(os::Screen::STRIP)) << "the band runs the screen's width";
    EXPECT_EQ(m_Shot.GetPixel(600, 40), os::Raster::Pack(os::Screen::BACKGROUND)) << "and only its rows";

    // A press hits it by its frame alone, and the plain window where both are.
    uint32_t flags = 0;
    EXPECT_EQ(os::Desktop::Get().FindWindowAt(os::Point(5, 5), nullptr, &flags), strip);
    EXPECT_EQ(flags, kFurniture);
    EXPECT_EQ(os::Desktop::Get().FindWindowAt(os::Point(30, 35)), plain);
    EXPECT_EQ(os::Desktop::Get().FindWindowAt(os::Point(600, 20)), nullptr) << "the band itself is bare screen";
}

TEST_F(ScreenTest, EachTextLandsInsideItsViewInItsAlignment)
{
    struct Case {
        os::StringView::alignment align;
        const char* text;
    };
    const Case cases[] = {{os::StringView::ALIGN_LEFT, "Write Device:"},
                          {os::StringView::ALIGN_RIGHT, "Write Speed:"},
                          {os::StringView::ALIGN_CENTER, "Settings"}};
    std::vector<os::View*> views;
    for (int i = 0; i < 3; ++i)
        views.push_back(new os::StringView(os::Rect(10, 10 + 30.0f * i, 209, 29 + 30.0f * i), "label", cases[i].text,
                                           cases[i].align));
    Open(os::Rect(100, 100, 319, 219), views);
    Shot();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].text);
        os::Rect box = OnScreen(views[size_t(i)]);
        auto at = FindText(m_Shot, box, cases[i].text, kLabel);
        ASSERT_TRUE(at) << "not drawn inside its view";
        os::Rect ink = InkBox(m_Shot, box, os::ControlLook::Background());
        float left = ink.left - box.left, right = box.right - ink.right;
        switch (cases[i].align) {
        case os::StringView::ALIGN_LEFT: EXPECT_LE(left, 3); break;
        case os::StringView::ALIGN_RIGHT: EXPECT_LE(right, 3); break;
        default: EXPECT_NEAR(left, right, 3); break;
        }
    }
    // Nothing of any label outside the labels' views.
    os::Rect contents = m_Windows[0]->GetFrame();
    for (float y = contents.top; y <= contents.bottom; ++y) {
        bool inLabel = false;
        for (os::View* view : views) inLabel = inLabel || OnScreen(view).DoIntersect(os::Point(contents.left + 11, y));
        if (inLabel) continue;
        EXPECT_FALSE(
            InkBox(m_Shot, os::Rect(contents.left, y, contents.right, y), os::ControlLook::Background()).IsValid())
            << "ink on row " << y;
    }
}

TEST_F(ScreenTest, ControlsShowTheirStateAndTheirLabels)
{
    auto* slider = new os::Slider(os::Rect(10, 10, 209, 49), "slider", new os::Message(1));
    slider->SetMinMax(1, 50);
    slider->SetTickCount(11);
    slider->SetLimitLabels("1x", "50x");
    auto* box = new os::CheckBox(os::Rect(10, 60, 259, 79), "box", "Automatic Speed-selection...", nullptr);
    auto* button = new os::Button(os::Rect(10, 90, 89, 113), "button", "_Apply", nullptr);
    auto* frame = new os::FrameView(os::Rect(100, 90, 259, 139), "frame", "Settings");
    os::Window* window = Open(os::Rect(50, 50, 319, 219), {slider, box, button, frame});
    Shot();
    EXPECT_TRUE(FindText(m_Shot, OnScreen(slider), "1x", kLabel));
    EXPECT_TRUE(FindText(m_Shot, OnScreen(slider), "50x", kLabel));
    EXPECT_TRUE(
        FindText(m_Shot, OnScreen(box), "Automatic Speed-selection...", TextLook{kLabel.ink, kLabel.background, true}));
    EXPECT_TRUE(FindText(m_Shot, OnScreen(frame), "Settings", kLabel));
    TextLook onFace{os::ControlLook::Text(), os::ControlLook::ButtonFace(false), true};
    auto apply = FindText(m_Shot, OnScreen(button), "_Apply", onFace);
    ASSERT_TRUE(apply) << "the label, its A underlined";
    EXPECT_FALSE(FindText(m_Shot, OnScreen(button), "Apply", onFace)) << "without the underline";

    // The knob stands where the value says, along the whole track.
    const uint32_t knob = os::Raster::Pack(os::get_default_color(os::COL_SCROLLBAR_KNOB));
    float previous = -1;
    for (float value : {1.0f, 13.0f, 25.0f, 50.0f}) {
        window->PostTask([&] { slider->SetValue(os::Variant(value), false); });
        Settle();
        Shot();
        os::Rect area = OnScreen(slider);
        float sum = 0, count = 0;
        for (int y = int(area.top); y <= int(area.bottom); ++y)
            for (int x = int(area.left); x <= int(area.right); ++x)
                if (m_Shot.GetPixel(x, y) == knob) sum += float(x), ++count;
        ASSERT_GT(count, 0) << "no knob at " << value;
        float centre = sum / count - area.left;
        os::Rect track = slider->GetTrackFrame();
        float expected = track.left + (value - 1) / 49 * track.Width();
        EXPECT_NEAR(centre, expected, 2) << "value " << value;
        EXPECT_GT(centre, previous);
        previous = centre;
    }

    // The tick comes and goes with the value; the button's face darkens
    // while it is held.
    auto inkInBox = [&] {
        os::Rect inside = box->GetBoxFrame() + box->ConvertToScreen(os::Point(0, 0));
        inside = os::Rect(inside.left + 1, inside.top + 1, inside.right - 1, inside.bottom - 1);
        return InkBox(m_Shot, inside, os::ControlLook::Field()).IsValid();
    };
    EXPECT_FALSE(inkInBox());
    window->PostTask([&] { box->SetValue(os::Variant(true), false); });
    Settle();
    Shot();
    EXPECT_TRUE(inkInBox());
    os::Rect face = OnScreen(button);
    const os::Point inFace(face.left + 3, face.bottom - 3);
    EXPECT_EQ(m_Shot.GetPixel(int(inFace.x), int(inFace.y)), os::Raster::Pack(os::ControlLook::ButtonFace(false)));
    button->SetPressed(true);
    Settle();
    EXPECT_EQ(Shot().GetPixel(int(inFace.x), int(inFace.y)), os::Raster::Pack(os::ControlLook::ButtonFace(true)));
}

TEST_F(ScreenTest, TheListOpensAboveEverythingAndTheFocusIsSeen)
{
    auto* list = new os::DropdownMenu(os::Rect(10, 10, 129, 33), "list");
    list->AppendItem("Choose Drive...");
    list->AppendItem("/dev/disk/ata/cdc/raw");
    list->SetSelection(0, false);
    auto* button = new os::Button(os::Rect(10, 40, 89, 63), "button", "Apply", nullptr);
    os::Window* window = Open(os::Rect(100, 100, 299, 179), {list, button});
    // Covered by a later window, the list still opens above it.
    Open(os::Rect(100, 150, 299, 249), {new Solid(os::Rect(0, 0, 199, 99), os::Color32_s(0, 0, 0))});
    Shot();
    EXPECT_TRUE(FindText(m_Shot, OnScreen(list), "Choose Drive...", kField));
    EXPECT_FALSE(FindText(m_Shot, OnScreen(button), "Apply",
                          TextLook{os::ControlLook::Text(), os::ControlLook::ButtonFace(false)}))
        << "the button lies under the second window";

    window->PostTask([&] { list->OpenList(); });
    Settle();
    ASSERT_TRUE(list->IsListOpen());
    os::Menu* open = os::Desktop::Get().GetOpenMenu();
    ASSERT_EQ(open, list->GetList());
    os::Rect item = open->GetItemScreenFrame(1);
    EXPECT_EQ(open->GetScreenFrame().top, OnScreen(list).bottom + 1) << "just below the box";
    EXPECT_TRUE(
        FindText(Shot(), item, "/dev/disk/ata/cdc/raw",
                 TextLook{os::get_default_color(os::COL_MENU_TEXT), os::get_default_color(os::COL_MENU_BACKGROUND)}));
    // Choosing an item selects it and closes the list.
    os::MenuItem* chosen = open->GetItemAt(1);
    window->PostTask([&] {
        open->Close();
        chosen->Invoke();
    });
    Settle();
    EXPECT_EQ(list->GetSelection(), 1);
    EXPECT_FALSE(list->IsListOpen());
    // Too long for the box, the choice keeps its start and its end, which
    // tell one drive from another.
    EXPECT_TRUE(FindText(Shot(), OnScreen(list), "\xe2\x80\xa6/ata/cdc/raw", kField));

    // The focused control carries the accent colour; the others do not.
    const uint32_t accent = os::Raster::Pack(os::ControlLook::Accent());
    auto hasAccent = [&](os::View* view) {
        os::Rect area = OnScreen(view);
        for (int y = int(area.top); y <= int(area.bottom); ++y)
            for (int x = int(area.left); x <= int(area.right); ++x)
                if (m_Shot.GetPixel(x, y) == accent) return true;
        return false;
    };
    Shot();
    EXPECT_FALSE(hasAccent(list));
    window->PostTask([&] { list->MakeFocus(true); });
    Settle();
    Shot();
    EXPECT_TRUE(hasAccent(list));
}

TEST_F(ScreenTest, OnlyWhatChangedIsRedrawnAndEveryChangeIsTold)
{
    std::atomic<int> told{0};
    os::Screen::Get().SetChangeCallback([&] { ++told; });
    auto* label = new os::StringView(os::Rect(5, 5, 105, 25), "label", "Before");
    Open(os::Rect(300, 300, 419, 339), {label});
    EXPECT_GT(told.load(), 0) << "showing a window is a change";
    os::Bitmap target(1, 1);
    os::Rect all = os::Screen::Get().ComposeChanged(target);
    EXPECT_EQ(all, os::Desktop::Get().GetScreenFrame()) << "the first time, all of it";
    EXPECT_FALSE(os::Screen::Get().ComposeChanged(target).IsValid()) << "nothing changed";

    int before = told.load();
    label->SetText("After");
    Settle();
    EXPECT_GT(told.load(), before);
    // A picture taken meanwhile (a screenshot) does not take the change
    // away from the target drawn in part.
    os::Bitmap picture(1, 1);
    os::Screen::Get().Compose(picture);
    os::Rect changed = os::Screen::Get().ComposeChanged(target);
    EXPECT_EQ(changed, OnScreen(label)) << "only what the label repainted";
    EXPECT_TRUE(FindText(target, label->GetBounds() + label->ConvertToScreen(os::Point(0, 0)), "After", kLabel));
    // The picture drawn in part equals one drawn whole.
    os::Bitmap whole(1, 1);
    os::Screen::Get().Compose(whole);
    ASSERT_EQ(whole.GetWidth(), target.GetWidth());
    EXPECT_EQ(0,
              std::memcmp(whole.LockRaster(), target.LockRaster(), size_t(whole.GetBytesPerRow()) * whole.GetHeight()));
    os::Screen::Get().SetChangeCallback(nullptr);
}

// Draws what ComposeChanged hands out through `tile` into `picture` (the
// screen's size), each band at its place, checking that every band is
// whole pixels inside the screen and no larger than the tile; returns the
// union of the bands and checks that ComposeChanged said the same. Each
// band is drawn into the other of two tiles of the same size, the one
// just read poisoned, as a display reading one while the next is drawn.
// `waiting`, when given, is called with each band before it is read, as a
// display's wait for its server.
constexpr uint32_t POISON = 0x00ff00ffu;

os::Rect ComposeThroughTile(os::Bitmap& tile, os::Bitmap& picture, const os::Rect& also,
                            const std::function<void(const os::Rect&)>& waiting = {})
{
    os::Rect bands;
    os::Bitmap other(tile.GetWidth(), tile.GetHeight());
    os::Bitmap* lent = &tile;
    os::Rect drawn = os::Screen::Get().ComposeChanged(
        tile,
        [&](const os::Rect& band) -> os::Bitmap& {
            if (waiting) waiting(band);
            os::Bitmap& read = *lent;
            lent = lent == &tile ? &other : &tile;
            [&] {
                ASSERT_TRUE(band.IsValid());
                EXPECT_EQ(band.left, std::floor(band.left));
                EXPECT_EQ(band.top, std::floor(band.top));
                EXPECT_LE(band.Width() + 1, tile.GetWidth());
                EXPECT_LE(band.Height() + 1, tile.GetHeight());
                EXPECT_GE(band.left, 0);
                EXPECT_GE(band.top, 0);
                EXPECT_LT(band.right, picture.GetWidth());
                EXPECT_LT(band.bottom, picture.GetHeight());
                for (int y = int(band.top); y <= int(band.bottom); ++y)
                    for (int x = int(band.left); x <= int(band.right); ++x)
                        picture.SetPixel(x, y, read.GetPixel(x - int(band.left), y - int(band.top)));
                bands = bands | band;
            }();
            for (int y = 0; y < read.GetHeight(); ++y)
                for (int x = 0; x < read.GetWidth(); ++x) read.SetPixel(x, y, POISON);
            return *lent;
        },
        also);
    EXPECT_EQ(drawn, bands);
    return drawn;
}

bool SamePixels(const os::Bitmap& a, const os::Bitmap& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           std::memcmp(a.LockRaster(), b.LockRaster(), size_t(a.GetBytesPerRow()) * size_t(a.GetHeight())) == 0;
}

TEST_F(ScreenTest, ComposedBandByBandThroughATileTheScreenIsTheWholePicture)
{
    // A screen whose sides are no multiple of any tile's, two windows over
    // each other across many bands, the front one with a title and text.
    constexpr int WIDTH = 301, HEIGHT = 203;
    os::Desktop::Get().SetScreenSize(WIDTH, HEIGHT);
    Open(os::Rect(20, 30, 169, 179), {new Solid(os::Rect(0, 0, 149, 149), {0x20, 0x80, 0x40, 0xff})}, "Back");
    os::Window* front =
        Open(os::Rect(90, 61, 259, 150), {new os::StringView(os::Rect(4, 4, 120, 24), "l", "Text")}, "Front");
    const os::Rect screen(0, 0, WIDTH - 1, HEIGHT - 1);
    struct Case {
        const char* what;
        int width, height;
    };
    const Case cases[] = {
        {"as wide as the screen", WIDTH, 64},
        {"a few rows", WIDTH, 7},
        {"one row", WIDTH, 1},
        {"narrower than the screen", 97, 64},
        {"larger than the screen", 800, 400},
        {"small both ways", 37, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        os::Bitmap tile(c.width, c.height);
        os::Bitmap picture(WIDTH, HEIGHT);
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) picture.SetPixel(x, y, POISON);
        // All of it, as a display's first picture asks.
        EXPECT_EQ(ComposeThroughTile(tile, picture, screen), screen);
        EXPECT_TRUE(SamePixels(picture, Shot())) << "the first picture";

        // A move: the front window's place before and now, across band
        // edges.
        os::Rect before = os::WindowDecor::OuterFrame(front->GetFrame());
        front->MoveTo(front->GetFrame().LeftTop() + os::Point(c.height % 2 ? 13 : -13, c.height % 2 ? 17 : -17));
        Settle();
        os::Rect changed = ComposeThroughTile(tile, picture, os::Rect());
        EXPECT_EQ(changed | before, changed) << "where the window was";
        EXPECT_EQ(changed | os::WindowDecor::OuterFrame(front->GetFrame()), changed) << "where it is";
        EXPECT_TRUE(SamePixels(picture, Shot())) << "after the move";

        // An area lost (as by an Expose) is drawn again though nothing
        // changed; only it is drawn.
        const os::Rect lost(55, 40, 210, 190);
        for (int y = 40; y <= 190; ++y)
            for (int x = 55; x <= 210; ++x) picture.SetPixel(x, y, POISON);
        EXPECT_EQ(ComposeThroughTile(tile, picture, lost), lost);
        EXPECT_TRUE(SamePixels(picture, Shot())) << "the lost area drawn again";
        EXPECT_FALSE(ComposeThroughTile(tile, picture, os::Rect()).IsValid()) << "nothing changed";
    }

    // A screen one row high.
    os::Desktop::Get().SetScreenSize(WIDTH, 1);
    os::Bitmap tile(WIDTH, 64), picture(WIDTH, 1);
    picture.SetPixel(0, 0, POISON);
    EXPECT_EQ(ComposeThroughTile(tile, picture, os::Rect(0, 0, WIDTH - 1, 0)), os::Rect(0, 0, WIDTH - 1, 0));
    EXPECT_TRUE(SamePixels(picture, Shot())) << "one row";
}

// A host's layer of one solid piece, which a press takes away.
class OnePiece : public os::ScreenLayer {
public:
    OnePiece(const os::Rect& frame, os::Color32_s colour)
        : m_Frame(frame), m_Picture(std::make_shared<os::Bitmap>(int(frame.Width()) + 1, int(frame.Height()) + 1))
    {
        for (int y = 0; y < m_Picture->GetHeight(); ++y)
            for (int x = 0; x < m_Picture->GetWidth(); ++x) m_Picture->SetPixel(x, y, os::Raster::Pack(colour));
    }
    std::vector<Piece> Arrange(const os::Rect&, const os::Rect&, const std::vector<os::Rect>& titleBars) override
    {
        std::lock_guard lock(m_Mutex);
        m_TitleBars = titleBars;
        if (!m_Shown) return {};
        return {Piece{1, m_Frame, m_Picture}};
    }
    void Pressed(int id) override
    {
        std::lock_guard lock(m_Mutex);
        if (id == 1) m_Shown = false;
    }
    std::vector<os::Rect> TitleBars()
    {
        std::lock_guard lock(m_Mutex);
        return m_TitleBars;
    }

private:
    std::mutex m_Mutex;
    os::Rect m_Frame;
    std::shared_ptr<os::Bitmap> m_Picture;
    bool m_Shown = true;
    std::vector<os::Rect> m_TitleBars;
};

// A solid view that counts the presses it gets.
class Pressable : public Solid {
public:
    using Solid::Solid;
    void MouseDown(const os::Point&, uint32_t) override { ++presses; }
    std::atomic<int> presses{0};
};

TEST_F(ScreenTest, TheHostsLayerLiesOverTheWindowsAndTakesThePressesOnIt)
{
    const os::Color32_s red(200, 0, 0), green(0, 160, 0);
    auto* view = new Pressable(os::Rect(0, 0, 199, 99), red);
    os::Window* window = Open(os::Rect(100, 100, 299, 199), {view});
    OnePiece layer(os::Rect(150, 150, 179, 169), green);
    os::Screen::Get().SetLayer(&layer);
    // A display that composes as soon as it is told, as a live one may.
    std::atomic<int> composed{0};
    os::Bitmap target(1, 1);
    os::Screen::Get().ComposeChanged(target);
    os::Screen::Get().SetChangeCallback([&] {
        os::Bitmap picture(1, 1);
        os::Screen::Get().Compose(picture);
        ++composed;
    });

    EXPECT_EQ(Shot().GetPixel(160, 160), os::Raster::Pack(green));
    EXPECT_EQ(m_Shot.GetPixel(120, 120), os::Raster::Pack(red));
    os::Rect outer = os::WindowDecor::OuterFrame(window->GetFrame());
    EXPECT_EQ(layer.TitleBars(), std::vector<os::Rect>{os::Rect(outer.left, outer.top, outer.right, 99)});

    // The press on the piece is the layer's; the window's view never sees
    // it, and the piece's place is redrawn.
    int before = composed.load();
    os::InputRouter::Get().ButtonDown(os::MOUSE_PRIMARY, os::Point(160, 160));
    os::InputRouter::Get().ButtonUp(os::Point(160, 160));
    Settle();
    EXPECT_EQ(view->presses.load(), 0);
    EXPECT_GT(composed.load(), before) << "the layer's change was not told";
    EXPECT_EQ(os::Screen::Get().ComposeChanged(target), os::Rect(150, 150, 179, 169));
    EXPECT_EQ(target.GetPixel(160, 160), os::Raster::Pack(red));
    // With the piece gone, the same press reaches the window.
    os::InputRouter::Get().ButtonDown(os::MOUSE_PRIMARY, os::Point(160, 160));
    os::InputRouter::Get().ButtonUp(os::Point(160, 160));
    Settle();
    EXPECT_EQ(view->presses.load(), 1);
    os::Screen::Get().SetChangeCallback(nullptr);
    os::Screen::Get().SetLayer(nullptr);
}

// Paints and flushes at once, as views that want their pixels seen do.
class Flushing : public Solid {
public:
    using Solid::Solid;
    void Paint(const os::Rect& update) override
    {
        Solid::Paint(update);
        Flush();
    }
};

TEST_F(ScreenTest, TheChangeCallbackMayComposeAtOnce)
{
    // The callback comes with no lock held, so a display may compose in
    // it; told from inside Paint, this would wait on the window's own
    // drawing lock for ever.
    std::atomic<int> composed{0};
    os::Screen::Get().SetChangeCallback([&] {
        os::Bitmap picture(1, 1);
        os::Screen::Get().Compose(picture);
        ++composed;
    });
    auto* view = new Flushing(os::Rect(0, 0, 49, 49), os::Color32_s(10, 20, 30));
    Open(os::Rect(10, 40, 59, 89), {view});
    os::Screen::Get().SetChangeCallback(nullptr);
    EXPECT_GT(composed.load(), 0);
    EXPECT_EQ(Shot().GetPixel(30, 60), os::Raster::Pack(os::Color32_s(10, 20, 30)));
}

// A check box toggled in a window with more in it: the bands handed to the
// presenter cover only the rows and columns the check box repainted, not
// the window, and the picture they make is the whole screen's.
TEST_F(ScreenTest, ACheckBoxToggleIsPresentedAsOnlyWhatItRepainted)
{
    auto* box = new os::CheckBox(os::Rect(10, 40, 130, 60), "box", "Eject when done", nullptr);
    auto* label = new os::StringView(os::Rect(10, 10, 190, 30), "label", "Speed");
    os::Window* window = Open(os::Rect(200, 150, 499, 349), {label, box});
    os::Bitmap tile(os::Desktop::DEFAULT_SCREEN_WIDTH, 64),
        picture(os::Desktop::DEFAULT_SCREEN_WIDTH, os::Desktop::DEFAULT_SCREEN_HEIGHT);
    ComposeThroughTile(tile, picture, os::Desktop::Get().GetScreenFrame());
    // The first click gives the window the focus and the box the pointer;
    // the second toggles a box that has both.
    const os::Point centre = OnScreen(box).LeftTop() + os::Point(6, 10);
    for (int click = 0; click < 2; ++click) {
        os::InputRouter::Get().ButtonDown(os::MOUSE_PRIMARY, centre);
        os::InputRouter::Get().ButtonUp(centre);
        Settle();
        if (click == 0) ComposeThroughTile(tile, picture, os::Rect());
    }
    std::vector<os::Rect> bands;
    os::Rect drawn =
        ComposeThroughTile(tile, picture, os::Rect(), [&](const os::Rect& band) { bands.push_back(band); });
    ASSERT_TRUE(drawn.IsValid()) << "the toggle was not presented";
    const os::Rect boxOnScreen = OnScreen(box);
    for (const os::Rect& band : bands)
        EXPECT_TRUE((band & boxOnScreen) == band) << "a band outside the check box: " << band.left << "," << band.top
                                                  << " " << band.right << "," << band.bottom;
    EXPECT_LT(drawn.Height(), os::WindowDecor::OuterFrame(window->GetFrame()).Height());
    // Drawn in part, the picture is the one the whole screen shows.
    Shot();
    EXPECT_EQ(0, std::memcmp(picture.LockRaster(), m_Shot.LockRaster(),
                             size_t(m_Shot.GetBytesPerRow()) * m_Shot.GetHeight()));
}

// A presenter that waits for its server holds nothing the desktop needs:
// while a band is with it, the looks at the host's layer and a window's
// going both finish; the bands after it leave the gone window
// out, and the next compose draws where it was.
TEST_F(ScreenTest, APresentThatWaitsLeavesTheDesktopFree)
{
    const os::Color32_s red(200, 0, 0), green(0, 160, 0);
    Open(os::Rect(100, 10, 299, 49), {new Solid(os::Rect(0, 0, 199, 39), red)});
    os::Window* going = Open(os::Rect(100, 500, 299, 539), {new Solid(os::Rect(0, 0, 199, 39), green)});
    std::erase(m_Windows, going);
    OnePiece layer(os::Rect(600, 600, 619, 619), green);
    os::Screen::Get().SetLayer(&layer);

    os::Bitmap tile(os::Desktop::DEFAULT_SCREEN_WIDTH, 64),
        picture(os::Desktop::DEFAULT_SCREEN_WIDTH, os::Desktop::DEFAULT_SCREEN_HEIGHT);
    std::atomic<bool> held{false}, release{false};
    std::thread display([&] {
        ComposeThroughTile(tile, picture, os::Desktop::Get().GetScreenFrame(), [&](const os::Rect&) {
            if (held.exchange(true)) return;
            testsupport::WaitUntil([&] { return release.load(); }, 20s);
        });
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return held.load(); })) << "no band was presented";
    std::atomic<bool> looked{false}, onLayer{false};
    std::thread router([&] {
        // The router's look and the display's list of the layer.
        bool hit = os::Screen::Get().HitTest(os::Point(610, 610)).onPiece;
        onLayer = hit && os::Screen::Get().GetLayerPieces().size() == 1;
        looked = true;
    });
    // Quit returns once the window's thread has ended, the window gone.
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        going->Quit();
        closed = true;
    });
    bool gone = testsupport::WaitUntil([&] { return closed.load(); }, 5s);
    bool lookedMeanwhile = testsupport::WaitUntil([&] { return looked.load(); }, 5s);
    release = true;
    display.join();
    router.join();
    closer.join();
    EXPECT_TRUE(lookedMeanwhile) << "the layer's look waited behind the present";
    EXPECT_TRUE(onLayer.load());
    EXPECT_TRUE(gone) << "the window's going waited behind the present";
    Settle();
    // What the gone window covered is drawn again, now as the background.
    os::Rect again = ComposeThroughTile(tile, picture, os::Rect());
    EXPECT_TRUE((again & os::WindowDecor::OuterFrame(os::Rect(100, 500, 299, 539))) ==
                os::WindowDecor::OuterFrame(os::Rect(100, 500, 299, 539)));
    EXPECT_EQ(picture.GetPixel(200, 520), os::Raster::Pack(os::Screen::BACKGROUND));
    os::Screen::Get().SetLayer(nullptr);
}

// The owner adds and removes an open menu's items while the screen
// composes on a thread of its own, as a live display does; the items are
// read safely (the thread sanitizer's preset shows it), and the last
// composes, of the whole screen and of what changed, show the items as
// they end.
TEST_F(ScreenTest, AnOpenMenuChangedWhileTheScreenComposesShowsItsItemsAsTheyEnd)
{
    os::Menu menu(os::Rect(), "menu", os::ITEMS_IN_COLUMN);
    menu.AddItem("First", new os::Message(1));
    menu.Open(os::Point(100, 100));
    std::atomic<bool> stop{false};
    std::atomic<int> composes{0};
    os::Bitmap live(1, 1);
    std::thread composer([&] {
        os::Bitmap whole(1, 1);
        while (!stop) {
            os::Screen::Get().ComposeChanged(live);
            os::Screen::Get().Compose(whole);
            ++composes;
        }
    });
    // Labels of changing widths, so the frame changes with the items.
    int round = 0;
    auto change = [&] {
        ++round;
        menu.AddItem(std::string(size_t(round % 9) + 1, 'W') + std::to_string(round), new os::Message(round));
        if (round % 3 == 0) menu.AddItem(new os::MenuSeparator());
        while (menu.GetItemCount() > 4) menu.RemoveItem(0);
        return composes.load() >= 200;
    };
    bool overlapped = testsupport::WaitUntil(change, 20s);
    stop = true;
    composer.join();
    EXPECT_TRUE(overlapped) << "the screen composed " << composes.load() << " times while the items changed";

    Shot();
    const TextLook look{os::get_default_color(os::COL_MENU_TEXT), os::get_default_color(os::COL_MENU_BACKGROUND)};
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        os::MenuItem* item = menu.GetItemAt(i);
        if (item->IsSeparator()) continue;
        EXPECT_TRUE(FindText(m_Shot, menu.GetItemScreenFrame(i), item->GetLabel().str(), look))
            << item->GetLabel().str();
    }
    os::Screen::Get().ComposeChanged(live);
    ASSERT_EQ(live.GetWidth(), m_Shot.GetWidth());
    EXPECT_EQ(0,
              std::memcmp(live.LockRaster(), m_Shot.LockRaster(), size_t(m_Shot.GetBytesPerRow()) * m_Shot.GetHeight()))
        << "what changed was drawn as the whole screen shows it";
    menu.Close();
}

TEST_F(ScreenTest, BadTextAndASmallScreenAreDrawnWithoutHarm)
{
    os::Desktop::Get().SetScreenSize(320, 200);
    const std::string invalid = std::string("Disc \xff\xfe ") + "\xc0\xaf" + " \xe2\x82";
    const std::string longLabel(20000, 'W');
    auto* bad = new os::StringView(os::Rect(5, 5, 200, 25), "bad", invalid);
    auto* wide = new os::StringView(os::Rect(5, 30, 200, 50), "long", longLabel);
    os::Window* window = Open(os::Rect(0, 0, 399, 299), {bad, wide});
    Shot();
    EXPECT_EQ(m_Shot.GetWidth(), 320);
    EXPECT_EQ(m_Shot.GetHeight(), 200);
    // The bad bytes draw as replacement glyphs, as the font lays them out.
    EXPECT_TRUE(FindText(m_Shot, OnScreen(bad), invalid, kLabel));
    os::Rect ink = InkBox(m_Shot, OnScreen(wide), os::ControlLook::Background());
    EXPECT_TRUE(ink.IsValid());
    EXPECT_FALSE(InkBox(m_Shot, os::Rect(0, 51, 319, 199), os::ControlLook::Background()).IsValid())
        << "the long label stays in its view";

    // An alert with a long text wraps it and stays on the screen's width
    // limit, whatever the screen.
    auto* alert =
        new os::Alert("Title", std::string(3000, 'x') + " " + invalid, os::Alert::ALERT_WARNING, 0, "_Ok", nullptr);
    alert->Go(nullptr);
    Settle();
    Shot();
    EXPECT_GT(alert->GetLines().size(), 3u);
    alert->PressButton(0);
    Settle();
    (void)window;
}

} // namespace

namespace {

// What the pointer does to the close box shows on the screen: plain with
// its cross, lit under the pointer, sunk while pressed on it, plain again
// when the pointer leaves.
TEST_F(ScreenTest, TheCloseBoxShowsACrossAndWhetherThePointerIsOverOrPressingIt)
{
    os::Window* window =
        Open(os::Rect(200, 200, 399, 299), {new Solid(os::Rect(0, 0, 199, 99), os::Color32_s(0, 0, 0))});
    os::Rect box = os::WindowDecor::CloseBox(window->GetFrame());
    // A pixel of the face clear of the cross, and one on the cross's middle.
    const int faceX = int(box.left) + 1, faceY = int(box.top) + 5;
    const int crossX = int((box.left + box.right) / 2), crossY = int((box.top + box.bottom) / 2);
    auto face = [&] { return Shot().GetPixel(faceX, faceY); };
    os::InputRouter& router = os::InputRouter::Get();
    const os::Point away(600, 600), over(static_cast<float>(crossX), static_cast<float>(crossY));
    router.PointerMoved(away);
    Settle();
    const uint32_t plain = face();
    EXPECT_NE(m_Shot.GetPixel(crossX, crossY), plain) << "no cross";
    router.PointerMoved(over);
    Settle();
    EXPECT_EQ(face(), os::Raster::Pack(os::get_default_color(os::COL_SHINE))) << "not lit under the pointer";
    router.ButtonDown(os::MOUSE_PRIMARY, over);
    Settle();
    EXPECT_EQ(face(), os::Raster::Pack(os::ControlLook::ButtonFace(true))) << "not sunk while pressed";
    router.PointerMoved(away);
    router.ButtonUp(away);
    Settle();
    // The press gave the window the focus: its plain box is the field's
    // colour now.
    EXPECT_EQ(face(), os::Raster::Pack(os::ControlLook::Field()))
        << "released away, the window stays and its box is plain";
    EXPECT_NE(plain, os::Raster::Pack(os::get_default_color(os::COL_SHINE)));
    EXPECT_TRUE(window->IsVisible());
}

// Focus marks stay off other text: the slider marks its knob, never the
// limit labels below the track; the check box's mark takes in its box.
// While the knob is held, the value it gives shows beside it.
TEST_F(ScreenTest, FocusMarksKeepOffTheLabelsAndTheKnobShowsItsValueHeldOrNot)
{
    auto* slider = new os::Slider(os::Rect(10, 10, 189, 49), "slider", nullptr);
    slider->SetLimitLabels("1x", "50x");
    slider->SetMinMax(1, 50);
    slider->SetValue(os::Variant(24.6f), false);
    auto* box = new os::CheckBox(os::Rect(10, 60, 189, 78), "box", "Automatic", nullptr);
    os::Window* window = Open(os::Rect(100, 100, 299, 199), {slider, box});
    const uint32_t accent = os::Raster::Pack(os::ControlLook::Accent());
    auto accentIn = [&](const os::Rect& area) {
        for (int y = int(area.top); y <= int(area.bottom); ++y)
            for (int x = int(area.left); x <= int(area.right); ++x)
                if (m_Shot.GetPixel(x, y) == accent) return true;
        return false;
    };
    window->PostTask([&] { slider->MakeFocus(true); });
    Settle();
    Shot();
    os::Rect knob = slider->GetKnobFrame() + slider->ConvertToScreen(os::Point(0, 0));
    os::Rect onSlider = OnScreen(slider);
    EXPECT_TRUE(accentIn(knob)) << "the focused slider shows no mark";
    EXPECT_FALSE(accentIn(os::Rect(onSlider.left, knob.bottom + 1, onSlider.right, onSlider.bottom)))
        << "the mark runs below the knob, through the labels";
    EXPECT_TRUE(FindText(m_Shot, onSlider, "1x", kLabel));
    EXPECT_TRUE(FindText(m_Shot, onSlider, "50x", kLabel));

    window->PostTask([&] { box->MakeFocus(true); });
    Settle();
    Shot();
    os::Rect square = box->GetBoxFrame() + box->ConvertToScreen(os::Point(0, 0));
    EXPECT_TRUE(accentIn(os::Rect(square.left - 1, square.top, square.left - 1, square.bottom)))
        << "the mark does not take in the box";

    // The knob shows "24x" beside it, held by the pointer or let go.
    EXPECT_EQ(slider->GetValueLabel().str(), "24x");
    os::Point grip((knob.left + knob.right) / 2, (knob.top + knob.bottom) / 2);
    os::InputRouter& router = os::InputRouter::Get();
    router.PointerMoved(grip);
    router.ButtonDown(os::MOUSE_PRIMARY, grip);
    Settle();
    EXPECT_TRUE(FindText(Shot(), onSlider, "24x", kField)) << "the held knob shows no value";
    router.ButtonUp(grip);
    Settle();
    EXPECT_TRUE(FindText(Shot(), onSlider, "24x", kField)) << "the value went with the hold";
}

} // namespace
