// Feeds arbitrary bytes to the text path as a label: decoding, layout
// with and without mnemonics, and drawing at a place the bytes choose,
// partly off a small raster. Nothing may crash or touch a pixel outside
// the clip; every code point decoded is a valid one, and writing them
// back gives the text with its bad bytes replaced; a cut lands on an edge.

#include <os/Bitmap.h>
#include <os/Font.h>
#include <os/Painter.h>
#include <os/Utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The first two bytes place the baseline; the rest is the label.
    const int x = int(int8_t(data[0])), y = int(int8_t(data[1]));
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<char32_t> codes = os::Utf8::Decode(text);
    std::string written;
    for (char32_t c : codes) {
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) std::abort();
        os::Utf8::Append(written, c);
    }
    if (written != os::Utf8::Replaced(text) || os::Utf8::Count(text) != codes.size()) std::abort();
    // The first two bytes also choose where the text is cut.
    const size_t most = (size_t(data[0]) << 8 | data[1]) % (text.size() + 1);
    const size_t cut = os::Utf8::CutAt(text, most);
    if (cut > most || (cut < text.size() && os::Utf8::PreviousEdge(text, os::Utf8::NextEdge(text, cut)) != cut))
        std::abort();
    const os::Font& font = os::Font::GetDefault();
    os::Bitmap raster(40, 20);
    const uint32_t paper = 0xffffffffu;
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 40; ++col) raster.SetPixel(col, row, paper);
    const os::Rect clip(5, 3, 30, 15);
    for (uint32_t flags : {uint32_t(os::Font::PLAIN), uint32_t(os::Font::MNEMONIC)}) {
        if (font.GetWidth(text, flags) < 0) std::abort();
        os::Painter(raster, clip).DrawText(text, os::Point(float(x), float(y)), 0xff000000u, flags);
    }
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 40; ++col)
            if (!clip.DoIntersect(os::Point(float(col), float(row))) && raster.GetPixel(col, row) != paper)
                std::abort();
    return 0;
}
