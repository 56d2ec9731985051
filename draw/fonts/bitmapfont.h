// The bitmap engine (font kinds 1 and 2): disk fonts of a ".font" contents file listing the sizes and one
// size file a size holding the glyphs as one strip of 1-bit pixels, or up to eight planes and a palette
// for colour fonts; and the built-in topaz 8, the default font. Every table is checked against the file
// before use: a font that fails a check does not open. Script thread only.
#pragma once
#include <cstdint>

#include "records/fontinfo.h"

namespace qv {

struct streaminfo;

// The engine data of a bitmap font.
struct bitmapfontinfo {
    int32_t ysize;      // glyph height, rows of the strip
    int32_t style;      // 0x40: colour font
    int32_t flags;      // 0x20: proportional
    int32_t xsize;      // advance without a space table
    int32_t baseline;   // row of the baseline from the top
    int32_t boldsmear;  // unused
    int32_t accessors;  // unused
    int32_t lochar, hichar;
    uint8_t *chardata;      // the strip, modulo * ysize bytes (kind 1)
    int32_t modulo;         // bytes per strip row
    uint32_t *charloc;      // per character: bit offset << 16 | width
    int16_t *charspace;     // per character advance, or NULL
    int16_t *charkern;      // per character offset before the glyph, or NULL
    int32_t count;          // hichar - lochar + 2; the last entry serves every code outside the range
    bitmapinfo *stripmask;  // kind 1: a mask over chardata
    int32_t builtin;        // 1: chardata and charloc are the program's own
};

// Style and flag bits of a size file.
enum : int32_t {
    BITMAPFONT_COLOUR = 0x40,
    BITMAPFONT_PROPORTIONAL = 0x20,
};

// The key colour of a colour font's transparent pixels.
constexpr uint32_t BITMAPFONT_KEYCOLOUR = 0xEEE6D2;

// Opens the contents file path (".font" added unless there; a ":::chunk" name as it is) at size into
// font, named name (NULL: the chunk's display name). 1, or 0 with font's engine data NULL.
int32_t OpenBitmapFont(const char *path, int32_t size, fontinfo *font, const char *name);
// Frees the engine data and a colour font's strip; the record stays the caller's.
void FreeBitmapFont(fontinfo *font);
// The kind 1 and 2 branches of RenderFontText and MeasureFontText. 0 or ERR_MEM.
int32_t RenderBitmapFontText(fontinfo *font, bitmapinfo *target, bitmapinfo *second, int32_t x, int32_t y,
                             const char *text, int32_t length, int32_t encoding, const textcliprectinfo *clip,
                             int32_t colour);
int32_t MeasureBitmapFontText(fontinfo *font, const char *text, int32_t length, int32_t encoding,
                              textextentinfo *extent);
inline int32_t GetBitmapFontKerning() {
    return 0;
}
// The built-in topaz 8. 0 or ERR_MEM.
int32_t CreateTopazFont(fontinfo **font);
void FreeTopazFont(fontinfo *font);

// The two readers of OpenBitmapFont, for tests and fuzzing. The contents reader stands at the file's
// start and copies the path (NUL-terminated, at most 256 bytes) of the first entry of the size that is not
// "::incomplete" into entry (257 bytes): 1, else 0. The size reader fills font as kind 1 or 2 from the
// size file: 1, else 0 with nothing kept.
int32_t ReadBitmapFontContents(streaminfo *s, int32_t size, char *entry);
int32_t ReadBitmapSizeFile(streaminfo *s, fontinfo *font);

// The program's topaz glyphs: the strip (188 bytes a row, 8 rows) and the 225 locations.
extern const uint8_t TopazStrip[188 * 8];
void GetTopazLocations(uint32_t *locations);

}  // namespace qv
