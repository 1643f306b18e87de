// os::ProgressBar: how much of the bar a fraction fills (cut to 0..1, an
// unknown value striped), and the same pixels drawn with a painter into
// any picture as painted in a window.

#include <os/Bitmap.h>
#include <os/ControlLook.h>
#include <os/Painter.h>
#include <os/ProgressBar.h>
#include <os/Raster.h>
#include <os/Window.h>

#include <gtest/gtest.h>

namespace {

// The bar drawn alone into a picture of its size.
os::Bitmap Drawn(int width, int height, float fraction)
{
    os::Bitmap picture(width, height);
    os::ProgressBar::Draw(os::Painter(picture, picture.GetBounds()), picture.GetBounds(), fraction);
    return picture;
}

TEST(ProgressBar, FillsItsInsideByTheFractionWithinItsEdge)
{
    const uint32_t fill = os::Raster::Pack(os::ProgressBar::Fill()), track = os::Raster::Pack(os::ProgressBar::Track()),
                   edge = os::Raster::Pack(os::ControlLook::Edge());
    struct Case {
        float fraction;
        int filled; // of the 50 pixels inside
    };
    const Case cases[] = {{0, 0}, {0.009f, 0}, {0.5f, 25}, {0.99f, 50}, {1, 50}, {7, 50}};
    for (const Case& c : cases) {
        os::Bitmap bar = Drawn(52, 10, c.fraction);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 52; ++x) {
                bool onEdge = x == 0 || x == 51 || y == 0 || y == 9;
                uint32_t want = onEdge ? edge : x <= c.filled ? fill : track;
                ASSERT_EQ(bar.GetPixel(x, y), want) << c.fraction << " at " << x << "," << y;
            }
    }
    // An unknown value: stripes of both along the whole inside.
    os::Bitmap unknown = Drawn(52, 10, os::ProgressBar::UNKNOWN);
    int lit = 0;
    for (int x = 1; x <= 50; ++x) lit += unknown.GetPixel(x, 5) == fill;
    EXPECT_GT(lit, 10);
    EXPECT_LT(lit, 40);
    EXPECT_EQ(unknown.GetPixel(1, 5), fill);
}

TEST(ProgressBar, PaintsInAWindowWhatItDrawsAnywhere)
{
    auto* window = new os::Window(os::Rect(0, 0, 99, 29), "bar", "Bar");
    auto* bar = new os::ProgressBar(os::Rect(10, 5, 69, 14), "progress");
    window->AddChild(bar);
    bar->SetValue(0.3f);
    EXPECT_FLOAT_EQ(bar->GetValue(), 0.3f);
    bar->SetValue(-5);
    EXPECT_EQ(bar->GetValue(), os::ProgressBar::UNKNOWN);
    bar->SetValue(0.3f);
    bar->Paint(bar->GetBounds());
    os::Bitmap alone = Drawn(60, 10, 0.3f);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(window->GetRaster()->GetPixel(10 + x, 5 + y), alone.GetPixel(x, y)) << x << "," << y;
    window->Quit();
}

} // namespace
