// The one input path: where a pointer act lands (the open menu, then the
// windows front to back, then the strip), the transits a moving pointer
// makes, the pressed view keeping the pointer, a press raising and
// focusing its window, the title bar and the close box, and keys.

#include "MessageRecorder.h"
#include "TestSupport.h"

#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/Desktop.h>
#include <os/InputRouter.h>
#include <os/Menu.h>
#include <os/Message.h>
#include <os/Screen.h>
#include <os/ScreenLayer.h>
#include <os/View.h>
#include <os/Window.h>
#include <os/WindowDecor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::WaitForIdle;

// A view that writes down what reaches it, one word an act: "enter",
// "move", "out" (moved outside), "leave", "down", "up", "key:NAME", each
// with the position for the pointer ones.
class Recorder : public os::View {
public:
    Recorder(const os::Rect& frame, const char* name) : os::View(frame, name) {}

    void MouseMove(const os::Point& at, int transit, uint32_t, os::Message*) override
    {
        static const char* const names[] = {"move", "out", "enter", "leave"};
        Note(std::string(names[transit]) + At(at));
    }
    void MouseDown(const os::Point& at, uint32_t button) override { Note("down" + std::to_string(button) + At(at)); }
    void MouseUp(const os::Point& at, uint32_t, os::Message*) override { Note("up" + At(at)); }
    void KeyDown(const os::InputEvent& key) override { Note("key:" + key.GetKeyName().str()); }

    std::vector<std::string> Take()
    {
        std::lock_guard lock(m_Mutex);
        std::vector<std::string> taken;
        taken.swap(m_Acts);
        return taken;
    }

private:
    static std::string At(const os::Point& p)
    {
        return " " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
    }
    void Note(const std::string& act)
    {
        std::lock_guard lock(m_Mutex);
        m_Acts.push_back(act);
    }
    std::mutex m_Mutex;
    std::vector<std::string> m_Acts;
};

// A window that counts the requests to close it and refuses them.
class Stubborn : public os::Window {
public:
    explicit Stubborn(const os::Rect& frame, uint32_t flags = 0) : os::Window(frame, "stubborn", "Stubborn", flags) {}
    bool OkToQuit() override
    {
        ++asked;
        return false;
    }
    std::atomic<int> asked{0};
};

using Acts = std::vector<std::string>;

class InputRouterTest : public ::testing::Test {
protected:
    // A shown window with one recording view filling its contents.
    template <class W = os::Window>
    W* Open(const os::Rect& frame, Recorder** view)
    {
        W* window = new W(frame);
        *view = new Recorder(window->GetBounds(), "recorder");
        window->AddChild(*view);
        window->Show(true);
        m_Windows.push_back(window);
        return window;
    }
    void TearDown() override
    {
        router.ButtonUp(os::Point(-100, -100));
        EXPECT_TRUE(WaitForIdle());
        for (os::Window* window : m_Windows) window->Quit();
        EXPECT_TRUE(WaitForIdle());
    }
    static bool Settle() { return WaitForIdle(std::chrono::seconds(10)); }

    os::InputRouter& router = os::InputRouter::Get();
    std::vector<os::Window*> m_Windows;
};

// Farther than any window may be moved (with its size).
constexpr float kFarthest = 1 << 23;

struct Plain : os::Window {
    explicit Plain(const os::Rect& frame) : os::Window(frame, "plain", "Plain") {}
};

TEST_F(InputRouterTest, APressReachesTheFrontWindowUnderItAndRaisesAndFocusesTheOneBehind)
{
    Recorder *back, *front;
    Plain* behind = Open<Plain>(os::Rect(100, 100, 299, 199), &back);
    Plain* ahead = Open<Plain>(os::Rect(200, 150, 399, 249), &front);
    ASSERT_TRUE(Settle());

    // Where both lie, the one shown last takes the press.
    router.ButtonDown(1, os::Point(250, 170));
    router.ButtonUp(os::Point(250, 170));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(front->Take(), (Acts{"enter 50,20", "down1 50,20", "up 50,20"}));
    EXPECT_EQ(back->Take(), Acts{});

    // A press on the part of the back window still in view brings it to
    // the front with the focus; the same point then reaches it.
    router.ButtonDown(1, os::Point(120, 120));
    router.ButtonUp(os::Point(120, 120));
    router.ButtonDown(1, os::Point(250, 170));
    router.ButtonUp(os::Point(250, 170));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(os::Desktop::Get().GetStackingOrder().back(), behind);
    EXPECT_TRUE(behind->HasFocus());
    EXPECT_FALSE(ahead->HasFocus());
    Acts backActs = back->Take();
    EXPECT_EQ(backActs.front(), "enter 20,20");
    EXPECT_EQ(std::count(backActs.begin(), backActs.end(), "down1 150,70"), 1) << "the raised window took the press";
}

TEST_F(InputRouterTest, TransitsFollowThePointerAcrossViewsAndWindows)
{
    // A view filling the window, and another in its right half.
    auto* window = new Plain(os::Rect(100, 100, 299, 199));
    auto* left = new Recorder(window->GetBounds(), "left");
    auto* right = new Recorder(os::Rect(100, 0, 199, 99), "right");
    left->AddChild(right);
    window->AddChild(left);
    window->Show(true);
    m_Windows.push_back(window);
    Recorder* other;
    Open<Plain>(os::Rect(500, 100, 599, 199), &other);
    ASSERT_TRUE(Settle());

    for (os::Point p :
         {os::Point(110, 110), os::Point(120, 110), os::Point(250, 110), os::Point(550, 150), os::Point(700, 700)})
        router.PointerMoved(p);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(left->Take(), (Acts{"enter 10,10", "move 20,10", "leave 150,10"}));
    EXPECT_EQ(right->Take(), (Acts{"enter 50,10", "leave 350,50"}));
    EXPECT_EQ(other->Take(), (Acts{"enter 50,50", "leave 200,600"}));
}

TEST_F(InputRouterTest, ThePressedViewKeepsThePointerUntilTheButtonsComeUp)
{
    Recorder *pressed, *other;
    Open<Plain>(os::Rect(100, 100, 199, 199), &pressed);
    Open<Plain>(os::Rect(300, 100, 399, 199), &other);
    ASSERT_TRUE(Settle());
    router.PointerMoved(os::Point(150, 150));
    router.ButtonDown(1, os::Point(150, 150));
    router.PointerMoved(os::Point(160, 150));
    router.PointerMoved(os::Point(350, 150)); // over the other window, button still held
    router.ButtonDown(2, os::Point(350, 150));
    router.ButtonUp(os::Point(350, 150));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(pressed->Take(), (Acts{"enter 50,50", "down1 50,50", "move 60,50", "out 250,50", "down2 250,50",
                                     "up 250,50", "leave 250,50"}));
    EXPECT_EQ(other->Take(), (Acts{"enter 50,50"})) << "only the release lets the other window have the pointer";
}

TEST_F(InputRouterTest, TheTitleBarDragsItsWindowAndTheCloseBoxAsksItToClose)
{
    Recorder* view;
    Stubborn* window = Open<Stubborn>(os::Rect(100, 100, 299, 199), &view);
    ASSERT_TRUE(Settle());
    os::Rect bar = os::WindowDecor::TitleBar(window->GetFrame());
    os::Point grip(bar.left + 60, bar.top + 5);
    router.ButtonDown(1, grip);
    router.PointerMoved(grip + os::Point(30, 40));
    router.PointerMoved(grip + os::Point(-50, 200));
    router.ButtonUp(grip + os::Point(-50, 200));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(window->GetFrame(), os::Rect(50, 300, 249, 399));
    EXPECT_EQ(view->Take(), Acts{}) << "the decoration is no view's";

    // Pressed and let go inside the close box, the window is asked (and
    // here refuses); let go outside it, nothing is asked.
    os::Rect box = os::WindowDecor::CloseBox(window->GetFrame());
    os::Point inBox((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    router.ButtonDown(1, inBox);
    router.ButtonUp(inBox);
    router.ButtonDown(1, inBox);
    router.ButtonUp(inBox + os::Point(40, 0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(window->asked.load(), 1);
    EXPECT_TRUE(window->IsVisible());
}

// A title bar dragged as far as a point can say, and back: the window
// stays whole pixels and finite while away, and comes back as it was, not
// narrower for a float that lost its fraction.
TEST_F(InputRouterTest, AWindowDraggedFarAwayAndBackKeepsItsSizeAndStaysFinite)
{
    Recorder* view;
    const os::Rect start(100, 100, 400, 199);
    os::Window* window = Open<Plain>(start, &view);
    ASSERT_TRUE(Settle());
    os::Rect bar = os::WindowDecor::TitleBar(window->GetFrame());
    const os::Point grip(bar.left + 60, bar.top + 5);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const os::Point far[] = {{1e8f, 0}, {0, 1e8f}, {0, inf}, {-inf, -inf}, {3e38f, -3e38f}, {nan, 7}};
    for (const os::Point& to : far) {
        router.ButtonDown(1, grip);
        router.PointerMoved(grip + to);
        ASSERT_TRUE(Settle());
        os::Rect away = window->GetFrame();
        for (float edge : {away.left, away.top, away.right, away.bottom}) {
            EXPECT_TRUE(std::isfinite(edge) && std::fabs(edge) <= kFarthest) << to.x << ", " << to.y << ": " << edge;
            EXPECT_EQ(edge, std::round(edge)) << to.x << ", " << to.y;
        }
        EXPECT_EQ(away.Width(), start.Width()) << to.x << ", " << to.y;
        router.PointerMoved(grip);
        router.ButtonUp(grip);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(window->GetFrame(), start) << "back from " << to.x << ", " << to.y;
    }
}

TEST_F(InputRouterTest, TheOpenMenuComesFirstAndAPressOutsideClosesItAndGoesOn)
{
    Recorder* view;
    os::Window* window = Open<Plain>(os::Rect(100, 100, 499, 399), &view);
    auto* target = new testsupport::MessageRecorder;
    target->Run();
    os::Menu menu(os::Rect(), "menu", os::ITEMS_IN_COLUMN);
    menu.AddItem("First", new os::Message(1));
    menu.AddItem("Second", new os::Message(2));
    menu.SetTargetForItems(target);
    ASSERT_TRUE(Settle());
    // Opened on the window's thread, as a view's press opens it.
    window->PostTask([&] { menu.Open(os::Point(150, 150)); });
    ASSERT_TRUE(Settle());
    os::Rect second = menu.GetItemScreenFrame(1);
    os::Point onSecond(second.left + 5, second.top + 5);

    router.PointerMoved(onSecond);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(menu.GetHighlighted(), 1);
    router.ButtonDown(1, onSecond);
    router.ButtonUp(onSecond);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(target->Messages(2).size(), 1u) << "a click on an item chooses it";
    EXPECT_EQ(target->Messages(1).size(), 0u);
    EXPECT_EQ(view->Take(), Acts{}) << "the window under the menu saw nothing of it";

    // A press outside the menu closes it unchosen, then reaches the window.
    window->PostTask([&] { menu.Open(os::Point(150, 150)); });
    ASSERT_TRUE(Settle());
    router.ButtonDown(1, os::Point(400, 300));
    router.ButtonUp(os::Point(400, 300));
    // Escape closes a menu and keys reach nothing else meanwhile.
    window->PostTask([&] {
        view->MakeFocus(true);
        menu.Open(os::Point(150, 150));
    });
    ASSERT_TRUE(Settle());
    router.Key("a");
    router.Key("Escape");
    router.Key("b");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(target->Messages().size(), 1u);
    EXPECT_EQ(view->Take(), (Acts{"enter 300,200", "down1 300,200", "up 300,200", "key:b"}));
    target->Quit();
}

TEST_F(InputRouterTest, KeysGoToTheFocusedViewOfTheFocusedWindow)
{
    Recorder *first, *second;
    os::Window* one = Open<Plain>(os::Rect(100, 100, 199, 199), &first);
    os::Window* two = Open<Plain>(os::Rect(300, 100, 399, 199), &second);
    ASSERT_TRUE(Settle());
    one->PostTask([&] { first->MakeFocus(true); });
    two->PostTask([&] { second->MakeFocus(true); });
    one->MakeFocus(true);
    router.Key("x");
    two->MakeFocus(true);
    router.Key("Return");
    router.Key("\xc3\xa9");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(first->Take(), (Acts{"key:x"}));
    EXPECT_EQ(second->Take(), (Acts{"key:Return", "key:\xc3\xa9"}));
}

TEST(InputEvent, EachKeyNameIsOneCodeAndAnyOtherWordIsACharacter)
{
    std::vector<std::string> names;
    std::string list = os::KeyNames();
    for (size_t start = 0; start <= list.size();) {
        size_t comma = std::min(list.find(", ", start), list.size());
        names.push_back(list.substr(start, comma - start));
        start = comma + 2;
    }
    ASSERT_EQ(names.size(), 14u);
    std::vector<os::KeyCode> seen;
    for (const std::string& name : names) {
        os::KeyCode code = os::KeyCode::Character;
        ASSERT_TRUE(os::KeyFromName(name, &code)) << name;
        EXPECT_NE(code, os::KeyCode::Character) << name;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), code), 0) << name << " shares its code";
        seen.push_back(code);
        EXPECT_EQ(os::KeyName(code), name);
        EXPECT_EQ(os::InputEvent::ForKey(name).GetKeyName().str(), name);
    }
    for (const char* word : {"a", "\xc3\xa9", "return", "F1"}) {
        os::InputEvent key = os::InputEvent::ForKey(word);
        EXPECT_TRUE(key.Is(os::KeyCode::Character)) << word;
        EXPECT_EQ(key.text.str(), word);
    }
}

// A view that writes down each key's code, text and modifiers.
class KeyRecorder : public os::View {
public:
    KeyRecorder(const os::Rect& frame) : os::View(frame, "keys") {}
    void KeyDown(const os::InputEvent& key) override
    {
        std::lock_guard lock(m_Mutex);
        keys.push_back(std::to_string(static_cast<int>(key.key)) + ":" + key.text.str() + ":" +
                       std::to_string(key.modifiers));
    }
    std::mutex m_Mutex;
    std::vector<std::string> keys;
};

TEST_F(InputRouterTest, AKeyReachesTheViewAsOneEventWithItsModifiers)
{
    auto* window = new Plain(os::Rect(100, 100, 199, 199));
    auto* view = new KeyRecorder(window->GetBounds());
    window->AddChild(view);
    window->Show(true);
    window->MakeFocus(true);
    m_Windows.push_back(window);
    window->PostTask([view] { view->MakeFocus(true); });
    router.Dispatch(os::InputEvent::ForKey("Left", os::MOD_SHIFT));
    router.Dispatch(os::InputEvent::ForKey("a", os::MOD_CONTROL | os::MOD_ALT));
    router.Key("Return");
    ASSERT_TRUE(Settle());
    std::lock_guard lock(view->m_Mutex);
    const std::string left = std::to_string(static_cast<int>(os::KeyCode::Left));
    const std::string ret = std::to_string(static_cast<int>(os::KeyCode::Return));
    EXPECT_EQ(view->keys, (Acts{left + "::1", "0:a:6", ret + "::0"}));
}

TEST_F(InputRouterTest, TabMovesTheFocusThroughTheWindowsControlsInTurn)
{
    auto* window = new Plain(os::Rect(100, 100, 399, 199));
    auto* first = new os::Button(os::Rect(10, 10, 59, 29), "first", "First", nullptr);
    auto* off = new os::Button(os::Rect(70, 10, 119, 29), "off", "Off", nullptr);
    auto* last = new os::CheckBox(os::Rect(130, 10, 229, 29), "last", "Last", nullptr);
    off->SetEnable(false);
    for (os::View* view : std::vector<os::View*>{first, off, last}) window->AddChild(view);
    window->Show(true);
    window->MakeFocus(true);
    m_Windows.push_back(window);
    ASSERT_TRUE(Settle());
    // Tab goes on, Shift+Tab back (with Control too), each round the ends;
    // Alt+Tab is the desktop's and moves nothing.
    const struct {
        uint32_t modifiers;
        const char* focused;
    } steps[] = {{0, "first"},
                 {0, "last"},
                 {0, "first"},
                 {os::MOD_SHIFT, "last"},
                 {os::MOD_SHIFT, "first"},
                 {os::MOD_SHIFT | os::MOD_CONTROL, "last"},
                 {os::MOD_CONTROL, "first"},
                 {os::MOD_ALT, "first"}};
    for (const auto& step : steps) {
        router.Dispatch(os::InputEvent::ForKey("Tab", step.modifiers));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(window->GetFocusChild() ? window->GetFocusChild()->GetName().str() : "none", step.focused)
            << "Tab with modifiers " << step.modifiers << "; a disabled control is passed by";
    }
}

// Where the focus goes when the focused window goes: to the window now in
// front, whichever way it went; a press on a window waiting on its alert
// gives the alert the focus, in front, and its answer gives it back.
TEST_F(InputRouterTest, TheWindowLeftInFrontTakesTheFocusAndAWaitingWindowsAlertComesForward)
{
    Recorder *a, *b, *c;
    os::Window* back = Open<Plain>(os::Rect(100, 100, 199, 199), &a);
    os::Window* middle = Open<Plain>(os::Rect(300, 100, 399, 199), &b);
    os::Window* front = Open<Plain>(os::Rect(500, 100, 599, 199), &c);
    back->PostTask([a] { a->MakeFocus(true); });
    ASSERT_TRUE(Settle());
    front->MakeFocus(true);
    front->Hide();
    EXPECT_EQ(os::Desktop::Get().GetFocusWindow(), middle) << "hidden";
    router.ButtonDown(os::MOUSE_PRIMARY, os::Point(150, 150));
    router.ButtonUp(os::Point(150, 150));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(os::Desktop::Get().GetFocusWindow(), back);
    back->MakeFocus(false);
    EXPECT_EQ(os::Desktop::Get().GetFocusWindow(), middle) << "let go";
    middle->Quit();
    m_Windows.erase(std::find(m_Windows.begin(), m_Windows.end(), middle));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(os::Desktop::Get().GetFocusWindow(), back) << "closed";
    router.Key("k");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(a->Take(), (Acts{"enter 50,50", "down1 50,50", "up 50,50", "key:k"}));

    // `back` waits on an alert; another window is pressed, then `back`:
    // the alert comes to the front with the focus.
    std::atomic<int> answer{-2};
    // However the test ends, `back` is not left waiting: an alert still up
    // is answered.
    struct Answer {
        std::atomic<int>& answer;
        ~Answer()
        {
            if (answer != -2) return;
            for (os::Window* window : os::Desktop::Get().GetWindows())
                if (auto* alert = dynamic_cast<os::Alert*>(window)) alert->PressButton(0);
            WaitForIdle();
        }
    } answering{answer};
    back->PostTask(
        [&] { answer = (new os::Alert("Wait", "Waiting.", os::Alert::ALERT_INFO, 0, "_Ok", nullptr))->Go(); });
    ASSERT_TRUE(Settle());
    front->Show(true);
    router.ButtonDown(os::MOUSE_PRIMARY, os::Point(550, 150));
    router.ButtonUp(os::Point(550, 150));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(os::Desktop::Get().GetFocusWindow(), front);
    router.ButtonDown(os::MOUSE_PRIMARY, os::Point(150, 150));
    router.ButtonUp(os::Point(150, 150));
    ASSERT_TRUE(Settle());
    os::Window* focused = os::Desktop::Get().GetFocusWindow();
    ASSERT_NE(dynamic_cast<os::Alert*>(focused), nullptr) << "the waiting window's alert did not take the focus";
    EXPECT_EQ(os::Desktop::Get().GetStackingOrder().back(), focused);
    router.Key("Escape");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(answer, 0) << "Escape did not answer the one-button alert";
    EXPECT_EQ(os::Desktop::Get().GetFocusWindow(), back) << "the answered alert's window";
    EXPECT_EQ(os::Desktop::Get().GetStackingOrder().back(), back);
}

// Keys no control takes: Escape takes a decorated window's close-box path
// (an undecorated one has none), and Alt with a button's marked letter
// presses it, in either case; other keys reach the window as a message.
TEST_F(InputRouterTest, EscapeAsksADecoratedWindowToCloseAndAltWithAMarkedLetterPressesItsButton)
{
    auto* recorder = new testsupport::MessageRecorder;
    recorder->Run();
    auto* window = new Stubborn(os::Rect(100, 100, 399, 199));
    auto* apply = new os::Button(os::Rect(10, 10, 79, 29), "apply", "_Apply", new os::Message(7));
    auto* plain = new os::Button(os::Rect(90, 10, 159, 29), "plain", "Plain", new os::Message(8));
    apply->SetTarget(recorder);
    plain->SetTarget(recorder);
    window->AddChild(apply);
    window->AddChild(plain);
    window->Show(true);
    window->MakeFocus(true);
    m_Windows.push_back(window);
    ASSERT_TRUE(Settle());
    const struct {
        os::InputEvent key;
        int asked;   // requests to close, so far
        size_t sent; // Apply's messages, so far
    } cases[] = {
        {os::InputEvent::ForKey("Escape"), 1, 0},
        {os::InputEvent::ForKey("Escape", os::MOD_SHIFT), 1, 0},
        {os::InputEvent::ForKey("a", os::MOD_ALT), 1, 1},
        {os::InputEvent::ForKey("A", os::MOD_ALT | os::MOD_SHIFT), 1, 2},
        {os::InputEvent::ForKey("a"), 1, 2},
        {os::InputEvent::ForKey("a", os::MOD_ALT | os::MOD_CONTROL), 1, 2},
        {os::InputEvent::ForKey("p", os::MOD_ALT), 1, 2}, // "Plain" marks nothing
    };
    for (const auto& c : cases) {
        router.Dispatch(c.key);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(window->asked.load(), c.asked) << c.key.GetKeyName().str() << " " << c.key.modifiers;
        EXPECT_EQ(recorder->Messages(7).size(), c.sent) << c.key.GetKeyName().str() << " " << c.key.modifiers;
    }
    EXPECT_TRUE(recorder->Messages(8).empty());

    // Undecorated, Escape has no close box to take.
    auto* bare = new Stubborn(os::Rect(500, 100, 599, 199), os::WND_NO_DECOR);
    bare->Show(true);
    bare->MakeFocus(true);
    m_Windows.push_back(bare);
    router.Key("Escape");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(bare->asked.load(), 0);
    recorder->Quit();
}

// A host's layer of one piece that counts how often it is arranged: each
// hit test of the desktop arranges it once, and nothing else here does (no
// display composes).
class CountingLayer : public os::ScreenLayer {
public:
    explicit CountingLayer(const os::Rect& frame) : m_Frame(frame) {}
    std::vector<Piece> Arrange(const os::Rect&, const os::Rect&, const std::vector<os::Rect>&) override
    {
        ++arranged;
        return {Piece{7, m_Frame, nullptr}};
    }
    void Pressed(int id) override { pressed.push_back(id); }
    std::atomic<int> arranged{0};
    std::vector<int> pressed; // under the screen's layer lock, read once idle

private:
    os::Rect m_Frame;
};

// Every step of a pointer act (the menu, the layer, which window, which
// part of it, the close box's look) reads the one hit test made for it.
TEST_F(InputRouterTest, EachPointerActHitTestsTheDesktopOnce)
{
    Recorder* view;
    Stubborn* window = Open<Stubborn>(os::Rect(100, 100, 299, 199), &view);
    CountingLayer layer(os::Rect(600, 600, 649, 639));
    os::Screen::Get().SetLayer(&layer);
    ASSERT_TRUE(Settle());
    const os::Rect box = os::WindowDecor::CloseBox(window->GetFrame());
    const os::Rect bar = os::WindowDecor::TitleBar(window->GetFrame());
    const os::Point inside(150, 150), held(160, 170), onBox((box.left + box.right) / 2, (box.top + box.bottom) / 2),
        onBar(bar.left + 60, bar.top + 5), dragged(onBar + os::Point(20, 30)), onPiece(620, 620);
    const struct {
        const char* act;
        std::function<void()> make;
    } acts[] = {
        {"move into the contents", [&] { router.PointerMoved(inside); }},
        {"press there", [&] { router.ButtonDown(os::MOUSE_PRIMARY, inside); }},
        {"move while held", [&] { router.PointerMoved(held); }},
        {"release", [&] { router.ButtonUp(held); }},
        {"turn the wheel", [&] { router.Wheel(held, 1); }},
        {"move onto the close box", [&] { router.PointerMoved(onBox); }},
        {"press the close box", [&] { router.ButtonDown(os::MOUSE_PRIMARY, onBox); }},
        {"release on it", [&] { router.ButtonUp(onBox); }},
        {"press a piece of the layer", [&] { router.ButtonDown(os::MOUSE_PRIMARY, onPiece); }},
        {"release there", [&] { router.ButtonUp(onPiece); }},
        {"press the title bar", [&] { router.ButtonDown(os::MOUSE_PRIMARY, onBar); }},
        {"drag it", [&] { router.PointerMoved(dragged); }},
        {"let it go", [&] { router.ButtonUp(dragged); }},
    };
    for (const auto& act : acts) {
        const int before = layer.arranged.load();
        act.make();
        EXPECT_EQ(layer.arranged.load() - before, 1) << act.act;
        ASSERT_TRUE(Settle());
    }
    const int before = layer.arranged.load();
    router.Key("a");
    EXPECT_EQ(layer.arranged.load(), before) << "a key hits nothing";
    ASSERT_TRUE(Settle());
    // What each act found was what it did.
    EXPECT_EQ(view->Take(), (Acts{"enter 50,50", "down1 50,50", "move 60,70", "up 60,70", "leave 9,-10"}))
        << "left for the close box";
    EXPECT_EQ(window->asked.load(), 1) << "the close box, pressed and let go on";
    EXPECT_EQ(layer.pressed, std::vector<int>{7});
    EXPECT_EQ(window->GetFrame(), os::Rect(120, 130, 319, 229)) << "the title bar dragged";
    os::Screen::Get().SetLayer(nullptr);
}

// An act's hit test takes no compose lock: a press on the host's layer
// lands while a compose is held up copying a window.
TEST_F(InputRouterTest, APressOnTheLayerDoesNotWaitForACompose)
{
    Recorder* view;
    os::Window* window = Open<Plain>(os::Rect(100, 100, 299, 199), &view);
    CountingLayer layer(os::Rect(600, 600, 649, 639));
    os::Screen::Get().SetLayer(&layer);
    ASSERT_TRUE(Settle());
    const os::Point onPiece(620, 620);
    std::thread compose, press;
    std::atomic<bool> pressed{false};
    {
        // The compose waits for the window's drawing lock, its own held.
        auto drawing = window->LockDrawing();
        const int before = layer.arranged.load();
        compose = std::thread([] {
            os::Bitmap picture(1, 1);
            os::Screen::Get().Compose(picture);
        });
        // It arranges the layer under its lock before it copies the window.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return layer.arranged.load() > before; }));
        press = std::thread([&] {
            router.ButtonDown(os::MOUSE_PRIMARY, onPiece);
            router.ButtonUp(onPiece);
            pressed = true;
        });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return pressed.load(); })) << "the press waited for the compose";
    }
    compose.join();
    press.join();
    EXPECT_EQ(layer.pressed, std::vector<int>{7});
    os::Screen::Get().SetLayer(nullptr);
}

// The window looks for the view under a pointer that stays put only once,
// but a change of the views or of the window's place under it is seen:
// the press at the same point lands on what lies there now.
TEST_F(InputRouterTest, APressWhereThePointerRestsFindsTheViewsAsTheyStandNow)
{
    struct Views {
        Recorder* back;  // the whole window
        Recorder* front; // its left half, over the back one
        os::Window* window;
    };
    const os::Point rest(150, 150); // screen: over the front view
    const struct {
        const char* change;
        std::function<Recorder*(Views&)> make; // the change; returns the view now under the pointer
    } cases[] = {
        {"nothing", nullptr},
        {"the front view moves away",
         [](Views& v) {
             v.front->SetFrame(os::Rect(100, 0, 199, 99));
             return v.back;
         }},
        {"a view opens over it",
         [](Views& v) {
             auto* over = new Recorder(v.window->GetBounds(), "over");
             v.window->AddChild(over);
             return over;
         }},
        {"the front view closes",
         [](Views& v) {
             v.window->RemoveChild(v.front);
             delete v.front;
             return v.back;
         }},
        {"the window moves",
         [](Views& v) {
             v.window->MoveTo(os::Point(0, 100));
             return v.back;
         }},
    };
    for (const auto& c : cases) {
        Views v{};
        v.window = new Plain(os::Rect(100, 100, 299, 199));
        v.back = new Recorder(v.window->GetBounds(), "back");
        v.front = new Recorder(os::Rect(0, 0, 99, 99), "front");
        v.window->AddChild(v.back);
        v.window->AddChild(v.front);
        v.window->Show(true);
        m_Windows.push_back(v.window);
        router.PointerMoved(rest);
        ASSERT_TRUE(Settle());
        Recorder* under = v.front;
        if (c.make) v.window->PostTask([&] { under = c.make(v); });
        ASSERT_TRUE(Settle());
        for (Recorder* r : {v.back, under}) r->Take();
        router.ButtonDown(os::MOUSE_PRIMARY, rest);
        router.ButtonUp(rest);
        ASSERT_TRUE(Settle());
        std::vector<std::string> words;
        for (const std::string& act : under->Take()) words.push_back(act.substr(0, act.find(' ')));
        // The view the pointer was over already is pressed; one the change
        // brought under it is entered first.
        EXPECT_EQ(words, c.make ? (Acts{"enter", "down1", "up"}) : (Acts{"down1", "up"})) << c.change;
        m_Windows.pop_back();
        v.window->Quit();
        ASSERT_TRUE(Settle());
    }
}

} // namespace
