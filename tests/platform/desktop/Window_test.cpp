// os::Window's painting of what its views marked dirty: in tree order,
// and every view that shows in a dirty region repainted there, only there.

#include "TestSupport.h"

#include <os/Bitmap.h>
#include <os/Desktop.h>
#include <os/View.h>
#include <os/Window.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>

using namespace std::chrono_literals;

namespace {

// A view that fills what it paints with one colour. Its objects come from
// fixed slots in one array, so a test chooses which of two views lies
// lower in memory: a window that paints in the order of addresses rather
// than the order of the tree is then caught whichever way the allocator
// would have placed them. Each case has slots of its own, so a window
// still ending on its thread never shares them with the next case.
class SlotView : public os::View {
public:
    SlotView(const os::Rect& frame, uint32_t argb) : os::View(frame, "slot"), m_Argb(argb) {}
    void Paint(const os::Rect& update) override
    {
        FillRect(update, os::Color32_s{static_cast<uint8_t>(m_Argb >> 16), static_cast<uint8_t>(m_Argb >> 8),
                                       static_cast<uint8_t>(m_Argb), 255});
    }

    static void* operator new(size_t size, int slot);
    // The window deletes its views; the slots are static.
    static void operator delete(void*) {}
    static void operator delete(void*, int) {}

private:
    uint32_t m_Argb;
};

constexpr int kSlots = 4;
alignas(SlotView) unsigned char g_Slots[kSlots][sizeof(SlotView)];

void* SlotView::operator new(size_t size, int slot)
{
    if (size > sizeof(SlotView) || slot < 0 || slot >= kSlots) throw std::bad_alloc();
    return g_Slots[slot];
}

constexpr uint32_t kParent = 0xff0000ffu;
constexpr uint32_t kChild = 0xffff0000u;

// Parent and child dirty together: the child is on top wherever the two
// lie in memory, and the parent still covers the rest of itself.
class PaintOrder : public ::testing::TestWithParam<bool> {};

TEST_P(PaintOrder, AChildDirtyWithItsParentEndsOnTopOfIt)
{
    bool childLower = GetParam();
    auto* window = new os::Window(os::Rect(0, 0, 31, 31), "order", "Order");
    int base = childLower ? 2 : 0;
    auto* parent = new (base + (childLower ? 1 : 0)) SlotView(os::Rect(0, 0, 31, 31), kParent);
    auto* child = new (base + (childLower ? 0 : 1)) SlotView(os::Rect(8, 8, 15, 15), kChild);
    ASSERT_EQ(childLower, static_cast<void*>(child) < static_cast<void*>(parent));
    parent->AddChild(child);
    window->AddChild(parent);
    window->Show();
    ASSERT_TRUE(testsupport::WaitForIdle(10s));

    parent->Invalidate(true);
    ASSERT_TRUE(testsupport::WaitForIdle(10s));
    os::Bitmap* raster = window->GetRaster();
    EXPECT_EQ(raster->GetPixel(8, 8), kChild);
    EXPECT_EQ(raster->GetPixel(12, 12), kChild);
    EXPECT_EQ(raster->GetPixel(15, 15), kChild);
    EXPECT_EQ(raster->GetPixel(7, 7), kParent);
    EXPECT_EQ(raster->GetPixel(16, 12), kParent);

    window->RequestClose();
    EXPECT_TRUE(testsupport::WaitUntil([] { return os::Desktop::Get().CountWindows() == 0; }, 10s));
    EXPECT_TRUE(testsupport::WaitForIdle(10s));
}

INSTANTIATE_TEST_SUITE_P(BothAllocationOrders, PaintOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ChildLower" : "ParentLower"; });

// A view that paints its whole bounds whatever it is asked to update, as
// a frame drawing its outline and title does.
class CoverView : public os::View {
public:
    CoverView(const os::Rect& frame, uint32_t argb) : os::View(frame, "cover"), m_Argb(argb) {}
    void Paint(const os::Rect&) override
    {
        FillRect(GetBounds(), os::Color32_s{static_cast<uint8_t>(m_Argb >> 16), static_cast<uint8_t>(m_Argb >> 8),
                                            static_cast<uint8_t>(m_Argb), 255});
    }
    void SetColour(uint32_t argb) { m_Argb = argb; }

private:
    uint32_t m_Argb;
};

// A parent repainted alone, over part of itself or all, and a child
// repainted alone: each child that shows there is painted again on top,
// and neither reaches past the region into a sibling left as it was.
TEST(PaintRegion, EveryViewInARegionRepaintsThereParentsFirstAndNothingOutside)
{
    constexpr uint32_t kOtherChild = 0xff00ff00u, kNewParent = 0xff00ffffu;
    struct Case {
        const char* what;
        bool parent;      // which view is marked dirty: the parent, or the first child
        os::Rect rect;    // in its own coordinates
        int shows, keeps; // a pixel (x = y) of the parent now in its new colour, and one still old (-1: none)
    };
    const Case cases[] = {
        {"the parent whole", true, os::Rect(0, 0, 31, 31), 2, -1},
        {"the parent over the first child only", true, os::Rect(6, 6, 17, 17), 7, 0},
        {"the first child", false, os::Rect(-2, -2, 9, 9), -1, 7},
    };
    for (const Case& c : cases) {
        auto* window = new os::Window(os::Rect(0, 0, 31, 31), "region", "Region");
        auto* parent = new CoverView(os::Rect(0, 0, 31, 31), kParent);
        auto* child = new CoverView(os::Rect(8, 8, 15, 15), kChild);
        auto* other = new CoverView(os::Rect(20, 20, 27, 27), kOtherChild);
        parent->AddChild(child);
        parent->AddChild(other);
        window->AddChild(parent);
        window->Show();
        ASSERT_TRUE(testsupport::WaitForIdle(10s));

        // Painting runs on the window's thread; the new colour is set there.
        window->PostTask([&] {
            parent->SetColour(kNewParent);
            (c.parent ? static_cast<os::View*>(parent) : child)->Invalidate(c.rect);
        });
        ASSERT_TRUE(testsupport::WaitForIdle(10s));
        {
            auto drawing = window->LockDrawing();
            os::Bitmap* raster = window->GetRaster();
            EXPECT_EQ(raster->GetPixel(8, 8), kChild) << c.what;
            EXPECT_EQ(raster->GetPixel(15, 15), kChild) << c.what;
            EXPECT_EQ(raster->GetPixel(20, 20), kOtherChild) << c.what;
            EXPECT_EQ(raster->GetPixel(27, 27), kOtherChild) << c.what;
            if (c.shows >= 0) {
                EXPECT_EQ(raster->GetPixel(c.shows, c.shows), kNewParent) << c.what;
            }
            if (c.keeps >= 0) {
                EXPECT_EQ(raster->GetPixel(c.keeps, c.keeps), kParent) << c.what << ": outside the region";
            }
        }
        window->RequestClose();
        EXPECT_TRUE(testsupport::WaitUntil([] { return os::Desktop::Get().CountWindows() == 0; }, 10s));
        EXPECT_TRUE(testsupport::WaitForIdle(10s));
    }
}

// A view that paints its whole bounds row by row, as the Dock's icon
// draws its gradient.
class RowsView : public os::View {
public:
    RowsView(const os::Rect& frame, uint32_t argb) : os::View(frame, "rows"), m_Argb(argb) {}
    void Paint(const os::Rect&) override
    {
        SetFgColor(os::Color32_s{static_cast<uint8_t>(m_Argb >> 16), static_cast<uint8_t>(m_Argb >> 8),
                                 static_cast<uint8_t>(m_Argb), 255});
        const os::Rect bounds = GetBounds();
        for (float y = bounds.top; y <= bounds.bottom; ++y)
            DrawLine(os::Point(bounds.left, y), os::Point(bounds.right, y));
    }
    void SetColour(uint32_t argb) { m_Argb = argb; }

private:
    uint32_t m_Argb;
};

// Rows drawn in a round of painting stay inside the region repainted, as
// rectangles do: part of the view repainted leaves the rest as it was.
TEST(PaintRegion, RowsPaintedForPartOfAViewStayInsideThatPart)
{
    constexpr uint32_t kNew = 0xff00ffffu;
    auto* window = new os::Window(os::Rect(0, 0, 31, 31), "rows", "Rows");
    auto* view = new RowsView(os::Rect(0, 0, 31, 31), kParent);
    window->AddChild(view);
    window->Show();
    ASSERT_TRUE(testsupport::WaitForIdle(10s));
    window->PostTask([&] {
        view->SetColour(kNew);
        view->Invalidate(os::Rect(6, 6, 17, 17));
    });
    ASSERT_TRUE(testsupport::WaitForIdle(10s));
    {
        auto drawing = window->LockDrawing();
        const os::Bitmap* raster = window->GetRaster();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool inside = x >= 6 && x <= 17 && y >= 6 && y <= 17;
                ASSERT_EQ(raster->GetPixel(x, y), inside ? kNew : kParent) << x << "," << y;
            }
    }
    window->RequestClose();
    EXPECT_TRUE(testsupport::WaitUntil([] { return os::Desktop::Get().CountWindows() == 0; }, 10s));
    EXPECT_TRUE(testsupport::WaitForIdle(10s));
}

} // namespace
