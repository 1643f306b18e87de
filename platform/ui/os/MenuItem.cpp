/*
 * The item owns its image and deletes it; the message is handed to Invoker.
 */
#include "os/MenuItem.h"

#include "os/Image.h"

namespace os {

MenuItem::MenuItem(const String& label, Message* message, const String& shortcut, Image* image)
    : Invoker(message), m_Label(label), m_Shortcut(shortcut), m_Image(image)
{}

MenuItem::~MenuItem() { delete m_Image; }

} // namespace os
