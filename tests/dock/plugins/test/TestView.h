#pragma once
// TestView: the test plug-in's view. It wants 32 x 20 pixels, fills
// itself with one colour, logs each call (with whether it runs on its
// window's thread), opens its menu on a secondary press and asks to be
// removed when released below y 30. Its menu items open each kind of
// window the Dock reports.

#include <os/View.h>

namespace os {
class DockPlugin;
class Looper;
class Menu;
} // namespace os

class TestView : public os::View {
public:
    enum { OPEN_WINDOW = 1, OPEN_PLAIN, OPEN_SETTINGS, OPEN_REQUESTER, CHECK_DESCRIPTORS, HANG, SHOW_ALERT, ASK_ALERT };

    TestView(os::DockPlugin* plugin, os::Looper* dock);
    ~TestView() override;

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Paint(const os::Rect& update) override;
    void MouseMove(const os::Point& position, int transit, uint32_t buttons, os::Message* data) override;
    void MouseDown(const os::Point& position, uint32_t buttons) override;
    void MouseUp(const os::Point& position, uint32_t buttons, os::Message* data) override;
    os::Point GetPreferredSize(bool largest) const override;
    void HandleMessage(os::Message* message) override;

private:
    void Log(const std::string& what) const;
    void RemoveMe();

    os::DockPlugin* m_Plugin;
    os::Looper* m_Dock;
    os::Menu* m_Menu;
};
