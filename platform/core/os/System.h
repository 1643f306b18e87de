#pragma once
// The platform's system calls beyond POSIX: loaded images (shared
// objects) by id, file paths from descriptors, thread priorities and the
// reaping of child processes that nobody waits for, and who hears of the
// jobs that system() runs.

#include <functional>
#include <sys/types.h>

namespace os {

class JobListener;

// Loads a shared object and gives it an image id (>= 0). Throws
// os::PlatformError when the file can't be loaded.
int load_image(const char* path);
// Looks a symbol up in a loaded image; null when absent.
void* get_image_symbol(int image, const char* name);
// The path an image was loaded from; null for an unknown id.
const char* get_image_path(int image);
// Unloads the image. Only call it when nothing the image made can still
// run.
void unload_image(int image);

// Opens the file of a loaded image read-only (close-on-exec). Returns a
// descriptor, or a negative errno value.
int open_image_file(int image);
// Writes the full path of the open file `fd` into `buffer`. Returns 0,
// or a negative errno value (also when the buffer is too small).
int get_directory_path(int fd, char* buffer, int size);

// Sets the priority of `thread` (-1: the calling thread); 0 is normal.
// Only makes system calls, so a forked child may call it before exec.
int set_thread_priority(pid_t thread, int priority);

// Hands a child process to the platform's reaper, which collects it when
// it ends so it never lingers as a zombie. Waits for that pid alone; no
// one else's waitpid or system() is disturbed.
// `ended`, when given, is called on the reaper's thread with the child's
// wait status (as waitpid gives it, -1 when someone else collected it)
// once it is collected; what it throws is dropped.
void reap_child(pid_t pid, std::function<void(int waitStatus)> ended = {});
// How many children the reaper is still waiting for.
int count_reaped_children();
// A child made by fork to execute `program` (a path): handed to the
// reaper as reap_child does, and the job listener hears that the program
// was started (JobListener::ProgramStarted), so a host can say so.
void reap_program(pid_t pid, const char* program);

// Makes `listener` the process's one job listener (null: none). When this
// returns, no call to the listener it replaced is still running. Jobs that
// started before are still reported to the new one when they end.
void set_job_listener(JobListener* listener);

} // namespace os

using os::get_directory_path;
using os::open_image_file;
using os::set_thread_priority;
