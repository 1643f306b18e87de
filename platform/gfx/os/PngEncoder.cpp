/*
 * Sends the bitmap through a PngWriter as a single band; without a completed Finish the file is
 * removed.
 */
#include "os/PngEncoder.h"

#include "os/Bitmap.h"
#include "os/PngWriter.h"

namespace os {

void PngEncoder::Write(const Bitmap& bitmap, const String& path)
{
    PngWriter writer(path, bitmap.GetWidth(), bitmap.GetHeight());
    writer.WriteRows(bitmap, bitmap.GetHeight());
    writer.Finish();
}

} // namespace os
