#pragma once
// os::FileFilter: decides which files a file requester offers.

#include "os/String.h"

namespace os {

class FileFilter {
public:
    virtual ~FileFilter() = default;
    virtual bool FileIsValid(const String& path) = 0;
};

} // namespace os
