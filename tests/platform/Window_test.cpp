// os::Window's painting of what its views marked dirty.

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

} // namespace
