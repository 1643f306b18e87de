#pragma once
// os::File: an open file. The open flags are the POSIX ones (O_RDONLY 0,
// O_RDWR 2, O_CREAT 0x40 ...); a created file gets mode 0666 less the
// umask. Every descriptor is close-on-exec, so no child process inherits
// it. A file that can't be opened throws os::PlatformError; nothing is
// half made.

#include "os/SeekableIO.h"
#include "os/String.h"

namespace os {

class File : public SeekableIO {
public:
    File(const String& path, int openFlags = 0);
    // The file is closed.
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    ssize_t Read(void* buffer, ssize_t size) override;
    ssize_t Write(const void* buffer, ssize_t size) override;
    ssize_t ReadPos(off_t position, void* buffer, ssize_t size) override;
    ssize_t WritePos(off_t position, const void* buffer, ssize_t size) override;
    off_t Seek(off_t position, int mode) override;
    off_t GetSize() const override;
    int SetSize(off_t size) override;

    int GetFileDescriptor() const { return m_Fd; }
    const String& GetPath() const { return m_Path; }

private:
    String m_Path;
    int m_Fd;
};

} // namespace os
