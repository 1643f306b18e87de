#include "os/System.h"

#include "os/PlatformError.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace os {

namespace {

struct LoadedImage {
    void* handle;
    std::string path;
};

std::mutex g_ImageMutex;
std::map<int, LoadedImage> g_Images;
int g_NextImage = 1;

// The descriptors open_image_file gave out, by number, with the file each
// was opened on, so that get_directory_path can name such a file without
// asking the kernel through /proc (a lookup that costs several times the
// open). A number closed and reused for another file no longer matches
// its entry's file and is looked up the slow way.
struct OpenedImageFile {
    dev_t device;
    ino_t inode;
    std::string path;
};
std::map<int, OpenedImageFile> g_OpenedFiles;

} // namespace

int load_image(const char* path)
{
    if (!path) throw PlatformError("load_image: no path", EINVAL);
    char resolved[PATH_MAX];
    if (!realpath(path, resolved))
        throw PlatformError(std::string("load_image: ") + path + ": " + std::strerror(errno), errno);
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw PlatformError(std::string("load_image: ") + (why ? why : path), ENOEXEC);
    }
    std::lock_guard lock(g_ImageMutex);
    int id = g_NextImage++;
    g_Images[id] = LoadedImage{handle, resolved};
    return id;
}

void* get_image_symbol(int image, const char* name)
{
    std::lock_guard lock(g_ImageMutex);
    auto it = g_Images.find(image);
    if (it == g_Images.end() || !name) return nullptr;
    return dlsym(it->second.handle, name);
}

const char* get_image_path(int image)
{
    std::lock_guard lock(g_ImageMutex);
    auto it = g_Images.find(image);
    return it == g_Images.end() ? nullptr : it->second.path.c_str();
}

void unload_image(int image)
{
    void* handle = nullptr;
    {
        std::lock_guard lock(g_ImageMutex);
        auto it = g_Images.find(image);
        if (it == g_Images.end()) return;
        handle = it->second.handle;
        g_Images.erase(it);
    }
    dlclose(handle);
}

int open_image_file(int image)
{
    std::string path;
    {
        std::lock_guard lock(g_ImageMutex);
        auto it = g_Images.find(image);
        if (it == g_Images.end()) return -ENOENT;
        path = it->second.path;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat info;
    if (fstat(fd, &info) == 0) {
        std::lock_guard lock(g_ImageMutex);
        g_OpenedFiles[fd] = OpenedImageFile{info.st_dev, info.st_ino, std::move(path)};
    }
    return fd;
}

int get_directory_path(int fd, char* buffer, int size)
{
    if (!buffer || size <= 0) return -EINVAL;
    struct stat info;
    if (fstat(fd, &info) != 0) return -errno;
    {
        std::lock_guard lock(g_ImageMutex);
        auto it = g_OpenedFiles.find(fd);
        if (it != g_OpenedFiles.end() && it->second.device == info.st_dev && it->second.inode == info.st_ino) {
            const std::string& path = it->second.path;
            if (path.size() >= static_cast<size_t>(size)) return -ENAMETOOLONG;
            std::memcpy(buffer, path.c_str(), path.size() + 1);
            return 0;
        }
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, buffer, static_cast<size_t>(size));
    if (n < 0) return -errno;
    if (n >= size) return -ENAMETOOLONG;
    buffer[n] = '\0';
    return 0;
}

int set_thread_priority(pid_t thread, int priority)
{
    // Platform priorities run from -100 (idle) to 100 (realtime); map them
    // onto nice values, 0 being normal.
    pid_t tid = thread < 0 ? static_cast<pid_t>(syscall(SYS_gettid)) : thread;
    int nice = -priority / 5;
    if (nice < -20) nice = -20;
    if (nice > 19) nice = 19;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) return -errno;
    return 0;
}

// The reaper: one thread, started on first need, that polls a pidfd per
// child and collects each child with waitpid on its own pid.
namespace {

class Reaper {
public:
    static Reaper& Get()
    {
        static Reaper* reaper = new Reaper; // never destroyed: children may end at exit
        return *reaper;
    }

    void Add(pid_t pid, std::function<void(int)> ended)
    {
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            // No pidfd: a small thread of its own waits for this child.
            std::thread([pid, ended = std::move(ended)] {
                int status = 0;
                pid_t done;
                while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
                }
                Tell(ended, done == pid ? status : -1);
            }).detach();
            return;
        }
        fcntl(pidfd, F_SETFD, FD_CLOEXEC);
        {
            std::lock_guard lock(m_Mutex);
            m_Children[pidfd] = Child{pid, std::move(ended)};
            if (!m_Started) {
                m_Started = true;
                std::thread([this] { Loop(); }).detach();
            }
        }
        uint64_t one = 1;
        ssize_t ignored = write(m_Wake, &one, sizeof one);
        (void)ignored;
    }

    int Count()
    {
        std::lock_guard lock(m_Mutex);
        return static_cast<int>(m_Children.size());
    }

private:
    struct Child {
        pid_t pid;
        std::function<void(int)> ended;
    };

    Reaper() : m_Wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    static void Tell(const std::function<void(int)>& ended, int status)
    {
        if (!ended) return;
        try {
            ended(status);
        } catch (...) {
            // The reaper must go on for the other children.
        }
    }

    // waitid's report of an ended child as the wait status waitpid gives.
    static int WaitStatus(const siginfo_t& info)
    {
        switch (info.si_code) {
        case CLD_EXITED: return W_EXITCODE(info.si_status, 0);
        case CLD_KILLED: return info.si_status;
        case CLD_DUMPED: return info.si_status | WCOREFLAG;
        default: return -1;
        }
    }

    void Loop()
    {
        pthread_setname_np(pthread_self(), "reaper");
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back({m_Wake, POLLIN, 0});
            {
                std::lock_guard lock(m_Mutex);
                for (auto& [pidfd, child] : m_Children) fds.push_back({pidfd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                uint64_t n;
                ssize_t ignored = read(m_Wake, &n, sizeof n);
                (void)ignored;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                pid_t pid;
                {
                    std::lock_guard lock(m_Mutex);
                    pid = m_Children[fds[i].fd].pid;
                }
                siginfo_t info{};
                int got = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
                if (got == 0 && info.si_pid == 0) continue; // not ended after all
                std::function<void(int)> ended;
                {
                    // Forget and close under one lock: once closed, the number
                    // can come straight back from another child's pidfd_open in
                    // Add, whose entry an erase after the close would drop.
                    std::lock_guard lock(m_Mutex);
                    auto it = m_Children.find(fds[i].fd);
                    ended = std::move(it->second.ended);
                    m_Children.erase(it);
                    close(fds[i].fd);
                }
                // Someone else collected it (got < 0): its status is lost.
                Tell(ended, got == 0 ? WaitStatus(info) : -1);
            }
        }
    }

    int m_Wake;
    std::mutex m_Mutex;
    std::map<int, Child> m_Children; // by pidfd
    bool m_Started = false;
};

} // namespace

void reap_child(pid_t pid, std::function<void(int)> ended)
{
    if (pid > 0) Reaper::Get().Add(pid, std::move(ended));
}

int count_reaped_children() { return Reaper::Get().Count(); }

} // namespace os
