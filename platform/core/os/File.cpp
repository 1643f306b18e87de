#include "os/File.h"

#include "os/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

File::File(const String& path, int openFlags) : m_Path(path), m_Fd(-1)
{
    int fd;
    do {
        fd = ::open(path.c_str(), openFlags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail(path, "can't open", errno);

    // POSIX lets a folder be opened read-only; as a file it is useless, and
    // a reader would only learn so at its first read.
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        Fail(path, "can't examine", error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        Fail(path, "can't open", EISDIR);
    }
    m_Fd = fd;
}

File::~File()
{
    if (m_Fd >= 0) ::close(m_Fd);
}

ssize_t File::Read(void* buffer, ssize_t size)
{
    char* bytes = static_cast<char*>(buffer);
    return Transfer(size, [&](ssize_t done, ssize_t left) {
        return ::read(m_Fd, bytes + done, static_cast<size_t>(left));
    });
}

ssize_t File::Write(const void* buffer, ssize_t size)
{
    const char* bytes = static_cast<const char*>(buffer);
    return Transfer(size, [&](ssize_t done, ssize_t left) {
        return ::write(m_Fd, bytes + done, static_cast<size_t>(left));
    });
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

} // namespace os
