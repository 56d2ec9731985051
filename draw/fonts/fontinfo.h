// The font layer's record of one opened font, whatever engine made it. Only the fields the engines fill or
// read are here so far; the font layer adds the rest (stand-in (kernel/standins.h)).
#pragma once
#include <cstdint>

namespace qv {

// Font kinds.
enum : int32_t {
    FONTKIND_BITMAP = 1,
    FONTKIND_COLOURBITMAP = 2,
    FONTKIND_NATIVE = 3,
    FONTKIND_INBUILT = 4,
};

// Style flags of rendering and measuring.
enum : int32_t {
    FONTSTYLE_BOLD = 2,
    FONTSTYLE_ITALIC = 4,
    FONTSTYLE_UNDERLINED = 8,
    FONTSTYLE_ANTIALIAS = 0x10,
};

struct fontinfo {
    char name[1024];       // the name the font was opened by
    int32_t size;          // the size asked for: pixels, or points with usepoints
    int32_t height;        // line height in pixels, scaled
    int32_t baseline;      // top of the line to the baseline in pixels, scaled
    int32_t baseheight;    // line height at scale 1
    int32_t basebaseline;  // baseline at scale 1
    int32_t kind;          // FONTKIND_*
    int32_t scalable;      // 1: the scale factors act on the font
    int32_t antialiascapable;
    int32_t usepoints;      // the size is kept as asked rather than fitted to the line height
    double scalex, scaley;  // current scale factors, 1 after opening
    void *enginedata;       // the engine's own record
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
