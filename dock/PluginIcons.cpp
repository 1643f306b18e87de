/*
 * Walks a plug-in file's resources by index, tries to decode each one that opens as an image, and
 * copies the pixels of those that fit into icons.
 */
#include "PluginIcons.h"

#include <os/BitmapImage.h>
#include <os/File.h>
#include <os/Resources.h>
#include <os/StreamableIO.h>

#include <cstring>
#include <fcntl.h>
#include <memory>

std::vector<X11Display::Icon> PluginIcons::Read(const std::string& file)
{
    std::vector<X11Display::Icon> icons;
    try {
        os::File plugin(file, O_RDONLY);
        os::Resources resources(&plugin);
        for (int i = 0; i < resources.GetResourceCount(); ++i) {
            std::unique_ptr<os::StreamableIO> stream(resources.GetResourceStream(resources.GetResourceName(i)));
            if (!stream) continue;
            // This inner try confines a decoding failure to its own resource, so the loop goes on
            // to the next one.
            try {
                os::BitmapImage image(stream.get());
                os::Bitmap* bitmap = image.LockBitmap();
                // A side of 256 passes and 257 is skipped. Checking before the resize below caps
                // an icon at 65,536 pixels, or 256 KiB.
                if (!bitmap || bitmap->GetWidth() > MAX_SIDE || bitmap->GetHeight() > MAX_SIDE) continue;
                X11Display::Icon icon;
                icon.width = bitmap->GetWidth();
                icon.height = bitmap->GetHeight();
                icon.argb.resize(static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height));
                // The bitmap's words are 0xAARRGGBB in the host's order,
                // as the icon's are.
                std::memcpy(icon.argb.data(), bitmap->LockRaster(), icon.argb.size() * sizeof(uint32_t));
                icons.push_back(std::move(icon));
            } catch (const std::exception&) {
                // Not a picture: some other resource.
            }
        }
    } catch (const std::exception&) {
        // A failure outside the inner try also drops the icons already collected: if opening the
        // third resource throws, the first two are lost.
        return {};
    }
    return icons;
}
