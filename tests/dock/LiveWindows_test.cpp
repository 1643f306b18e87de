// What the desktop's windows hand a display that shows each on a window of
// its own (LiveWindows as a WindowSource): each window's pixels with only
// what it repainted since its last present.

#include "LiveWindows.h"
#include "TestSupport.h"

#include <os/Bitmap.h>
#include <os/CheckBox.h>
#include <os/StringView.h>
#include <os/Variant.h>
#include <os/Window.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A check box toggled in a window with more in it: the window hands on
// the box's rectangle, not itself; once presented, nothing; and all of it
// when the display asks for the whole (a window just mapped or exposed).
TEST(WindowDamage, AWindowHandsOnOnlyWhatItRepaintedSinceItsLastPresent)
{
    auto* box = new os::CheckBox(os::Rect(10, 40, 130, 60), "box", "Eject when done", nullptr);
    auto* window = new os::Window(os::Rect(200, 150, 499, 349), "test", "Window");
    window->AddChild(new os::StringView(os::Rect(10, 10, 190, 30), "label", "Speed"));
    window->AddChild(box);
    window->Show(true);
    ASSERT_TRUE(testsupport::WaitForIdle(10s));

    LiveWindows source;
    const auto id = reinterpret_cast<uintptr_t>(window);
    auto version = [&] {
        for (const WindowSource::Shown& shown : source.List())
            if (shown.id == id) return shown.version;
        ADD_FAILURE() << "the window is not listed";
        return uint64_t{0};
    };
    std::vector<os::Rect> handed;
    os::Rect pixels;
    auto put = [&](const os::Bitmap& raster, const std::vector<os::Rect>& damage) {
        pixels = raster.GetBounds();
        handed = damage;
    };
    ASSERT_TRUE(source.Present(id, true, put));
    EXPECT_EQ(handed, std::vector<os::Rect>{pixels}) << "asked for the whole, all of it";

    const uint64_t before = version();
    window->PostTask([box] { box->SetValue(os::Variant(true), false); });
    ASSERT_TRUE(testsupport::WaitForIdle(10s));
    EXPECT_NE(version(), before) << "a repaint is a new version";
    ASSERT_TRUE(source.Present(id, false, put));
    EXPECT_EQ(handed, std::vector<os::Rect>{box->GetFrame()}) << "only the box, in the window's coordinates";
    ASSERT_TRUE(source.Present(id, false, put));
    EXPECT_TRUE(handed.empty()) << "nothing repainted since";

    window->Quit();
    EXPECT_TRUE(testsupport::WaitForIdle(10s));
}

} // namespace
