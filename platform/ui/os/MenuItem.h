#pragma once
// os::MenuItem: one entry of a menu: a label, and a message that is sent
// to the item's target when the user picks it. The item owns its message.

#include "os/Invoker.h"
#include "os/String.h"

namespace os {

class Image;
class Menu;

class MenuItem : public Invoker {
public:
    MenuItem(const String& label, Message* message, const String& shortcut = String(), Image* image = nullptr);
    ~MenuItem() override;

    const String& GetLabel() const { return m_Label; }
    const String& GetShortcut() const { return m_Shortcut; }
    Image* GetImage() const { return m_Image; }
    Menu* GetSuperMenu() const { return m_SuperMenu; }
    virtual bool IsSeparator() const { return false; }

private:
    friend class Menu;
    String m_Label;
    String m_Shortcut;
    Image* m_Image;
    Menu* m_SuperMenu = nullptr;
};

} // namespace os
