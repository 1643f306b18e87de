#include "DiskBurnThread.h"

#include "TorchletNames.h"

#include "os/Alert.h"
#include "os/Invoker.h"

#include <cstdlib>
#include <utility>

DiskBurnThread::DiskBurnThread(os::String command) : os::Thread("DiskBurnThread", 0, 0), m_Command(std::move(command))
{}

DiskBurnThread::~DiskBurnThread() = default;

int32_t DiskBurnThread::Run()
{
    if (m_Command.empty()) return 0;
    // Nothing of the object is read after this: the owner may terminate
    // and destroy the thread while the command runs.
    if (system(m_Command.c_str()) == 0) return 0;

    os::Alert* alert =
        new os::Alert(StandardTitle(), "Could not burn the disk...", os::Alert::ALERT_WARNING, 0, "_Ok", nullptr);
    // The alert and the invoker are the platform's from here; the invoker
    // carries no message, so pressing the button sends nothing back.
    alert->Go(new os::Invoker());
    return 0;
}
