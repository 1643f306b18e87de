/*
 * Unregisters a handler from its looper as it dies.
 */
#include "os/Handler.h"

#include "os/Looper.h"

namespace os {

Handler::Handler(const String& name) : m_Name(name) {}

Handler::~Handler()
{
    // Already null for a looper, whose own destructor ran first.
    if (Looper* looper = GetLooper(); looper && looper != this) looper->RemoveHandler(this);
}

void Handler::HandleMessage(Message*) {}

} // namespace os
