/*
 * Copies a library into a fresh folder on construction and deletes that folder on destruction, so
 * the path is good only while the object lives.
 */
#include "PreloadCopy.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testsupport {

PreloadCopy::PreloadCopy(const std::string& library)
{
    // Not TMPDIR: it could hold a blank as well.
    char folder[] = "/tmp/torchlet-preload-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder for the copy of " + library);
    m_Folder = folder;
    m_Path = m_Folder + "/" + std::filesystem::path(library).filename().string();
    std::error_code error;
    if (!std::filesystem::copy_file(library, m_Path, error)) {
        // A constructor that throws gets no destructor call, so the folder has to be removed here.
        std::filesystem::remove_all(m_Folder, error);
        throw std::runtime_error("cannot copy " + library + ": " + error.message());
    }
}

PreloadCopy::~PreloadCopy()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
}

} // namespace testsupport
