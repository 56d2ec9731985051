// The program-wide text state: the style the next text is drawn in, the current font, and the font cache
// that opens every distinct font request once and shares its record. The cached fonts stay open until the
// text library shuts down (CloseFontCache). Script thread only.
#pragma once
#include <cstdint>

#include "records/fontinfo.h"

namespace qv {

// Style flags of a text (the text library's constants); a style is any sum of them.
enum : int32_t {
    TEXTSTYLE_NORMAL = 1,
    TEXTSTYLE_BOLD = 2,
    TEXTSTYLE_ITALIC = 4,
    TEXTSTYLE_UNDERLINED = 8,
    TEXTSTYLE_ANTIALIAS = 16,
    TEXTSTYLE_SHADOW = 32,
    TEXTSTYLE_EDGE = 64,
};

// Shadow directions of a text style; any other value counts as TEXTSHADOW_SOUTHEAST.
enum : int32_t {
    TEXTSHADOW_NORTH = 0,
    TEXTSHADOW_NORTHEAST = 1,
    TEXTSHADOW_EAST = 2,
    TEXTSHADOW_SOUTHEAST = 3,
    TEXTSHADOW_SOUTH = 4,
    TEXTSHADOW_SOUTHWEST = 5,
    TEXTSHADOW_WEST = 6,
    TEXTSHADOW_NORTHWEST = 7,
};

// Colours are 0xTTRRGGBB: the top byte is a transparency (0 opaque, 255 invisible).
struct textstyleinfo {
    int32_t style;  // TEXTSTYLE_* sum
    uint32_t colour, shadowcolour, edgecolour;
    int32_t shadowsize;  // 1..64
    int32_t shadowdir;   // TEXTSHADOW_*
    int32_t edgesize;    // 1..64
};

struct textsettingsinfo {
    textstyleinfo style;
    fontinfo *font;  // NULL until the default font is opened
};

// The defaults: NORMAL, white, black shadow, edge 0x0093DD, shadow 4 south-east, edge 2.
void ResetTextSettings();
textsettingsinfo *GetTextSettings();
fontinfo *GetCurrentFont();

// Shadow and edge sizes into 1..64, a shadow direction above 7 (unsigned) to south-east.
void ClampTextStyle(textstyleinfo *style);

// Opens a font once for every distinct request (name without case, size, engine, cache, usepoints) and
// hands out the shared record, at scale 1 x 1. The symbolic ":::default_*" names map to the built-in fonts;
// engine FONTENGINE_INBUILT that cannot open a name is retried with FONTENGINE_NATIVE. 0, ERR_WRONGUSAGE
// (":::default_bitmap" in points), ERR_FONTPATH (a path for the native engine), ERR_MEM, or LoadFont's error.
int32_t OpenFontCached(const char *name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints,
                       int32_t linked, fontinfo **font);
// Disposes every cached font and empties the cache (the text library's shut-down).
void CloseFontCache();

// Drops the rendered glyphs of every cached font.
void FreeCachedGlyphCaches();

// Makes the glyph bitmaps of colour bitmap fonts that were opened before a display existed (their glyphs
// are kept as pending ARGB pixels). Called once when the first display is open. 0 or the first error.
int32_t CreatePendingFontBitmaps();

// One entry of a font's path cache: the engine (its plug-in record) and the handle it made for the font.
struct fontpathcacheinfo {
    fontpathcacheinfo *next;
    void *engine;
    void *handle;
};
// The release of one entry's handle (not of the entry); the vector graphics library installs it.
using freevectorfonthandlefunc = void (*)(fontpathcacheinfo *node);
void SetFreeVectorFontHandle(freevectorfonthandlefunc release);
// Frees every cached font's path cache, releasing each handle through the installed release.
void FreeFontPathCaches();
// The cached font whose path cache holds the handle, or NULL.
fontinfo *FindFontByPathCache(const void *handle);

}  // namespace qv
