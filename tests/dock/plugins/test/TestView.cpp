/*
 * Logs what its window does to it and turns menu choices into windows. A press with buttons equal
 * to 2 opens the menu, whose items send their codes back to this view, where HandleMessage acts on
 * them. A release far enough down posts a removal request to the Dock's looper. The menu is made
 * with the view and deleted with it, but its items get their target only on attachment.
 */
#include "TestView.h"

#include "TestLog.h"
#include "TestSettingsWindow.h"

#include <os/DockPlugin.h>
#include <os/Looper.h>
#include <os/Menu.h>
#include <os/MenuSeparator.h>
#include <os/Message.h>
#include <os/Messenger.h>
#include <os/Time.h>
#include <os/Window.h>
#include <os/FileRequester.h>
#include <os/Alert.h>
#include <os/Invoker.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <thread>

namespace {
std::string Coordinates(const os::Point& p)
{
    char text[64];
    // %g drops needless zeros, so 3.0 is logged as "3" and 3.5 as "3.5".
    snprintf(text, sizeof text, "%g %g", p.x, p.y);
    return text;
}

// The transit code of a move as a word of the log.
std::string TransitName(int transit)
{
    switch (transit) {
    case os::MOUSE_INSIDE: return "inside";
    case os::MOUSE_OUTSIDE: return "outside";
    case os::MOUSE_ENTERED: return "entered";
    case os::MOUSE_EXITED: return "exited";
    }
    // A code outside the four known ones is logged by number, so it is not lost.
    return "transit=" + std::to_string(transit);
}
} // namespace

TestView::TestView(os::DockPlugin* plugin, os::Looper* dock)
    : os::View(os::Rect(0, 0, 9, 9), "test_view"), m_Plugin(plugin), m_Dock(dock)
{
    m_Menu = new os::Menu(os::Rect(0, 0, 10, 10), "test_menu", os::ITEMS_IN_COLUMN);
    m_Menu->AddItem("Open Window", new os::Message(OPEN_WINDOW));
    m_Menu->AddItem("Open Plain", new os::Message(OPEN_PLAIN));
    m_Menu->AddItem(new os::MenuSeparator());
    m_Menu->AddItem("Settings", new os::Message(OPEN_SETTINGS));
    m_Menu->AddItem("Requester", new os::Message(OPEN_REQUESTER));
    m_Menu->AddItem("Alert", new os::Message(SHOW_ALERT));
    m_Menu->AddItem("Ask", new os::Message(ASK_ALERT));
    m_Menu->AddItem("Descriptors", new os::Message(CHECK_DESCRIPTORS));
    m_Menu->AddItem("Hang", new os::Message(HANG));
    // This label holds a byte that is not UTF-8, but the item acts just like "Open Plain".
    if (TestMode("bad-utf8")) m_Menu->AddItem("Bad \xff Label", new os::Message(OPEN_PLAIN));
}

TestView::~TestView()
{
    delete m_Menu;
    TestLog("view destroyed");
}

void TestView::Log(const std::string& what) const
{
    os::Window* window = GetWindow();
    // A view without a window is logged as "[other thread]" too, since there is no window thread
    // to compare with.
    TestLog(what + (window && window->IsLooperThread() ? " [window thread]" : " [other thread]"));
}

void TestView::AttachedToWindow()
{
    // Comes before the chosen throw, so the items have their target even when attaching fails.
    m_Menu->SetTargetForItems(this);
    Log("attached path=" + m_Plugin->GetPath().GetLeaf().str());
    if (TestMode("throw-attach")) throw std::runtime_error("AttachedToWindow fails on purpose");
}

void TestView::DetachedFromWindow() { Log("detached"); }

void TestView::Paint(const os::Rect& update)
{
    // Fills the whole view whatever part was asked for; the update rectangle is only logged.
    FillRect(GetBounds(), os::Color32_s{0x20, 0x80, 0xc0, 0xff});
    Log("paint " + Coordinates(update.LeftTop()) + " " + Coordinates(update.RightBottom()));
}

void TestView::MouseMove(const os::Point& position, int transit, uint32_t buttons, os::Message* data)
{
    Log("move " + Coordinates(position) + " " + TransitName(transit) + " " + std::to_string(buttons));
    os::View::MouseMove(position, transit, buttons, data);
}

void TestView::MouseDown(const os::Point& position, uint32_t buttons)
{
    // The time in the log lets a test see when the press arrived, not just that it did.
    Log("down " + Coordinates(position) + " " + std::to_string(buttons) + " t=" + std::to_string(get_system_time()));
    // The position is in the view's own coordinates, while the menu opens at a place on the
    // screen.
    if (buttons == 2) m_Menu->Open(ConvertToScreen(position));
    os::View::MouseDown(position, buttons);
}

void TestView::MouseUp(const os::Point& position, uint32_t buttons, os::Message* data)
{
    Log("up " + Coordinates(position) + " " + std::to_string(buttons));
    // The preferred height is 20, so a release at that size must fall well below the view to
    // count. Exactly 30 does not: the test is strict.
    if (position.y > 30) RemoveMe();
    os::View::MouseUp(position, buttons, data);
}

// The same size is given for either value of the argument, larger than the frame set in the
// constructor.
os::Point TestView::GetPreferredSize(bool) const { return os::Point(32, 20); }

void TestView::RemoveMe()
{
    os::Message message(os::DOCK_REMOVE_PLUGIN);
    // The message names the plug-in by pointer, which tells the Dock which one to remove.
    message.AddPointer("plugin", m_Plugin);
    m_Dock->PostMessage(&message, m_Dock);
}

void TestView::HandleMessage(os::Message* message)
{
    // Logged before the switch, so a message shows up even when its case hangs or waits for an
    // answer.
    Log("message " + std::to_string(message->GetCode()));
    switch (message->GetCode()) {
    case OPEN_WINDOW: {
        auto* window = new os::Window(os::Rect(0, 0, 199, 99), "test_window", "Test Window");
        window->CenterInScreen();
        window->Show(true);
        window->MakeFocus(true);
        break;
    }
    case OPEN_PLAIN: {
        auto* window = new os::Window(os::Rect(10, 10, 109, 59), "plain_window", "Plain Window");
        window->Show(true);
        break;
    }
    case OPEN_SETTINGS: TestSettingsWindow::Open(); break;
    case OPEN_REQUESTER: {
        auto* requester = new os::FileRequester(os::FileRequester::LOAD_REQ, new os::Messenger(this), "/start/here");
        requester->Show(true);
        break;
    }
    // The requester's answer, which reaches this view through the messenger it was given above.
    case os::FileRequester::FILE_CHOSEN: {
        std::string path;
        message->FindString("file/path", &path);
        Log("chosen " + path);
        break;
    }
    case SHOW_ALERT: {
        auto* alert = new os::Alert("Test Alert", "Something happened", os::Alert::ALERT_INFO, 0, "OK", nullptr);
        alert->Go(new os::Invoker());
        break;
    }
    case ASK_ALERT: {
        auto* alert = new os::Alert("Question", "Go on?", os::Alert::ALERT_QUESTION, 0, "Yes", "No", nullptr);
        // Go without an invoker returns the answer itself, so this handler goes no further until
        // there is one. SHOW_ALERT passes an invoker and uses no result.
        Log("answer " + std::to_string(alert->Go()));
        break;
    }
    case CHECK_DESCRIPTORS: {
        // Every descriptor beyond the standard three must be close-on-exec,
        // or a child process would inherit it.
        std::string leaky;
        if (DIR* dir = opendir("/proc/self/fd")) {
            int self = dirfd(dir);
            while (dirent* entry = readdir(dir)) {
                int fd = atoi(entry->d_name);
                // Skips "." and "..", the standard three, and the descriptor that opendir itself
                // holds for this listing.
                if (entry->d_name[0] == '.' || fd <= 2 || fd == self) continue;
                int flags = fcntl(fd, F_GETFD);
                // A negative result means the descriptor was closed since it was listed, so it is
                // not counted. With 5 and 9 left open to children, the text becomes " 5 9".
                if (flags >= 0 && !(flags & FD_CLOEXEC)) leaky += " " + std::to_string(fd);
            }
            closedir(dir);
        }
        Log("inheritable descriptors:" + (leaky.empty() ? std::string(" none") : leaky));
        break;
    }
    // Sleeps inside the handler for 1.5 s, so the thread that delivers this message can handle
    // nothing else meanwhile.
    case HANG: std::this_thread::sleep_for(std::chrono::milliseconds(1500)); break;
    default: os::View::HandleMessage(message);
    }
}
