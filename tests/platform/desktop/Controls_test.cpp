// The controls: their values, and the messages they send to their window
// on the window's own thread.

#include "TestSupport.h"

#include <os/Activity.h>
#include <os/Button.h>
#include <os/CheckBox.h>
#include <os/ControlLook.h>
#include <os/Desktop.h>
#include <os/DropdownMenu.h>
#include <os/Message.h>
#include <os/Slider.h>
#include <os/Utf8.h>
#include <os/Variant.h>
#include <os/Window.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A window that records every message code it handles and whether it
// handled it on its own thread.
class RecordingWindow : public os::Window {
public:
    RecordingWindow() : os::Window(os::Rect(0, 0, 199, 99), "recording", "Recording") {}

    // Runs on the window's own thread and only records. It does not pass the message on to
    // os::Window.
    void HandleMessage(os::Message* message) override
    {
        std::lock_guard lock(m_Mutex);
        m_Codes.push_back(message->GetCode());
        if (!IsLooperThread()) m_OffThread = true;
    }
    // Returns a copy made under the lock, so the test thread can compare it while the window's
    // thread may still append.
    std::vector<int> Codes()
    {
        std::lock_guard lock(m_Mutex);
        return m_Codes;
    }
    bool HandledOffThread()
    {
        std::lock_guard lock(m_Mutex);
        return m_OffThread;
    }

private:
    // Guards both fields below, which the window's thread writes and the test's thread reads.
    std::mutex m_Mutex;
    std::vector<int> m_Codes;
    // Once set it stays set, so a single message handled on the wrong thread is enough to fail a
    // test.
    bool m_OffThread = false;
};

// Shows a window holding one control of each kind. Every message has its own code, so the recorded
// list alone tells which control sent what and in which order. Tests change the controls through
// OnWindow, on the window's thread.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Window = new RecordingWindow;
        m_Dropdown = new os::DropdownMenu(os::Rect(), "dropdown");
        m_Dropdown->SetMessage(new os::Message(10));
        // A code apart from the 10 above, so a test can tell a selection notice (11) from the
        // control's own message (10).
        m_Dropdown->SetSelectionMessage(new os::Message(11));
        m_Slider = new os::Slider(os::Rect(), "slider", new os::Message(20));
        m_Slider->SetMinMax(1, 50);
        m_Box = new os::CheckBox(os::Rect(), "box", "Box", new os::Message(30));
        m_Button = new os::Button(os::Rect(), "button", "Press", new os::Message(40));
        // No target is set here: being in the window is enough for a control's messages to reach
        // it.
        for (os::View* view : std::vector<os::View*>{m_Dropdown, m_Slider, m_Box, m_Button}) m_Window->AddChild(view);
        m_Window->Show();
    }
    void TearDown() override
    {
        // Closed as a user closes it; the window then ends itself.
        if (m_Window) m_Window->RequestClose();
        // The count covers the whole desktop, so the next test starts with no window left over
        // from this one.
        EXPECT_TRUE(testsupport::WaitUntil([] { return os::Desktop::Get().CountWindows() == 0; }, 10s));
        EXPECT_TRUE(testsupport::WaitForIdle(10s));
    }
    // Runs `task` on the window's thread and waits until all it set off
    // has been handled.
    void OnWindow(std::function<void()> task)
    {
        // The wait below lets tasks capture a test's locals by reference. A failed ASSERT leaves
        // only this helper, and the calling test goes on.
        ASSERT_EQ(m_Window->PostTask(std::move(task)), 0);
        ASSERT_TRUE(testsupport::WaitForIdle(10s)) << "the window did not settle";
    }

    RecordingWindow* m_Window = nullptr;
    os::DropdownMenu* m_Dropdown = nullptr;
    os::Slider* m_Slider = nullptr;
    os::CheckBox* m_Box = nullptr;
    os::Button* m_Button = nullptr;
};

TEST_F(ControlsTest, NotifyingChangesReachTheWindowOnItsThreadAndSilentOnesDoNot)
{
    OnWindow([this] {
        m_Dropdown->AppendItem("one");
        m_Dropdown->AppendItem("two");
        m_Dropdown->SetSelection(1, true); // selection message
        // Silently back to 0, so that the SetValue to 1 that follows is a real change.
        m_Dropdown->SetSelection(0, false);
        m_Dropdown->SetValue(os::Variant(1), true); // the control's own message
        m_Slider->SetValue(os::Variant(24.0f), true);
        m_Slider->SetValue(os::Variant(25.0f), false);
        m_Box->SetValue(os::Variant(true), true);
        m_Box->SetValue(os::Variant(true), true); // unchanged still tells
        m_Box->SetValue(os::Variant(), true);     // holds nothing: refused
        m_Button->Invoke();
    });
    // The silent calls and the refused empty value leave no code. The box's 30 appears twice
    // because setting it to the value it already has still notifies.
    EXPECT_EQ(m_Window->Codes(), (std::vector<int>{11, 10, 20, 30, 30, 40}));
    EXPECT_FALSE(m_Window->HandledOffThread());
    // The silent set to 25 sent nothing, yet it replaced the 24 that was announced.
    EXPECT_EQ(m_Slider->GetValue().AsFloat(), 25.0f);
    EXPECT_EQ(os::String(m_Box->GetValue()), "true");
}

TEST_F(ControlsTest, ATargetOtherThanTheWindowGetsTheMessageInstead)
{
    // Has no lock: its codes are read back in a task on the window's thread.
    struct Recorder : os::Handler {
        std::vector<int> codes;
        void HandleMessage(os::Message* message) override { codes.push_back(message->GetCode()); }
    };
    auto* recorder = new Recorder;
    OnWindow([&] {
        m_Window->AddHandler(recorder);
        m_Button->SetTarget(recorder);
        m_Button->Invoke();
    });
    std::vector<int> codes;
    // Read, removed and deleted in one task, in that order, so the window no longer holds the
    // handler when it is freed.
    OnWindow([&] {
        codes = recorder->codes;
        m_Window->RemoveHandler(recorder);
        delete recorder;
    });
    EXPECT_EQ(codes, std::vector<int>{40});
    EXPECT_TRUE(m_Window->Codes().empty());
}

TEST(ControlWithoutWindow, SendsNothing)
{
    os::Button button(os::Rect(), "button", "Press", new os::Message(1));
    // With no window and no target there is nowhere to send, which Invoke reports as -1. The box
    // below still changes its state.
    EXPECT_EQ(button.Invoke(), -1);
    os::CheckBox box(os::Rect(), "box", "Box", new os::Message(2));
    box.SetValue(os::Variant(true), true);
    EXPECT_TRUE(box.IsChecked());
    EXPECT_EQ(os::Activity::Pending(), 0);
}

TEST(DropdownMenu, SelectionFollowsItsItemThroughInsertsAndDeletes)
{
    os::DropdownMenu list(os::Rect(), "list");
    EXPECT_EQ(list.GetSelection(), -1);
    EXPECT_EQ(list.GetItem(0), "");
    list.AppendItem("a");
    list.AppendItem("b");
    list.AppendItem("c");
    list.SetSelection(1, false);
    // "b" moves from index 1 to 2 and stays selected. Deleting the front item brings it back to 1.
    list.InsertItem(0, "front");
    EXPECT_EQ(list.GetCurrentString(), "b");
    list.DeleteItem(0);
    EXPECT_EQ(list.GetSelection(), 1);
    // An insert index past the end appends. The list then holds four items, so -1 and 4 both lie
    // just outside 0 to 3 and delete nothing.
    list.InsertItem(99, "end");
    list.DeleteItem(-1);
    list.DeleteItem(4);
    EXPECT_EQ(list.GetItems(), (std::vector<os::String>{"a", "b", "c", "end"}));
    list.SetSelection(4, false); // outside: refused
    EXPECT_EQ(list.GetSelection(), 1);
    EXPECT_EQ(list.FindItem("c"), 2);
    EXPECT_EQ(list.FindItem("C"), -1);
    // The selection is cleared rather than passed to "c", which moves into the freed index.
    list.DeleteItem(1); // the selected one
    EXPECT_EQ(list.GetSelection(), -1);
    EXPECT_EQ(list.GetCurrentString(), "");
}

TEST(Slider, KeepsAValueOutsideItsRangeAndOnlyTheKnobIsHeldToIt)
{
    os::Slider slider(os::Rect(), "slider", nullptr);
    slider.SetMinMax(50, 1); // swapped
    EXPECT_EQ(slider.GetMin(), 1.0f);
    EXPECT_EQ(slider.GetMax(), 50.0f);
    slider.SetStepCount(26);
    // 0, 75 and -3 lie outside 1 to 50 and 37.5 falls between steps, yet each is returned exactly
    // as set, neither clamped nor snapped.
    for (float value : {0.0f, 37.5f, 75.0f, -3.0f}) {
        slider.SetValue(os::Variant(value), false);
        EXPECT_EQ(slider.GetValue().AsFloat(), value);
    }
    slider.SetValue(os::Variant(0.0f), false);
    EXPECT_EQ(slider.GetKnobFraction(), 0.0f);
    slider.SetValue(os::Variant(99.0f), false);
    EXPECT_EQ(slider.GetKnobFraction(), 1.0f);
    // Half way: (25.5 - 1) / (50 - 1) = 24.5 / 49 = 0.5.
    slider.SetValue(os::Variant(25.5f), false);
    EXPECT_FLOAT_EQ(slider.GetKnobFraction(), 0.5f);
}

TEST(Variant, ConvertsBetweenTheKinds)
{
    // Floats lose their fraction towards zero and stop at the int32 limit, so 37.9 gives 37 and
    // 3e10 gives 2147483647. -0.5 becomes 0 as an integer but is still true. Text yields its
    // leading number, so "24x" is 24, while "true" is 0 as a number and true as a bool.
    struct Case {
        os::Variant value;
        int32_t asInt;
        float asFloat;
        bool asBool;
        const char* asString;
    } cases[] = {
        {os::Variant(true), 1, 1.0f, true, "true"},
        {os::Variant(false), 0, 0.0f, false, "false"},
        {os::Variant(37.9f), 37, 37.9f, true, "37.9"},
        {os::Variant(-0.5f), 0, -0.5f, true, "-0.5"},
        {os::Variant(24), 24, 24.0f, true, "24"},
        {os::Variant("24x"), 24, 24.0f, true, "24x"},
        {os::Variant("abc"), 0, 0.0f, false, "abc"},
        {os::Variant("true"), 0, 0.0f, true, "true"},
        {os::Variant(3e10f), 2147483647, 3e10f, true, "3e+10"},
        {os::Variant(), 0, 0.0f, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asString);
        EXPECT_EQ(c.value.AsInt32(), c.asInt);
        EXPECT_EQ(c.value.AsFloat(), c.asFloat);
        EXPECT_EQ(c.value.AsBool(), c.asBool);
        EXPECT_EQ(os::String(c.value), c.asString);
    }
    // Kept out of the table because NaN never equals itself, so the float comparison there would
    // fail.
    EXPECT_EQ(os::Variant(NAN).AsInt32(), 0);
}

// A label, a menu's choice and a list's row shorten what does not fit; a
// name may hold bytes that are not UTF-8, each drawn as the replacement
// glyph. Each such byte is one character to keep or drop, so the text
// shortens just as it would with the replacement glyph in its place.
TEST(ShortenedText, ABadByteIsKeptOrDroppedAsTheOneCharacterItDraws)
{
    const os::View view(os::Rect(0, 0, 99, 19), "label");
    const std::string texts[] = {
        "Disc \x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80 image",
        "\xc3\xa9\xa9\xa9\xa9\xa9\xa9 burnt \xff\xfe\xfd\xa9\xa9\xa9\xa9\xa9",
        "/media/\x80\x80\x80\x80\x80\x80\x80\x80/disc\x80\x80\x80\x80\x80\x80\x80\x80.iso",
    };
    for (const std::string& text : texts)
        for (float width : {20.0f, 37.0f, 52.0f, 75.0f, 96.0f}) {
            // Shortened first and replaced afterwards must equal replaced first and shortened
            // afterwards. A stray byte is one byte long and its replacement glyph three in UTF-8,
            // so counting bytes instead of characters would make the two differ.
            std::string shortened = os::ControlLook::Shorten(&view, os::String(text), width).str();
            std::string asDrawn = os::ControlLook::Shorten(&view, os::String(os::Utf8::Replaced(text)), width).str();
            EXPECT_EQ(os::Utf8::Replaced(shortened), asDrawn) << testing::PrintToString(text) << " in " << width;
        }
}

} // namespace
