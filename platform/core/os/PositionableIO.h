#pragma once

#include "os/StreamableIO.h"

namespace os {

class PositionableIO : public StreamableIO {
public:
    virtual ssize_t ReadPos(off_t position, void* buffer, ssize_t size) = 0;
    // Reads at `position` as ReadPos does, but a stream that reads from
    // the system may stop after one read: a count short of `size` still
    // means the stream ends there, and asking for more than a stream
    // holds learns its size without a second read to meet the end.
    virtual ssize_t ReadPosOnce(off_t position, void* buffer, ssize_t size) { return ReadPos(position, buffer, size); }
    virtual ssize_t WritePos(off_t position, const void* buffer, ssize_t size) = 0;
};

} // namespace os
