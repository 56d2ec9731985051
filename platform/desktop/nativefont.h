// The platform's font engine: fonts found by family name through fontconfig, or read from a font file
// linked into the applet, laid out and drawn by FreeType. Fonts open at a size in pixels that the line
// height does not exceed; bold and italic come from the family's own faces. Script thread only.
#pragma once
#include <cstdint>

#include "records/fontinfo.h"

namespace qv {

struct bitmapinfo;

// 0; the engine's libraries start on the first open.
int32_t InitNativeFontEngine();
// Lets go of the engine's libraries; every font must be closed first.
void FreeNativeFontEngine();
// Opens the family name, or the file of a ":::chunk" name, at size pixels (or exactly size with the font's
// usepoints set) and fills the font: kind 3, the size, the line height and baseline (current and base),
// scale 1, the name and the engine's record. 1 when opened, else 0 with nothing kept (size 0, an unknown
// file, a file FreeType does not read).
int32_t OpenNativeFont(const char *name, int32_t size, int32_t ignored, fontinfo *font);
// Frees the engine's record; the font record stays the caller's.
void CloseNativeFont(fontinfo *font);
// Draws length bytes of text (UTF-8 in UTF-8 mode, else ISO-8859-1) with its line box's top-left corner at
// (x, y), cut to the clip rectangle and the target. Colour -1: the coverage goes into the target's plane (an
// alpha plane takes it as it is, a mask takes every covered pixel); any other colour 0xRRGGBB is blended
// onto the pixel bitmap through the coverage. flags: FONTSTYLE_*. 0, ERR_MEM or ERR_BITMAP.
int32_t RenderNativeText(fontinfo *font, bitmapinfo *target, int32_t x, int32_t y, const char *text,
                         int32_t length, int32_t flags, int32_t colour, const textcliprectinfo *clip);
// Measures what RenderNativeText would draw. 0 or ERR_MEM.
int32_t GetNativeTextExtent(fontinfo *font, const char *text, int32_t length, int32_t flags, int32_t ignored,
                            textextentinfo *extent);
// 1: the engine draws bold and italic itself.
int32_t HasNativeFontStyle();
// The font's scale changed; it is applied on the next render or measure.
void SetNativeFontScale(fontinfo *font);
// 0: kerning is part of the line layout.
int32_t GetNativeFontKerning(fontinfo *font, const char *pair);

// For tests and diagnostics: the size the font was opened at (pixels at 72 dpi), how often its plain face
// was sized since (1 after opening), and how many derived faces (bold, italic, bold italic) it holds now.
void GetNativeFontState(fontinfo *font, double *size, int32_t *builds, int32_t *derived);

}  // namespace qv
