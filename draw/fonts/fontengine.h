// The font layer: the one entry that opens a font (LoadFont) and the one that frees it (DisposeFont), the
// start and stop of the engines, and the operations through which text reaches a font without knowing its
// engine. Kinds 1 and 2 go to the bitmap engine, kind 3 to the platform's engine through its operation
// table (display/displaylist.h, Platform), kind 4 to the built-in TrueType engine. Script thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "records/fontinfo.h"

namespace qv {

// Engine arguments of LoadFont.
enum : int32_t {
    FONTENGINE_NATIVE = 0,
    FONTENGINE_INBUILT = 4,
};

// One extra font directory.
struct fontpathinfo {
    fontpathinfo *next;
    char *path;
};

// The built-in topaz 8 once the engines started, else NULL.
extern fontinfo *DefaultFont;
// Extra font directories in search order; filled by the text library, read by the bitmap search and
// discovery.
extern fontpathinfo *FontPathList;

// Starts the engines once (the default font, the platform's engine, the built-in engine) and hands out
// the default font. 0, ERR_MEM, ERR_FT2, or the platform engine's error; a failure leaves them stopped.
int32_t InitFontEngines(fontinfo **font);
// Stops them: frees the default font and the discovered-font list. Every other font must be disposed.
void CloseFontEngines();

// Opens name at size with engine FONTENGINE_NATIVE (bitmap font of that name and size, else the platform's
// engine) or FONTENGINE_INBUILT. cache: the built-in engine keeps rendered glyphs; usepoints: size is in
// points; linked: a ":::chunk" name starts with the header of a font linked into the applet. 0 and the
// font; ERR_OPENFONT (its message filled in), ERR_READFILE, ERR_READ, ERR_MEM or an engine start error,
// with *font untouched.
int32_t LoadFont(const char *name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints,
                 int32_t linked, fontinfo **font);
// Frees the font and its engine data; the default font and NULL are left alone.
void DisposeFont(fontinfo *font);

// Draws length bytes of text in the encoding (FONTENCODING_*) with the line box's top-left corner at
// (x, y), clipped to clip. colour -1: coverage into target's mask or alpha plane (colour bitmap fonts
// put their pixels into target and their mask into second); else the colour is drawn onto a pixel
// bitmap. A NULL font draws with the default font. 0 or ERR_MEM.
int32_t RenderFontText(fontinfo *font, bitmapinfo *target, bitmapinfo *second, int32_t x, int32_t y,
                       const char *text, int32_t length, int32_t flags, int32_t encoding,
                       const textcliprectinfo *clip, int32_t colour);
// Measures what RenderFontText would draw. 0 or ERR_MEM; an unknown kind leaves extent alone.
int32_t MeasureFontText(fontinfo *font, const char *text, int32_t length, int32_t flags, int32_t encoding,
                        textextentinfo *extent);
// A measure of text that grows at its end, as a line does while it is laid out: each MeasureMoreFontText
// gives what MeasureFontText gives for the whole text, and the built-in TrueType engine reads only what
// was added since the last call (other engines measure the whole again).
struct textmeasureinfo {
    int32_t flags, encoding;
    int32_t measured;  // bytes of the text read so far
    int64_t pen;       // where the last glyph starts
    int64_t left, top, right, bottom;
    uint32_t lastindex;   // the last glyph, whose step waits for the kerning with the next one
    int64_t lastadvance;  // 26.6
    int32_t haslast;
    int32_t bytewise;  // UTF-8 text with a bad sequence: read a byte a character, as a whole
};
void StartTextMeasure(textmeasureinfo *measure, int32_t flags, int32_t encoding);
// text[0, measure->measured) must be as at the last call; a shorter text starts the measure again. 0 or
// ERR_MEM.
int32_t MeasureMoreFontText(fontinfo *font, const char *text, int32_t length, textmeasureinfo *measure,
                            textextentinfo *extent);
// Scalable fonts only: the scale factors, the scaled height and baseline.
void SetFontScale(fontinfo *font, double sx, double sy);
// 1 when the font's engine draws the style itself (the platform's engine), else 0.
int32_t FontHasNativeStyle(fontinfo *font, int32_t style);
// Kerning in pixels between the first two characters of pair.
int32_t GetFontKerning(fontinfo *font, const char *pair, int32_t encoding);
// Drops the built-in engine's rendered glyphs of the font.
void FreeFontGlyphCache(fontinfo *font);

// 1 and the path of an existing bitmap contents file for name: each font path, the current directory,
// then "Fonts"; ".font" added unless there. Absolute names are not looked up (0).
int32_t FindBitmapFontFile(const char *name, char *buffer, size_t size);

// UTF-8 text (utf8 set) as code points, in buffer when 4 * length bytes fit in bufferbytes, else in a new
// array (*owned 1; FreeCodepoints). 1 on success; 0 for text that is not decoded (utf8 clear), malformed
// UTF-8 or no memory: the caller then takes each byte as one code.
int32_t DecodeCodepoints(const char *text, int32_t length, int32_t utf8, uint32_t *buffer, size_t bufferbytes,
                         uint32_t **codes, int32_t *count, int32_t *owned);
void FreeCodepoints(uint32_t *codes);

}  // namespace qv
