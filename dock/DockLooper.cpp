/*
 * Passes each message the looper handles to the stored handler.
 */
#include "DockLooper.h"

DockLooper::DockLooper(std::function<void(os::Message*)> handler) : os::Looper("dock"), m_Handler(std::move(handler)) {}

void DockLooper::HandleMessage(os::Message* message) { m_Handler(message); }
