// RenderText: one string, with its format tags, laid out into styled runs (word wrap, tab stops,
// alignment), rasterised with colour, bold, italic, underline, shadow, edge and anti-aliasing, and then
// drawn onto the current output, or returned for a text object. Script thread only.
#pragma once
#include <cstdint>

#include "draw/text/textsettings.h"
#include "graphics/coordinates.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct transforminfo;
struct displayoptionsinfo;

// Text kinds.
enum : int32_t { TEXTKIND_OBJECT = 8, TEXTKIND_OUT = 9, TEXTKIND_PRINT = 11 };
// Alignments: LEFT, CENTER and RIGHT of graphics/coordinates.h, and justified.
inline constexpr int32_t JUSTIFIED = -110001;
// The x of a PRINT item that means: at the text cursor.
inline constexpr int32_t TEXT_ATCURSOR = -100000;
inline constexpr int32_t kTextTabStops = 32;

// Flags of RenderText (those of the layer redraw; 0 for script commands).
enum : int32_t {
    RENDERTEXT_ATPOSITION = 8,  // insert at the given layer position, take its scale, no blit
    RENDERTEXT_LAYERITEM = 16,  // render an existing item at its transform; recorded tables stay
    RENDERTEXT_RETURN = 32,     // with 16: return the result rather than handing it to the layer
    RENDERTEXT_SCALECURSOR = 64,
    RENDERTEXT_ABOUTANCHOR = 128,  // x, y is the anchor point of T: scaled and turned about it
};

// What a text is drawn from; callers zero it and fill what they use. Tables recorded by RenderText
// (wraptable, tabtable) are the item's own (FreeTextItemTables).
struct textiteminfo {
    int32_t x, y;  // special coordinates allowed; PRINT: x TEXT_ATCURSOR for the cursor
    int32_t width, height;
    textstyleinfo style;
    fontinfo *font;
    const char *text;
    int32_t align;             // LEFT (or 0), CENTER, RIGHT, JUSTIFIED
    int32_t cursorx, cursory;  // PRINT: where printing starts
    int32_t leftmargin;        // PRINT: where lines restart, the origin of tab stops
    int32_t wrapwidth;         // 0: no wrap; PRINT: the right margin
    int32_t tabstops[kTextTabStops];
    int32_t tabcount;
    int32_t *wraptable;  // ascending numbers of the words moved to a new line
    int32_t wrapcount;
    int32_t *tabtable;  // per tab: the stop index taken, -1 a line break
    int32_t tabtablecount;
    int32_t encoding;  // 0 ISO-8859-1, 1 UTF-8
};

// Metrics of one run (pixels, relative to the pen on the baseline).
struct textmetricsinfo {
    int32_t advance, lineheight;
    int32_t left, top, right, bottom;
    int32_t width;                                 // max(advance, right + 1)
    int32_t efftop, effbottom, effleft, effright;  // effect margins; top and left negative
};

// What a text-object render returns: the picture and how far its corner lies left of and above the text
// origin (both 0 or negative).
struct textoutputinfo {
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t width, height;
    int32_t xoffset, yoffset;
};

// Measures length bytes of text in the style's flags and the font, with the emulated styles' extra pixels
// and the shadow and edge margins. 0 or the engine's error.
int32_t MeasureTextRun(const char *text, int32_t length, int32_t encoding, textmetricsinfo *metrics,
                       const textstyleinfo *style, fontinfo *font);

// Renders the item. layer: the redrawn layer (flag 16) or the 1-based layer position (flag 8), else NULL.
// raw 1 turns the tag language off. T and O may be NULL (identity, no options). output receives the
// picture of a TEXTKIND_OBJECT render (may be NULL). 0 or an ERR_ code; nothing is drawn on failure.
int32_t RenderText(vmstateinfo *vm, void *layer, void *refresh, textiteminfo *item, int32_t kind, int32_t raw,
                   const transforminfo *T, displayoptionsinfo *O, int32_t flags, textoutputinfo *output);

// Frees the item's recorded wrap and tab tables.
void FreeTextItemTables(textiteminfo *item);
// Frees the pictures of a text-object render and zeroes it.
void FreeTextOutput(textoutputinfo *output);

}  // namespace qv
