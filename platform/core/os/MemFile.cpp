/*
 * Keeps the stream's bytes in one vector and its current position in a separate offset. Read and
 * Write run ReadPos and WritePos at that offset and advance it by the count moved, so the range
 * checks and the growth live in the positional calls alone. Failures come back as negative errno
 * values. The position may lie past the end, where a read returns 0.
 */
#include "os/MemFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace os {

namespace {

// Memory is the limit long before off_t is; a stream is never allowed to
// grow past what a vector can hold, so position arithmetic can't overflow.
constexpr off_t MAX_SIZE = std::numeric_limits<off_t>::max() / 2;

} // namespace

MemFile::MemFile(const void* data, size_t size)
    : m_Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (data ? size : 0))
{}

MemFile::MemFile(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}

ssize_t MemFile::ReadPos(off_t position, void* buffer, ssize_t size)
{
    if (position < 0 || size < 0) return -EINVAL;
    off_t length = static_cast<off_t>(m_Bytes.size());
    if (position >= length || size == 0) return 0;
    // Cuts the request to what is left: with 10 bytes held, reading 8 at position 6 copies 4.
    size_t count = static_cast<size_t>(std::min<off_t>(size, length - position));
    std::memcpy(buffer, m_Bytes.data() + position, count);
    return static_cast<ssize_t>(count);
}

ssize_t MemFile::WritePos(off_t position, const void* buffer, ssize_t size)
{
    if (position < 0 || size < 0) return -EINVAL;
    if (size == 0) return 0;
    // Subtracts from the limit because position + size could itself overflow off_t.
    if (position > MAX_SIZE - size) return -EFBIG;
    size_t end = static_cast<size_t>(position + size);
    try {
        if (end > m_Bytes.size()) m_Bytes.resize(end);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (const std::length_error&) {
        return -EFBIG;
    }
    std::memcpy(m_Bytes.data() + position, buffer, static_cast<size_t>(size));
    return size;
}

ssize_t MemFile::Read(void* buffer, ssize_t size)
{
    ssize_t n = ReadPos(m_Position, buffer, size);
    if (n > 0) m_Position += n;
    return n;
}

ssize_t MemFile::Write(const void* buffer, ssize_t size)
{
    ssize_t n = WritePos(m_Position, buffer, size);
    if (n > 0) m_Position += n;
    return n;
}

off_t MemFile::Seek(off_t position, int mode)
{
    off_t base;
    switch (mode) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = m_Position; break;
    case SEEK_END: base = static_cast<off_t>(m_Bytes.size()); break;
    default: return -EINVAL;
    }
    // Checks the range before adding. With 10 bytes held, SEEK_END with -10 lands on 0, while -11
    // is refused and the position stays put.
    if (position < -base || position > MAX_SIZE - base) return -EINVAL;
    m_Position = base + position;
    return m_Position;
}

off_t MemFile::GetSize() const { return static_cast<off_t>(m_Bytes.size()); }

int MemFile::SetSize(off_t size)
{
    if (size < 0) return -EINVAL;
    if (size > MAX_SIZE) return -EFBIG;
    try {
        // Shrinking leaves m_Position alone, so the next Read may find itself past the end.
        m_Bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (const std::length_error&) {
        return -EFBIG;
    }
    return 0;
}

} // namespace os
