#include "LiveDisplay.h"

#include "DesktopWatcher.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

LiveDisplay::LiveDisplay(DesktopWatcher& watcher) : m_Watcher(watcher)
{
    // Non-blocking, so that the write in Interrupt cannot stall a signal handler.
    m_EndFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_EndFd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

LiveDisplay::~LiveDisplay()
{
    // The thread's last act is a write to m_EndFd, so it has to be joined before the descriptor is
    // closed.
    Stop();
    close(m_EndFd);
}

void LiveDisplay::Open(int width, int height, std::vector<X11Display::Icon> icons, X11Display::Fit fit)
{
    X11Display::Identity identity;
    identity.title = "Torchlet Dock";
    identity.icons = std::move(icons);
    Start(std::thread(
        [this, width, height, fit, identity = std::move(identity)] { Main(width, height, identity, fit); }));
}

void LiveDisplay::OpenWindows(std::vector<X11Display::Icon> icons)
{
    X11Display::Identity identity;
    identity.title = "Torchlet";
    identity.icons = std::move(icons);
    Start(std::thread([this, identity = std::move(identity)] { MainWindows(identity); }));
}

void LiveDisplay::Start(std::thread thread)
{
    m_Thread = std::move(thread);
    std::unique_lock lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Opened || m_OpenError; });
    if (m_OpenError) {
        std::string why = *m_OpenError;
        lock.unlock();
        m_Thread.join();
        throw X11Display::Error(why);
    }
}

void LiveDisplay::Failed(const std::exception& e)
{
    std::lock_guard lock(m_Mutex);
    m_OpenError = e.what();
    m_Changed.notify_all();
}

void LiveDisplay::Opened(int width, int height, X11Display* display, X11Windows* windows)
{
    std::lock_guard lock(m_Mutex);
    m_Opened = true;
    m_Width = width;
    m_Height = height;
    m_Display = display;
    m_Windows = windows;
    m_Changed.notify_all();
}

template <class Shown, class Source>
LiveDisplay::End LiveDisplay::RunShown(Shown& shown, Source& source, int width, int height)
{
    if (!AwaitShow()) return End::Stopped;
    End end = End::Lost;
    try {
        // A change callback may still be running when it is removed, so
        // it reaches the display only through the pointer the lock
        // guards, which is cleared under the lock before the display goes.
        m_Screen.SetWake([this] {
            std::lock_guard lock(m_Mutex);
            if (m_Display) m_Display->Wake();
            if (m_Windows) m_Windows->Wake();
        });
        end = shown.Run(source, m_Input, [&] { Ready(width, height); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torchlet-dock: the display failed: %s\n", e.what());
    }
    m_Screen.SetWake(nullptr);
    return end;
}

void LiveDisplay::Ended(End end)
{
    std::lock_guard lock(m_Mutex);
    m_Display = nullptr;
    m_Windows = nullptr;
    m_End = end;
}

bool LiveDisplay::AwaitShow()
{
    std::unique_lock lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Show || m_StopAsked; });
    return !m_StopAsked;
}

void LiveDisplay::Ready(int width, int height)
{
    EventLog::Event event;
    event["event"] = "display.ready";
    event["width"] = width;
    event["height"] = height;
    m_Watcher.Emit(std::move(event));
}

void LiveDisplay::MainWindows(const X11Display::Identity& identity)
{
    // Nothing escapes a thread body: a failure ends the display as lost.
    std::unique_ptr<X11Windows> windows;
    try {
        windows = std::make_unique<X11Windows>(identity);
    } catch (const std::exception& e) {
        Failed(e);
        return;
    }
    const int width = windows->GetWidth(), height = windows->GetHeight();
    Opened(width, height, nullptr, windows.get());
    Ended(RunShown(*windows, m_WindowSource, width, height));
    windows.reset();
    Interrupt();
}

bool LiveDisplay::CaptureScreen(os::Bitmap& into)
{
    // Held throughout, so the windows are not let go meanwhile: the display
    // thread takes the lock only once Run has returned, which lets a
    // capture waiting go first.
    std::lock_guard lock(m_Mutex);
    return m_Windows && m_Windows->CaptureScreen(into);
}

void LiveDisplay::Show()
{
    std::lock_guard lock(m_Mutex);
    m_Show = true;
    m_Changed.notify_all();
}

void LiveDisplay::Interrupt()
{
    uint64_t one = 1;
    (void)!write(m_EndFd, &one, sizeof one);
}

LiveDisplay::End LiveDisplay::Stop()
{
    {
        std::unique_lock lock(m_Mutex);
        m_StopAsked = true;
        if (m_Display) m_Display->Stop();
        if (m_Windows) m_Windows->Stop();
        m_Changed.notify_all();
    }
    if (m_Thread.joinable()) m_Thread.join();
    std::lock_guard lock(m_Mutex);
    return m_End.value_or(End::Stopped);
}

void LiveDisplay::Main(int width, int height, const X11Display::Identity& identity, X11Display::Fit fit)
{
    // Nothing escapes a thread body: a failure ends the display as lost.
    std::unique_ptr<X11Display> display;
    try {
        display = std::make_unique<X11Display>(width, height, identity, nullptr, fit);
        width = display->GetWidth();
        height = display->GetHeight();
    } catch (const std::exception& e) {
        Failed(e);
        return;
    }
    Opened(width, height, display.get(), nullptr);
    // While the Dock loads and starts the plug-in, the display's tile is
    // made ready for the first compose.
    display->PrepareFrame([this] {
        std::lock_guard lock(m_Mutex);
        return m_Show || m_StopAsked;
    });
    Ended(RunShown(*display, m_Screen, width, height));
    display.reset();
    Interrupt();
}
