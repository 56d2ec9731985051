// The built-in TrueType engine (font kind 4) over FreeType: the three Bitstream Vera faces held in the
// program, fonts linked into the applet, font files named by path and installed faces found by name.
// Anti-aliased or monochrome glyphs, kerning, synthetic bold and slant, x/y scaling, and a per-font cache
// of the rendered glyphs of codes 0 to 255. Script thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "records/fontinfo.h"

typedef struct FT_LibraryRec_ *FT_Library;
typedef struct FT_FaceRec_ *FT_Face;

namespace qv {

struct textmeasureinfo;

// The FreeType library, shared with the vector engine; NULL while the engine is stopped, and after a start
// for later until the first UseFreeType.
extern FT_Library FreeTypeLibrary;

// 0 or ERR_FT2. Every start is ended by one DoneInbuiltFontEngine; the last one stops the engine.
int32_t InitInbuiltFontEngine();
// A start that leaves making the library to the first UseFreeType: a run that draws nothing through
// FreeType does not make it (about thirty modules and their allocations).
void InitInbuiltFontEngineLater();
void DoneInbuiltFontEngine();
// The library, made now for a start for later; NULL while the engine is stopped or FreeType fails.
FT_Library UseFreeType();
// UseFreeType for a caller that reports: 0, or ERR_FT2 when there is no library.
int32_t ReadyFreeType();
// For tests of that failure: while fail is nonzero, making the library fails as FT_Init_FreeType may.
void FailFreeTypeStartForTests(int32_t fail);
// Fills font as kind 4: 1, or 0 with nothing kept.
int32_t OpenInbuiltFont(const char *name, int32_t size, int32_t cache, fontinfo *font);
void CloseInbuiltFont(fontinfo *font);
int32_t RenderInbuiltFontText(fontinfo *font, bitmapinfo *target, int32_t x, int32_t y, const char *text,
                              int32_t length, int32_t flags, int32_t encoding, const textcliprectinfo *clip,
                              int32_t colour);
int32_t MeasureInbuiltFontText(fontinfo *font, const char *text, int32_t length, int32_t flags,
                               int32_t encoding, textextentinfo *extent);
// MeasureMoreFontText for the engine's fonts.
int32_t MeasureMoreInbuiltFontText(fontinfo *font, const char *text, int32_t length, textmeasureinfo *measure,
                                   textextentinfo *extent);
int32_t GetInbuiltFontKerning(fontinfo *font, const char *pair, int32_t encoding);
void SetInbuiltFontScale(fontinfo *font, double sx, double sy);
void FreeInbuiltGlyphCache(fontinfo *font);
FT_Face GetInbuiltFontFace(fontinfo *font);

// For tests: the character size the face was set to, and how many glyphs the cache holds.
int32_t GetInbuiltCharacterSize(fontinfo *font);
int32_t CountInbuiltCachedGlyphs(fontinfo *font);

// The program's fonts: "Bitstream Vera Sans", "Bitstream Vera Serif", "Bitstream Vera Sans Mono".
struct inbuiltfontfileinfo {
    const char *family;
    const uint8_t *data;
    size_t size;
};
// Index 0 to 2; NULL beyond.
const inbuiltfontfileinfo *GetInbuiltFontFile(int32_t index);

}  // namespace qv
