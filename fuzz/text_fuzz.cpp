// Feeds arbitrary bytes to the text path as a label: decoding, layout
// with and without mnemonics, and drawing at a place the bytes choose,
// partly off a small raster. Nothing may crash or touch a pixel outside
// the clip; every code point decoded is a valid one.

#include <os/Bitmap.h>
#include <os/Font.h>
#include <os/Utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The first two bytes place the baseline; the rest is the label.
    const int x = int(int8_t(data[0])), y = int(int8_t(data[1]));
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    for (char32_t c : os::Utf8::Decode(text))
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) std::abort();
    const os::Font& font = os::Font::GetDefault();
    os::Bitmap raster(40, 20);
    const uint32_t paper = 0xffffffffu;
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 40; ++col) raster.SetPixel(col, row, paper);
    const os::Rect clip(5, 3, 30, 15);
    for (uint32_t flags : {uint32_t(os::Font::PLAIN), uint32_t(os::Font::MNEMONIC)}) {
        if (font.GetWidth(text, flags) < 0) std::abort();
        font.Draw(raster, clip, float(x), float(y), text, 0xff000000u, flags);
    }
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 40; ++col)
            if (!clip.DoIntersect(os::Point(float(col), float(row))) && raster.GetPixel(col, row) != paper)
                std::abort();
    return 0;
}
