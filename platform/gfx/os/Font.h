#pragma once
// os::Font: the desktop's one typeface, found through the system's font
// configuration (DejaVu Sans, 13 pixels), drawn anti-aliased and kerned.
// Each glyph is rendered once into a coverage bitmap and kept, keyed by
// its index in the face; every later label only blends those bitmaps.
//
// Texts are UTF-8, read by os::Utf8: bytes that are not valid UTF-8 (a
// file name can hold any byte) each draw the replacement glyph, so nothing a caller passes
// can fail. With MNEMONIC, "_x" draws x underlined and "__" one "_".
//
// Threads: one font serves every window's thread. Glyphs are rendered
// under the font's lock; a rendered glyph never changes or goes away, so
// blending needs no lock.
//
// Without any font installed the font still measures (a provisional
// width a character) and draws nothing; GetProblem says why, for the host
// to tell the user once.

#include "os/Rect.h"
#include "os/String.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {

class Bitmap;

class Font {
public:
    // The desktop's size for labels, in pixels a em.
    static constexpr int PIXEL_SIZE = 13;
    // The family asked of the font configuration.
    static constexpr const char* FAMILY = "DejaVu Sans";

    enum flags : uint32_t { PLAIN = 0, MNEMONIC = 1 };

    // The desktop's font, opened on first use; never destroyed. After
    // OpenDefaultAhead, waits until that opening is done.
    static Font& GetDefault();
    // Starts opening the desktop's font on a thread of its own, so that a
    // host's other start-up work (connecting to a display, loading a
    // plug-in) goes on meanwhile; the font found is the one GetDefault
    // would have opened. Does nothing once the font is opened or opening.
    // The process's exit waits for an opening still under way.
    static void OpenDefaultAhead();

    // False when no font file could be found or opened.
    bool HasFace() const;
    // Why there is no face ("" when there is one).
    const std::string& GetProblem() const;
    // The family of the face in use ("" without one).
    const std::string& GetFamily() const;

    struct Metrics {
        float ascender = 0;  // above the baseline, whole pixels
        float descender = 0; // below it
        float lineGap = 0;
    };
    Metrics GetMetrics() const;

    // A rendered glyph: its coverage (0 none .. 255 full), `width` bytes a
    // row, and where its top-left lies from the pen on the baseline.
    struct Glyph {
        int width = 0, height = 0;
        int left = 0, top = 0; // top: rows above the baseline
        std::vector<uint8_t> coverage;
    };
    // A text laid out: each glyph at a whole-pixel origin from the
    // baseline's left end, and the underlines of mnemonics.
    struct Layout {
        struct Placed {
            const Glyph* glyph;
            int x, y; // the glyph's top-left
        };
        struct Line {
            int left, right, top, bottom; // edges included
        };
        std::vector<Placed> glyphs;
        std::vector<Line> underlines;
        float width = 0;
    };
    Layout LayOut(const String& text, uint32_t flags = PLAIN) const;

    // How wide `text` draws.
    float GetWidth(const String& text, uint32_t flags = PLAIN) const;
    // `text` broken into lines at its line breaks and, where a line is
    // wider than `width`, at the last blank that fits (inside a word longer
    // than a line, before the character that does not fit; at least one
    // character a line), characters kept whole (os::Utf8).
    std::vector<String> Wrap(const String& text, float width) const;

    ~Font();

private:
    // Text is drawn only through os::Painter::DrawText, so a label lands
    // on the same pixels wherever it is drawn.
    friend class Painter;

    Font();
    // Draws `text` in `colour` (0xAARRGGBB) into `target`, the baseline's
    // left end at (x, y), touching only pixels inside `clip` (edges
    // included, target coordinates).
    void Draw(Bitmap& target, const Rect& clip, float x, float y, const String& text, uint32_t colour,
              uint32_t flags = PLAIN) const;
    // Draws a laid-out text the same way.
    static void Draw(Bitmap& target, const Rect& clip, int x, int y, const Layout& layout, uint32_t colour);
    struct Face;
    std::unique_ptr<Face> m_Face;
};

} // namespace os
