#include "os/Alert.h"

#include "os/Activity.h"
#include "os/Bitmap.h"
#include "os/Button.h"
#include "os/ControlLook.h"
#include "os/DefaultColors.h"
#include "os/Font.h"
#include "os/Invoker.h"
#include "os/Painter.h"
#include "os/PlatformError.h"
#include "os/Thread.h"
#include "os/Utf8.h"
#include "os/View.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace os {

// The meeting point of a Go() that waits and the alert that answers it.
// Shared, because either side may be gone first: the alert deletes itself
// when it closes, and a terminated waiter leaves before the answer.
struct Alert::Waiter {
    Waiter() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (fd < 0) {
            int error = errno;
            throw PlatformError(std::string("Alert: eventfd: ") + std::strerror(error), error);
        }
    }
    ~Waiter() { close(fd); }

    // Takes the waiter's work off the activity count, unless the answer
    // is already in (then there is nothing to wait for).
    void TakeOffCount()
    {
        std::lock_guard lock(mutex);
        if (released) return;
        offCount = true;
        Activity::End();
    }

    // The first answer wins. Work taken off the count is put back here,
    // before the waiter can run on, so the count never touches zero
    // between the press and the waiter going on.
    void Release(int answer)
    {
        {
            std::lock_guard lock(mutex);
            if (released) return;
            released = true;
            result = answer;
            if (offCount) Activity::Begin();
        }
        uint64_t one = 1;
        ssize_t ignored = write(fd, &one, sizeof one);
        (void)ignored;
    }

    int Result()
    {
        std::lock_guard lock(mutex);
        return result;
    }

    const int fd;
    std::mutex mutex;
    bool offCount = false;
    bool released = false;
    int result = -1;
};

namespace {

// Margins round and between the parts, the buttons' size, and the widest
// the text may run before it wraps.
constexpr float MARGIN = 12;
constexpr float BUTTON_HEIGHT = 24;
constexpr float BUTTON_PADDING = 12;
constexpr float MIN_BUTTON_WIDTH = 72;
constexpr float MIN_WIDTH = 240;
constexpr float MAX_TEXT_WIDTH = 480;

float ButtonWidth(const String& label)
{
    return std::max(MIN_BUTTON_WIDTH,
                    std::ceil(Font::GetDefault().GetWidth(label, Font::MNEMONIC)) + 2 * BUTTON_PADDING);
}

float LineHeight()
{
    Font::Metrics m = Font::GetDefault().GetMetrics();
    return std::ceil(m.ascender + m.descender + m.lineGap);
}

// What an alert's button views send the alert: "which" is the index.
constexpr int32_t BUTTON_PRESSED = 20000030;

} // namespace

Alert::Alert(const String& title, const String& text, Bitmap* bitmap, int flags, const char* button, ...)
    : Window(Rect(0, 0, 299, 99), "alert", title), m_Text(text), m_AlertFlags(flags)
{
    if (bitmap) m_Picture = std::make_unique<Bitmap>(*bitmap);
    va_list rest;
    va_start(rest, button);
    Setup(button, rest);
    va_end(rest);
}

Alert::Alert(const String& title, const String& text, alert_icon icon, int flags, const char* button, ...)
    : Window(Rect(0, 0, 299, 99), "alert", title), m_Text(text), m_AlertFlags(flags), m_Picture(MakeStockPicture(icon))
{
    va_list rest;
    va_start(rest, button);
    Setup(button, rest);
    va_end(rest);
}

Alert::~Alert()
{
    if (m_Waiter) m_Waiter->Release(-1);
}

void Alert::Setup(const char* button, va_list rest)
{
    for (const char* label = button; label; label = va_arg(rest, const char*)) m_Buttons.emplace_back(label);

    // Size the window to what it holds: the picture on the left, the text
    // beside it, the buttons in a row at the bottom right.
    m_Lines = Font::GetDefault().Wrap(m_Text, MAX_TEXT_WIDTH);
    float textWidth = 0;
    for (const String& line : m_Lines) textWidth = std::max(textWidth, std::ceil(Font::GetDefault().GetWidth(line)));
    float pictureWidth = m_Picture ? static_cast<float>(m_Picture->GetWidth()) + MARGIN : 0;
    float pictureHeight = m_Picture ? static_cast<float>(m_Picture->GetHeight()) : 0;
    float buttonsWidth = 0;
    for (const String& label : m_Buttons) buttonsWidth += ButtonWidth(label) + MARGIN / 2;
    float width = std::max({MARGIN * 2 + pictureWidth + textWidth, MARGIN * 2 + buttonsWidth, MIN_WIDTH});
    float body = std::max(pictureHeight, static_cast<float>(m_Lines.size()) * LineHeight());
    float height = MARGIN + body + MARGIN + BUTTON_HEIGHT + MARGIN;
    SetFrame(Rect(0, 0, std::ceil(width) - 1, std::ceil(height) - 1));
    CenterInScreen();

    Button* last = nullptr;
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        auto* message = new Message(BUTTON_PRESSED);
        message->AddInt32("which", static_cast<int32_t>(i));
        last = new Button(GetButtonFrame(static_cast<int>(i)), "alert_button", m_Buttons[i], message);
        AddChild(last);
    }
    if (last) last->MakeFocus(true);
    // Escape answers only an alert with one answer to give (see HandleMessage).
    SetEscapeCloses(false);
}

void Alert::HandleMessage(Message* message)
{
    int32_t which = -1;
    if (message->GetCode() == BUTTON_PRESSED && message->FindInt32("which", &which) == 0) {
        Press(which);
    } else if (message->GetCode() == View::UNHANDLED_KEY) {
        // Escape is the only answer of a one-button alert; a button's marked
        // letter, alone, presses it.
        const char* key = nullptr;
        int32_t modifiers = 0;
        message->FindInt32("modifiers", &modifiers);
        if (message->FindString("key", &key) != 0 || !key || (modifiers & (MOD_CONTROL | MOD_ALT))) return;
        InputEvent typed = InputEvent::ForKey(String(key));
        if (typed.Is(KeyCode::Escape) && modifiers == 0 && m_Buttons.size() == 1) Press(0);
        else if (typed.Is(KeyCode::Character)) PressMarked(typed.text);
    } else {
        Window::HandleMessage(message);
    }
}

Rect Alert::GetButtonFrame(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Buttons.size())) return Rect();
    Rect bounds = GetBounds();
    float right = bounds.right - MARGIN;
    float top = bounds.bottom - MARGIN - BUTTON_HEIGHT + 1;
    // The last button stands at the right end, the others to its left.
    for (int i = static_cast<int>(m_Buttons.size()) - 1; i >= 0; --i) {
        float width = ButtonWidth(m_Buttons[static_cast<size_t>(i)]);
        Rect button(right - width + 1, top, right, top + BUTTON_HEIGHT - 1);
        if (i == index) return button;
        right = button.left - MARGIN / 2;
    }
    return Rect();
}

bool Alert::ShowOrDiscard()
{
    // Shown with the focus, so that its default button takes Return at once.
    if (Thread::DoUnlessTerminated([this] {
            Show(true);
            MakeFocus(true);
        }))
        return true;
    // The calling thread was terminated: this alert never shows. It never
    // ran, so Quit deletes it here and now, invoker and all.
    Quit();
    Thread::TestTerminate();
    return false;
}

void Alert::Go(Invoker* invoker)
{
    m_Invoker.reset(invoker);
    ShowOrDiscard();
}

int Alert::Go()
{
    auto waiter = std::make_shared<Waiter>();
    Thread* thread = Thread::GetCurrent();
    m_Waiter = waiter;
    m_Waiting.store(true, std::memory_order_release);
    // The caller's windows take no input until the answer is in: marked
    // before the alert can be seen, so that no act aimed at them after it
    // is queued behind this wait; what was queued before stays off the
    // count until it can run (os::Looper::SetWaitingOnUser).
    struct Blocked {
        Looper* looper = Looper::GetCurrent();
        Blocked()
        {
            if (looper) looper->SetWaitingOnUser(true);
        }
        ~Blocked()
        {
            if (looper) looper->SetWaitingOnUser(false);
        }
    } blocked;
    SetModalOwner(blocked.looper);
    if (!ShowOrDiscard()) return -1;

    // The alert may be gone from here on; only the waiter is ours.
    // A looper or an os::Thread counts as work; blocked on the user, it
    // must not keep a host waiting for quiet. Marked before the caller
    // leaves the count, so a host that sees it settled sees it marked.
    if (thread || Looper::GetCurrent()) waiter->TakeOffCount();
    pollfd fds[2] = {{waiter->fd, POLLIN, 0}, {thread ? thread->GetTerminateDescriptor() : -1, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0) {
            if (errno != EINTR) usleep(1000);
            continue;
        }
        if (fds[0].revents) return waiter->Result();
        if (fds[1].revents) {
            // Terminated while waiting: the alert stays up for the user, and
            // its answer, when it comes, goes nowhere.
            waiter->Release(-1);
            Thread::TestTerminate();
            return -1;
        }
    }
}

void Alert::PressButton(int index)
{
    if (!IsRunning()) return;
    PostTask([this, index] { Press(index); });
}

void Alert::Press(int index)
{
    if (m_Pressed || index < 0 || index >= static_cast<int>(m_Buttons.size())) return;
    m_Pressed = true;
    if (m_Invoker && m_Invoker->GetMessage()) {
        Message message(*m_Invoker->GetMessage());
        message.RemoveName("which");
        message.AddInt32("which", index);
        m_Invoker->Invoke(&message);
    }
    if (m_Waiter) m_Waiter->Release(index);
    Quit();
}

void Alert::Started()
{
    View* top = GetTopView();
    auto drawing = LockDrawing();
    Rect bounds = GetBounds();
    top->SetDrawingMode(DM_COPY);
    top->FillRect(bounds, ControlLook::Background());
    float textLeft = MARGIN;
    if (m_Picture) {
        Rect source = m_Picture->GetBounds();
        top->SetDrawingMode(DM_BLEND);
        top->DrawBitmap(m_Picture.get(), source,
                        Rect(MARGIN, MARGIN, MARGIN + source.Width(), MARGIN + source.Height()));
        top->SetDrawingMode(DM_COPY);
        textLeft += static_cast<float>(m_Picture->GetWidth()) + MARGIN;
    }
    View::FontHeight height = top->GetFontHeight();
    top->SetFgColor(ControlLook::Text());
    float baseline = MARGIN + height.ascender;
    for (const String& line : m_Lines) {
        top->DrawString(line, Point(textLeft, baseline));
        baseline += LineHeight();
    }
    for (int i = 0; i < static_cast<int>(m_Buttons.size()); ++i) {
        Rect button = GetButtonFrame(i);
        ControlLook::Box(top, button, ControlLook::ButtonFace(false), ControlLook::Edge());
        const String& label = m_Buttons[static_cast<size_t>(i)];
        float x = std::floor(button.left + (button.Width() + 1 - top->GetLabelWidth(label)) / 2);
        top->SetFgColor(ControlLook::Text());
        top->DrawLabel(label, Point(x, ControlLook::CentredBaseline(top, button)));
    }
    drawing.Unlock();
    top->Flush();
}

std::unique_ptr<Bitmap> Alert::MakeStockPicture(alert_icon icon)
{
    // 32 x 32 pictures drawn from shapes: an amber triangle with "!", and
    // blue, green and red discs with "i", "?" and a cross, on the clear
    // pixels a new bitmap holds.
    constexpr int size = 32;
    auto picture = std::make_unique<Bitmap>(size, size);
    const Painter painter(*picture, picture->GetBounds());
    const uint32_t ink = icon == ALERT_WARNING ? 0xff202020u : 0xffffffffu;
    const uint32_t fill = icon == ALERT_WARNING    ? 0xfff0b000u
                          : icon == ALERT_INFO     ? 0xff2060d0u
                          : icon == ALERT_QUESTION ? 0xff30a040u
                                                   : 0xffd02020u;
    auto area = [&](int x0, int y0, int x1, int y1, uint32_t colour) {
        painter.FillRect(
            Rect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)),
            colour);
    };
    auto box = [&](int x0, int y0, int x1, int y1) { area(x0, y0, x1, y1, ink); };
    // Each row of the shape is one run, symmetric about the middle (15.5):
    // its half-width in half pixels is the largest odd `reach` that keeps
    // the pixel centres inside.
    for (int y = 0; y < size; ++y) {
        int reach = -1;
        if (icon == ALERT_WARNING) {
            // The triangle's half-width grows from 1 to 16 pixels over its
            // 29 rows.
            if (y >= 2 && y <= 30) reach = 2 * ((y - 2) * 15 / 28) + 1;
        } else {
            // The disc of radius 15: (2x - 31)^2 + (2y - 31)^2 <= 30^2.
            constexpr int DIAMETER = 30;
            int room = DIAMETER * DIAMETER - (2 * y - 31) * (2 * y - 31);
            if (room >= 1) {
                reach = static_cast<int>(std::sqrt(static_cast<double>(room)));
                if (reach % 2 == 0) --reach;
            }
        }
        if (reach >= 1) area((31 - reach) / 2, y, (31 + reach) / 2, y, fill);
    }
    switch (icon) {
    case ALERT_WARNING:
        box(15, 11, 16, 22);
        box(15, 25, 16, 27);
        break;
    case ALERT_INFO:
        box(15, 7, 16, 9);
        box(15, 12, 16, 24);
        box(13, 24, 18, 25);
        break;
    case ALERT_QUESTION:
        box(11, 7, 20, 9);
        box(18, 7, 20, 15);
        box(15, 14, 20, 16);
        box(15, 14, 17, 20);
        box(15, 23, 17, 25);
        break;
    default:
        for (int i = 9; i <= 22; ++i) {
            box(i, i, i + 1, i + 1);
            box(31 - i - 1, i, 31 - i, i + 1);
        }
        break;
    }
    // Drawn: its alpha runs may be worked out, for the blend that shows it.
    picture->UnlockRaster();
    return picture;
}

} // namespace os

namespace os {

void Alert::DescribeAccessible(AccessibleTree& tree) const
{
    AccessibleNode& self = tree.nodes[0];
    self.role = ACC_ROLE_ALERT;
    if (IsWaiting()) self.states |= ACC_STATE_MODAL;
    uint64_t owner = self.id;
    uint32_t shown = self.states & (ACC_STATE_SHOWING | ACC_STATE_VISIBLE);
    Rect frame = self.frame;
    AccessibleNode text;
    text.id = AccessibilityObserver::PartId(owner, 0);
    text.role = ACC_ROLE_LABEL;
    text.name = GetText();
    text.text = GetText();
    text.frame = frame;
    text.states = shown;
    tree.Add(std::move(text), 0);
    std::vector<String> buttons = GetButtons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        Rect local = GetButtonFrame(static_cast<int>(i));
        AccessibleNode button;
        button.id = AccessibilityObserver::PartId(owner, static_cast<uint32_t>(i + 1));
        button.role = ACC_ROLE_PUSH_BUTTON;
        button.name = StripMnemonic(buttons[i]);
        button.frame =
            Rect(local.left + frame.left, local.top + frame.top, local.right + frame.left, local.bottom + frame.top);
        button.states = shown | ACC_STATE_ENABLED | ACC_STATE_FOCUSABLE;
        Point centre((button.frame.left + button.frame.right) / 2, (button.frame.top + button.frame.bottom) / 2);
        button.actions.push_back({"click", MOUSE_PRIMARY, 1, centre});
        tree.Add(std::move(button), 0);
    }
}

} // namespace os
