#include "os/Font.h"

#include "os/Bitmap.h"
#include "os/Raster.h"
#include "os/Utf8.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <malloc.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace os {

namespace {

// Without a face, a character is this wide and a line this tall, so
// layouts still come out sensible.
constexpr float PROVISIONAL_CHAR_WIDTH = 7.0f;
constexpr float PROVISIONAL_ASCENDER = 13.0f;
constexpr float PROVISIONAL_DESCENDER = 4.0f;
// FreeType's fixed-point units: 26.6 for the pen, 16.16 for linear advances.
constexpr int ONE_26_6 = 64;

int Round26_6(long v) { return static_cast<int>((v + ONE_26_6 / 2) >> 6); }

// The font configuration library, loaded for the one choice of a face and
// let go after it: its configuration, its caches and the XML reader it
// brings are needed for nothing once the file is known, so the process
// does not keep them mapped. A library another part of the process loaded
// too stays, with its state, for that part.
class FontConfiguration {
public:
    FontConfiguration()
    {
        if (void* already = dlopen(LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
            m_Shared = true;
            dlclose(already);
        }
        m_Library = dlopen(LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!m_Library) return;
        bool all = true;
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(m_Library, name));
            all = all && function;
        };
        bind(InitLoadConfigAndFonts, "FcInitLoadConfigAndFonts");
        bind(ConfigDestroy, "FcConfigDestroy");
        bind(NameParse, "FcNameParse");
        bind(ConfigSubstitute, "FcConfigSubstitute");
        bind(DefaultSubstitute, "FcDefaultSubstitute");
        bind(FontMatch, "FcFontMatch");
        bind(PatternDestroy, "FcPatternDestroy");
        bind(PatternGetString, "FcPatternGetString");
        bind(PatternGetInteger, "FcPatternGetInteger");
        bind(Fini, "FcFini");
        if (!all) {
            dlclose(m_Library);
            m_Library = nullptr;
        }
    }
    ~FontConfiguration()
    {
        if (!m_Library) return;
        // What the library keeps for the process (its caches, the default
        // languages, its name tables) goes with it, unless another part of
        // the process uses it.
        if (!m_Shared) Fini();
        dlclose(m_Library);
#ifdef __GLIBC__
        // The configuration's parse was most of the heap so far: hand its
        // freed pages back rather than keep them for the rest of the run.
        malloc_trim(0);
#endif
    }
    FontConfiguration(const FontConfiguration&) = delete;
    FontConfiguration& operator=(const FontConfiguration&) = delete;

    bool IsLoaded() const { return m_Library != nullptr; }

    decltype(&::FcInitLoadConfigAndFonts) InitLoadConfigAndFonts = nullptr;
    decltype(&::FcConfigDestroy) ConfigDestroy = nullptr;
    decltype(&::FcNameParse) NameParse = nullptr;
    decltype(&::FcConfigSubstitute) ConfigSubstitute = nullptr;
    decltype(&::FcDefaultSubstitute) DefaultSubstitute = nullptr;
    decltype(&::FcFontMatch) FontMatch = nullptr;
    decltype(&::FcPatternDestroy) PatternDestroy = nullptr;
    decltype(&::FcPatternGetString) PatternGetString = nullptr;
    decltype(&::FcPatternGetInteger) PatternGetInteger = nullptr;
    decltype(&::FcFini) Fini = nullptr;

private:
    static constexpr const char* LIBRARY = "libfontconfig.so.1";
    void* m_Library = nullptr;
    bool m_Shared = false;
};

// What a choice leaves to let go once the face is open: the configuration
// made for it, then the library (see FontConfiguration). Letting go takes
// a few milliseconds, which a start need not wait for.
struct Teardown {
    FontConfiguration library;
    FcConfig* config = nullptr;
    ~Teardown()
    {
        if (config) library.ConfigDestroy(config);
    }
};

// The font file the configuration picks for FAMILY, or a problem.
struct Choice {
    std::string file, family, problem;
    int index = 0;
    std::unique_ptr<Teardown> teardown; // the library still loaded, if it is
};

Choice ChooseFont()
{
    Choice choice;
    auto teardown = std::make_unique<Teardown>();
    FontConfiguration& fc = teardown->library;
    if (!fc.IsLoaded()) {
        choice.problem = "the font configuration library cannot be loaded (libfontconfig.so.1)";
        return choice;
    }
    // A configuration of our own, let go once the file is chosen.
    FcConfig* config = fc.InitLoadConfigAndFonts();
    if (!config) {
        choice.problem = "the font configuration cannot be read";
        return choice;
    }
    teardown->config = config;
    FcPattern* pattern = fc.NameParse(reinterpret_cast<const FcChar8*>(Font::FAMILY));
    if (!pattern) {
        choice.problem = "the font configuration refused the family name";
        return choice;
    }
    fc.ConfigSubstitute(config, pattern, FcMatchPattern);
    fc.DefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = fc.FontMatch(config, pattern, &result);
    fc.PatternDestroy(pattern);
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    if (match && fc.PatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        choice.file = reinterpret_cast<const char*>(file);
        if (fc.PatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            choice.family = reinterpret_cast<const char*>(family);
        int index = 0;
        if (fc.PatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) choice.index = index;
    } else {
        choice.problem = "no font is installed (the setup script installs fonts-dejavu-core)";
    }
    if (match) fc.PatternDestroy(match);
    choice.teardown = std::move(teardown);
    return choice;
}

} // namespace

struct Font::Face {
    std::mutex mutex;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string problem, family;
    Metrics metrics;
    bool kerning = false;
    int underlinePosition = 2; // rows below the baseline
    int underlineThickness = 1;
    FT_UInt replacement = 0;
    // Glyph index to its rendering and its advance (26.6); entries are
    // never removed, so pointers to them stay good.
    struct Entry {
        Glyph glyph;
        long advance = 0;
    };
    std::unordered_map<FT_UInt, std::unique_ptr<Entry>> cache;
    // The font file, read where FreeType asks rather than mapped whole:
    // the engine keeps the tables it uses (the character map, the
    // metrics, kerning, the hinting programs) and reads each glyph's
    // outline once, to render it; a mapping would keep every page near
    // those it touched, most of them outlines never drawn. The file is
    // open only while the engine reads (opening the face, rendering a
    // glyph), so the process holds no descriptor for it in between; it is
    // opened again by its path only while it is still the same file.
    struct File {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        int fd = -1;

        // Open, and the file first opened; false otherwise.
        bool Ensure(unsigned long* size = nullptr)
        {
            if (fd >= 0) return true;
            int opened = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (opened < 0) return false;
            struct stat about {};
            bool same = fstat(opened, &about) == 0 && S_ISREG(about.st_mode) &&
                        (size ? (device = about.st_dev, inode = about.st_ino, true)
                              : about.st_dev == device && about.st_ino == inode);
            if (!same) {
                close(opened);
                return false;
            }
            if (size) *size = static_cast<unsigned long>(about.st_size);
            fd = opened;
            return true;
        }
        void Release()
        {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    };
    File file;
    FT_StreamRec stream{};
    // The font configuration, until whoever opened the face lets it go;
    // no other thread touches it.
    std::unique_ptr<Teardown> teardown;

    ~Face()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        file.Release();
    }

    // FreeType's reader: `count` bytes at `offset`, or with none a seek
    // (0 when it lands inside the file).
    static unsigned long ReadStream(FT_Stream from, unsigned long offset, unsigned char* buffer, unsigned long count)
    {
        if (count == 0) return offset <= from->size ? 0 : 1;
        File& file = *static_cast<File*>(from->descriptor.pointer);
        if (!file.Ensure()) return 0;
        unsigned long done = 0;
        while (done < count) {
            ssize_t n = pread(file.fd, buffer + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<unsigned long>(n);
        }
        return done;
    }
    static void CloseStream(FT_Stream from) { static_cast<File*>(from->descriptor.pointer)->Release(); }

    // Makes `path` the stream; false when it cannot be read.
    bool OpenStream(const std::string& path)
    {
        file.path = path;
        if (!file.Ensure(&stream.size)) return false;
        stream.descriptor.pointer = &file;
        stream.read = &ReadStream;
        stream.close = &CloseStream;
        return true;
    }

    void Open()
    {
        Choice choice = ChooseFont();
        teardown = std::move(choice.teardown);
        if (choice.file.empty()) {
            problem = choice.problem;
            return;
        }
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            problem = "the font engine cannot start";
            return;
        }
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream;
        if (!OpenStream(choice.file) || FT_Open_Face(library, &args, choice.index, &face) != 0 ||
            FT_Set_Pixel_Sizes(face, 0, PIXEL_SIZE) != 0) {
            if (face) FT_Done_Face(face);
            face = nullptr;
            problem = "the font file " + choice.file + " cannot be opened";
            file.Release();
            return;
        }
        family = choice.family.empty() && face->family_name ? face->family_name : choice.family;
        const FT_Size_Metrics& m = face->size->metrics;
        metrics.ascender = std::ceil(static_cast<float>(m.ascender) / ONE_26_6);
        metrics.descender = std::ceil(static_cast<float>(-m.descender) / ONE_26_6);
        metrics.lineGap =
            std::max(0.0f, std::round(static_cast<float>(m.height) / ONE_26_6) - metrics.ascender - metrics.descender);
        kerning = FT_HAS_KERNING(face);
        if (FT_IS_SCALABLE(face)) {
            // The face gives the underline's centre above the baseline in
            // font units (negative: below).
            long position = FT_MulFix(face->underline_position, m.y_scale);
            long thickness = FT_MulFix(face->underline_thickness, m.y_scale);
            underlineThickness = std::max(1, Round26_6(thickness));
            underlinePosition = std::max(1, Round26_6(-position) - underlineThickness / 2);
        }
        replacement = FT_Get_Char_Index(face, Utf8::REPLACEMENT);
        if (replacement == 0) replacement = FT_Get_Char_Index(face, '?');
        file.Release();
    }

    // Under the lock.
    const Entry& Get(FT_UInt index)
    {
        auto it = cache.find(index);
        if (it != cache.end()) return *it->second;
        auto entry = std::make_unique<Entry>();
        // Light hinting fits glyphs to the pixel grid vertically only, so
        // their shapes agree with the unhinted advances the pen uses.
        bool loaded = FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) == 0;
        file.Release();
        if (loaded && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            entry->advance = slot->linearHoriAdvance >> 10; // 16.16 to 26.6
            Glyph& glyph = entry->glyph;
            glyph.width = static_cast<int>(bitmap.width);
            glyph.height = static_cast<int>(bitmap.rows);
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.height));
            // The pitch may differ from the width (and be negative for a
            // bottom-up bitmap): copy row by row.
            for (int y = 0; y < glyph.height; ++y) {
                const unsigned char* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
                if (bitmap.pitch < 0) row = bitmap.buffer + static_cast<long>(glyph.height - 1 - y) * -bitmap.pitch;
                std::copy(row, row + glyph.width, glyph.coverage.begin() + static_cast<long>(y) * glyph.width);
            }
        }
        return *cache.emplace(index, std::move(entry)).first->second;
    }
};

namespace {

// The default font's opening, started ahead or at the first use. A
// static's, so an exit while the opening thread still runs waits for it
// rather than taking the font libraries down under it.
struct Opening {
    std::mutex mutex;
    std::shared_future<Font*> font;
    std::thread thread; // the opening ahead, while it runs
    ~Opening()
    {
        if (thread.joinable()) thread.join();
    }
} g_Opening;

// The default font, once opened: it lives as long as the process, and this
// pointer, never destroyed, is what keeps it so when an exit comes before
// its first use lets go of the opening above.
std::atomic<Font*> g_Opened{nullptr};

} // namespace

void Font::OpenDefaultAhead()
{
    std::lock_guard lock(g_Opening.mutex);
    if (g_Opening.font.valid()) return;
    std::promise<Font*> opened;
    std::shared_future<Font*> ready = opened.get_future().share();
    // Without a thread to spare, the font opens at its first use instead.
    try {
        g_Opening.thread = std::thread([opened = std::move(opened)]() mutable {
            // Nothing escapes the thread: a failure reaches the first user.
            Font* font = nullptr;
            try {
                font = new Font;
            } catch (...) {
                opened.set_exception(std::current_exception());
                return;
            }
            // The font is handed over before the configuration is let go.
            g_Opened.store(font);
            opened.set_value(font);
            font->m_Face->teardown.reset();
        });
    } catch (const std::system_error&) {
        return;
    }
    g_Opening.font = std::move(ready);
}

Font& Font::GetDefault()
{
    // After the first call, no lock and no wait.
    static Font* font = [] {
        std::shared_future<Font*> opening;
        {
            std::lock_guard lock(g_Opening.mutex);
            if (!g_Opening.font.valid())
                g_Opening.font = std::async(std::launch::deferred, [] {
                                     auto font = new Font;
                                     font->m_Face->teardown.reset();
                                     return font;
                                 }).share();
            opening = g_Opening.font;
        }
        return opening.get();
    }();
    return *font;
}

Font::Font() : m_Face(std::make_unique<Face>()) { m_Face->Open(); }

Font::~Font() = default;

bool Font::HasFace() const { return m_Face->face != nullptr; }

const std::string& Font::GetProblem() const { return m_Face->problem; }

const std::string& Font::GetFamily() const { return m_Face->family; }

Font::Metrics Font::GetMetrics() const
{
    if (!HasFace()) return Metrics{PROVISIONAL_ASCENDER, PROVISIONAL_DESCENDER, 0.0f};
    return m_Face->metrics;
}

std::vector<String> Font::Wrap(const String& whole, float width) const
{
    const std::string& text = whole.str();
    std::vector<String> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool broken = false;
        while (!line.empty() && GetWidth(line) > width) {
            broken = true;
            // The longest head that fits, by the characters' own widths,
            // keeping characters whole; then back to its last blank.
            size_t fit = 0;
            float used = 0;
            for (size_t i = 0; i < line.size();) {
                size_t next = Utf8::NextEdge(line, i);
                used += GetWidth(line.substr(i, next - i));
                if (used > width) break;
                fit = i = next;
            }
            if (fit == 0) fit = Utf8::NextEdge(line, 0); // one character, not one byte of it
            size_t blank = line.rfind(' ', fit);
            size_t cut = blank != std::string::npos && blank > 0 ? blank : fit;
            lines.emplace_back(line.substr(0, cut));
            line = line.substr(cut < line.size() && line[cut] == ' ' ? cut + 1 : cut);
        }
        // A line broken to its last character leaves nothing more.
        if (!line.empty() || !broken) lines.emplace_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

Font::Layout Font::LayOut(const String& text, uint32_t flags) const
{
    Layout layout;
    std::vector<char32_t> codes = Utf8::Decode(text.str());
    // Mnemonics: "_x" marks x, "__" stands for "_".
    std::vector<bool> marked(codes.size(), false);
    if (flags & MNEMONIC) {
        std::vector<char32_t> plain;
        std::vector<bool> marks;
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] == U'_' && i + 1 < codes.size()) {
                ++i;
                plain.push_back(codes[i]);
                marks.push_back(codes[i] != U'_');
                continue;
            }
            plain.push_back(codes[i]);
            marks.push_back(false);
        }
        codes.swap(plain);
        marked.swap(marks);
    }
    if (!HasFace()) {
        layout.width = static_cast<float>(codes.size()) * PROVISIONAL_CHAR_WIDTH;
        return layout;
    }
    Face& face = *m_Face;
    std::lock_guard lock(face.mutex);
    long pen = 0; // 26.6
    FT_UInt previous = 0;
    layout.glyphs.reserve(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        FT_UInt index = FT_Get_Char_Index(face.face, codes[i]);
        if (index == 0) index = face.replacement;
        if (face.kerning && previous && index) {
            // Unfitted kerning keeps the fraction; the pen rounds once per
            // glyph, so pairs do not each lose up to half a pixel.
            FT_Vector delta;
            if (FT_Get_Kerning(face.face, previous, index, FT_KERNING_UNFITTED, &delta) == 0) pen += delta.x;
        }
        const Face::Entry& entry = face.Get(index);
        int origin = Round26_6(pen);
        if (entry.glyph.width > 0 && entry.glyph.height > 0)
            layout.glyphs.push_back({&entry.glyph, origin + entry.glyph.left, -entry.glyph.top});
        long next = pen + entry.advance;
        if (marked[i]) {
            int top = face.underlinePosition;
            layout.underlines.push_back(
                {origin, std::max(origin, Round26_6(next) - 1), top, top + face.underlineThickness - 1});
        }
        pen = next;
        previous = index;
    }
    layout.width = static_cast<float>(pen) / ONE_26_6;
    return layout;
}

float Font::GetWidth(const String& text, uint32_t flags) const { return LayOut(text, flags).width; }

void Font::Draw(Bitmap& target, const Rect& clip, float x, float y, const String& text, uint32_t colour,
                uint32_t flags) const
{
    if (!HasFace()) return;
    Draw(target, clip, static_cast<int>(std::floor(x + 0.5f)), static_cast<int>(std::floor(y + 0.5f)),
         LayOut(text, flags), colour);
}

void Font::Draw(Bitmap& target, const Rect& clip, int x, int y, const Layout& layout, uint32_t colour)
{
    Rect area = clip & target.GetBounds();
    if (!area.IsValid()) return;
    const int left = static_cast<int>(std::ceil(area.left)), right = static_cast<int>(std::floor(area.right));
    const int top = static_cast<int>(std::ceil(area.top)), bottom = static_cast<int>(std::floor(area.bottom));
    uint8_t* raster = target.LockRaster();
    const int bytesPerRow = target.GetBytesPerRow();
    for (const Layout::Placed& placed : layout.glyphs) {
        const Glyph& glyph = *placed.glyph;
        const int gx = x + placed.x, gy = y + placed.y;
        const int first = std::max(0, left - gx), last = std::min(glyph.width - 1, right - gx);
        const int firstRow = std::max(0, top - gy), lastRow = std::min(glyph.height - 1, bottom - gy);
        if (first > last) continue;
        for (int row = firstRow; row <= lastRow; ++row)
            Raster::CoverRun(glyph.coverage.data() + size_t(row) * size_t(glyph.width) + first,
                             Raster::Row(raster, bytesPerRow, gy + row) + gx + first, last - first + 1, colour);
    }
    for (const Layout::Line& line : layout.underlines) {
        const int a = std::max(left, x + line.left), b = std::min(right, x + line.right);
        for (int row = std::max(top, y + line.top); row <= std::min(bottom, y + line.bottom) && a <= b; ++row) {
            uint32_t* out = Raster::Row(raster, bytesPerRow, row);
            for (int px = a; px <= b; ++px) out[px] = Raster::Blend(colour, out[px]);
        }
    }
}

} // namespace os
