// The desktop's font opened ahead, on a thread of its own, while other
// threads already ask for it: a process of its own, so that nothing has
// opened the font before.

#include <os/Font.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(FontOpenedAhead, EveryFirstUseWaitsForTheOneFontAndFindsItWhole)
{
    os::Font::OpenDefaultAhead();
    os::Font::OpenDefaultAhead(); // a second call starts nothing more
    constexpr int THREADS = 8;
    std::vector<const os::Font*> seen(THREADS, nullptr);
    std::vector<float> widths(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            const os::Font& font = os::Font::GetDefault();
            seen[t] = &font;
            widths[t] = font.GetWidth("Torchlet Settings");
        });
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(os::Font::GetDefault().HasFace()) << os::Font::GetDefault().GetProblem();
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(seen[t], &os::Font::GetDefault());
        EXPECT_NEAR(widths[t], 108, 1);
    }
    os::Font::OpenDefaultAhead(); // once opened, nothing happens
    EXPECT_EQ(&os::Font::GetDefault(), seen[0]);
}

} // namespace
