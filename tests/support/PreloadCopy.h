#pragma once
// PreloadCopy: a shared object for LD_PRELOAD, copied into a private folder
// of its own under /tmp. ld.so splits LD_PRELOAD at blanks and colons, and
// the build's folder may hold either (a clone in "odd dir"); the copy's
// path holds neither. The folder goes with the object.

#include <string>

namespace testsupport {

class PreloadCopy {
public:
    // Copies `library`; throws std::runtime_error when it can't.
    explicit PreloadCopy(const std::string& library);
    ~PreloadCopy();
    PreloadCopy(const PreloadCopy&) = delete;
    PreloadCopy& operator=(const PreloadCopy&) = delete;

    // The copy, for LD_PRELOAD.
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Folder;
    std::string m_Path;
};

} // namespace testsupport
