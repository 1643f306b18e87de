// Drawing into a window's raster: rows, lines, rectangles and bitmaps,
// each checked pixel by pixel against a plain model of what it should do.

#include <os/Bitmap.h>
#include <os/View.h>
#include <os/Window.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kBackground = 0xff204060u;

// A 32x32 window never shown, so the test thread draws into it directly,
// with one view whose frame the case chooses.
class ViewDraw : public ::testing::Test {
protected:
    void SetUp() override { m_Window = new os::Window(os::Rect(0, 0, 31, 31), "draw", "Draw"); }
    void TearDown() override { m_Window->Quit(); }

    os::View* AddView(const os::Rect& frame)
    {
        auto* view = new os::View(frame, "canvas");
        m_Window->AddChild(view);
        return view;
    }
    void FillWindow(uint32_t argb)
    {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) Raster()->SetPixel(x, y, argb);
    }
    os::Bitmap* Raster() { return m_Window->GetRaster(); }

    os::Window* m_Window = nullptr;
};

// Source over destination by the source's alpha, rounded to nearest.
uint32_t ModelBlend(uint32_t s, uint32_t d)
{
    uint32_t a = s >> 24;
    auto mix = [a](uint32_t x, uint32_t y) { return (x * a + y * (255 - a) + 127) / 255; };
    uint32_t out = (a + ((d >> 24) * (255 - a) + 127) / 255) << 24;
    for (int shift : {16, 8, 0}) out |= mix((s >> shift) & 0xff, (d >> shift) & 0xff) << shift;
    return out;
}

TEST_F(ViewDraw, BlendMatchesThePixelModelForEveryMixOfAlphasAndWidths)
{
    // Widths around the four-pixel groups, and sources of only clear and
    // opaque pixels, of partial alpha, and of both side by side.
    os::View* view = AddView(os::Rect(0, 0, 31, 31));
    std::mt19937 random(7);
    const std::vector<uint32_t> alphas = {0, 255, 0, 255, 1, 128, 254};
    for (int width = 1; width <= 11; ++width) {
        for (int partialEvery : {0, 1, 3, 5}) {
            os::Bitmap source(width, 3);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < width; ++x) {
                    uint32_t alpha = alphas[random() % 4];
                    if (partialEvery && (x + y) % partialEvery == 0) alpha = alphas[4 + random() % 3];
                    source.SetPixel(x, y, (alpha << 24) | (random() & 0xffffffu));
                }
            }
            FillWindow(kBackground);
            view->SetDrawingMode(os::DM_BLEND);
            view->DrawBitmap(&source, source.GetBounds(), source.GetBounds() + os::Point(5, 7));
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    bool inside = x >= 5 && x < 5 + width && y >= 7 && y < 10;
                    uint32_t s = inside ? source.GetPixel(x - 5, y - 7) : 0;
                    uint32_t expected = !inside || (s >> 24) == 0 ? kBackground
                                        : (s >> 24) == 255        ? s
                                                                  : ModelBlend(s, kBackground);
                    ASSERT_EQ(Raster()->GetPixel(x, y), expected)
                        << "width " << width << " partial every " << partialEvery << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ViewDraw, RowsAndRectanglesStayInsideAFractionallyPlacedChild)
{
    // A child at fractional edges inside a parent that is itself cut by
    // the window: a pixel is drawn exactly when its whole coordinate lies
    // inside every frame.
    os::View* parent = AddView(os::Rect(2, 3, 40, 20));
    auto* child = new os::View(os::Rect(1.5f, 0.5f, 35.25f, 9.75f), "child");
    parent->AddChild(child);
    // In window pixels the child's bounds are x 3.5..37.25, y 3.5..12.75,
    // and the window stops at 31.
    auto inside = [](int x, int y) { return x >= 4 && x <= 31 && y >= 4 && y <= 12; };

    struct Case {
        const char* name;
        void (*draw)(os::View*);
    };
    const Case cases[] = {
        {"wide row",
         [](os::View* v) {
             for (int y = -5; y < 20; ++y) v->DrawLine(os::Point(-1000, float(y)), os::Point(1000, float(y)));
         }},
        {"huge rectangle",
         [](os::View* v) { v->FillRect(os::Rect(-1e9f, -1e9f, 1e9f, 1e9f), os::Color32_s(1, 2, 3)); }},
    };
    for (const Case& c : cases) {
        FillWindow(kBackground);
        child->SetFgColor(os::Color32_s(1, 2, 3));
        c.draw(child);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(Raster()->GetPixel(x, y), inside(x, y) ? 0xff010203u : kBackground)
                    << c.name << " at " << x << "," << y;
    }
}

TEST_F(ViewDraw, CoordinatesAreFlooredAndWildOnesDrawNothingOutside)
{
    os::View* view = AddView(os::Rect(0, 0, 31, 31));
    view->SetFgColor(os::Color32_s(9, 9, 9));
    FillWindow(kBackground);
    // -0.5 floors to -1 (outside); 2.999 to 2; the row runs x 0..4.
    view->DrawLine(os::Point(-0.5f, 2.999f), os::Point(4.9f, 2.2f));
    for (int x = 0; x < 32; ++x) EXPECT_EQ(Raster()->GetPixel(x, 2), x <= 4 ? 0xff090909u : kBackground) << x;

    // Not-a-number, infinite and enormous ends: whatever they mean, no
    // pixel outside the raster is touched and nothing is undefined.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    view->DrawLine(os::Point(nan, 5), os::Point(10, 5));
    view->DrawLine(os::Point(-inf, 6), os::Point(inf, 6));
    view->DrawLine(os::Point(3, nan), os::Point(3, 1e30f));
    view->FillRect(os::Rect(nan, nan, 4, 4), os::Color32_s(9, 9, 9));
    for (int x = 0; x < 32; ++x) EXPECT_EQ(Raster()->GetPixel(x, 6), 0xff090909u) << x;
}

TEST_F(ViewDraw, MovingAViewMovesWhereItDraws)
{
    // The view keeps its clip and offset between calls; a new frame must
    // take effect at the next call.
    os::View* view = AddView(os::Rect(0, 0, 3, 3));
    view->SetFgColor(os::Color32_s(7, 7, 7));
    FillWindow(kBackground);
    view->DrawLine(os::Point(0, 0), os::Point(3, 0));
    view->SetFrame(os::Rect(10, 10, 13, 13));
    view->DrawLine(os::Point(0, 0), os::Point(3, 0));
    EXPECT_EQ(Raster()->GetPixel(0, 0), 0xff070707u);
    EXPECT_EQ(Raster()->GetPixel(10, 10), 0xff070707u);
    EXPECT_EQ(Raster()->GetPixel(13, 10), 0xff070707u);
    EXPECT_EQ(Raster()->GetPixel(14, 10), kBackground);
}

TEST_F(ViewDraw, RowsDrawnInsideARoundOfPaintingLandWhereThePainterPutsThem)
{
    // Inside a round of painting (the drawing lock held) a row is filled
    // by the view itself; outside one every line goes to the painter. The
    // two must agree pixel for pixel: at the clip's edges, at fractional
    // and reversed ends, at wild ones, in a child placed at fractions, and
    // in a mode a row does not simply overwrite in.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    os::View* whole = AddView(os::Rect(0, 0, 31, 31));
    os::View* parent = AddView(os::Rect(2, 3, 40, 20));
    auto* child = new os::View(os::Rect(1.5f, 0.5f, 35.25f, 9.75f), "child");
    parent->AddChild(child);
    os::View* gone = AddView(os::Rect(40, 40, 50, 50)); // wholly outside the window

    struct Ends {
        float x0, x1;
    };
    const Ends ends[] = {
        {0, 31},   {-1000, 1000}, {5, 5},      {3.5f, 3.25f}, {9, 2},         {-0.5f, 0.5f},  {-0.75f, -0.25f},
        {-2, 0},   {0.5f, 27.9f}, {30, 31.5f}, {31, 40},      {32, 35},       {27.5f, 28.5f}, {-inf, inf},
        {nan, 10}, {10, nan},     {-inf, -5},  {40, inf},     {1e30f, 2e30f},
    };
    const float ys[] = {-1.5f, -1, -0.5f, -0.25f, 0,     0.5f, 0.999f, 3.75f, 8.5f, 9.25f,
                        9.75f, 10, 28.5f, 31,     31.5f, 32,   nan,    inf,   -inf};
    struct Look {
        os::drawing_mode mode;
        os::Color32_s colour;
    };
    const Look looks[] = {{os::DM_COPY, os::Color32_s(1, 2, 3)},
                          {os::DM_BLEND, os::Color32_s(200, 100, 50, 128)},
                          {os::DM_INVERT, os::Color32_s(1, 2, 3)}};
    for (os::View* view : {whole, child, gone}) {
        for (const Look& look : looks) {
            // Each row once over a fresh window, so a pixel wrongly drawn
            // or wrongly left shows whichever line it belongs to.
            for (const Ends& e : ends) {
                for (float y : ys) {
                    FillWindow(kBackground);
                    view->SetDrawingMode(look.mode);
                    view->SetFgColor(look.colour);
                    view->DrawLine(os::Point(e.x0, y), os::Point(e.x1, y));
                    std::vector<uint32_t> byPainter(32 * 32);
                    for (int i = 0; i < 32 * 32; ++i) byPainter[i] = Raster()->GetPixel(i % 32, i / 32);
                    FillWindow(kBackground);
                    {
                        os::Window::DrawingLock drawing(m_Window);
                        view->DrawLine(os::Point(e.x0, y), os::Point(e.x1, y));
                    }
                    view->SetDrawingMode(os::DM_COPY);
                    for (int i = 0; i < 32 * 32; ++i)
                        ASSERT_EQ(Raster()->GetPixel(i % 32, i / 32), byPainter[i])
                            << view->GetName().str() << " mode " << look.mode << " row " << e.x0 << ".." << e.x1
                            << " at y " << y << ", pixel " << i % 32 << "," << i / 32;
                }
            }
        }
    }
}

} // namespace
