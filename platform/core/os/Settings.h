#pragma once
// os::Settings: a store of named entries kept in a file. It is a message
// (so entries are added and found as message fields) bound to a file
// object, which it owns and deletes.
//
// Byte format on disk (little-endian): the magic "TSET" (0x54455354 as
// read), a u32 version (1), a u32 payload length, a u32 CRC-32 of the
// payload, then the payload: the flattened message. Load accepts nothing
// else: a file that is empty, truncated, damaged or of another format
// loads as an empty store and Load says so. Over an os::File, Save
// replaces the file whole (os::File::Replace), so a reader sees the old
// settings or the new and never a part; over another stream it writes
// from offset 0 and cuts the stream to what it wrote. Either way a
// shorter save leaves no old tail.

#include "os/Message.h"

namespace os {

class SeekableIO;

class Settings : public Message {
public:
    // Takes ownership of `file`.
    explicit Settings(SeekableIO* file);
    ~Settings() override;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Replaces the entries with the file's. 0 on success; a negative errno
    // value (the store then empty) when the file can't be read or is not a
    // settings file.
    status_t Load();
    // Writes the entries to the file. 0, or a negative errno value.
    status_t Save() const;

    // The string at `index` of entry `name`, or `defaultValue` when the
    // entry is missing, of another type or shorter.
    String GetString(const char* name, const char* defaultValue, int index = 0) const;

private:
    SeekableIO* m_File;
};

} // namespace os
