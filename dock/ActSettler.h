#pragma once
// ActSettler: ends a person's act on the live screen as a script command
// ends. Once what the act set off has settled, the events it held back are
// written and a removal the plug-in asked for is carried out (Dock's
// Settle, AfterCommand and the watcher's EndOfCommand), on a thread of its
// own, so nothing waits for the next script command.
//
// Turns: a script command and the settling of acts never overlap. A
// command takes its turn (TakeTurn), which first settles acts not yet
// settled; while it holds the turn, acts are held back (LiveInput) and the
// settler waits.

#include <condition_variable>
#include <mutex>
#include <thread>

class DesktopWatcher;
class Dock;

class ActSettler {
public:
    ActSettler(Dock& dock, DesktopWatcher& watcher);
    // Stops the thread (see Stop).
    ~ActSettler();
    ActSettler(const ActSettler&) = delete;
    ActSettler& operator=(const ActSettler&) = delete;

    // Starts the settling thread. The main thread's.
    void Start();
    // A person's act was handed to the desktop. Any thread; returns at
    // once.
    void Acted();
    // Waits for the turn, settles what acts are pending, and holds the
    // turn until the lock is released. The main thread's.
    std::unique_lock<std::mutex> TakeTurn();
    // Settles what is pending and ends the thread: after the last act,
    // before the Dock shuts down. The main thread's.
    void Stop();

private:
    void Main();
    // Under the turn: what a command's end does, for the acts so far.
    void SettleActs();

    Dock& m_Dock;
    DesktopWatcher& m_Watcher;
    std::mutex m_Turn; // held by a command, or while acts settle
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Pending = false;
    bool m_Stop = false;
    std::thread m_Thread;
};
