#pragma once
// DiskBurnThread: one disc job, a complete cdrecord command line run
// through the shell on a thread of its own, so the Dock's window thread
// is not held for the length of the job. Its owner starts it, waits a
// second, terminates it and destroys it; a failure the thread sees while
// it is alive is told to the user in an alert. The command itself runs on
// after the thread has been terminated, and nobody hears of its end.

#include "os/String.h"
#include "os/Thread.h"

class DiskBurnThread : public os::Thread {
public:
    // The thread does not run yet.
    explicit DiskBurnThread(os::String command);
    // Stops nothing itself.
    ~DiskBurnThread() override;

    // Runs the command and waits for it; any status but 0 puts up the
    // failure alert, without waiting for the user. Always returns 0. An
    // empty command starts no shell.
    int32_t Run() override;

private:
    os::String m_Command;
};
