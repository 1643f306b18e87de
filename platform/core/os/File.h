#pragma once
// os::File: an open file. The open flags are the POSIX ones (O_RDONLY 0,
// O_RDWR 2, O_CREAT 0x40 ...); a created file gets mode 0666 less the
// umask. Every descriptor is close-on-exec, so no child process inherits
// it. A file that can't be opened throws os::PlatformError; nothing is
// half made. Only a regular file opens: a folder (EISDIR) and a FIFO,
// device or socket (EINVAL), followed through links or not, are refused
// at once, and opening one never blocks.

#include "os/SeekableIO.h"
#include "os/String.h"

namespace os {

class File : public SeekableIO {
public:
    File(const String& path, int openFlags = 0);
    // The same, keeping `path` itself rather than a copy of it.
    File(String&& path, int openFlags = 0);
    // The file is closed.
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    ssize_t Read(void* buffer, ssize_t size) override;
    ssize_t Write(const void* buffer, ssize_t size) override;
    ssize_t ReadPos(off_t position, void* buffer, ssize_t size) override;
    // One system call (repeated only when interrupted before any byte
    // moved): a regular file's read comes back short only at its end.
    ssize_t ReadPosOnce(off_t position, void* buffer, ssize_t size) override;
    ssize_t WritePos(off_t position, const void* buffer, ssize_t size) override;
    off_t Seek(off_t position, int mode) override;
    off_t GetSize() const override;
    int SetSize(off_t size) override;

    // Replaces the file at this object's path whole by `size` bytes: they
    // go to a new file in the same folder, which is flushed to disk and
    // renamed over the path with the old file's mode (a link at the path
    // is followed, so the link stays). Anyone reading the path meets the
    // old file or the new, never a part. This object then stands for the
    // new file. 0, or a negative errno value with the old file untouched
    // (-EBADF when this object was opened only for reading).
    int Replace(const void* bytes, size_t size);

    int GetFileDescriptor() const { return m_Fd; }
    const String& GetPath() const { return m_Path; }

private:
    String m_Path;
    int m_Fd;
};

} // namespace os
