/*
 * Puts a disc-burning icon in the Dock and turns clicks, menu choices and a chosen file into
 * cdrecord command lines. The menu and the file requester report back through HandleMessage, which
 * reads the settings afresh, builds the command and hands it to RunJob. The mouse methods share
 * m_CanDrag and m_Dragging: a press arms the drag, a move starts it, and the release decides
 * whether the Dock is asked to remove the plug-in. The icon images are loaded on attaching and
 * deleted on detaching, so code that uses m_Icon must allow for null.
 */
#include "DockTorchlet.h"

#include "Colours.h"
#include "DiskBurnThread.h"
#include "SettingsFile.h"
#include "ShellQuote.h"
#include "TorchletNames.h"
#include "TorchletSettings.h"

#include <os/Alert.h>
#include <os/Bitmap.h>
#include <os/BitmapImage.h>
#include <os/DefaultColors.h>
#include <os/DockPlugin.h>
#include <os/File.h>
#include <os/FileRequester.h>
#include <os/IPoint.h>
#include <os/Invoker.h>
#include <os/Looper.h>
#include <os/Menu.h>
#include <os/MenuSeparator.h>
#include <os/Messenger.h>
#include <os/Resources.h>
#include <os/System.h>
#include <os/Time.h>

#include <algorithm>
#include <linux/close_range.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In the units of get_system_time(). The comparison in MouseDown includes the limit: after a press
// at 1000000, one at 1500000 is still a double click and one at 1500001 is not.
constexpr int64_t DOUBLE_CLICK_INTERVAL = 500000;
constexpr float DRAG_OUT_BELOW = 30.0f;
// The last gradient row, inclusive: rows 0 to 29 make the 30 steps below, so the two constants
// must change together.
constexpr int BAND_BOTTOM = 29;
constexpr int BAND_STEPS = 30;

// Truncates toward zero, with the value first held inside int's range.
int Row(float y) { return static_cast<int>(std::clamp(y, -1.0e6f, 1.0e6f)); }

} // namespace

DockTorchlet::DockTorchlet(os::DockPlugin* plugin, os::Looper* dockLooper)
    : os::View(os::Rect(), "torchlet", os::FOLLOW_LEFT | os::FOLLOW_TOP,
               os::VIEW_WILL_DRAW | os::VIEW_FULL_UPDATE_ON_RESIZE),
      m_SettingsWindow(nullptr),
      m_Plugin(plugin),
      m_DockLooper(dockLooper),
      m_CanDrag(false),
      m_Dragging(false),
      m_Menu(nullptr),
      m_LastClickTime(0),
      m_DrawPlain(false),
      m_Icon(nullptr),
      m_PluginFile(nullptr),
      m_IconStream(nullptr),
      m_HighlightIcon(nullptr),
      m_FileRequester(nullptr)
{
    // Owned here until it is whole, then by the view (m_Menu).
    auto menu = std::make_unique<os::Menu>(
        os::Rect(0, 0, 10, 10), "", os::ITEMS_IN_COLUMN, os::FOLLOW_LEFT | os::FOLLOW_RIGHT | os::FOLLOW_TOP,
        os::VIEW_FRAME_EVENTS | os::VIEW_FOCUS_EVENTS | os::VIEW_WILL_DRAW | os::VIEW_FULL_UPDATE_ON_RESIZE);
    menu->AddItem("Erase Disk (Fast)...", new os::Message(CMD_ERASE_FAST), "", nullptr);
    menu->AddItem("Erase Disk (Full)...", new os::Message(CMD_ERASE_FULL), "", nullptr);
    menu->AddItem(new os::MenuSeparator());
    struct stat info;
    // Tested once, while the menu is built: a program installed later gets its item only when the
    // view is next constructed.
    if (stat(KILNWRIGHT_PATH, &info) == 0) menu->AddItem("Kilnwright...", new os::Message(CMD_KILNWRIGHT), "", nullptr);
    menu->AddItem("Configure...", new os::Message(CMD_CONFIGURE), "", nullptr);
    menu->AddItem(new os::MenuSeparator());
    menu->AddItem("Help...", new os::Message(CMD_HELP), "", nullptr);
    menu->AddItem("Website...", new os::Message(CMD_WEBSITE), "", nullptr);
    menu->AddItem("About...", new os::Message(CMD_ABOUT), "", nullptr);
    m_Menu = menu.release();
}

DockTorchlet::~DockTorchlet()
{
    delete m_Menu;
    // Requesters are ended through Quit and not deleted here, both those set aside by MouseDown
    // and the current one.
    for (os::FileRequester* requester : m_OldRequesters) requester->Quit();
    if (m_FileRequester) m_FileRequester->Quit();
    // Normally gone already: the Dock detaches a view before destroying it.
    delete m_Icon;
    delete m_HighlightIcon;
}

void DockTorchlet::LoadSettings()
{
    // Emptied first so that nothing from an earlier read can pass for a current setting;
    // HandleMessage takes an empty device to mean that none is chosen.
    m_Device = "";
    m_Speed = "";
    SettingsFile::Read(m_Device, m_Speed);
}

void DockTorchlet::AttachedToWindow()
{
    os::String path = m_Plugin->GetPath().GetPath();
    try {
        m_PluginFile = new os::File(path, 0);
        os::Resources resources(m_PluginFile);
        m_IconStream = resources.GetResourceStream("icon24x24.png");
        if (m_IconStream) m_Icon = new os::BitmapImage(m_IconStream, os::Bitmap::ACCEPT_VIEWS);
    } catch (...) {
        // A plug-in file without a readable icon: the view stays blank.
    }
    // These deletes stand outside the try block so that they run after a failure too, where a
    // pointer not yet set is null and deleting it does nothing. The stream goes before the file it
    // was read from.
    delete m_IconStream;
    m_IconStream = nullptr;
    delete m_PluginFile;
    m_PluginFile = nullptr;
    m_Menu->SetTargetForItems(this);
}

void DockTorchlet::DetachedFromWindow()
{
    // Nulled as well as deleted, since the destructor deletes both again and Paint may only test
    // for null.
    delete m_Icon;
    m_Icon = nullptr;
    delete m_HighlightIcon;
    m_HighlightIcon = nullptr;
}

os::Point DockTorchlet::GetPreferredSize(bool) const
{
    // Without an icon the view still asks for room, so it can be clicked and its menu reached.
    if (!m_Icon) return os::Point(24, 24);
    return m_Icon->GetSize();
}

void DockTorchlet::Paint(const os::Rect& updateRect)
{
    SetFgColor(Tint(os::get_default_color(os::COL_SHADOW), 0.5f));
    os::Color32_s top =
        BlendColours(os::get_default_color(os::COL_SHINE), os::get_default_color(os::COL_NORMAL_WND_BORDER), 0.5f);
    os::Color32_s bottom =
        BlendColours(os::get_default_color(os::COL_SHADOW), os::get_default_color(os::COL_NORMAL_WND_BORDER), 0.5f);
    // Whole-number steps, truncated toward zero: from 200 down to 100 the step is 100 / 30 = 3, so
    // row 29 gets 200 - 87 = 113, not exactly the bottom colour. A bottom lighter than the top
    // gives a negative step, and the subtraction then brightens.
    int stepRed = (int(top.red) - int(bottom.red)) / BAND_STEPS;
    int stepGreen = (int(top.green) - int(bottom.green)) / BAND_STEPS;
    int stepBlue = (int(top.blue) - int(bottom.blue)) / BAND_STEPS;

    os::Rect band(0, 0, GetBounds().right, BAND_BOTTOM);
    if (updateRect.DoIntersect(band)) {
        // Rows above the view are never visible; starting at row 0 at the
        // latest keeps a wild rectangle from costing a long loop.
        int first = std::max(Row(updateRect.top), 0);
        // Both ends are inclusive: an update from 10 to 50 paints rows 10 to 29.
        int last = std::min(Row(updateRect.bottom), BAND_BOTTOM);
        // 8-bit arithmetic, modulo 256, so row y is always top - y * step.
        auto at = [](uint8_t channel, int step, int y) { return static_cast<uint8_t>(channel - y * step); };
        // Works out the first row's colour directly, so a partial repaint matches a full one: with
        // a top of 200 and a step of 3, starting at row 10 gives 170, the value the loop would
        // have reached from row 0.
        os::Color32_s current(at(top.red, stepRed, first), at(top.green, stepGreen, first),
                              at(top.blue, stepBlue, first), top.alpha);
        for (int y = first; y <= last; ++y) {
            SetFgColor(current);
            DrawLine(os::Point(updateRect.left, y), os::Point(updateRect.right, y));
            current.red = static_cast<uint8_t>(current.red - stepRed);
            current.green = static_cast<uint8_t>(current.green - stepGreen);
            current.blue = static_cast<uint8_t>(current.blue - stepBlue);
        }
    }

    SetDrawingMode(os::DM_BLEND);
    // The highlighted image is used only once it exists and while m_DrawPlain is false; before the
    // first hover the plain icon is drawn.
    os::BitmapImage* image = (m_HighlightIcon && !m_DrawPlain) ? m_HighlightIcon : m_Icon;
    if (image) image->Draw(os::Point(0, 0), this);
    SetDrawingMode(os::DM_COPY);
}

void DockTorchlet::MouseMove(const os::Point& position, int transit, uint32_t buttons, os::Message* data)
{
    // Every transit but MOUSE_INSIDE selects the plain icon, entering included; the highlight
    // comes with the next move inside. Further moves inside repaint nothing, because m_DrawPlain
    // is already false.
    if (transit != os::MOUSE_INSIDE) {
        m_DrawPlain = true;
        Invalidate(GetBounds(), false);
        Flush();
    } else if (m_DrawPlain) {
        m_DrawPlain = false;
        // The highlighted image is made on first need and kept until the view is detached, so
        // later hovers only switch between the two images.
        if (m_Icon && !m_HighlightIcon) {
            os::Bitmap* bitmap = m_Icon->LockBitmap();
            uint8_t* raster = bitmap->LockRaster();
            os::IPoint size(m_Icon->GetSize());
            os::color_space colorSpace = bitmap->GetColorSpace();
            m_HighlightIcon = new os::BitmapImage(raster, size, colorSpace, os::Bitmap::ACCEPT_VIEWS);
            os::Message filter(os::BitmapImage::FILTER_HIGHLIGHT);
            m_HighlightIcon->ApplyFilter(&filter);
            bitmap->UnlockRaster();
            m_HighlightIcon->UnlockBitmap();
        }
        Invalidate(GetBounds(), false);
        Flush();
    }

    // Only a move after a primary press starts a drag; entering and leaving do not. Clearing
    // m_CanDrag below limits it to one drag for each press, while m_Dragging stays set for
    // MouseUp.
    if ((transit == os::MOUSE_INSIDE || transit == os::MOUSE_OUTSIDE) && m_CanDrag) {
        m_Dragging = true;
        // The message carries no data: what matters is where the button comes up, which MouseUp
        // judges by position.
        os::Message* message = new os::Message(0);
        os::Point hotSpot;
        os::Bitmap* bitmap = nullptr;
        if (m_Icon) {
            os::Rect bounds = m_Icon->GetBounds();
            hotSpot = os::Point(bounds.Width() / 2, bounds.Height() / 2);
            bitmap = m_Icon->LockBitmap();
        }
        BeginDrag(message, hotSpot, bitmap, nullptr);
        delete message;
        m_CanDrag = false;
        Paint(GetBounds());
    }

    os::View::MouseMove(position, transit, buttons, data);
}

void DockTorchlet::MouseDown(const os::Point& position, uint32_t buttons)
{
    MakeFocus(true);
    if (buttons == 1) {
        if (m_LastClickTime + DOUBLE_CLICK_INTERVAL >= get_system_time()) {
            os::Messenger* target = new os::Messenger(this);
            // Finished requesters are ended first, so what is left in m_FileRequester is still on
            // the screen. It moves to the old list, which keeps it open and lets it be ended
            // later.
            ReleaseDoneRequesters();
            if (m_FileRequester) m_OldRequesters.push_back(m_FileRequester);
            m_FileRequester =
                new os::FileRequester(os::FileRequester::LOAD_REQ, target, m_ImagePath, os::FileRequester::NODE_FILE,
                                      false, nullptr, nullptr, false, true, "", "");
            m_FileRequester->Show(true);
            m_FileRequester->MakeFocus(true);
        } else {
            m_CanDrag = true;
        }
        // Updated by double clicks too, so a third quick press counts as another double click.
        m_LastClickTime = get_system_time();
    } else if (buttons == 2) {
        m_Menu->Open(ConvertToScreen(position));
    }
    os::View::MouseDown(position, buttons);
}

void DockTorchlet::MouseUp(const os::Point& position, uint32_t buttons, os::Message* data)
{
    // The distance is measured in the view's own coordinates and must be exceeded: a release at y
    // = 30 keeps the icon, one at 31 removes it.
    if (m_Dragging && position.y > DRAG_OUT_BELOW) {
        os::Message message(os::DOCK_REMOVE_PLUGIN);
        message.AddPointer("plugin", m_Plugin);
        // The removal is posted to the Dock's looper instead of being done here, inside the view's
        // own handler.
        m_DockLooper->PostMessage(&message, m_DockLooper, nullptr);
        Paint(GetBounds());
        return;
    }
    m_Dragging = false;
    m_CanDrag = false;
    os::View::MouseUp(position, buttons, data);
}

void DockTorchlet::ReleaseDoneRequesters()
{
    // A hidden requester counts as done. After Quit its pointer must not be used again, so each
    // caller drops it when this returns true. The lambda has a side effect, which is sound because
    // std::remove_if applies it exactly once to each element.
    auto done = [](os::FileRequester* requester) {
        if (requester->IsVisible()) return false;
        requester->Quit();
        return true;
    };
    m_OldRequesters.erase(std::remove_if(m_OldRequesters.begin(), m_OldRequesters.end(), done), m_OldRequesters.end());
    if (m_FileRequester && done(m_FileRequester)) m_FileRequester = nullptr;
}

void DockTorchlet::HandleMessage(os::Message* message)
{
    switch (message->GetCode()) {
    case CMD_KILNWRIGHT: Launch(KILNWRIGHT_PATH, nullptr, false); break;
    case CMD_CONFIGURE: OpenSettingsWindow(); break;
    case CMD_ERASE_FAST:
    case CMD_ERASE_FULL: {
        // Read again for each job, so a device saved since the last one takes effect.
        LoadSettings();
        if (m_Device.empty()) {
            NoDevice();
            break;
        }
        // "all" is the blanking type every recorder takes for a full erase.
        os::String command = message->GetCode() == CMD_ERASE_FAST
                                 ? os::String(CDRECORD_PATH) + " -force gracetime=2 blank=fast dev="
                                 : os::String(CDRECORD_PATH) + " -force gracetime=2 blank=all dev=";
        // Quoted because DiskBurnThread passes the whole line to a shell, which would otherwise
        // interpret special characters in the setting.
        RunJob(command + ShellQuote(m_Device));
        break;
    }
    case CMD_ABOUT:
        // The labels' uneven padding and the plain "OK" (no shortcut mark,
        // unlike the other alerts' "_Ok") are on purpose: the desktop shows
        // this exact text.
        ShowAlert(os::String("About ") + TORCHLET_PRODUCT + "...",
                  os::String("Version:  ") + TORCHLET_VERSION + "\n\nAuthor:   " + TORCHLET_AUTHOR +
                      "\n\nDesc:      " + "A CD-burning Plugin for Dock",
                  "OK");
        break;
    case CMD_HELP:
        ShowAlert(
            StandardTitle() + " - Help",
            "Double-click on the Dock Plugin icon.\nThen use the file-selector to choose\nthe ISO you want to burn.",
            "_Ok");
        break;
    case CMD_WEBSITE: {
        os::String address = os::String(TORCHLET_WEBSITE) + "/index.php?id=Torchlet";
        Launch(BROWSER_PATH, address.c_str(), true);
        break;
    }
    case REQ_FILE_CHOSEN:
        // The path is kept in the member because the next requester is given it too.
        message->FindString("file/path", &m_ImagePath, 0);
        LoadSettings();
        // A missing device is reported whatever the path; an empty path with a device set starts
        // nothing.
        if (!m_Device.empty() && !m_ImagePath.empty()) {
            RunJob(os::String(CDRECORD_PATH) + " gracetime=0 speed=" + ShellQuote(m_Speed) +
                   " dev=" + ShellQuote(m_Device) + " " + ShellQuote(m_ImagePath));
        } else if (m_Device.empty()) {
            NoDevice();
        }
        break;
    default: break;
    }
}

void DockTorchlet::RunJob(const os::String& command)
{
    // The thread object lives only as long as this call. The second's wait, spent on the calling
    // thread, lets Run reach its system() call, after which it reads nothing of the object, and
    // lets an early failure put up its alert. The command outlives Terminate, so a burn is not cut
    // short here.
    DiskBurnThread thread(command);
    thread.Start();
    sleep(1);
    thread.Terminate();
}

void DockTorchlet::OpenSettingsWindow()
{
    m_SettingsWindow = new TorchletSettings();
    // Placed before it is shown, so it does not appear elsewhere first.
    m_SettingsWindow->CenterInScreen();
    m_SettingsWindow->Show(true);
    m_SettingsWindow->MakeFocus(true);
}

void DockTorchlet::NoDevice()
{
    // The settings window opens first and the alert follows a second later, so the alert is the
    // last to ask for the focus.
    OpenSettingsWindow();
    sleep(1);
    // "Plase" is spelt so on purpose: the desktop shows this exact text.
    ShowAlert(StandardTitle(),
              "No default write-device has been selected...\nPlase select a write-device, and try again.", "_Ok");
}

void DockTorchlet::ShowAlert(const os::String& title, const os::String& text, const char* button)
{
    os::Bitmap* picture = m_Icon ? m_Icon->LockBitmap() : nullptr;
    os::Alert* alert = new os::Alert(title, text, picture, 0, button, nullptr);
    // With an invoker Go does not wait for the user, so the view's thread carries on; the invoker
    // has no message, so no answer comes back.
    alert->Go(new os::Invoker(nullptr));
    alert->MakeFocus(true);
}

void DockTorchlet::Launch(const char* program, const char* argument, bool normalPriority)
{
    // Between fork and exec the child only makes system calls: the Dock
    // has other threads, and any lock they held stays locked in the child.
    // The child gets the standard three descriptors and nothing else, even
    // ones the Dock itself was handed without close-on-exec.
    pid_t child = fork();
    if (child == 0) {
        close_range(3, ~0u, 0);
        if (normalPriority) os::set_thread_priority(-1, 0);
        // A null argument ends the list early, so the program then starts with its name alone.
        execlp(program, program, argument, static_cast<char*>(nullptr));
        // Reached only when exec fails. Unlike exit, _exit runs no exit handlers and flushes no
        // stdio buffers copied from the Dock.
        _exit(0);
    }
    if (child > 0) os::reap_program(child, program);
}
