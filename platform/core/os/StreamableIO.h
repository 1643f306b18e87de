#pragma once
// The platform's byte-stream interfaces. A StreamableIO reads and writes
// in sequence; a PositionableIO also at given offsets; a SeekableIO also
// moves its position and knows its size.

#include <sys/types.h>

namespace os {

class StreamableIO {
public:
    virtual ~StreamableIO() = default;
    // Return the bytes moved, or a negative errno value. Read returns 0 at
    // the end.
    virtual ssize_t Read(void* buffer, ssize_t size) = 0;
    virtual ssize_t Write(const void* buffer, ssize_t size) = 0;
};

} // namespace os
