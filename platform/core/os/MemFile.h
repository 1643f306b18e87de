#pragma once
// os::MemFile: a seekable stream over bytes held in memory. It owns a
// copy of its contents, grows when written past its end (the gap reads
// as zeros) and behaves like a file in every other way: reads stop at
// the end, the position moves with Read and Write but not with ReadPos
// and WritePos.

#include "os/SeekableIO.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace os {

class MemFile : public SeekableIO {
public:
    // An empty stream.
    MemFile() = default;
    // A stream holding a copy of `size` bytes at `data`.
    MemFile(const void* data, size_t size);
    explicit MemFile(std::vector<uint8_t> bytes);

    ssize_t Read(void* buffer, ssize_t size) override;
    ssize_t Write(const void* buffer, ssize_t size) override;
    ssize_t ReadPos(off_t position, void* buffer, ssize_t size) override;
    ssize_t WritePos(off_t position, const void* buffer, ssize_t size) override;
    off_t Seek(off_t position, int mode) override;
    off_t GetSize() const override;
    int SetSize(off_t size) override;

    // The contents as they are now.
    const std::vector<uint8_t>& GetBuffer() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
    off_t m_Position = 0;
};

} // namespace os
