#pragma once
// DockTorchlet: the flame icon in the Dock's strip. It paints itself over
// a colour gradient, highlights while the pointer rests on it, opens a
// file requester on a double click and burns the chosen image, offers the
// disc commands in a context menu, and asks the Dock to remove the
// plug-in when dragged out of the strip.
//
// Threads: the constructor runs on the thread that initialises the
// plug-in; every other call comes on the Dock window's thread, one at a
// time, so the fields need no lock. A disc job blocks that thread for one
// second (see RunJob) and no more.
//
// Ownership: the view owns its menu and its two icon images. Settings
// windows and alerts are handed to the platform. File requesters are
// released once done, at the latest when the next is made or the view is
// destroyed.

#include <os/Point.h>
#include <os/String.h>
#include <os/View.h>

#include <cstdint>
#include <vector>

namespace os {
class BitmapImage;
class DockPlugin;
class File;
class FileRequester;
class Looper;
class Menu;
class StreamableIO;
} // namespace os

class TorchletSettings;

class DockTorchlet : public os::View {
public:
    DockTorchlet(os::DockPlugin* plugin, os::Looper* dockLooper);
    // Deletes the menu and any file requester still around.
    ~DockTorchlet() override;

    // The commands of the menu and the file requester's choice.
    void HandleMessage(os::Message* message) override;
    // Decodes the icon from the plug-in file's resources and aims the menu
    // at the view. A file without a readable icon leaves the view blank
    // but working.
    void AttachedToWindow() override;
    // Frees both icon images.
    void DetachedFromWindow() override;
    // The gradient in rows 0 to 29, then the icon (or its highlight) over it.
    void Paint(const os::Rect& updateRect) override;
    void MouseMove(const os::Point& position, int transit, uint32_t buttons, os::Message* data) override;
    void MouseDown(const os::Point& position, uint32_t buttons) override;
    void MouseUp(const os::Point& position, uint32_t buttons, os::Message* data) override;
    // The icon's size; (24, 24) while there is no icon.
    os::Point GetPreferredSize(bool largest) const override;

    // Reads the write device and speed afresh from the settings file;
    // empty where the file or the entry is missing.
    void LoadSettings();

    // What the handler and the mouse work on, for those who must look.
    const os::String& GetImagePath() const { return m_ImagePath; }
    const os::String& GetDevice() const { return m_Device; }
    const os::String& GetSpeed() const { return m_Speed; }
    TorchletSettings* GetSettingsWindow() const { return m_SettingsWindow; }
    os::Menu* GetMenu() const { return m_Menu; }
    os::BitmapImage* GetIcon() const { return m_Icon; }
    os::BitmapImage* GetHighlightIcon() const { return m_HighlightIcon; }
    bool GetDrawPlain() const { return m_DrawPlain; }
    bool GetCanDrag() const { return m_CanDrag; }
    bool GetDragging() const { return m_Dragging; }

private:
    // Runs one disc job: a burn thread started, one second's wait, the
    // thread stopped and destroyed. The command's own process goes on.
    void RunJob(const os::String& command);
    // No device is set: open the settings window, wait a second, and tell
    // the user so in an alert in front of it.
    void NoDevice();
    void OpenSettingsWindow();
    // Shows an alert with the icon's picture, without waiting.
    void ShowAlert(const os::String& title, const os::String& text, const char* button);
    // Starts `program` in a child process with at most one argument.
    void Launch(const char* program, const char* argument, bool normalPriority);
    void ReleaseDoneRequesters();

    TorchletSettings* m_SettingsWindow;
    os::DockPlugin* m_Plugin;
    os::Looper* m_DockLooper;
    bool m_CanDrag;
    bool m_Dragging;
    os::Menu* m_Menu;
    int64_t m_LastClickTime;
    bool m_DrawPlain;
    os::BitmapImage* m_Icon;
    os::File* m_PluginFile;
    os::StreamableIO* m_IconStream;
    os::BitmapImage* m_HighlightIcon;
    os::FileRequester* m_FileRequester;
    os::String m_ImagePath;
    os::String m_Device;
    os::String m_Speed;
    // Requesters made before m_FileRequester, released once hidden.
    std::vector<os::FileRequester*> m_OldRequesters;
};
