#pragma once
// AlertRecorder: the host's side of the desktop, for tests of alerts.
// Records every alert as it is shown (read while it is being shown, on
// the thread that shows it), knows which are still open, and closes them
// as a user would. Install it with os::Desktop::Get().SetListener.

#include <os/DesktopListener.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace os {
class Alert;
}

namespace testsupport {

// One number line shared by a test and the recorder, so a test can tell
// whether an alert came before or after something it did.
uint64_t NextSequence();

struct ShownAlert {
    os::Alert* alert;
    uint64_t sequence;
    pid_t thread;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    bool waiting;
};

class AlertRecorder : public os::DesktopListener {
public:
    void WindowShown(os::Window* window) override;
    void WindowClosed(os::Window* window) override;

    std::vector<ShownAlert> Shown();
    std::map<os::Window*, os::Alert*> Open();
    bool WaitShown(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until `window` has been destroyed.
    bool WaitClosed(os::Window* window, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Presses the first button of every alert still up and waits until
    // they are gone.
    bool CloseAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<ShownAlert> m_Shown;
    std::map<os::Window*, os::Alert*> m_Open;
    std::set<os::Window*> m_Closed;
};

} // namespace testsupport
