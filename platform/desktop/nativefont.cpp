// The native font engine over fontconfig (which file a family and style name) and FreeType (metrics, line
// layout with unhinted advances and kerning, and 8-bit coverage).
#include "platform/desktop/nativefont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/pixelbuffer.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/platformops.h"
#include "platform/shell/viewdrawing.h"
#include "records/fontinfo.h"
#include "system/os/chunkname.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

FT_Library Library = nullptr;
bool FontconfigStarted = false;

// Faces derived from the plain one: index = (bold ? 1 : 0) + (italic ? 2 : 0) - 1.
constexpr int DERIVED = 3;

struct nativefontrecord {
    FT_Face plain;
    FT_Face derived[DERIVED];  // NULL until asked for, or when the plain face stands in
    int32_t tried[DERIVED];
    char *family;       // fonts opened by name
    uint8_t *filedata;  // fonts opened from a file's bytes
    double scalex, scaley;
    double size;         // pixels at 72 dpi
    double screenscale;  // horizontal dpi / 72
    int32_t builds;
};

nativefontrecord *RecordOf(fontinfo *font) {
    return font && font->kind == FONTKIND_NATIVE ? static_cast<nativefontrecord *>(font->enginedata)
                                                 : nullptr;
}

// Font metrics stay far inside the int32 range; anything else is treated as 0.
int32_t Pixels(double v) {
    return std::isfinite(v) && std::fabs(v) < 1e9 ? int32_t(v) : 0;
}

bool StartLibraries() {
    if (!Library && FT_Init_FreeType(&Library) != 0) Library = nullptr;
    if (Library && !FontconfigStarted) FontconfigStarted = FcInit();
    return Library && FontconfigStarted;
}

// Whether the matched face is of the family (any of its names, in any letter case): fontconfig's best match
// is some face whatever was asked for.
bool HasFamily(FcPattern *match, const char *family) {
    FcChar8 *name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; i++)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8 *>(family)) == 0) return true;
    return false;
}

// fontconfig's file for the family and style, as fc-match names it; NULL when it names none or a face of
// another family.
FT_Face MatchFace(const char *family, bool bold, bool italic) {
    FcPattern *pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    if (bold) FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    if (italic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FT_Face face = nullptr;
    FcChar8 *file = nullptr;
    int index = 0;
    if (match && HasFamily(match, family) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FT_New_Face(Library, reinterpret_cast<const char *>(file), index, &face) != 0) face = nullptr;
    }
    if (match) FcPatternDestroy(match);
    if (face && !FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        face = nullptr;
    }
    return face;
}

bool SizeFace(FT_Face face, double size, double sx, double sy) {
    double w = std::round(size * sx * 64), h = std::round(size * sy * 64);
    if (!(w >= 1 && h >= 1 && w < 1e7 && h < 1e7)) return false;
    return FT_Set_Char_Size(face, FT_F26Dot6(w), FT_F26Dot6(h), 72, 72) == 0;
}

// Ascent, and descent plus leading, in pixels at ppem pixels to the em.
void LineMetrics(FT_Face face, double ppem, double *ascent, double *below) {
    double unit = ppem / face->units_per_EM;
    double a = face->ascender * unit, d = -face->descender * unit, leading = face->height * unit - a - d;
    *ascent = a;
    *below = d + (leading > 0 ? leading : 0);
}

void DropDerived(nativefontrecord *r) {
    for (int i = 0; i < DERIVED; i++) {
        if (r->derived[i]) FT_Done_Face(r->derived[i]);
        r->derived[i] = nullptr;
        r->tried[i] = 0;
    }
}

void FreeRecord(nativefontrecord *r) {
    if (!r) return;
    DropDerived(r);
    if (r->plain) FT_Done_Face(r->plain);
    FreeMemory(r->family);
    FreeMemory(r->filedata);
    FreeMemory(r);
}

// The face for the style flags: the family's bold, italic or bold italic face, else the plain one.
FT_Face PickFace(nativefontrecord *r, int32_t flags) {
    int which = ((flags & FONTSTYLE_BOLD) ? 1 : 0) + ((flags & FONTSTYLE_ITALIC) ? 2 : 0) - 1;
    if (which < 0) return r->plain;
    if (!r->tried[which]) {
        r->tried[which] = 1;
        // Fonts from file data have no family to look in.
        FT_Face face = r->family ? MatchFace(r->family, which != 1, which != 0) : nullptr;
        if (face && !SizeFace(face, r->size, r->screenscale * r->scalex, r->screenscale * r->scaley)) {
            FT_Done_Face(face);
            face = nullptr;
        }
        r->derived[which] = face;
    }
    return r->derived[which] ? r->derived[which] : r->plain;
}

// The scale of the font layer, applied when it changed: the plain face sized anew, the derived ones
// dropped (they are made again at the new scale when asked for).
void ApplyScale(fontinfo *font, nativefontrecord *r) {
    if (font->scalex == r->scalex && font->scaley == r->scaley) return;
    if (!SizeFace(r->plain, r->size, r->screenscale * font->scalex, r->screenscale * font->scaley)) return;
    DropDerived(r);
    r->scalex = font->scalex;
    r->scaley = font->scaley;
    r->builds++;
}

// One line laid out: the glyphs at their pen positions (pixels), the advance and the ink's bounds
// relative to the pen's start on the baseline (y down), right and bottom exclusive.
struct glyphplaceinfo {
    FT_UInt index;
    double x;
};

struct lineinfo {
    FT_Face face;
    glyphplaceinfo *glyphs;
    int32_t count;
    double advance;
    int32_t left, top, right, bottom;
    bool inked;
    int32_t underline, thickness;  // underline: its top row below the baseline; thickness 0 without one
};

void AddInk(lineinfo *line, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top) return;
    if (!line->inked) {
        line->left = left, line->top = top, line->right = right, line->bottom = bottom;
        line->inked = true;
        return;
    }
    if (left < line->left) line->left = left;
    if (top < line->top) line->top = top;
    if (right > line->right) line->right = right;
    if (bottom > line->bottom) line->bottom = bottom;
}

// Loads the glyph unhinted, its outline moved by the pen's fraction of a pixel.
bool LoadPlaced(FT_Face face, const glyphplaceinfo &g, double *whole) {
    if (FT_Load_Glyph(face, g.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    *whole = std::floor(g.x);
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Translate(&face->glyph->outline, FT_Pos(std::lround((g.x - *whole) * 64)), 0);
    return true;
}

int32_t Layout(nativefontrecord *r, int32_t flags, const char *text, int32_t length, lineinfo *line) {
    *line = {};
    line->face = PickFace(r, flags);
    FT_Face face = line->face;
    if (length < 0) length = 0;
    line->glyphs =
        static_cast<glyphplaceinfo *>(AllocateMemory(sizeof(glyphplaceinfo) * size_t(length + 1), 0));
    if (!line->glyphs) return ERR_MEM;
    const char *p = text, *end = text + length;
    double pen = 0;
    FT_UInt previous = 0;
    while (p < end) {
        int c = static_cast<uint8_t>(*p);
        int n = UTF8Mode ? DecodeUTF8(p, end, &c) : 1;
        p += n > 0 ? n : 1;
        FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
        if (previous && FT_HAS_KERNING(face)) {
            FT_Vector kern{};
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern) == 0) pen += kern.x / 64.0;
        }
        previous = index;
        glyphplaceinfo g = {index, pen};
        double whole = 0;
        if (!LoadPlaced(face, g, &whole)) continue;
        line->glyphs[line->count++] = g;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            AddInk(line, Pixels(whole + std::floor(box.xMin / 64.0)), Pixels(-std::ceil(box.yMax / 64.0)),
                   Pixels(whole + std::ceil(box.xMax / 64.0)), Pixels(-std::floor(box.yMin / 64.0)));
        }
        pen += slot->linearHoriAdvance / 65536.0;
    }
    line->advance = pen;
    // The bar is as wide as the advance that the run reports.
    int32_t width = Pixels(std::round(pen));
    if ((flags & FONTSTYLE_UNDERLINED) && width > 0) {
        double unit = face->size->metrics.y_ppem ? double(face->size->metrics.y_scale) / 65536.0 / 64.0 : 0;
        underlinerowsinfo u = UnderlineRows(face->underline_position, face->underline_thickness, unit);
        line->underline = u.top;
        line->thickness = u.rows;
        AddInk(line, 0, line->underline, width, line->underline + line->thickness);
    }
    return 0;
}

// Where DrawCoverage writes: rows of stride bytes, the line box's top-left corner at (x, y), and only
// inside the rectangle (left, top) to (right, bottom), exclusive.
struct coveragetargetinfo {
    uint8_t *base;
    ptrdiff_t stride;
    int32_t x, y;
    int32_t left, top, right, bottom;
};

// Draws the line's coverage with the baseline at row baseline of the line box; overlapping glyphs keep the
// larger coverage.
void DrawCoverage(const lineinfo *line, int32_t flags, const coveragetargetinfo &t, int32_t baseline) {
    FT_Face face = line->face;
    bool smooth = flags & FONTSTYLE_ANTIALIAS;
    for (int32_t i = 0; i < line->count; i++) {
        double whole = 0;
        if (!LoadPlaced(face, line->glyphs[i], &whole)) continue;
        if (FT_Render_Glyph(face->glyph, smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) continue;
        const FT_Bitmap &b = face->glyph->bitmap;
        int64_t ox = int64_t(t.x) + Pixels(whole) + face->glyph->bitmap_left;
        int64_t oy = int64_t(t.y) + baseline - face->glyph->bitmap_top;
        for (int32_t row = 0; row < int32_t(b.rows); row++) {
            int64_t y = oy + row;
            if (y < t.top || y >= t.bottom) continue;
            const uint8_t *src = b.buffer + ptrdiff_t(row) * b.pitch;
            for (int32_t col = 0; col < int32_t(b.width); col++) {
                int64_t x = ox + col;
                if (x < t.left || x >= t.right) continue;
                uint8_t v = b.pixel_mode == FT_PIXEL_MODE_MONO
                                ? ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255
                                : src[col];
                uint8_t &d = t.base[ptrdiff_t(y) * t.stride + ptrdiff_t(x)];
                if (v > d) d = v;
            }
        }
    }
    int64_t right = int64_t(t.x) + Pixels(std::round(line->advance));
    for (int32_t j = 0; j < line->thickness; j++) {
        int64_t y = int64_t(t.y) + baseline + line->underline + j;
        if (y < t.top || y >= t.bottom) continue;
        for (int64_t x = t.x > t.left ? t.x : t.left; x < right && x < t.right; x++)
            t.base[ptrdiff_t(y) * t.stride + ptrdiff_t(x)] = 255;
    }
}

// Cuts [*a, *a + *n) to [low, high); false when nothing is left.
bool Cut(int32_t *a, int32_t *n, int64_t low, int64_t high) {
    int64_t start = *a > low ? *a : low, end = int64_t(*a) + *n < high ? int64_t(*a) + *n : high;
    if (end <= start) return false;
    *a = int32_t(start);
    *n = int32_t(end - start);
    return true;
}

int32_t RenderOrMeasure(fontinfo *font, bitmapinfo *target, int32_t x, int32_t y, const char *text,
                        int32_t length, int32_t flags, int32_t colour, const textcliprectinfo *clip,
                        textextentinfo *extent) {
    nativefontrecord *r = RecordOf(font);
    if (!r) return 0;
    ApplyScale(font, r);
    lineinfo line;
    int32_t error = Layout(r, flags, text ? text : "", text ? length : 0, &line);
    if (error) return error;
    if (extent) {
        extent->advance = Pixels(std::round(line.advance));
        extent->height = font->height;
        extent->left = line.left;
        extent->top = line.top;
        extent->right = line.right;
        extent->bottom = line.bottom;
        FreeMemory(line.glyphs);
        return 0;
    }
    // The coverage of the line box from the pen's start to the ink's right edge.
    int32_t width = line.inked ? line.right : 0, height = font->height;
    int32_t vx = x, vy = y, vw = width, vh = height;
    bool visible = width > 0 && height > 0 && target && clip &&
                   Cut(&vx, &vw, clip->x, int64_t(clip->x) + clip->width) &&
                   Cut(&vy, &vh, clip->y, int64_t(clip->y) + clip->height) &&
                   Cut(&vx, &vw, 0, target->width) && Cut(&vy, &vh, 0, target->height);
    if (!visible) {
        FreeMemory(line.glyphs);
        return 0;
    }
    // Anti-aliased coverage for an alpha plane with the clip at its origin goes straight into the plane:
    // the visible rectangle is cleared and drawn as the copied coverage would have left it.
    bitmaplockinfo lock{};
    if ((flags & FONTSTYLE_ANTIALIAS) && colour == -1 && clip->x == 0 && clip->y == 0 &&
        target->kind == BITMAP_ALPHA && LockBitMapPixels(target, 0, &lock)) {
        auto *base = static_cast<uint8_t *>(lock.pixels);
        for (int32_t j = 0; j < vh; j++)
            memset(base + ptrdiff_t(vy + j) * lock.rowstride + vx, 0, size_t(vw));
        DrawCoverage(&line, flags, {base, lock.rowstride, x, y, vx, vy, vx + vw, vy + vh}, font->baseline);
        UnlockBitMapPixels(&lock);
        FreeMemory(line.glyphs);
        return 0;
    }
    auto *coverage = static_cast<uint8_t *>(AllocateMemory(size_t(width) * size_t(height), 1));
    if (!coverage) {
        FreeMemory(line.glyphs);
        return ERR_MEM;
    }
    DrawCoverage(&line, flags, {coverage, width, 0, 0, 0, 0, width, height}, font->baseline);
    int32_t sx = vx - x, sy = vy - y;
    if (colour != -1)
        BltAlphaChannel(nullptr, sx, sy, target, vx, vy, vw, vh, uint32_t(colour), ALPHACHANNEL_BLEND,
                        nullptr, 0, nullptr, 0, nullptr, coverage, width);
    else if (target->kind == BITMAP_ALPHA)
        CopyGlyphMaskToAlpha(coverage, sx, sy, target, vx, vy, vw, vh, width);
    else if (target->kind == BITMAP_MASK)
        CopyGlyphMaskToBits(coverage, sx, sy, target, vx, vy, vw, vh, width);
    else
        error = ERR_BITMAP;
    FreeMemory(coverage);
    FreeMemory(line.glyphs);
    return error;
}

}  // namespace

int32_t InitNativeFontEngine() {
    return 0;
}

void FreeNativeFontEngine() {
    if (Library) FT_Done_FreeType(Library);
    Library = nullptr;
    // fontconfig keeps its configuration (the patterns of its rules among it) until told to let go. Every
    // pattern of ours was destroyed where it was made, and the desktop module's toolkit has a copy of its
    // own.
    if (FontconfigStarted) FcFini();
    FontconfigStarted = false;
}

int32_t OpenNativeFont(const char *name, int32_t size, int32_t, fontinfo *font) {
    if (size <= 0 || !name || !font || !StartLibraries()) return 0;
    auto *r = static_cast<nativefontrecord *>(AllocateMemory(sizeof(nativefontrecord), 1));
    if (!r) return 0;
    if (IsChunkFileName(name)) {
        void *data = nullptr;
        int64_t bytes = 0;
        if (LoadFileToMemory(name, nullptr, nullptr, 0, 0, &data, &bytes) == 0) {
            r->filedata = static_cast<uint8_t *>(data);
            if (FT_New_Memory_Face(Library, r->filedata, FT_Long(bytes), 0, &r->plain) != 0)
                r->plain = nullptr;
        }
    } else {
        // fontconfig names families in UTF-8: an ISO-8859-1 name takes two bytes for each upper character.
        size_t n = strlen(name) * 2 + 1;
        if ((r->family = static_cast<char *>(AllocateMemory(n, 0)))) {
            char *out = r->family;
            for (const char *p = name; *p; p++)
                out += UTF8Mode ? (*out = *p, 1) : EncodeUTF8Char(out, static_cast<uint8_t>(*p));
            *out = '\0';
            r->plain = MatchFace(r->family, false, false);
        }
    }
    if (!r->plain || !FT_IS_SCALABLE(r->plain)) {
        FreeRecord(r);
        return 0;
    }
    int32_t dpix = 72, dpiy = 72;
    if (Platform && Platform->GetScreenDPI) Platform->GetScreenDPI(&dpix, &dpiy);
    r->screenscale = dpix > 0 ? dpix / 72.0 : 1.0;
    // The largest whole or half size whose rounded ascent and rounded descent plus leading fit the size.
    int32_t ascent = 0, height = 0;
    bool fitted = false;
    for (double s = size; s > 0 && !fitted; s -= 0.5) {
        if (!SizeFace(r->plain, s, r->screenscale, r->screenscale)) break;
        double a = 0, below = 0;
        LineMetrics(r->plain, s * r->screenscale, &a, &below);
        ascent = Pixels(std::round(a));
        height = Pixels(std::round(below)) + ascent;
        r->size = s;
        fitted = font->usepoints || height <= size;
    }
    if (!fitted) {
        FreeRecord(r);
        return 0;
    }
    r->scalex = r->scaley = 1.0;
    r->builds = 1;
    font->kind = FONTKIND_NATIVE;
    font->size = size;
    font->scalable = 1;
    font->antialiascapable = 1;
    font->scalex = font->scaley = 1.0;
    font->enginedata = r;
    font->height = font->baseheight = height;
    font->baseline = font->basebaseline = ascent;
    snprintf(font->name, sizeof font->name, "%s", name);
    return 1;
}

void CloseNativeFont(fontinfo *font) {
    FreeRecord(RecordOf(font));
    if (font && font->kind == FONTKIND_NATIVE) font->enginedata = nullptr;
}

int32_t RenderNativeText(fontinfo *font, bitmapinfo *target, int32_t x, int32_t y, const char *text,
                         int32_t length, int32_t flags, int32_t colour, const textcliprectinfo *clip) {
    return RenderOrMeasure(font, target, x, y, text, length, flags, colour, clip, nullptr);
}

int32_t GetNativeTextExtent(fontinfo *font, const char *text, int32_t length, int32_t flags, int32_t,
                            textextentinfo *extent) {
    if (!extent) return 0;
    return RenderOrMeasure(font, nullptr, 0, 0, text, length, flags, -1, nullptr, extent);
}

int32_t HasNativeFontStyle() {
    return 1;
}

void SetNativeFontScale(fontinfo *) {}

int32_t GetNativeFontKerning(fontinfo *, const char *) {
    return 0;
}

void GetNativeFontState(fontinfo *font, double *size, int32_t *builds, int32_t *derived) {
    nativefontrecord *r = RecordOf(font);
    *size = r ? r->size : 0;
    *builds = r ? r->builds : 0;
    *derived = 0;
    for (int i = 0; r && i < DERIVED; i++)
        *derived += r->derived[i] != nullptr;
}

}  // namespace qv
