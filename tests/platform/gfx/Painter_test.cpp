// The painter draws runs for speed; every pixel it writes must still be the
// one the per-pixel model of its drawing mode gives, and none outside its
// clip may change.

#include <os/Bitmap.h>
#include <os/Painter.h>
#include <os/Raster.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>

namespace {

constexpr int SIZE = 12;
constexpr uint32_t ERASE = 0xff102030u;

// What one pixel becomes when `source` is drawn over `destination`.
uint32_t Model(os::drawing_mode mode, uint32_t source, uint32_t destination)
{
    switch (mode) {
    case os::DM_OVER: return (source >> 24) ? (source | os::Raster::OPAQUE) : destination;
    case os::DM_BLEND: return os::Raster::Blend(source, destination);
    case os::DM_INVERT: return destination ^ 0x00ffffffu;
    case os::DM_ERASE: return ERASE;
    case os::DM_COPY:
    default: return source;
    }
}

// A target whose every pixel differs, so a pixel written in the wrong
// place shows.
os::Bitmap Pattern()
{
    os::Bitmap target(SIZE, SIZE);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            target.SetPixel(x, y, os::Raster::Pack(uint8_t(20 * x), uint8_t(20 * y), 90, 255));
    return target;
}

struct Shape {
    const char* name;
    // Draws with `painter` in `colour`; its coordinates are the painter's.
    std::function<void(os::Painter&, uint32_t)> draw;
    // Whether the shape covers target pixel (x, y) before any clip.
    std::function<bool(int, int)> covers;
};

TEST(Painter, EveryModeWritesTheModelsPixelsInsideTheClipAndNothingElse)
{
    // Painter coordinates are target ones less (2, 1); the clip is the
    // target's (3, 3)-(8, 9), made in two steps.
    const os::Point origin(2, 1);
    os::Bitmap picture(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture.SetPixel(x, y,
                             (x + y) % 3 == 0 ? 0u : os::Raster::Pack(200, uint8_t(50 * x), 10, uint8_t(60 * y + 15)));
    const Shape shapes[] = {
        {"rectangle past the clip", [](os::Painter& p, uint32_t c) { p.FillRect(os::Rect(-5, 1.5f, 20, 6), c); },
         [](int, int y) { return y >= 3 && y <= 7; }},
        {"row", [](os::Painter& p, uint32_t c) { p.DrawLine(os::Point(9, 4), os::Point(-3, 4), c); },
         [](int, int y) { return y == 5; }},
        {"column", [](os::Painter& p, uint32_t c) { p.DrawLine(os::Point(3, 20), os::Point(3, -20), c); },
         [](int x, int) { return x == 5; }},
        {"diagonal", [](os::Painter& p, uint32_t c) { p.DrawLine(os::Point(-2, -1), os::Point(10, 11), c); },
         [](int x, int y) { return x == y; }},
        {"outline", [](os::Painter& p, uint32_t c) { p.StrokeRect(os::Rect(2, 3, 5, 7), c); },
         [](int x, int y) { return (x == 4 || x == 7) ? (y >= 4 && y <= 8) : ((y == 4 || y == 8) && x > 4 && x < 7); }},
    };
    const uint32_t colours[] = {0xff00c000u, 0x80c00000u, 0x00ffffffu};
    for (os::drawing_mode mode : {os::DM_COPY, os::DM_OVER, os::DM_BLEND, os::DM_INVERT, os::DM_ERASE}) {
        for (const Shape& shape : shapes) {
            for (uint32_t colour : colours) {
                os::Bitmap target = Pattern();
                const os::Bitmap before = Pattern();
                os::Painter painter =
                    os::Painter(target, os::Rect(3, 0, 8, 100), origin).Clipped(os::Rect(-9, 2, 30, 8));
                painter.SetMode(mode, ERASE);
                shape.draw(painter, colour);
                for (int y = 0; y < SIZE; ++y)
                    for (int x = 0; x < SIZE; ++x) {
                        bool inside = x >= 3 && x <= 8 && y >= 3 && y <= 9 && shape.covers(x, y);
                        uint32_t was = before.GetPixel(x, y);
                        ASSERT_EQ(target.GetPixel(x, y), inside ? Model(mode, colour, was) : was)
                            << shape.name << ", mode " << mode << ", colour " << std::hex << colour << std::dec
                            << ", at " << x << "," << y;
                    }
            }
        }
        // A bitmap placed partly above and left of the clip: each pixel is
        // drawn from its own source pixel.
        os::Bitmap target = Pattern();
        const os::Bitmap before = Pattern();
        os::Painter painter = os::Painter(target, os::Rect(3, 0, 8, 100), origin).Clipped(os::Rect(-9, 2, 30, 8));
        painter.SetMode(mode, ERASE);
        painter.DrawBitmap(picture, os::Point(0, 1)); // target (2, 2)-(5, 5)
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                bool inside = x >= 3 && x <= 5 && y >= 3 && y <= 5;
                uint32_t was = before.GetPixel(x, y);
                ASSERT_EQ(target.GetPixel(x, y), inside ? Model(mode, picture.GetPixel(x - 2, y - 2), was) : was)
                    << "bitmap, mode " << mode << ", at " << x << "," << y;
            }
    }
}

TEST(Painter, RecolouringChangesOnlyTheColoursInsideTheClipAndKeepsAlphaAndClearPixels)
{
    // What one pixel becomes: its luminance, or two fifths of the way to
    // white, rounded; alpha kept; a clear pixel as it was.
    auto model = [](os::Painter::Recolouring how, uint32_t argb) {
        if ((argb >> 24) == 0) return argb;
        uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
        auto lift = [](uint32_t c) { return c + ((255 - c) * 2 + 4) / 5; };
        if (how == os::Painter::Recolouring::LIFT) r = lift(r), g = lift(g), b = lift(b);
        else r = g = b = (r * 77 + g * 150 + b * 29 + 128) >> 8;
        return (argb & 0xff000000u) | r << 16 | g << 8 | b;
    };
    // Half-clear, half-clear and faint pixels among opaque ones.
    os::Bitmap before = Pattern();
    for (int i = 0; i < SIZE; ++i) {
        before.SetPixel(i, (i * 5) % SIZE, before.GetPixel(i, (i * 5) % SIZE) & 0x00ffffffu);
        before.SetPixel((i * 7) % SIZE, i, (before.GetPixel((i * 7) % SIZE, i) & 0x00ffffffu) | 0x40000000u);
    }
    for (os::Painter::Recolouring how : {os::Painter::Recolouring::GREY, os::Painter::Recolouring::LIFT}) {
        os::Bitmap target = before;
        // As above: painter coordinates are target ones less (2, 1), the
        // clip the target's (3, 3)-(8, 9); the rectangle reaches past it.
        os::Painter painter =
            os::Painter(target, os::Rect(3, 0, 8, 100), os::Point(2, 1)).Clipped(os::Rect(-9, 2, 30, 8));
        painter.SetMode(os::DM_INVERT); // the mode plays no part
        painter.Recolour(os::Rect(-5, 1.5f, 20, 6), how);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                bool inside = x >= 3 && x <= 8 && y >= 3 && y <= 7;
                uint32_t was = before.GetPixel(x, y);
                ASSERT_EQ(target.GetPixel(x, y), inside ? model(how, was) : was)
                    << (how == os::Painter::Recolouring::LIFT ? "lift" : "grey") << " at " << x << "," << y;
            }
    }
}

TEST(Painter, AnEmptyClipOrAnInvalidRectangleDrawsNothing)
{
    os::Bitmap target = Pattern();
    const os::Bitmap before = Pattern();
    os::Painter whole(target, target.GetBounds());
    os::Painter none = whole.Clipped(os::Rect(5, 5, 4, 4));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(os::Painter(target, os::Rect(SIZE, 0, SIZE + 5, 5)).IsEmpty()) << "a clip off the target";
    none.FillRect(target.GetBounds(), 0xff000000u);
    none.DrawLine(os::Point(0, 0), os::Point(11, 11), 0xff000000u);
    none.DrawBitmap(before, os::Point(0, 0));
    whole.FillRect(os::Rect(6, 6, 2, 2), 0xff000000u);
    // Across the clip's columns but wholly above its rows.
    whole.Clipped(os::Rect(0, 6, 11, 11)).FillRect(os::Rect(0, 0, 11, 2), 0xff000000u);
    EXPECT_EQ(0, std::memcmp(target.LockRaster(), before.LockRaster(), size_t(SIZE) * SIZE * 4));
}

// A picture whose rows hold what blending by runs tells apart: long and
// short opaque stretches, partly clear pixels beside and between them,
// and clear gaps, on a 30-pixel row (each row shifted by one).
os::Bitmap Picture()
{
    const char* row = "..##########+#+..+############+.#+..###.";
    os::Bitmap picture(30, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 30; ++x) {
            char kind = row[x + y];
            uint8_t alpha = kind == '.' ? 0 : kind == '#' ? 255 : uint8_t(40 + 30 * y + x);
            picture.SetPixel(x, y, os::Raster::Pack(uint8_t(8 * x), uint8_t(40 * y), uint8_t(x ^ y), alpha));
        }
    return picture;
}

// The picture's size in one opaque colour that the pattern does not hold.
os::Bitmap Opaque()
{
    os::Bitmap opaque(30, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 30; ++x) opaque.SetPixel(x, y, 0xff336699u);
    return opaque;
}

// Blends part `source` of `picture` with the painter at `at` into a fresh
// pattern and checks every pixel against the one-pixel blend.
void ExpectBlended(const os::Bitmap& picture, const os::Rect& source, const os::Point& at, const os::Rect& clip,
                   const std::string& what)
{
    os::Bitmap target = Pattern();
    const os::Bitmap before = Pattern();
    os::Painter painter(target, clip);
    painter.SetMode(os::DM_BLEND);
    painter.DrawBitmap(picture, source, source - source.LeftTop() + at);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            int sx = x - int(at.x) + int(source.left), sy = y - int(at.y) + int(source.top);
            bool inside = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom && sx >= source.left &&
                          sx <= source.right && sy >= source.top && sy <= source.bottom;
            uint32_t was = before.GetPixel(x, y);
            ASSERT_EQ(target.GetPixel(x, y), inside ? os::Raster::Blend(picture.GetPixel(sx, sy), was) : was)
                << what << ", at " << x << "," << y;
        }
}

// A smoothed ring: solid where it covers a pixel whole, the hole and all
// past its edge untouched, a mix of the two between, the same all round,
// and nothing drawn outside the clip.
TEST(Painter, ARingIsSolidSmoothedAtItsEdgesAndKeepsToItsClip)
{
    constexpr uint32_t UNDER = 0xff000000u, RING = 0xffffffffu;
    constexpr int SIDE = 20;
    os::Bitmap whole(SIDE, SIDE);
    os::Painter(whole, whole.GetBounds()).FillRect(whole.GetBounds(), UNDER);
    os::Bitmap cut = whole;
    const os::Point centre(10, 10);
    os::Painter(whole, whole.GetBounds()).FillRing(centre, 8, 3, RING);
    // The same ring through a painter whose origin is moved and whose clip
    // is the left half.
    os::Painter(cut, os::Rect(0, 0, 9, SIDE - 1), os::Point(2, 0)).FillRing(os::Point(8, 10), 8, 3, RING);
    auto at = [](const os::Bitmap& b, int x, int y) { return b.GetPixel(x, y); };
    EXPECT_EQ(at(whole, 10, 10), UNDER) << "the hole was drawn";
    EXPECT_EQ(at(whole, 15, 10), RING) << "the ring's middle is not solid";
    EXPECT_EQ(at(whole, 0, 0), UNDER) << "past the edge was drawn";
    uint32_t edge = at(whole, 17, 10) & 0xff;
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 0xffu) << "the outer edge is not smoothed";
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            EXPECT_EQ(at(whole, x, y), at(whole, SIDE - 1 - x, y)) << x << "," << y;
            EXPECT_EQ(at(whole, x, y), at(whole, y, x)) << x << "," << y;
            EXPECT_EQ(at(cut, x, y), x <= 9 ? at(whole, x, y) : UNDER) << x << "," << y;
        }
}

TEST(Painter, ABlendedPictureCutAnywhereGivesTheOnePixelBlend)
{
    // Every window of columns and a few of rows, so the cuts fall inside,
    // before and after each kind of stretch.
    const os::Bitmap picture = Picture();
    for (int left = 0; left < 30; ++left)
        for (int width : {1, 3, 9, 30})
            for (int top : {0, 2}) {
                os::Rect source(float(left), float(top), float(std::min(left + width, 30) - 1), 5);
                ExpectBlended(picture, source, os::Point(-2, 1), os::Rect(0, 0, SIZE - 1, SIZE - 1),
                              "columns " + std::to_string(left) + "+" + std::to_string(width));
                ExpectBlended(picture, source, os::Point(3, -1), os::Rect(4, 2, 9, 10),
                              "clipped, columns " + std::to_string(left) + "+" + std::to_string(width));
            }
}

TEST(Painter, APictureWhosePixelsChangeBetweenDrawsBlendsItsNewPixels)
{
    // Drawn once (which keeps what it knows of the picture), then changed
    // each way pixels change, then drawn again.
    const os::Rect whole(0, 0, 29, 5);
    const struct {
        const char* name;
        std::function<void(os::Bitmap&)> change;
    } changes[] = {
        {"SetPixel",
         [](os::Bitmap& p) {
             p.SetPixel(4, 0, 0u);
             p.SetPixel(0, 1, 0x80ffffffu);
         }},
        {"written between LockRaster and UnlockRaster",
         [](os::Bitmap& p) {
             uint8_t* raster = p.LockRaster();
             std::memset(raster, 0xff, 16);                   // opaque where clear
             std::memset(raster + p.GetBytesPerRow(), 0, 40); // clear where opaque
             p.UnlockRaster();
         }},
        {"copied another picture in",
         [](os::Bitmap& p) {
             const os::Bitmap other = Opaque();
             p = other;
         }},
        {"moved another picture in", [](os::Bitmap& p) { p = Opaque(); }},
    };
    for (const auto& change : changes) {
        os::Bitmap picture = Picture();
        ExpectBlended(picture, whole, os::Point(0, 0), os::Rect(0, 0, SIZE - 1, SIZE - 1), change.name);
        change.change(picture);
        ExpectBlended(picture, picture.GetBounds(), os::Point(0, 0), os::Rect(0, 0, SIZE - 1, SIZE - 1),
                      std::string(change.name) + ", drawn again");
    }
    // Pixels written while the raster is still locked, between two draws.
    os::Bitmap picture = Picture();
    uint32_t* pixels = reinterpret_cast<uint32_t*>(picture.LockRaster());
    ExpectBlended(picture, whole, os::Point(0, 0), os::Rect(0, 0, SIZE - 1, SIZE - 1), "locked");
    for (int i = 0; i < 30 * 6; i += 7) pixels[i] ^= 0xff000000u;
    ExpectBlended(picture, whole, os::Point(0, 0), os::Rect(0, 0, SIZE - 1, SIZE - 1), "written while locked");
}

TEST(Painter, TwoThreadsBlendingOnePictureAtOnceBothGiveTheOnePixelBlend)
{
    // A fresh picture each round, so both threads may work its runs out at
    // the same moment (the sanitizer build watches what they share).
    using namespace std::chrono_literals;
    for (int round = 0; round < 20; ++round) {
        const os::Bitmap picture = Picture();
        auto draw = [&picture] {
            ExpectBlended(picture, picture.GetBounds(), os::Point(-3, 2), os::Rect(0, 0, SIZE - 1, SIZE - 1),
                          "beside another thread");
        };
        std::future<void> first = std::async(std::launch::async, draw), second = std::async(std::launch::async, draw);
        ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
        ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    }
}

} // namespace
