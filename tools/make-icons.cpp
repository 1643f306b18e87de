// Draws Torchlet's flame icon at 24x24 and 48x48 and writes them as
// resources/icon24x24.png and resources/icon48x48.png; given the
// packaging's icons folder too, also the desktop's smaller sizes there,
// torchlet-16.png and torchlet-32.png (the hicolor theme's 16 and 32).
//
//   torchlet-make-icons <resources folder> [<packaging icons folder>]
//
// The icons are 8-bit RGB PNGs whose tRNS chunk makes black transparent:
// the background is pure black and the flame never uses pure black, so the
// Dock's gradient shows around it. The PNGs are committed; run this only
// when the drawing changes. Both sizes come from the same shapes, so they
// stay alike.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

// One tongue of the flame: a teardrop with a round bottom (centre cy,
// radius r, in a frame where y grows upwards), tapering to a tip at
// (cx + bend, tipY). `bend` curves the upper part sideways; `taper`
// above 1 makes the upper part slimmer and the tip sharper.
struct Tongue {
    double cx, cy, r, tipY, bend, taper;
};

bool InsideTongue(const Tongue& t, double x, double y)
{
    if (y < t.cy - t.r || y > t.tipY) return false;
    double dx;
    double halfWidth;
    if (y <= t.cy) {
        dx = x - t.cx;
        halfWidth = std::sqrt(std::max(0.0, t.r * t.r - (y - t.cy) * (y - t.cy)));
    } else {
        double s = (y - t.cy) / (t.tipY - t.cy);
        dx = x - (t.cx + t.bend * s * s);
        // Fuller than a cone low down, so the body looks round.
        halfWidth = t.r * std::pow(1.0 - s, t.taper) * (1.0 + 0.25 * std::sin(M_PI * s));
    }
    return std::fabs(dx) <= halfWidth;
}

Tongue Lerp(const Tongue& a, const Tongue& b, double k)
{
    auto l = [k](double p, double q) { return p + (q - p) * k; };
    return {l(a.cx, b.cx), l(a.cy, b.cy), l(a.r, b.r), l(a.tipY, b.tipY), l(a.bend, b.bend), l(a.taper, b.taper)};
}

// The heat of one tongue at a point: 0 outside; otherwise from `rim` at
// its outline up to `peak` at its core, the innermost of the nested
// teardrops between `outline` and `core` that holds the point.
double TongueHeat(const Tongue& outline, const Tongue& core, double rim, double peak, double x, double y)
{
    if (!InsideTongue(outline, x, y)) return 0.0;
    const int steps = 48;
    int lo = 0, hi = steps; // inside at level lo; find the last level inside
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if (InsideTongue(Lerp(outline, core, double(mid) / steps), x, y)) lo = mid;
        else hi = mid - 1;
    }
    return rim + (peak - rim) * double(lo) / steps;
}

// The flame's heat at a point, 0 outside. The main body is hottest in a
// small core low down, as a real flame is; the two side tongues, curling
// outwards, only reach the outer colours.
double Heat(double x, double y)
{
    const Tongue body{0.0, -0.34, 0.55, 0.96, 0.16, 1.35};
    const Tongue bodyCore{0.0, -0.46, 0.14, -0.08, 0.02, 1.2};
    const Tongue left{-0.28, -0.40, 0.32, 0.58, -0.36, 1.25};
    const Tongue leftCore{-0.28, -0.40, 0.10, 0.05, -0.08, 1.5};
    const Tongue right{0.28, -0.44, 0.30, 0.36, 0.32, 1.25};
    const Tongue rightCore{0.28, -0.44, 0.10, -0.05, 0.08, 1.5};
    return std::max({TongueHeat(body, bodyCore, 0.10, 1.0, x, y), TongueHeat(left, leftCore, 0.02, 0.40, x, y),
                     TongueHeat(right, rightCore, 0.02, 0.40, x, y)});
}

// Heat to colour: deep red rim, red-orange, orange, yellow, white-yellow core.
Rgb Ramp(double heat)
{
    static const struct {
        double at;
        Rgb colour;
    } stops[] = {
        {0.00, {150, 22, 8}},   {0.14, {212, 42, 12}},  {0.32, {240, 88, 18}},
        {0.55, {252, 150, 30}}, {0.78, {255, 214, 70}}, {1.00, {255, 250, 214}},
    };
    const int n = sizeof stops / sizeof stops[0];
    if (heat <= stops[0].at) return stops[0].colour;
    for (int i = 1; i < n; ++i) {
        if (heat <= stops[i].at) {
            double k = (heat - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            const Rgb& a = stops[i - 1].colour;
            const Rgb& b = stops[i].colour;
            return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k};
        }
    }
    return stops[n - 1].colour;
}

// Renders the flame into size*size RGB triples. A pixel is flame when at
// least half of its samples are; its colour is the mean of those samples,
// so the layers blend inside while the outline stays hard (the format has
// only on/off transparency).
std::vector<unsigned char> Render(int size)
{
    const int ss = 8;
    std::vector<unsigned char> rgb(size_t(size) * size * 3, 0);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int covered = 0;
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    double x = ((px + (sx + 0.5) / ss) / size) * 2.0 - 1.0;
                    double y = 1.0 - ((py + (sy + 0.5) / ss) / size) * 2.0;
                    double heat = Heat(x, y);
                    if (heat <= 0.0) continue;
                    Rgb c = Ramp(heat);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    ++covered;
                }
            }
            if (covered * 2 < ss * ss) continue;
            unsigned char* p = &rgb[(size_t(py) * size + px) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(std::lround(sum.r / covered), 1L, 255L));
            p[1] = static_cast<unsigned char>(std::clamp(std::lround(sum.g / covered), 0L, 255L));
            p[2] = static_cast<unsigned char>(std::clamp(std::lround(sum.b / covered), 0L, 255L));
        }
    }
    return rgb;
}

extern "C" void AppendToVector(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

extern "C" void FlushNothing(png_structp) {}

// The PNG of a size*size RGB picture, with a tEXt "Comment" chunk when
// `comment` is not empty. Empty on failure.
std::vector<unsigned char> Encode(int size, const std::vector<unsigned char>& rgb, const std::string& comment)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToVector, FlushNothing);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 black{};
    png_set_tRNS(png, info, nullptr, 0, &black);
    png_text text{};
    if (!comment.empty()) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>(comment.c_str());
        png_set_text(png, info, &text, 1);
    }
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, &rgb[size_t(y) * size * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Writes the icon at exactly `bytes` bytes: the files' sizes are part of
// the plug-in's published resource table, so a comment fills the picture
// up to them.
bool WriteIcon(const std::string& path, int size, size_t bytes)
{
    std::vector<unsigned char> rgb = Render(size);
    std::vector<unsigned char> bare = Encode(size, rgb, "");
    // A tEXt chunk costs 12 bytes of frame, the keyword and its NUL.
    const size_t frame = 12 + sizeof "Comment";
    if (bare.empty() || bare.size() + frame + 1 > bytes) {
        std::fprintf(stderr, "%s: the picture takes %zu bytes, more than %zu\n", path.c_str(), bare.size(), bytes);
        return false;
    }
    std::string comment =
        "Torchlet's flame, " + std::to_string(size) + "x" + std::to_string(size) + "; black is transparent.";
    comment.resize(bytes - bare.size() - frame, ' ');
    std::vector<unsigned char> png = Encode(size, rgb, comment);
    if (png.size() != bytes) {
        std::fprintf(stderr, "%s: came out at %zu bytes, not %zu\n", path.c_str(), png.size(), bytes);
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file || std::fwrite(png.data(), 1, png.size(), file) != png.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <resources folder> [<packaging icons folder>]\n", argv[0]);
        return 2;
    }
    struct Icon {
        int size;
        size_t bytes;
    };
    for (Icon icon : {Icon{24, 790}, Icon{48, 1866}}) {
        std::string name = std::to_string(icon.size) + "x" + std::to_string(icon.size);
        if (!WriteIcon(std::string(argv[1]) + "/icon" + name + ".png", icon.size, icon.bytes)) return 1;
    }
    // The package's own sizes have no published length to keep.
    for (int size : {16, 32}) {
        if (argc < 3) break;
        std::string path = std::string(argv[2]) + "/torchlet-" + std::to_string(size) + ".png";
        std::vector<unsigned char> png = Encode(size, Render(size), "");
        FILE* file = std::fopen(path.c_str(), "wbe");
        if (png.empty() || !file || std::fwrite(png.data(), 1, png.size(), file) != png.size() ||
            std::fclose(file) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
