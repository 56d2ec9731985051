// The font layer's record of one opened font, whatever engine made it: the bitmap engine (kinds 1 and 2,
// draw/fonts/bitmapfont.h), the platform's engine (kind 3, reached through the platform's operation table)
// or the built-in TrueType engine (kind 4, draw/fonts/inbuiltfont.h).
#pragma once
#include <cmath>
#include <cstdint>

namespace qv {

struct bitmapinfo;

// Font kinds.
enum : int32_t {
    FONTKIND_BITMAP = 1,
    FONTKIND_COLOURBITMAP = 2,
    FONTKIND_NATIVE = 3,
    FONTKIND_INBUILT = 4,
};

// Style flags of rendering and measuring: the outline engines (native and built-in) draw each of them,
// the bitmap engine leaves them to the text renderer.
enum : int32_t {
    FONTSTYLE_BOLD = 2,
    FONTSTYLE_ITALIC = 4,
    FONTSTYLE_UNDERLINED = 8,
    FONTSTYLE_ANTIALIAS = 0x10,
};

// Where the outline engines put a run's underline: the font's own position and thickness (FreeType's
// underline_position is the bar's centre, in font units above the baseline), in whole rows. The built-in
// TrueType engine and the platform's engine share it, so that one font underlines alike in both.
struct underlinerowsinfo {
    int32_t top;   // the bar's first row below the baseline, at least 1
    int32_t rows;  // its thickness, at least 1
};

// position and thickness in font units; scale: pixels per font unit vertically.
inline underlinerowsinfo UnderlineRows(double position, double thickness, double scale) {
    auto whole = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e6 ? int32_t(std::round(v)) : 0; };
    underlinerowsinfo u{};
    u.rows = whole(thickness * scale);
    if (u.rows < 1) u.rows = 1;
    // The row under the baseline is left to the glyphs' overshoot: a bar there would merge with them.
    u.top = whole(-position * scale - u.rows / 2.0);
    if (u.top < 1) u.top = 1;
    return u;
}

// Text encodings of rendering and measuring.
enum : int32_t {
    FONTENCODING_LATIN1 = 0,
    FONTENCODING_UTF8 = 1,
};

struct fontinfo {
    char name[1024];           // the name the font was opened by (inbuilt fonts: family and style)
    char requestedname[1024];  // the name the font cache asked for; the engines leave it alone
    int32_t size;              // the size asked for: pixels, or points with usepoints
    int32_t height;            // line height in pixels, scaled
    int32_t baseline;          // top of the line to the baseline in pixels, scaled
    int32_t baseheight;        // line height at scale 1
    int32_t basebaseline;      // baseline at scale 1
    int32_t kind;              // FONTKIND_*
    int32_t scalable;          // 1: the scale factors act on the font
    int32_t antialiascapable;
    int32_t usepoints;            // the size is in points at the screen's resolution rather than in pixels
    double scalex, scaley;        // current scale factors, 1 after opening
    void *enginedata;             // the engine's own record
    bitmapinfo *colourstrip;      // colour bitmap fonts: the glyph strip's pixels
    bitmapinfo *colourstripmask;  // and its mask
    uint32_t *pendingpixels;      // a colour strip decoded before bitmaps can be made (ARGB)
    int32_t pendingwidth, pendingheight;
    void *pathcache;  // the vector engines' font handles; owned by the font cache and the path renderer
};

// What measuring a line reports, in pixels relative to the pen at the start of the line on the baseline.
struct textextentinfo {
    int32_t advance;                   // where the pen stands after the line
    int32_t height;                    // the font's line height
    int32_t left, top, right, bottom;  // the ink's bounds; top negative above the baseline
};

// A clip rectangle of rendering.
struct textcliprectinfo {
    int32_t x, y, width, height;
};

}  // namespace qv
