#include "LiveScreen.h"

#include <os/Bitmap.h>
#include <os/Desktop.h>
#include <os/Window.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>

// Until the platform composes the whole screen, the frame is the desktop's
// background with the strip's raster at its place; the strip's painting is
// copied on the strip's own thread, and input acts wake the display.
namespace {
constexpr uint32_t BACKGROUND = 0xff3a4a5a;
constexpr auto COPY_DEADLINE = std::chrono::seconds(5);

std::mutex g_WakeMutex;
std::function<void()> g_Wake;

void CopyStrip(os::Bitmap& frame)
{
    os::Window* strip = os::Desktop::Get().GetStripWindow();
    if (!strip) return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> copied = done->get_future();
    os::Bitmap* target = &frame;
    strip->PostTask([strip, target, done] {
        os::Rect frameRect = strip->GetFrame();
        os::Bitmap* raster = strip->GetRaster();
        int width = std::min(raster->GetWidth(), target->GetWidth());
        int height = std::min(raster->GetHeight(), target->GetHeight());
        int left = static_cast<int>(frameRect.left), top = static_cast<int>(frameRect.top);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t pixel = raster->GetPixel(x, y);
                if ((pixel >> 24) != 0) target->SetPixel(left + x, top + y, pixel | 0xff000000);
            }
        done->set_value();
    });
    copied.wait_for(COPY_DEADLINE);
}
} // namespace

LiveScreen::LiveScreen() = default;

LiveScreen::~LiveScreen() { SetWake(nullptr); }

void LiveScreen::SetWake(std::function<void()> wake)
{
    std::lock_guard lock(g_WakeMutex);
    g_Wake = std::move(wake);
}

void LiveScreen::Changed()
{
    std::lock_guard lock(g_WakeMutex);
    if (g_Wake) g_Wake();
}

void LiveScreen::Compose(os::Bitmap& frame)
{
    uint32_t* pixels = reinterpret_cast<uint32_t*>(frame.LockRaster());
    std::fill(pixels, pixels + static_cast<size_t>(frame.GetWidth()) * static_cast<size_t>(frame.GetHeight()), BACKGROUND);
    CopyStrip(frame);
}

os::Rect LiveScreen::ComposeChanged(os::Bitmap& frame)
{
    os::Window* strip = os::Desktop::Get().GetStripWindow();
    if (!strip) return os::Rect();
    os::Rect bounds(0, 0, 63, 63);
    for (int y = 0; y <= 63; ++y)
        for (int x = 0; x <= 63; ++x) frame.SetPixel(x, y, BACKGROUND);
    CopyStrip(frame);
    return bounds;
}
