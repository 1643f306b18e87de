#pragma once
// os::Activity: counts the work in flight anywhere in the process, so a
// host (the Dock, a test) can wait until everything a user action set
// off has been handled.
//
// Work is: a message or task queued to or being handled by a looper, and
// an os::Thread that has started and not yet ended or been terminated. A
// looper blocked waiting on the user (a modal alert) takes its work, and
// what is queued to it, off the count while it waits. Because a handler posts its follow-up
// messages before its own work is counted off, the count never reaches
// zero while a chain of messages is still under way.

#include <chrono>

namespace os {

class Activity {
public:
    static void Begin();
    static void End();
    // Waits until no work is in flight, or the timeout passes. Returns true
    // when settled. Waiting establishes happens-before with every thread
    // whose work was counted, so what they wrote can then be read.
    static bool WaitForIdle(std::chrono::milliseconds timeout);
    static int Pending();
};

} // namespace os
