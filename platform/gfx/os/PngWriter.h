#pragma once
// os::PngWriter: a PNG file written a band of rows at a time, so a picture
// larger than what is kept in memory (a whole screen, drawn band by band)
// goes to its file without ever being whole anywhere.

#include "os/String.h"

#include <cstdint>
#include <memory>

namespace os {

class Bitmap;

class PngWriter {
public:
    // Creates `path` (replacing any file there) for a `width` x `height`
    // 8-bit RGBA picture. Throws PlatformError when the file can't be
    // created, or the size is not one a PNG holds.
    PngWriter(const String& path, int width, int height);
    // A writer not finished removes its partly written file.
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The next `rows` rows of the picture, top first: rows 0..rows - 1 of
    // `band` (0xAARRGGBB words), which is at least the picture's width.
    // Throws PlatformError when the file can't be written, or when the
    // rows would run past the picture's height or the band's, or the band
    // is narrower than the picture; the writer is then spent.
    void WriteRows(const Bitmap& band, int rows);
    // Ends the file once every row is written and closes it. Throws
    // PlatformError when rows are missing or the file can't be written;
    // the partly written file is removed then.
    void Finish();

private:
    // libpng's state and the file's, kept apart from this header.
    struct State;
    [[noreturn]] void Fail(int error, const std::string& why);
    std::unique_ptr<State> m_State;
    String m_Path;
    int m_Width, m_Height;
    int m_Written = 0;
};

} // namespace os
