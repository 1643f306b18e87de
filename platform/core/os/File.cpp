#include "os/File.h"

#include "os/PlatformError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace os {

namespace {

[[noreturn]] void Fail(const String& path, const char* what, int error)
{
    throw PlatformError(std::string(what) + " " + path.str() + ": " + std::strerror(error), error);
}

// Both loops go on until the request is met, the end is reached or a real
// error comes; an interrupted call is simply repeated. An error after some
// bytes moved reports those bytes, so nothing that was done goes unsaid.
template <typename Call>
ssize_t Transfer(ssize_t size, Call call)
{
    if (size < 0) return -EINVAL;
    ssize_t done = 0;
    while (done < size) {
        ssize_t n = call(done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -errno;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

} // namespace

File::File(const String& path, int openFlags) : File(String(path), openFlags) {}

File::File(String&& path, int openFlags) : m_Path(std::move(path)), m_Fd(-1)
{
    // Opened without blocking: opening a FIFO waits for its other end, a
    // device may wait for its hardware, and neither is a file to us.
    int fd;
    do {
        fd = ::open(m_Path.c_str(), openFlags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail(m_Path, "can't open", errno);

    // Only a regular file can be read at a position and has a size. POSIX
    // lets a folder be opened read-only, and a FIFO, a device or a socket
    // opens too; a reader would only learn at its first read (or never,
    // blocked in it) that it holds no file.
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        Fail(m_Path, "can't examine", error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        Fail(m_Path, "can't open", EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw PlatformError("can't open " + m_Path.str() + ": not a regular file", EINVAL);
    }
    // The flag stays: it means nothing to a regular file's reads and writes
    // (they wait for the disk either way), and clearing it would cost two
    // more system calls on every open.
    m_Fd = fd;
}

File::~File()
{
    if (m_Fd >= 0) ::close(m_Fd);
}

ssize_t File::Read(void* buffer, ssize_t size)
{
    char* bytes = static_cast<char*>(buffer);
    return Transfer(size,
                    [&](ssize_t done, ssize_t left) { return ::read(m_Fd, bytes + done, static_cast<size_t>(left)); });
}

ssize_t File::Write(const void* buffer, ssize_t size)
{
    const char* bytes = static_cast<const char*>(buffer);
    return Transfer(size,
                    [&](ssize_t done, ssize_t left) { return ::write(m_Fd, bytes + done, static_cast<size_t>(left)); });
}

ssize_t File::ReadPos(off_t position, void* buffer, ssize_t size)
{
    if (position < 0) return -EINVAL;
    char* bytes = static_cast<char*>(buffer);
    return Transfer(size, [&](ssize_t done, ssize_t left) {
        return ::pread(m_Fd, bytes + done, static_cast<size_t>(left), position + done);
    });
}

ssize_t File::WritePos(off_t position, const void* buffer, ssize_t size)
{
    if (position < 0) return -EINVAL;
    const char* bytes = static_cast<const char*>(buffer);
    return Transfer(size, [&](ssize_t done, ssize_t left) {
        return ::pwrite(m_Fd, bytes + done, static_cast<size_t>(left), position + done);
    });
}

ssize_t File::ReadPosOnce(off_t position, void* buffer, ssize_t size)
{
    if (position < 0 || size < 0) return -EINVAL;
    ssize_t n;
    do {
        n = ::pread(m_Fd, buffer, static_cast<size_t>(size), position);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : n;
}

off_t File::Seek(off_t position, int mode)
{
    off_t result = ::lseek(m_Fd, position, mode);
    return result < 0 ? -errno : result;
}

off_t File::GetSize() const
{
    struct stat info;
    if (::fstat(m_Fd, &info) != 0) return -errno;
    return info.st_size;
}

int File::SetSize(off_t size)
{
    if (size < 0) return -EINVAL;
    int result;
    do {
        result = ::ftruncate(m_Fd, size);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : -errno;
}

int File::Replace(const void* bytes, size_t size)
{
    // A file opened only for reading is not this object's to change, in
    // place or whole.
    int access = ::fcntl(m_Fd, F_GETFL);
    if (access < 0) return -errno;
    if ((access & O_ACCMODE) == O_RDONLY) return -EBADF;
    struct stat info;
    if (::fstat(m_Fd, &info) != 0) return -errno;
    char* resolved = ::realpath(m_Path.c_str(), nullptr);
    std::string target = resolved ? resolved : m_Path.str();
    std::free(resolved);

    // Beside the target, so the rename stays on one file system.
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." + leaf + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -errno;

    int error = 0;
    ssize_t n = Transfer(static_cast<ssize_t>(size), [&](ssize_t done, ssize_t left) {
        return ::write(fd, static_cast<const char*>(bytes) + done, static_cast<size_t>(left));
    });
    if (n < 0) error = static_cast<int>(-n);
    else if (static_cast<size_t>(n) != size) error = EIO;
    if (!error && ::fchmod(fd, info.st_mode & 07777) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return -error;
    }
    // The rename itself lasts only once the folder is on disk too; the
    // file is already whole, so a folder that can't be flushed is no error.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(m_Fd);
    m_Fd = fd;
    return 0;
}

} // namespace os
