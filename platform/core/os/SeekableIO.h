#pragma once

#include "os/PositionableIO.h"

namespace os {

class SeekableIO : public PositionableIO {
public:
    // mode is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or
    // a negative errno value.
    virtual off_t Seek(off_t position, int mode) = 0;
    // Current size in bytes, or a negative errno value.
    virtual off_t GetSize() const = 0;
    // Grows or cuts the stream to `size` bytes; 0 or a negative errno.
    virtual int SetSize(off_t size) = 0;
};

} // namespace os
