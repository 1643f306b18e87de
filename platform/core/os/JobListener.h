#pragma once
// os::JobListener: what a host learns of the jobs the platform runs. A job
// is one shell that the process's system() starts for a command line; it
// ends when that shell ends, whether or not anyone still waits for it (a
// terminated os::Thread leaves its shell to the reaper, which reports the
// end). Set with os::set_job_listener (os/System.h); the desktop's listener
// is one, so a host hears of jobs where it hears of windows.
//
// Calls come from whichever thread saw the change (the caller of system(),
// or the reaper), one at a time, never with a platform lock held other
// than the one that serialises them: a listener must not block for long,
// and must not set the job listener from inside a call.

#include <cstddef>
#include <string>

namespace os {

class JobListener {
public:
    virtual ~JobListener() = default;
    // A shell was started for `command`. Ids count from 1 in the process
    // and are never reused.
    virtual void JobStarted(int /*id*/, const std::string& /*command*/) {}
    // That shell ended: `status` is its exit status, 128 + N when signal N
    // ended it (-1 when nothing could tell); `seconds` is the real time it
    // ran, from its start to the moment it was collected; `lastErrorLine`
    // is the last line it wrote on standard error, as written, without
    // its line break ("" when it wrote none).
    virtual void JobEnded(int /*id*/, int /*status*/, double /*seconds*/, const std::string& /*lastErrorLine*/) {}
    // The next `size` bytes the job wrote on its standard error, as it
    // wrote them (escapes, carriage returns and bytes that are no UTF-8
    // included): a host that follows a job's words, such as a parser of
    // its progress, reads them here rather than from the file or the
    // terminal. For each job the calls come in order, all from one thread
    // of the job's own, and together they give every byte the job wrote
    // exactly once, in pieces of any size (a line or a character may be
    // split between two calls); stretches already punched out of the
    // file are never passed on. `data` is good for the call only. They
    // come while the job runs and until shortly after its shell ended,
    // all after JobStarted and before JobOutputCopied, and not at all for a job whose words
    // this process could not read (then a copier process puts them out
    // on its own). The job's words also reach the process's standard
    // error, whatever this does.
    virtual void JobWords(int /*id*/, const char* /*data*/, size_t /*size*/) {}
    // The job's words as they are to be shown on the process's standard
    // error: where that is a terminal, made safe for one first
    // (os::TerminalFilter), else as written. Returns whether the listener
    // showed them itself (a console that keeps its prompt below them);
    // false has the platform write them there. Comes from the same thread
    // as JobWords, after it, for the same words (a character cut short
    // between two pieces comes whole with the later one).
    virtual bool ShowJobWords(int /*id*/, const char* /*text*/, size_t /*size*/) { return false; }
    // Every word the job wrote on standard error has been passed on to
    // the process's own standard error (they are copied there as they
    // come, and may still be on their way when JobEnded is called). Comes
    // once the shell has ended, before or after JobEnded, and after the
    // job's last JobWords; never for a job whose words are not copied (no
    // copier could be started: then they went straight to the process's
    // standard error).
    virtual void JobOutputCopied(int /*id*/) {}
    // The process started `program` (the path it executes) in the child
    // `pid`, handed to the platform's reaper with os::reap_program. No
    // more is known: the program may not exist, and the child may already
    // have ended.
    virtual void ProgramStarted(int /*pid*/, const std::string& /*program*/) {}
};

} // namespace os
