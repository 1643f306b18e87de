// The controls as a person works them, through the input router at screen
// points: a button on release inside it, the check box, the slider's knob
// and track, the device list's open list, the text field, and an
// alert's buttons.

#include "TestSupport.h"

#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/ControlLook.h>
#include <os/DefaultColors.h>
#include <os/DropdownMenu.h>
#include <os/InputRouter.h>
#include <os/Menu.h>
#include <os/Message.h>
#include <os/Raster.h>
#include <os/Slider.h>
#include <os/TextField.h>
#include <os/Utf8.h>
#include <os/Variant.h>
#include <os/View.h>
#include <os/Window.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using testsupport::WaitForIdle;

// A window at (100, 100) that keeps the codes of the messages its
// controls send it.
class Panel : public os::Window {
public:
    Panel() : os::Window(os::Rect(100, 100, 499, 399), "panel", "Panel") {}
    void HandleMessage(os::Message* message) override
    {
        std::lock_guard lock(m_Mutex);
        m_Codes.push_back(message->GetCode());
    }
    std::vector<int> Take()
    {
        std::lock_guard lock(m_Mutex);
        std::vector<int> codes;
        codes.swap(m_Codes);
        return codes;
    }

private:
    std::mutex m_Mutex;
    std::vector<int> m_Codes;
};

class ControlInput : public ::testing::Test {
protected:
    // Shows the panel holding `view` at `frame` (window coordinates).
    template <class V>
    V* Show(V* view)
    {
        m_Panel->AddChild(view);
        m_Panel->Show(true);
        EXPECT_TRUE(WaitForIdle());
        return view;
    }
    void TearDown() override
    {
        router.ButtonUp(os::Point(-100, -100));
        EXPECT_TRUE(WaitForIdle());
        m_Panel->Quit();
    }
    // A window point as a screen point.
    static os::Point At(float x, float y) { return os::Point(100 + x, 100 + y); }
    void Click(os::Point p)
    {
        router.PointerMoved(p);
        router.ButtonDown(1, p);
        router.ButtonUp(p);
    }
    void Drag(os::Point from, os::Point to)
    {
        router.PointerMoved(from);
        router.ButtonDown(1, from);
        router.PointerMoved(to);
        router.ButtonUp(to);
    }
    template <class T>
    T OnPanel(std::function<T()> read)
    {
        std::promise<T> result;
        m_Panel->PostTask([&] { result.set_value(read()); });
        return result.get_future().get();
    }

    Panel* m_Panel = new Panel;
    os::InputRouter& router = os::InputRouter::Get();
};

TEST_F(ControlInput, AButtonPressesOnReleaseInsideItAndLooksPressedWhileHeldOverIt)
{
    os::Button* button = Show(new os::Button(os::Rect(10, 10, 89, 33), "button", "Press", new os::Message(7)));
    struct Case {
        os::Point press, release;
        size_t messages;
    };
    const Case cases[] = {
        {At(20, 20), At(80, 30), 1}, // in and in
        {At(20, 20), At(95, 20), 0}, // let go outside
        {At(95, 20), At(20, 20), 0}, // pressed outside, let go inside
    };
    for (const Case& c : cases) {
        Drag(c.press, c.release);
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(m_Panel->Take().size(), c.messages) << c.press.x << " -> " << c.release.x;
    }
    // The pressed look follows the pointer while the button is held.
    router.ButtonDown(1, At(20, 20));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(button->IsPressed());
    router.PointerMoved(At(200, 20));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(button->IsPressed());
    router.PointerMoved(At(30, 20));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(button->IsPressed());
    router.ButtonUp(At(30, 20));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(m_Panel->Take(), std::vector<int>{7});
}

// A control that only writes down what os::Control tells it of its press:
// "over"/"off" as a held press comes and goes, "click" for a click.
class Tally : public os::Control {
public:
    Tally() : os::Control(os::Rect(10, 10, 89, 33), "tally", "Tally", nullptr) {}
    std::vector<std::string> heard; // the window's thread

protected:
    void PressChanged(bool over) override { heard.push_back(over ? "over" : "off"); }
    void Clicked() override { heard.push_back("click"); }
};

TEST_F(ControlInput, AControlIsToldOfItsHeldPressAndOfAClickByControlAlone)
{
    Tally* tally = Show(new Tally);
    using Heard = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<void()> act;
        bool enabled;
        Heard heard;
    };
    const Case cases[] = {
        {"a click", [&] { Click(At(20, 20)); }, true, {"over", "off", "click"}},
        {"out and back while held",
         [&] {
             router.PointerMoved(At(20, 20));
             router.ButtonDown(os::MOUSE_PRIMARY, At(20, 20));
             router.PointerMoved(At(200, 20));
             router.PointerMoved(At(30, 20));
             router.ButtonUp(At(30, 20));
         },
         true,
         {"over", "off", "over", "off", "click"}},
        {"let go outside", [&] { Drag(At(20, 20), At(200, 20)); }, true, {"over", "off", "off"}},
        {"the secondary button",
         [&] {
             router.ButtonDown(os::MOUSE_SECONDARY, At(20, 20));
             router.ButtonUp(At(20, 20));
         },
         true,
         {}},
        {"disabled", [&] { Click(At(20, 20)); }, false, {}},
    };
    for (const Case& c : cases) {
        tally->SetEnable(c.enabled);
        c.act();
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(OnPanel<Heard>([&] { return std::exchange(tally->heard, {}); }), c.heard) << c.what;
    }
}

TEST_F(ControlInput, ACheckBoxTurnsOverOnEachClickAndSaysSo)
{
    os::CheckBox* box = Show(new os::CheckBox(os::Rect(10, 10, 189, 29), "box", "Automatic", new os::Message(2)));
    Click(At(15, 15));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(box->IsChecked());
    Click(At(150, 20));
    Drag(At(15, 15), At(300, 200)); // let go outside: no change
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(box->IsChecked());
    EXPECT_EQ(m_Panel->Take(), (std::vector<int>{2, 2}));
}

TEST_F(ControlInput, TheSliderKnobDragsAndTheTrackStepsAlwaysInsideTheRange)
{
    auto* slider = new os::Slider(os::Rect(10, 10, 209, 41), "speed", new os::Message(1), 2, 10);
    slider->SetStepCount(26);
    slider->SetMinMax(1, 50);
    slider->SetValue(os::Variant(0.0f), false); // "automatic": below the range, knob at the low end
    Show(slider);
    os::Rect track = slider->GetTrackFrame();
    auto onTrack = [&](float fraction) { return At(10 + track.left + fraction * track.Width(), 10 + track.top); };
    auto knob = [&] {
        os::Rect k = OnPanel<os::Rect>([&] { return slider->GetKnobFrame(); });
        return At(10 + (k.left + k.right) / 2, 10 + (k.top + k.bottom) / 2);
    };
    auto value = [&] { return slider->GetValue().AsFloat(); };

    // The knob follows the pointer; past either end it stays at that end.
    Drag(knob(), onTrack(0.75f));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_NEAR(value(), 1 + 0.75f * 49, 0.5f);
    EXPECT_NEAR(knob().x, onTrack(0.75f).x, 1.0f) << "the knob is drawn where the value is";
    Drag(knob(), At(900, 20));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(value(), 50.0f);
    // A click right of the knob at the top can go no further and says nothing.
    m_Panel->Take();
    Click(onTrack(0.5f));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_NEAR(value(), 50 - 49.0f / 25, 1e-3f) << "a click left of the knob steps one stop down";
    Drag(knob(), At(-500, 20));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(value(), 1.0f);
    m_Panel->Take();
    Click(onTrack(0.0f) + os::Point(-3, 0));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(value(), 1.0f);
    EXPECT_TRUE(m_Panel->Take().empty()) << "no change, no message";
    Click(onTrack(0.9f));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_NEAR(value(), 1 + 49.0f / 25, 1e-3f);
    EXPECT_EQ(m_Panel->Take(), std::vector<int>{1});
}

TEST_F(ControlInput, TheSliderShowsItsValueUnheldAndTheWheelMovesItAndTheDeviceList)
{
    auto* slider = new os::Slider(os::Rect(10, 10, 209, 41), "speed", new os::Message(1), 2, 10);
    slider->SetStepCount(26);
    slider->SetMinMax(1, 50);
    slider->SetLimitLabels("1x", "50x");
    slider->SetValue(os::Variant(24.0f), false);
    auto* list = new os::DropdownMenu(os::Rect(10, 60, 209, 79), "devices");
    for (const char* item : {"Choose Drive...", "/dev/a", "/dev/c"}) list->AppendItem(item);
    list->SetSelection(1, false);
    list->SetSelectionMessage(new os::Message(2));
    m_Panel->AddChild(list);
    Show(slider);

    // The value's box beside the knob, drawn with nothing held: the field's
    // face just inside its top edge, right of the knob.
    os::Rect knob = OnPanel<os::Rect>([&] { return slider->GetKnobFrame(); });
    auto faceRight = [&] {
        auto drawing = m_Panel->LockDrawing();
        os::Bitmap* raster = m_Panel->GetRaster();
        int y = 10 + static_cast<int>(knob.top) + 1, x = 10 + static_cast<int>(knob.right) + 6;
        return raster->GetPixel(x, y) == os::Raster::Pack(os::ControlLook::Field());
    };
    EXPECT_FALSE(slider->IsKnobHeld());
    EXPECT_TRUE(faceRight()) << "the value is not shown unheld";

    // The wheel over each, a stop or an item a notch, at the ends no
    // further and no message; the focus is elsewhere all along.
    const float stop = 49.0f / 25;
    struct Case {
        os::Point at;
        float steps;
        float value;
        int selected;
        std::vector<int> messages;
    };
    const Case cases[] = {
        {At(100, 20), -1, 1 + 12 * stop, 1, {1}}, // away from the person: up
        {At(100, 20), 2, 1 + 10 * stop, 1, {1}},
        {At(100, 20), -100, 50, 1, {1}},
        {At(100, 20), -1, 50, 1, {}},
        {At(100, 70), 1, 50, 2, {2}},
        {At(100, 70), 1, 50, 2, {}},
        {At(100, 70), -5, 50, 0, {2}},
    };
    for (const Case& c : cases) {
        router.PointerMoved(c.at);
        router.Wheel(c.at, c.steps);
        ASSERT_TRUE(WaitForIdle());
        EXPECT_NEAR(slider->GetValue().AsFloat(), c.value, 1e-3f) << c.steps;
        EXPECT_EQ(list->GetSelection(), c.selected) << c.steps;
        EXPECT_EQ(m_Panel->Take(), c.messages) << c.steps;
    }
    EXPECT_FALSE(slider->HasFocus() || list->HasFocus());
    EXPECT_FALSE(list->IsListOpen());
}

TEST_F(ControlInput, TheDeviceListOpensOnAClickAndSelectsByClickOrArrowsAndReturn)
{
    auto* list = new os::DropdownMenu(os::Rect(10, 10, 209, 29), "devices");
    for (const char* item : {"Choose Drive...", "/dev/a", "/dev/c"}) list->AppendItem(item);
    list->SetSelection(0, false);
    list->SetSelectionMessage(new os::Message(0));
    Show(list);
    // The open list is a menu on screen.
    auto item = [&](int i) {
        os::Rect r = list->GetList()->GetItemScreenFrame(i);
        return os::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };

    Click(At(50, 20));
    ASSERT_TRUE(WaitForIdle());
    ASSERT_TRUE(list->IsListOpen());
    Click(item(2));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(list->IsListOpen());
    EXPECT_EQ(list->GetSelection(), 2);
    EXPECT_EQ(m_Panel->Take(), std::vector<int>{0});

    // Arrows move the highlight, Return takes it; Escape and a click
    // elsewhere close the list as it was.
    struct Case {
        std::vector<const char*> keys;
        os::Point closeAt; // a click there, when not null
        int selected;
        size_t messages;
    };
    const Case cases[] = {
        {{"Up", "Up", "Return"}, {}, 0, 1},     {{"Down", "Escape"}, {}, 0, 0}, {{"Down"}, At(300, 250), 0, 0},
        {{"Down"}, At(50, 20), 0, 0}, // the box: closes, and does not open again
        {{"Down", "Down", "Return"}, {}, 2, 1}, {{"Down", "Return"}, {}, 0, 1}, // past the last item, back to the first
    };
    for (const Case& c : cases) {
        Click(At(50, 20));
        ASSERT_TRUE(WaitForIdle()); // the list opens on the window's thread
        for (const char* key : c.keys) router.Key(key);
        if (c.closeAt != os::Point()) Click(c.closeAt);
        ASSERT_TRUE(WaitForIdle());
        EXPECT_FALSE(list->IsListOpen()) << c.keys.front();
        EXPECT_EQ(list->GetSelection(), c.selected) << c.keys.front();
        EXPECT_EQ(m_Panel->Take().size(), c.messages) << c.keys.front();
    }
}

// The text field keeps where its characters lie as they are typed, taken
// out and moved over, and scrolls a long text: after every step its caret
// is drawn where the text before it ends, and a press lands on the nearest
// edge, both as measured afresh from the whole text. The text holds
// kerned pairs ("AV", "To"), two-byte characters and a lone bad byte.
TEST_F(ControlInput, ATextFieldDrawsItsCaretAndTakesPressesWhereTheWholeTextPutsThem)
{
    constexpr float kLeft = 10, kTop = 10, kRight = 209, kBottom = 33;
    auto* field = Show(new os::TextField(os::Rect(kLeft, kTop, kRight, kBottom), "field", "", new os::Message(0)));
    Click(At(kLeft + 20, kTop + 5));
    ASSERT_TRUE(WaitForIdle());
    const float inner = (kRight - kLeft) - 2 * os::TextField::PADDING;
    const uint32_t caretColour = os::Raster::Pack(os::get_default_color(os::COL_MENU_TEXT));

    // The field's own rules, measured the slow way.
    std::string text;
    size_t cursor = 0;
    float scroll = 0;
    auto width = [&](size_t end) { return field->GetStringWidth(text.substr(0, end)); };
    auto press = [&](const std::string& key) {
        router.Key(key);
        if (key == "Home") cursor = 0;
        else if (key == "End") cursor = text.size();
        else if (key == "Left") cursor = os::Utf8::PreviousEdge(text, cursor);
        else if (key == "Right") cursor = os::Utf8::NextEdge(text, cursor);
        else if (key == "BackSpace") {
            size_t from = os::Utf8::PreviousEdge(text, cursor);
            text.erase(from, cursor - from);
            cursor = from;
        } else if (key == "Delete") {
            text.erase(cursor, os::Utf8::NextEdge(text, cursor) - cursor);
        } else {
            text.insert(cursor, key);
            cursor += key.size();
        }
        float x = width(cursor);
        if (x - scroll > inner) scroll = x - inner;
        if (x < scroll) scroll = x;
    };
    auto type = [&](const std::string& characters) {
        for (size_t at = 0; at < characters.size();) {
            size_t next = os::Utf8::NextEdge(characters, at);
            press(characters.substr(at, next - at));
            at = next;
        }
    };
    // The columns inside the field inked solid from above the capitals to
    // below the descenders, as no glyph is: the caret.
    auto caretColumns = [&] {
        std::vector<int> columns;
        auto drawing = m_Panel->LockDrawing();
        os::Bitmap* raster = m_Panel->GetRaster();
        for (int x = static_cast<int>(kLeft) + 1; x < static_cast<int>(kRight); ++x) {
            bool solid = true;
            for (int y = static_cast<int>(kTop) + 4; y <= static_cast<int>(kBottom) - 4; ++y)
                solid = solid && raster->GetPixel(x, y) == caretColour;
            if (solid) columns.push_back(x);
        }
        return columns;
    };

    struct Step {
        std::vector<std::string> keys; // a key's name, or characters to type
        const char* what;
    };
    const std::string lone = "\xe9";
    const Step steps[] = {
        {{"AVATo Wavy"}, "typed"},
        {{"Home", "Right", "Right"}, "moved to the middle"},
        {{"\xc3\xa9", "To"}, "typed in the middle"},
        {{"BackSpace", "BackSpace", "Delete"}, "taken out"},
        {{"End", "Left", lone, "V"}, "a lone byte near the end"},
        {{std::string(60, 'W') + "AVAT"}, "typed past the right edge"},
        {{"Home", "Delete", "Right", "Right", "BackSpace"}, "edited at the left"},
        {{"End", "BackSpace", "BackSpace", "Left", "Left"}, "edited scrolled"},
    };
    for (const Step& step : steps) {
        for (const std::string& keys : step.keys) {
            static const std::vector<std::string> named = {"Home", "End", "Left", "Right", "BackSpace", "Delete"};
            if (std::find(named.begin(), named.end(), keys) != named.end()) press(keys);
            else type(keys);
        }
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(field->GetText().str(), text) << step.what;
        EXPECT_EQ(field->GetCursor(), cursor) << step.what;
        int expected = static_cast<int>(kLeft + std::floor(os::TextField::PADDING - scroll + width(cursor)));
        EXPECT_EQ(caretColumns(), std::vector<int>{expected}) << step.what;
    }

    // Presses along the field, back at the start, land on the nearest edge.
    press("Home");
    ASSERT_TRUE(WaitForIdle());
    for (float x = kLeft + 1; x < kRight; x += 3) {
        float target = x - kLeft - os::TextField::PADDING;
        size_t nearest = 0;
        for (size_t edge = 0; edge < text.size();) {
            edge = os::Utf8::NextEdge(text, edge);
            if (std::fabs(width(edge) - target) < std::fabs(width(nearest) - target)) nearest = edge;
        }
        Click(At(x, kTop + 5));
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(field->GetCursor(), nearest) << "a press at " << x;
    }
}

// Selection in the text field: with Shift and the keys that move, by a
// drag, by Ctrl+A and as a start text is given; what is typed, taken out or
// pasted replaces it, and a plain move collapses it to its edge.
TEST_F(ControlInput, ATextFieldsSelectionIsReplacedByWhatIsTypedTakenOutOrPasted)
{
    auto* field = Show(new os::TextField(os::Rect(10, 10, 209, 33), "field", "", new os::Message(5)));
    Click(At(20, 15));
    ASSERT_TRUE(WaitForIdle());
    const std::string euro = "\xe2\x82\xac";
    struct Case {
        std::string start;
        bool startSelected;
        std::vector<std::string> keys; // "paste:" puts the rest in as a paste
        std::string text;
        size_t from, to; // the selection after
    } cases[] = {
        {"image.iso", true, {"/", "x"}, "/x", 2, 2},
        {"image.iso", true, {"Return"}, "image.iso", 0, 9},
        {"hello world", false, {"Home", "Shift+Right", "Shift+Right", "J"}, "Jllo world", 1, 1},
        {"abcdef", false, {"Left", "Left", "Shift+End", "Delete"}, "abcd", 4, 4},
        {"abcdef", false, {"Shift+Home", "Left"}, "abcdef", 0, 0},
        {"abcdef", false, {"Shift+Left", "Shift+Left", "Right"}, "abcdef", 6, 6},
        {"abc", false, {"Ctrl+a", "BackSpace"}, "", 0, 0},
        {"a" + euro + "c", false, {"Home", "Right", "Shift+Right"}, "a" + euro + "c", 1, 4},
        {"old.iso", true, {"paste:/tmp/a\nb\x7f.iso"}, "/tmp/ab.iso", 11, 11},
        {"abc", false, {"Ctrl+b"}, "abc", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + " then " + c.keys.front());
        m_Panel->PostTask([&] { field->SetText(c.start, c.startSelected); });
        for (std::string key : c.keys) {
            uint32_t modifiers = 0;
            if (key.rfind("Shift+", 0) == 0) modifiers = os::MOD_SHIFT, key.erase(0, 6);
            if (key.rfind("Ctrl+", 0) == 0) modifiers = os::MOD_CONTROL, key.erase(0, 5);
            if (key.rfind("paste:", 0) == 0) router.Paste(key.substr(6));
            else router.Dispatch(os::InputEvent::ForKey(key, modifiers));
        }
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(field->GetText().str(), c.text);
        size_t from = 99, to = 99;
        field->GetSelection(&from, &to);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
    }
    std::vector<int> codes = m_Panel->Take();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 5), 1) << "Return sent the field's message once";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), os::View::UNHANDLED_KEY), 1) << "Ctrl+B went on up";

    // A drag from before the text to past its end selects all of it.
    m_Panel->PostTask([&] { field->SetText("dragged over"); });
    Drag(At(11, 20), At(205, 20));
    ASSERT_TRUE(WaitForIdle());
    size_t from = 99, to = 99;
    field->GetSelection(&from, &to);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, std::string("dragged over").size());
}

TEST_F(ControlInput, AnAlertAnswersAClickOnAButtonAndReturnPressesItsDefault)
{
    m_Panel->Show(true);
    struct Case {
        bool byReturn;
        int pressed;
    };
    for (Case c : {Case{false, 0}, Case{true, 1}}) {
        auto* alert = new os::Alert("Question", "Sure?", os::Alert::ALERT_QUESTION, 0, "No", "Yes", nullptr);
        os::Rect no = alert->GetButtonFrame(0);
        os::Point onNo = alert->GetFrame().LeftTop() + os::Point((no.left + no.right) / 2, (no.top + no.bottom) / 2);
        auto answer = std::async(std::launch::async, [alert] { return alert->Go(); });
        ASSERT_TRUE(testsupport::WaitUntil([&] { return alert->HasFocus(); }));
        if (c.byReturn) router.Key("Return");
        else Click(onNo);
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.pressed);
    }
}

} // namespace
