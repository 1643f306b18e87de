#pragma once
// Little-endian integers in byte buffers. The settings file and the
// resource archive (and the executable that carries it) store their
// numbers little-endian whatever the host's order, so both read and write
// them a byte at a time through these.

#include <cstdint>

namespace os {

inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t GetU64(const uint8_t* p) { return GetU32(p) | uint64_t(GetU32(p + 4)) << 32; }

inline void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace os
