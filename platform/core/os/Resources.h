#pragma once
// os::Resources: the resources a program or plug-in file carries in its
// ELF section ".aresources". The archive there is read whole when the
// object is made (it is small), so neither the object nor the streams it
// hands out need the file afterwards.
//
// Archive layout, little-endian: u32 magic 0x3020c49b, u32 version 1, u32
// total size of the archive in bytes, u32 0, u32 entry count; then per
// entry a u32 data length, a byte of name length and the name, a byte of
// type length and the type, and the data.

#include "os/String.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace os {

class SeekableIO;
class StreamableIO;

class Resources {
public:
    // Reads the archive out of `file`, which stays the caller's. Throws
    // os::PlatformError when the file can't be read (its errno), is not a
    // little-endian ELF file (ENOEXEC), has no ".aresources" section
    // (ENOENT) or holds a damaged archive (EBADMSG).
    explicit Resources(SeekableIO* file);

    int GetResourceCount() const { return static_cast<int>(m_Entries.size()); }
    // Name, type and size in bytes of entry `index` (in archive order);
    // an empty string or -1 for an index out of range.
    String GetResourceName(int index) const;
    String GetResourceType(int index) const;
    ssize_t GetResourceSize(int index) const;
    // A new stream over a copy of the first entry called `name`, which the
    // caller deletes; null when there is no such entry.
    StreamableIO* GetResourceStream(const String& name) const;

private:
    struct Entry {
        String name;
        String type;
        size_t offset; // of the data, in m_Archive
        size_t size;
    };

    void ReadArchive(SeekableIO* file, uint64_t offset, uint64_t size);
    const Entry* GetEntry(int index) const;

    std::vector<uint8_t> m_Archive;
    std::vector<Entry> m_Entries;
};

} // namespace os
