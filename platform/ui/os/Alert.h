#pragma once
// os::Alert: a small window with a picture, a text and a row of buttons,
// that tells the user something and asks for one press. Like every
// window it is a looper with its own thread, started when it is shown;
// the desktop's listener is told WindowShown with the alert itself, so a
// host can read its text and buttons and press one.
//
// Ownership: once shown with Go, the alert belongs to the platform. A
// press of a button (or a close) ends it, and it deletes itself; the
// caller must not touch it after Go has returned.
//
// A person presses a button by a click on it; Return presses the default
// button, the last (rightmost) one, which has the focus when the alert
// opens, and so the only one when there is one.
//
// Threads: Go may be called from any thread but the alert's own. Called
// from an os::Thread that is terminated, Go puts nothing up and ends the
// thread (see os/Thread.h): an alert is either fully shown before
// os::Thread::Terminate returns, or never.

#include "os/Window.h"

#include <atomic>
#include <cstdarg>
#include <memory>
#include <vector>

namespace os {

class Bitmap;
class Invoker;

class Alert : public Window {
public:
    enum alert_icon { ALERT_WARNING = 0, ALERT_INFO = 1, ALERT_QUESTION = 2, ALERT_ERROR = 3 };

    // Button labels follow `button`, the list closed by a null pointer.
    // The bitmap is not taken over: its pixels are copied, so the caller
    // may delete it at once. A null bitmap gives an alert without a
    // picture.
    Alert(const String& title, const String& text, Bitmap* bitmap, int flags, const char* button, ...);
    // As above, with one of the platform's stock pictures.
    Alert(const String& title, const String& text, alert_icon icon, int flags, const char* button, ...);
    // Releases a Go() still waiting, with -1.
    ~Alert() override;

    // Shows the alert and waits until a button is pressed (returns its
    // index) or the alert is closed without one (returns -1). While it
    // waits, the calling looper's or os::Thread's work is off the
    // os::Activity count, so a host sees the caller as settled.
    int Go();
    // Shows the alert and returns at once. The alert owns `invoker` (may be
    // null); when a button is pressed it is invoked with a copy of its
    // message carrying int32 "which" = the button's index. An invoker
    // without a message sends nothing.
    void Go(Invoker* invoker);

    // What the user does: presses button `index`, from any thread. Acts on
    // the alert's thread: invokes the invoker, releases a waiting Go(),
    // then closes the alert. An index without a button does nothing.
    void PressButton(int index);

    const String& GetText() const { return m_Text; }
    // The text as drawn: its lines, wrapped where too wide.
    const std::vector<String>& GetLines() const { return m_Lines; }
    // Where button `index` is drawn, in the alert's own coordinates
    // (invalid for an index without a button).
    Rect GetButtonFrame(int index) const;
    std::vector<String> GetButtons() const { return m_Buttons; }
    // True for an alert shown with Go(), from before it is shown.
    bool IsWaiting() const { return m_Waiting.load(std::memory_order_acquire); }
    int GetAlertFlags() const { return m_AlertFlags; }
    // The picture shown: the alert's copy of the bitmap, or the stock
    // picture; null when there is none.
    const Bitmap* GetPicture() const { return m_Picture.get(); }

    void HandleMessage(Message* message) override;

protected:
    // An alert reads as an alert (modal while its caller waits) holding its
    // text as a label and its buttons.
    void DescribeAccessible(AccessibleTree& tree) const override;
    // Paints the alert into its raster.
    void Started() override;

private:
    struct Waiter;

    void Setup(const char* button, va_list rest);
    // Shows the alert unless the calling os::Thread is terminated; when it
    // is, throws the alert away and ends the thread.
    bool ShowOrDiscard();
    void Press(int index);
    static std::unique_ptr<Bitmap> MakeStockPicture(alert_icon icon);

    String m_Text;
    std::vector<String> m_Buttons;
    std::vector<String> m_Lines;
    int m_AlertFlags;
    std::unique_ptr<Bitmap> m_Picture;
    std::unique_ptr<Invoker> m_Invoker;
    std::shared_ptr<Waiter> m_Waiter;
    std::atomic<bool> m_Waiting{false};
    bool m_Pressed = false; // the alert's thread only
};

} // namespace os
