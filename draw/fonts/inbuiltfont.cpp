// The built-in TrueType engine over FreeType.
#include "draw/fonts/inbuiltfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <unordered_map>
#include <vector>

#include "display/displaylist.h"
#include "draw/fonts/fontdiscovery.h"
#include "draw/fonts/fontengine.h"
#include "draw/fonts/glyphclip.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/platformops.h"
#include "records/fontinfo.h"
#include "system/os/chunkname.h"
#include "system/os/osservices.h"
#include "system/streams/stream.h"

namespace qv {

// SeekFileStream from the start of the file.
constexpr int FROMSTART = 1;
// Fonts larger than this are refused rather than held in memory.
constexpr int64_t MAX_FONTFILE = 0x7FFFFFFF;

FT_Library FreeTypeLibrary = nullptr;

namespace {

struct cachedglyphinfo {
    FT_Glyph glyph;  // a bitmap glyph
    FT_Pos advance;  // 26.6
};

struct inbuiltfontinfo {
    FT_Face face;
    // The font file's bytes, read whole at open: FreeType reads a face in hundreds of small pieces, which
    // cost no system call from memory. NULL for the program's fonts.
    unsigned char *filedata;
    int32_t resx, resy;
    int32_t charsize;
    char temppath[1024];
    int32_t temporary;
    int32_t cache;
    cachedglyphinfo glyphs[2][256];  // anti-aliased, monochrome
    // What a line's measure and drawing ask for every glyph, kept so that each costs a table look-up:
    // glyph indices (plus one; 0 is not looked up yet) of codes 0 to 255 and a map for the rest, unscaled
    // kerning of recent pairs, and pen steps of recent advance and kerning pairs.
    uint32_t charindex[256];
    std::unordered_map<uint32_t, uint32_t> *wideindex;
    struct {
        uint64_t pair;  // (left << 32 | right) + 1; 0 empty
        FT_Pos kern;
    } kerns[1024];
    struct {
        FT_Pos advance, kern;
        double scalex;
        int64_t step;
        int32_t used;
    } steps[512];
};

inbuiltfontinfo *DataOf(fontinfo *font) {
    return font && font->kind == FONTKIND_INBUILT ? static_cast<inbuiltfontinfo *>(font->enginedata)
                                                  : nullptr;
}

bool EndsWithNoCase(const char *s, const char *suffix) {
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && CompareNoCase(s + n - m, suffix) == 0;
}

// The bytes of the file path from offset, length of them (0: to the end), read into a new block with one
// read: NULL when none can be read. *size gets what was read, which may be less than a range claims.
unsigned char *ReadFontFile(const char *path, int64_t offset, int64_t length, int64_t *size) {
    streaminfo *file = OpenFileStream(path, STREAM_READ, nullptr);
    if (!file) return nullptr;
    if (length == 0) length = GetStreamSize(file);
    auto *data = length > 0 && length <= MAX_FONTFILE
                     ? static_cast<unsigned char *>(AllocateMemory(size_t(length), 0))
                     : nullptr;
    *size = 0;
    if (data && (offset == 0 || SeekFileStream(file, offset, FROMSTART) >= 0))
        *size = ReadStreamBytes(file, data, uint32_t(length));
    CloseFileStream(file);
    if (*size > 0) return data;
    FreeMemory(data);
    return nullptr;
}

void FreeGlyphs(inbuiltfontinfo *d) {
    for (auto &mode : d->glyphs)
        for (cachedglyphinfo &g : mode) {
            if (g.glyph) FT_Done_Glyph(g.glyph);
            g = {};
        }
}

void FreeInbuiltFontData(inbuiltfontinfo *d) {
    if (!d) return;
    FreeGlyphs(d);
    delete d->wideindex;
    if (d->face) FT_Done_Face(d->face);
    FreeMemory(d->filedata);
    if (d->temporary) DeletePath(d->temppath);
    FreeMemory(d);
}

// The baseline for a line of height h from the glyphs A, À, Ä and q.
int32_t BaselineEstimate(FT_Face face, int32_t h) {
    int32_t ascent = INT_MIN, descent = INT_MIN;
    bool any = false;
    for (FT_ULong c : {FT_ULong('A'), FT_ULong(0xC0), FT_ULong(0xC4), FT_ULong('q')}) {
        FT_UInt index = FT_Get_Char_Index(face, c);
        if (!index || FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT | FT_LOAD_RENDER)) continue;
        int32_t top = face->glyph->bitmap_top, below = int32_t(face->glyph->bitmap.rows) - top;
        if (c == 'A') {
            if (top < 0) top = 0;
            if (below < 0) below = 0;
        }
        if (top > ascent) ascent = top;
        if (below > descent) descent = below;
        any = true;
    }
    return any ? int32_t((int64_t(h) + 1 + ascent - descent) / 2) : int32_t(int64_t(h) * 3 / 4);
}

int32_t Rounded26(FT_Long v) {
    int64_t r = (int64_t(v) + 32) / 64;
    return int32_t(r < INT_MIN ? INT_MIN : r > INT_MAX ? INT_MAX : r);
}

bool SizeInPoints(inbuiltfontinfo *d, fontinfo *font, int32_t size) {
    d->charsize = size;
    if (FT_Set_Char_Size(d->face, FT_F26Dot6(size) * 64, 0, FT_UInt(d->resx), FT_UInt(d->resy))) return false;
    font->height = font->baseheight = Rounded26(FT_MulFix(d->face->height, d->face->size->metrics.y_scale));
    font->baseline = font->basebaseline =
        Rounded26(FT_MulFix(d->face->ascender, d->face->size->metrics.y_scale));
    return true;
}

bool SizeFace(inbuiltfontinfo *d, fontinfo *font, int32_t size) {
    if (size <= 0 || size > 10000) return false;
    if (font->usepoints) {
        int32_t x = 72, y = 72;
        if (Platform && Platform->GetScreenDPI) Platform->GetScreenDPI(&x, &y);
        d->resx = x > 0 ? x : 72;
        d->resy = y > 0 ? y : 72;
        return SizeInPoints(d, font, size);
    }
    d->resx = d->resy = 72;
    if (FT_Set_Char_Size(d->face, 6400, 0, 72, 72)) return false;
    int32_t ascent = 0, descent = 0;
    for (FT_ULong c = 33; c <= 255; c++) {
        FT_UInt index = FT_Get_Char_Index(d->face, c);
        if (!index || FT_Load_Glyph(d->face, index, FT_LOAD_NO_AUTOHINT | FT_LOAD_RENDER)) continue;
        int32_t top = d->face->glyph->bitmap_top, below = int32_t(d->face->glyph->bitmap.rows) - top;
        if (top > ascent) ascent = top;
        if (below > descent) descent = below;
    }
    if (ascent + descent == 0) return SizeInPoints(d, font, size);
    d->charsize = int32_t(int64_t(size) * 100 / (ascent + descent));
    if (d->charsize < 2) d->charsize = 2;  // FreeType refuses a width of 0 or less
    if (FT_Set_Pixel_Sizes(d->face, FT_UInt(d->charsize - 1), 0)) return false;
    font->height = font->baseheight = size;
    font->baseline = font->basebaseline = BaselineEstimate(d->face, size);
    return true;
}

// Opens the face's source into d: 0, or FreeType's error / -1.
int OpenFace(inbuiltfontinfo *d, const char *name) {
    for (int32_t i = 0; const inbuiltfontfileinfo *f = GetInbuiltFontFile(i); i++)
        if (CompareNoCase(name, f->family) == 0)
            return FT_New_Memory_Face(FreeTypeLibrary, f->data, FT_Long(f->size), 0, &d->face);
    const char *path = name;
    int32_t offset = 0, length = 0;
    if (!IsChunkFileName(name) && !EndsWithNoCase(name, ".ttf") && !EndsWithNoCase(name, ".otf")) {
        int32_t temporary = 0;
        path = FindFontFile(name, &offset, &length, &temporary);
        if (!path) return -1;
        if (temporary) {
            snprintf(d->temppath, sizeof d->temppath, "%s", path);
            d->temporary = 1;
            path = d->temppath;
        }
    }
    int64_t size = 0;
    d->filedata = ReadFontFile(path, offset > 0 ? offset : 0, offset > 0 ? length : 0, &size);
    if (!d->filedata) return -1;
    return FT_New_Memory_Face(FreeTypeLibrary, d->filedata, FT_Long(size), 0, &d->face);
}

// One glyph rendered: 0, or -1.
int32_t RenderInbuiltGlyph(inbuiltfontinfo *d, uint32_t code, FT_UInt index, int32_t flags, int32_t *left,
                           int32_t *top, FT_Pos *advance, const FT_Bitmap **bitmap) {
    bool smooth = flags & FONTSTYLE_ANTIALIAS;
    bool cacheable = code <= 255 && !(flags & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC)) && d->cache;
    cachedglyphinfo *entry = cacheable ? &d->glyphs[smooth ? 0 : 1][code] : nullptr;
    if (entry && entry->glyph) {
        auto *g = reinterpret_cast<FT_BitmapGlyph>(entry->glyph);
        *left = g->left;
        *top = g->top;
        *advance = entry->advance;
        *bitmap = &g->bitmap;
        return 0;
    }
    FT_Face face = d->face;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT)) return -1;
    FT_GlyphSlot slot = face->glyph;
    if (flags & FONTSTYLE_BOLD) {
        FT_Pos s = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24, xs = 0, ys = 0;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_Embolden(&slot->outline, s);
            xs = ys = 2 * s;
        } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
            ys = s & ~FT_Pos(63);
            xs = ys ? ys : 64;
            if (FT_GlyphSlot_Own_Bitmap(slot) || FT_Bitmap_Embolden(FreeTypeLibrary, &slot->bitmap, xs, ys))
                xs = ys = 0;
        }
        if (xs || ys) {
            slot->metrics.width += xs;
            slot->metrics.height += ys;
            slot->metrics.horiAdvance += xs;
            slot->metrics.vertBearingX -= xs / 2;
            slot->metrics.vertBearingY += ys;
            slot->metrics.vertAdvance += ys;
            if (slot->advance.x) slot->advance.x += xs;
            if (slot->advance.y) slot->advance.y += ys;
            if (slot->format == FT_GLYPH_FORMAT_BITMAP) slot->bitmap_top += FT_Int(ys / 64);
        }
    }
    if ((flags & FONTSTYLE_ITALIC) && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Matrix slant{0x10000, 0x6000, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &slant);
    }
    if (FT_Render_Glyph(slot, smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return -1;
    *advance = slot->metrics.horiAdvance;
    if (entry && FT_Get_Glyph(slot, &entry->glyph) == 0 && entry->glyph->format == FT_GLYPH_FORMAT_BITMAP) {
        entry->advance = slot->metrics.horiAdvance;
        auto *g = reinterpret_cast<FT_BitmapGlyph>(entry->glyph);
        *left = g->left;
        *top = g->top;
        *bitmap = &g->bitmap;
        return 0;
    }
    if (entry && entry->glyph) {
        FT_Done_Glyph(entry->glyph);
        entry->glyph = nullptr;
    }
    *left = slot->bitmap_left;
    *top = slot->bitmap_top;
    *bitmap = &slot->bitmap;
    return 0;
}

// The characters of a run: code points of UTF-8 text, else one code a byte.
struct runtext {
    uint32_t local[256];
    uint32_t *codes = nullptr;
    int32_t count = 0, owned = 0;
    bool utf8 = false;  // read as UTF-8
    runtext(const char *text, int32_t length, int32_t encoding) {
        if (!text || length <= 0) return;
        if (DecodeCodepoints(text, length, encoding == FONTENCODING_UTF8, local, sizeof local, &codes, &count,
                             &owned)) {
            utf8 = true;
            return;
        }
        codes = length <= 256 ? local : static_cast<uint32_t *>(AllocateMemory(size_t(length) * 4, 0));
        owned = codes != local;
        count = codes ? length : 0;
        for (int32_t i = 0; i < count; i++)
            codes[i] = static_cast<uint8_t>(text[i]);
    }
    ~runtext() {
        if (owned) FreeCodepoints(codes);
    }
};

int64_t Truncate(double v) {
    return v > -9e18 && v < 9e18 ? int64_t(v) : 0;
}

// The pen's step for one glyph in pixels.
int64_t StepOf(inbuiltfontinfo *d, fontinfo *font, FT_Pos advance, FT_Pos kern) {
    FT_Face face = d->face;
    int64_t ppem = face->size->metrics.x_ppem, upem = face->units_per_EM;
    int64_t pixelsize = int64_t(d->resx) * d->charsize / 72;
    if (ppem == 0 || upem == 0) return Truncate(double(advance / 64) * font->scalex);
    int64_t fixed = int64_t(advance) * 1024 / ppem + int64_t(kern) * 65536 / upem;
    return Truncate(double(fixed * pixelsize / 65536) * font->scalex);
}

size_t MixBits(uint64_t v) {
    v ^= v >> 29;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 32;
    return size_t(v);
}

// StepOf from the table when it was asked for lately.
int64_t CachedStep(inbuiltfontinfo *d, fontinfo *font, FT_Pos advance, FT_Pos kern) {
    auto &slot = d->steps[MixBits(uint64_t(advance) * 0x9E3779B97F4A7C15ull ^ uint64_t(kern)) %
                          (sizeof d->steps / sizeof d->steps[0])];
    if (slot.used && slot.advance == advance && slot.kern == kern && slot.scalex == font->scalex)
        return slot.step;
    slot.advance = advance;
    slot.kern = kern;
    slot.scalex = font->scalex;
    slot.step = StepOf(d, font, advance, kern);
    slot.used = 1;
    return slot.step;
}

FT_UInt CharIndex(inbuiltfontinfo *d, uint32_t code) {
    if (code < 256) {
        if (!d->charindex[code]) d->charindex[code] = FT_Get_Char_Index(d->face, code) + 1;
        return d->charindex[code] - 1;
    }
    try {
        if (!d->wideindex) d->wideindex = new std::unordered_map<uint32_t, uint32_t>;
        auto [at, added] = d->wideindex->try_emplace(code, 0);
        if (added) at->second = FT_Get_Char_Index(d->face, code);
        return at->second;
    } catch (const std::bad_alloc &) {
        return FT_Get_Char_Index(d->face, code);
    }
}

// Unscaled kerning of a pair of glyphs, 0 when either is missing.
FT_Pos Kerning(inbuiltfontinfo *d, FT_UInt left, FT_UInt right) {
    if (!left || !right) return 0;
    uint64_t pair = (uint64_t(left) << 32 | right) + 1;
    auto &slot = d->kerns[MixBits(pair) % (sizeof d->kerns / sizeof d->kerns[0])];
    if (slot.pair == pair) return slot.kern;
    FT_Vector kern{0, 0};
    FT_Get_Kerning(d->face, left, right, FT_KERNING_UNSCALED, &kern);
    slot.pair = pair;
    slot.kern = kern.x;
    return kern.x;
}

// The pen through a run: each glyph's step waits for the next glyph, as the kerning between them is
// part of it.
struct peninfo {
    int64_t pen;
    FT_UInt lastindex;
    FT_Pos lastadvance;
    bool haslast;
};

// Moves the pen to the glyph of code and renders it; draw receives the pen position and the rendering.
// A glyph that cannot be rendered takes no room.
template <typename F>
void WalkGlyph(inbuiltfontinfo *d, fontinfo *font, uint32_t code, int32_t flags, peninfo &p, F draw) {
    FT_UInt index = CharIndex(d, code);
    if (p.haslast) {
        p.pen +=
            CachedStep(d, font, p.lastadvance, FT_HAS_KERNING(d->face) ? Kerning(d, p.lastindex, index) : 0);
        p.haslast = false;
    }
    int32_t left, top;
    FT_Pos advance;
    const FT_Bitmap *bitmap;
    if (RenderInbuiltGlyph(d, code, index, flags, &left, &top, &advance, &bitmap)) return;
    draw(code, p.pen, left, top, bitmap);
    p.lastindex = index;
    p.lastadvance = advance;
    p.haslast = true;
}

// Where the pen stands after the run.
int64_t PenAfter(inbuiltfontinfo *d, fontinfo *font, const peninfo &p) {
    return p.haslast ? p.pen + CachedStep(d, font, p.lastadvance, 0) : p.pen;
}

// Walks the run, rendering each glyph; draw receives each glyph's pen position and rendering.
template <typename F>
int64_t WalkRun(inbuiltfontinfo *d, fontinfo *font, const runtext &run, int32_t flags, F draw) {
    peninfo p{};
    for (int32_t i = 0; i < run.count; i++)
        WalkGlyph(d, font, run.codes[i], flags, p, draw);
    return PenAfter(d, font, p);
}

int32_t Clamp(int64_t v) {
    return int32_t(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

void DrawGlyph(bitmapinfo *target, int64_t gx, int64_t gy, const FT_Bitmap *b, const textcliprectinfo *clip,
               int32_t colour) {
    if (gx < INT_MIN / 2 || gx > INT_MAX / 2 || gy < INT_MIN / 2 || gy > INT_MAX / 2) return;
    int32_t sx = 0, sy = 0, tx = int32_t(gx), ty = int32_t(gy), w = int32_t(b->width), h = int32_t(b->rows);
    if (!b->buffer || !ClipGlyphRect(&sx, &sy, &tx, &ty, &w, &h, clip, target->width, target->height)) return;
    if (b->pixel_mode == FT_PIXEL_MODE_MONO) {
        if (colour != -1) {
            FillThroughMask(nullptr, sx, sy, target, tx, ty, w, h, uint32_t(colour), b->buffer, b->pitch);
        } else if (target->kind != BITMAP_ALPHA) {
            CombineMaskRect(nullptr, sx, sy, target, tx, ty, w, h, MASKVISIBLE, b->buffer, b->pitch);
        } else {
            // A face's own 1-bit glyph stays 1-bit in an anti-aliased rendering: its bits are full coverage.
            planeinfo p = GetPlane(target);
            if (!PlaneCovers(p, tx, ty, w, h)) return;
            for (int32_t j = 0; j < h; j++) {
                const uint8_t *src = b->buffer + ptrdiff_t(sy + j) * b->pitch;
                uint8_t *dst = p.pixels + ptrdiff_t(ty + j) * p.bytesperrow + tx;
                for (int32_t i = 0; i < w; i++)
                    if (src[(sx + i) >> 3] & (0x80 >> ((sx + i) & 7))) dst[i] = 255;
            }
        }
    } else if (b->pixel_mode == FT_PIXEL_MODE_GRAY) {
        if (colour != -1) {
            BltAlphaChannel(nullptr, sx, sy, target, tx, ty, w, h, uint32_t(colour), ALPHACHANNEL_BLEND,
                            nullptr, 0, nullptr, 0, nullptr, b->buffer, b->pitch);
            return;
        }
        planeinfo p = GetPlane(target);
        if (!PlaneCovers(p, tx, ty, w, h)) return;
        if (target->kind == BITMAP_MASK) {
            // A face's own 8-bit glyph stays 8-bit in a monochrome rendering: a level of at least half is a
            // set bit, as a monochrome outline sets the pixels whose centres it covers.
            for (int32_t j = 0; j < h; j++) {
                const uint8_t *src = b->buffer + ptrdiff_t(sy + j) * b->pitch + sx;
                uint8_t *dst = p.pixels + ptrdiff_t(ty + j) * p.bytesperrow;
                for (int32_t i = 0; i < w; i++)
                    if (src[i] >= 128) dst[(tx + i) >> 3] |= uint8_t(0x80 >> ((tx + i) & 7));
            }
            return;
        }
        if (target->kind != BITMAP_ALPHA) return;
        for (int32_t j = 0; j < h; j++) {
            const uint8_t *src = b->buffer + ptrdiff_t(sy + j) * b->pitch + sx;
            uint8_t *dst = p.pixels + ptrdiff_t(ty + j) * p.bytesperrow + tx;
            for (int32_t i = 0; i < w; i++)
                if (src[i]) dst[i] = src[i];
        }
    }
}

// One glyph's part of a run drawn at once: where its clipped rectangle lies in the target and in the glyph.
struct placedglyphinfo {
    const FT_Bitmap *bitmap;
    int32_t sx, sy, tx, ty, w, h;
};

// Draws an anti-aliased run in a colour with one blend of the run's coverage, gathered in a buffer first,
// instead of a blend a glyph: 1 when drawn. The pixels are the same as glyph by glyph only where no two
// glyphs cover one pixel; where they do, or a glyph is not kept in the cache (its rendering would not last
// until the blend), the glyphs are blended one by one after all.
bool DrawRunAtOnce(inbuiltfontinfo *d, fontinfo *font, bitmapinfo *target, int32_t x, int32_t y,
                   const runtext &run, int32_t flags, const textcliprectinfo *clip, int32_t colour) {
    if (!d->cache || (flags & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC)) || !(flags & FONTSTYLE_ANTIALIAS) ||
        run.count < 2)
        return false;
    for (int32_t i = 0; i < run.count; i++)
        if (run.codes[i] > 255) return false;
    std::vector<placedglyphinfo> placed;
    int32_t x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN;
    bool mono = false;  // a face's own 1-bit bitmaps are filled, not blended
    try {
        placed.reserve(size_t(run.count));
        peninfo p{};
        for (int32_t i = 0; i < run.count; i++)
            WalkGlyph(d, font, run.codes[i], flags, p,
                      [&](uint32_t, int64_t pen, int32_t left, int32_t top, const FT_Bitmap *b) {
                          int64_t gx = int64_t(x) + pen + left, gy = int64_t(y) + font->baseline - top;
                          if (gx < INT_MIN / 2 || gx > INT_MAX / 2 || gy < INT_MIN / 2 || gy > INT_MAX / 2)
                              return;
                          if (b->pixel_mode == FT_PIXEL_MODE_MONO) mono = true;
                          if (b->pixel_mode != FT_PIXEL_MODE_GRAY || !b->buffer) return;
                          placedglyphinfo g{
                              b, 0, 0, int32_t(gx), int32_t(gy), int32_t(b->width), int32_t(b->rows)};
                          if (!ClipGlyphRect(&g.sx, &g.sy, &g.tx, &g.ty, &g.w, &g.h, clip, target->width,
                                             target->height))
                              return;
                          placed.push_back(g);
                          x1 = std::min(x1, g.tx), y1 = std::min(y1, g.ty);
                          x2 = std::max(x2, g.tx + g.w), y2 = std::max(y2, g.ty + g.h);
                      });
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (mono) return false;
    if (placed.empty()) return true;
    bool overlap = false;
    for (const placedglyphinfo &g : placed)
        if (g.bitmap == &d->face->glyph->bitmap) return false;  // not cached: drawn again glyph by glyph
    std::vector<uint8_t> coverage;
    const int32_t bw = x2 - x1, bh = y2 - y1;
    try {
        coverage.assign(size_t(bw) * size_t(bh), 0);
    } catch (const std::bad_alloc &) {
        overlap = true;
    }
    for (size_t k = 0; k < placed.size() && !overlap; k++) {
        const placedglyphinfo &g = placed[k];
        for (int32_t j = 0; j < g.h && !overlap; j++) {
            const uint8_t *src = g.bitmap->buffer + ptrdiff_t(g.sy + j) * g.bitmap->pitch + g.sx;
            uint8_t *dst = coverage.data() + size_t(g.ty - y1 + j) * size_t(bw) + size_t(g.tx - x1);
            for (int32_t i = 0; i < g.w; i++) {
                if (!src[i]) continue;
                if (dst[i]) overlap = true;
                dst[i] = src[i];
            }
        }
    }
    if (!overlap) {
        BltAlphaChannel(nullptr, 0, 0, target, x1, y1, bw, bh, uint32_t(colour), ALPHACHANNEL_BLEND, nullptr,
                        0, nullptr, 0, nullptr, coverage.data(), bw);
        return true;
    }
    for (const placedglyphinfo &g : placed)
        BltAlphaChannel(nullptr, g.sx, g.sy, target, g.tx, g.ty, g.w, g.h, uint32_t(colour),
                        ALPHACHANNEL_BLEND, nullptr, 0, nullptr, 0, nullptr, g.bitmap->buffer,
                        g.bitmap->pitch);
    return true;
}

// The run's underline (FONTSTYLE_UNDERLINED): a bar as wide as the run's advance at the face's own
// underline position and thickness, in the glyphs' scale.
void DrawUnderline(inbuiltfontinfo *d, fontinfo *font, bitmapinfo *target, int64_t x, int32_t y,
                   int64_t advance, const textcliprectinfo *clip, int32_t colour) {
    FT_Face face = d->face;
    if (advance <= 0 || x < INT_MIN / 2 || x > INT_MAX / 2 || advance > INT_MAX / 2) return;
    double scale = double(face->size->metrics.y_scale) / 65536.0 / 64.0 * font->scaley;
    underlinerowsinfo u = UnderlineRows(face->underline_position, face->underline_thickness, scale);
    int32_t sx = 0, sy = 0, tx = int32_t(x), ty = int32_t(int64_t(y) + font->baseline + u.top);
    int32_t w = int32_t(advance), h = u.rows;
    if (!ClipGlyphRect(&sx, &sy, &tx, &ty, &w, &h, clip, target->width, target->height)) return;
    if (colour != -1)
        FillBitMapRect(target, tx, ty, w, h, uint32_t(colour) & 0xFFFFFF);
    else if (target->kind == BITMAP_ALPHA)
        FillAlphaRect(target, tx, ty, w, h, 255);
    else if (target->kind == BITMAP_MASK)
        FillMaskRect(target, tx, ty, w, h, MASKVISIBLE);
}

}  // namespace

// The draw library and the font layer each start the engine; it stops when the last of them is done, so
// that fonts opened through one stay valid while the other shuts down first.
static int32_t FreeTypeUsers = 0;
static int32_t FailFreeTypeStart = 0;

void FailFreeTypeStartForTests(int32_t fail) {
    FailFreeTypeStart = fail;
}

static bool MakeFreeTypeLibrary() {
    if (!FreeTypeLibrary && (FailFreeTypeStart || FT_Init_FreeType(&FreeTypeLibrary))) {
        FreeTypeLibrary = nullptr;
        return false;
    }
    return true;
}

int32_t InitInbuiltFontEngine() {
    if (!MakeFreeTypeLibrary()) return ERR_FT2;
    FreeTypeUsers++;
    return 0;
}

void InitInbuiltFontEngineLater() {
    FreeTypeUsers++;
}

FT_Library UseFreeType() {
    if (!FreeTypeLibrary && FreeTypeUsers > 0) MakeFreeTypeLibrary();
    return FreeTypeLibrary;
}

int32_t ReadyFreeType() {
    return UseFreeType() ? 0 : ERR_FT2;
}

void DoneInbuiltFontEngine() {
    if (FreeTypeUsers > 0 && --FreeTypeUsers > 0) return;
    FreeTypeUsers = 0;
    if (FreeTypeLibrary) FT_Done_FreeType(FreeTypeLibrary);
    FreeTypeLibrary = nullptr;
}

int32_t OpenInbuiltFont(const char *name, int32_t size, int32_t cache, fontinfo *font) {
    if (!UseFreeType() || !name) return 0;
    auto *d = static_cast<inbuiltfontinfo *>(AllocateMemory(sizeof(inbuiltfontinfo), 1));
    if (!d) return 0;
    d->cache = cache;
    if (OpenFace(d, name) != 0 || !SizeFace(d, font, size)) {
        FreeInbuiltFontData(d);
        return 0;
    }
    font->kind = FONTKIND_INBUILT;
    font->size = size;
    font->antialiascapable = 1;
    font->scalable = 1;
    font->enginedata = d;
    const char *family = d->face->family_name ? d->face->family_name : "";
    const char *style = d->face->style_name ? d->face->style_name : "";
    if (*style && !NormalizeStyleName(style))
        snprintf(font->name, sizeof font->name, "%s %s", family, style);
    else
        snprintf(font->name, sizeof font->name, "%s", family);
    return 1;
}

void CloseInbuiltFont(fontinfo *font) {
    if (!DataOf(font)) return;
    FreeInbuiltFontData(DataOf(font));
    font->enginedata = nullptr;
}

int32_t RenderInbuiltFontText(fontinfo *font, bitmapinfo *target, int32_t x, int32_t y, const char *text,
                              int32_t length, int32_t flags, int32_t encoding, const textcliprectinfo *clip,
                              int32_t colour) {
    inbuiltfontinfo *d = DataOf(font);
    if (!d || !target) return 0;
    runtext run(text, length, encoding);
    const bool underline = flags & FONTSTYLE_UNDERLINED;
    if (colour != -1 && !underline && DrawRunAtOnce(d, font, target, x, y, run, flags, clip, colour))
        return 0;
    int64_t advance = WalkRun(
        d, font, run, flags, [&](uint32_t, int64_t pen, int32_t left, int32_t top, const FT_Bitmap *b) {
            DrawGlyph(target, int64_t(x) + pen + left, int64_t(y) + font->baseline - top, b, clip, colour);
        });
    if (underline) DrawUnderline(d, font, target, x, y, advance, clip, colour);
    return 0;
}

int32_t MeasureInbuiltFontText(fontinfo *font, const char *text, int32_t length, int32_t flags,
                               int32_t encoding, textextentinfo *extent) {
    textmeasureinfo measure;
    StartTextMeasure(&measure, flags, encoding);
    return MeasureMoreInbuiltFontText(font, text, length, &measure, extent);
}

int32_t MeasureMoreInbuiltFontText(fontinfo *font, const char *text, int32_t length, textmeasureinfo *m,
                                   textextentinfo *extent) {
    inbuiltfontinfo *d = DataOf(font);
    if (!d) return 0;
    if (length < 0) length = 0;
    // UTF-8 text with a bad sequence anywhere is read a byte a character as a whole; a cut after a byte
    // of a sequence would read it in two halves.
    bool utf8 = m->encoding == FONTENCODING_UTF8;
    if (m->measured > length ||
        (utf8 && m->measured > 0 && static_cast<uint8_t>(text[m->measured - 1]) >= 0x80))
        StartTextMeasure(m, m->flags, m->encoding);
    const int32_t from = m->measured;
    runtext run(text + from, length - from, utf8 && !m->bytewise ? FONTENCODING_UTF8 : FONTENCODING_LATIN1);
    if (utf8 && !m->bytewise && length > from && !run.utf8) {
        m->bytewise = 1;
        if (from > 0) {
            // What was read as UTF-8 is read again a byte a character.
            StartTextMeasure(m, m->flags, m->encoding);
            m->bytewise = 1;
            return MeasureMoreInbuiltFontText(font, text, length, m, extent);
        }
    }
    peninfo p{m->pen, FT_UInt(m->lastindex), FT_Pos(m->lastadvance), m->haslast != 0};
    for (int32_t i = 0; i < run.count; i++)
        WalkGlyph(d, font, run.codes[i], m->flags, p,
                  [&](uint32_t code, int64_t pen, int32_t gl, int32_t gt, const FT_Bitmap *b) {
                      if (code == 32) return;
                      if (pen + gl < m->left) m->left = pen + gl;
                      if (pen + gl + int64_t(b->width) > m->right) m->right = pen + gl + int64_t(b->width);
                      if (-gt < m->top) m->top = -gt;
                      if (int64_t(b->rows) - gt > m->bottom) m->bottom = int64_t(b->rows) - gt;
                  });
    m->measured = length;
    m->pen = p.pen;
    m->lastindex = p.lastindex;
    m->lastadvance = p.lastadvance;
    m->haslast = p.haslast;
    extent->advance = Clamp(PenAfter(d, font, p));
    extent->height = font->height;
    extent->left = m->left == 10000 ? 0 : Clamp(m->left);
    extent->top = m->top == 10000 ? 0 : Clamp(m->top);
    extent->right = Clamp(m->right);
    extent->bottom = Clamp(m->bottom);
    return 0;
}

int32_t GetInbuiltFontKerning(fontinfo *font, const char *pair, int32_t encoding) {
    inbuiltfontinfo *d = DataOf(font);
    if (!d || !pair || !FT_HAS_KERNING(d->face)) return 0;
    runtext run(pair, int32_t(strlen(pair)), encoding);
    if (run.count != 2) return 0;
    FT_UInt a = FT_Get_Char_Index(d->face, run.codes[0]), b = FT_Get_Char_Index(d->face, run.codes[1]);
    FT_Vector kern{0, 0};
    if (!a || !b || d->face->units_per_EM == 0 || FT_Get_Kerning(d->face, a, b, FT_KERNING_UNSCALED, &kern))
        return 0;
    int64_t pixelsize = int64_t(d->resx) * d->charsize / 72;
    return Clamp(int64_t(kern.x) * 65536 / d->face->units_per_EM * pixelsize / 65536);
}

void SetInbuiltFontScale(fontinfo *font, double sx, double sy) {
    inbuiltfontinfo *d = DataOf(font);
    if (!d) return;
    FreeGlyphs(d);
    FT_Matrix m{FT_Fixed(Truncate(sx * 65536)), 0, 0, FT_Fixed(Truncate(sy * 65536))};
    FT_Set_Transform(d->face, &m, nullptr);
    font->baseline = BaselineEstimate(d->face, font->height);
}

void FreeInbuiltGlyphCache(fontinfo *font) {
    if (inbuiltfontinfo *d = DataOf(font)) FreeGlyphs(d);
}

FT_Face GetInbuiltFontFace(fontinfo *font) {
    inbuiltfontinfo *d = DataOf(font);
    return d ? d->face : nullptr;
}

int32_t GetInbuiltCharacterSize(fontinfo *font) {
    inbuiltfontinfo *d = DataOf(font);
    return d ? d->charsize : 0;
}

int32_t CountInbuiltCachedGlyphs(fontinfo *font) {
    inbuiltfontinfo *d = DataOf(font);
    int32_t n = 0;
    if (d)
        for (auto &mode : d->glyphs)
            for (cachedglyphinfo &g : mode)
                n += g.glyph != nullptr;
    return n;
}

}  // namespace qv
