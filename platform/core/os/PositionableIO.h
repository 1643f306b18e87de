#pragma once

#include "os/StreamableIO.h"

namespace os {

class PositionableIO : public StreamableIO {
public:
    virtual ssize_t ReadPos(off_t position, void* buffer, ssize_t size) = 0;
    virtual ssize_t WritePos(off_t position, const void* buffer, ssize_t size) = 0;
};

} // namespace os
