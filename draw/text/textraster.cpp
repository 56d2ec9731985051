// The rasteriser: every run drawn with its style into one picture, a pixel bitmap with a 1-bit mask or an
// 8-bit alpha plane. Shadow first, then the edge, then the text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "draw/fonts/fontengine.h"
#include "draw/text/textinternal.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"

namespace qv {
namespace {

void ShadowOffset(const textstyleinfo &s, int32_t *dx, int32_t *dy) {
    static constexpr int8_t kX[8] = {0, 1, 1, 1, 0, -1, -1, -1}, kY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    uint32_t d = uint32_t(s.shadowdir) > 7 ? uint32_t(TEXTSHADOW_SOUTHEAST) : uint32_t(s.shadowdir);
    *dx = kX[d] * s.shadowsize;
    *dy = kY[d] * s.shadowsize;
}

bool GetBit(const planeinfo &p, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < p.width && y < p.height &&
           (p.pixels[y * p.bytesperrow + x / 8] & (0x80 >> (x & 7)));
}
void SetBit(const planeinfo &p, int32_t x, int32_t y) {
    if (x >= 0 && y >= 0 && x < p.width && y < p.height)
        p.pixels[y * p.bytesperrow + x / 8] |= uint8_t(0x80 >> (x & 7));
}

struct rasterinfo {
    bitmapinfo *picture = nullptr, *mask = nullptr, *alpha = nullptr;
    bitmapinfo *glyph = nullptr, *second = nullptr;
    bitmapinfo *glyphpixels = nullptr;  // colour bitmap fonts: the glyphs' own pixels, shaped by glyph
    int32_t W = 0, H = 0, B = 0, GH = 0;
    int32_t RW = 0;  // the columns of the glyph plane the current run uses
    // The part of the glyph plane that the text is painted and merged from: outside it the plane is 0.
    int32_t u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int32_t SW = 0;  // the columns of the sum plane the current edge uses
    std::vector<uint32_t> sums;
    int32_t sumwidth = 0, sumheight = 0;

    // Marks the picture's mask, or its alpha with the colour's opacity, where the 1-bit plane is set.
    void MarkCoverage(bitmapinfo *plane, int32_t tx, int32_t ty, uint32_t colour) {
        int32_t sx = 0, sy = 0, w = RW, h = GH;
        if (!ClipRectPair(&sx, &sy, &tx, &ty, &w, &h, RW, GH, W, H)) return;
        if (alpha)
            MaskToAlphaValue(plane, sx, sy, alpha, tx, ty, w, h, int32_t(255 - (colour >> 24)));
        else
            CombineMaskRect(plane, sx, sy, mask, tx, ty, w, h, MASKVISIBLE, nullptr, 0);
    }
    // Paints the colour through a 1-bit plane at (tx, ty) and marks the picture's mask or alpha.
    void PaintGlyphMask(bitmapinfo *plane, int32_t tx, int32_t ty, uint32_t colour) {
        int32_t sx = 0, sy = 0, w = RW, h = GH, x = tx, y = ty;
        if (!ClipRectPair(&sx, &sy, &x, &y, &w, &h, RW, GH, W, H)) return;
        FillThroughMask(plane, sx, sy, picture, x, y, w, h, colour & 0xFFFFFF, nullptr, 0);
        MarkCoverage(plane, tx, ty, colour);
    }
    // A colour font's own pixels through its glyph mask, row r moved by shifts[r] (italic), then marked
    // through the (slanted) plane.
    void PaintColourGlyphs(bitmapinfo *plane, int32_t tx, int32_t ty, const int32_t *shifts,
                           uint32_t colour) {
        for (int32_t r = 0; r < GH; r++) {
            int32_t sx = 0, sy = r, x = tx + (shifts ? shifts[r] : 0), y = ty + r, w = RW, h = 1;
            if (ClipRectPair(&sx, &sy, &x, &y, &w, &h, RW, GH, W, H))
                BlitMasked(glyphpixels, sx, sy, picture, x, y, w, h, glyph);
        }
        MarkCoverage(plane, tx, ty, colour);
    }
    // Paints the colour through the glyph alpha at (tx, ty).
    void PaintAlpha(int32_t tx, int32_t ty, uint32_t colour, int32_t mode) {
        BltAlphaChannelClipped(glyph, u0, v0, picture, tx + u0, ty + v0, u1 - u0, v1 - v0, RW, GH, W, H,
                               colour & 0xFFFFFF, mode, nullptr, 0, nullptr, 0, nullptr);
    }
    // The sum plane of an edge of size e: cell (u, v) holds the sum of the glyph alpha over the offsets
    // (i, j), 0 <= i, j <= 2e, that bring a glyph pixel there, summed as a row pass and a column pass of
    // running sums (the same integers as adding the plane at every offset).
    void AccumulateAlphaRect(int32_t e) {
        planeinfo g = GetPlane(glyph);
        size_t sw = size_t(sumwidth);
        for (int32_t v = 0; v < GH && v < sumheight; v++) {
            uint32_t run = 0;
            uint32_t *row = &sums[size_t(v) * sw];
            for (int32_t u = 0; u < SW; u++) {
                if (u < RW) run += g.pixels[v * g.bytesperrow + u];
                if (u - 2 * e - 1 >= 0 && u - 2 * e - 1 < RW)
                    run -= g.pixels[v * g.bytesperrow + u - 2 * e - 1];
                row[u] = run;
            }
        }
        std::vector<uint32_t> column(static_cast<size_t>(sumheight));
        for (int32_t u = 0; u < SW; u++) {
            uint32_t run = 0;
            for (int32_t v = 0; v < sumheight; v++) {
                uint32_t h = v < GH ? sums[size_t(v) * sw + size_t(u)] : 0;
                column[size_t(v)] = h;
                run += h;
                if (v - 2 * e - 1 >= 0) run -= column[size_t(v - 2 * e - 1)];
                sums[size_t(v) * sw + size_t(u)] = run;
            }
        }
    }
    // Stores the sums, divided by divisor and clamped, into the picture's alpha at (tx, ty); zero sums leave
    // the alpha alone.
    void StoreAccumulatedAlpha(int32_t tx, int32_t ty, uint32_t divisor, uint32_t colour) {
        planeinfo a = GetPlane(alpha);
        uint32_t level = 255 - (colour >> 24);
        for (int32_t v = 0; v < sumheight; v++) {
            int32_t y = ty + v;
            if (y < 0 || y >= H) continue;
            for (int32_t u = 0; u < SW; u++) {
                int32_t x = tx + u;
                uint32_t s = sums[size_t(v) * size_t(sumwidth) + size_t(u)];
                if (x < 0 || x >= W || !s) continue;
                s = std::min<uint32_t>(s / divisor, 255);
                a.pixels[y * a.bytesperrow + x] = uint8_t(level * s / 255);
            }
        }
    }
    // The anti-aliased edge of size e around the glyph whose plane origin lies at (ox, oy).
    void DrawSoftEdge(int32_t ox, int32_t oy, int32_t e, uint32_t colour, int32_t mode, bool clear) {
        SW = std::min(sumwidth, RW + 2 * e + 1);
        if (clear) AccumulateAlphaRect(e);
        if (mode == ALPHACHANNEL_STENCIL) {
            // Stencil copies at every offset paint the colour wherever some offset covers: where a sum is
            // not 0.
            bitmapinfo *cover = AllocAlphaBitMap(SW, sumheight, 1, nullptr, 0);
            if (cover) {
                planeinfo c = GetPlane(cover);
                for (int32_t v = 0; v < sumheight; v++)
                    for (int32_t u = 0; u < SW; u++)
                        if (sums[size_t(v) * size_t(sumwidth) + size_t(u)])
                            c.pixels[v * c.bytesperrow + u] = 255;
                BltAlphaChannelClipped(cover, 0, 0, picture, ox - e, oy - e, SW, sumheight, SW, sumheight, W,
                                       H, colour & 0xFFFFFF, mode, nullptr, 0, nullptr, 0, nullptr);
                FreeAlphaBitMap(cover);
            }
        } else {
            for (int32_t j = 0; j <= 2 * e; j++)
                for (int32_t i = 0; i <= 2 * e; i++)
                    PaintAlpha(ox - e + i, oy - e + j, colour, mode);
        }
        StoreAccumulatedAlpha(ox - e, oy - e, uint32_t(2 * e + 1), colour);
    }
    // Merges the glyph coverage, at the colour's opacity, into the picture's alpha.
    void MergeGlyphAlpha(int32_t ox, int32_t oy, uint32_t colour, bool over) {
        planeinfo g = GetPlane(glyph), a = GetPlane(alpha);
        uint32_t level = 255 - (colour >> 24);
        int32_t ufirst = std::max(u0, -ox), uend = std::min(u1, W - ox);
        for (int32_t v = std::max(v0, -oy); v < v1 && oy + v < H; v++) {
            const uint8_t *src = g.pixels + ptrdiff_t(v) * g.bytesperrow;
            uint8_t *dst = a.pixels + ptrdiff_t(oy + v) * a.bytesperrow;
            for (int32_t u = ufirst; u < uend; u++) {
                uint32_t c = src[u];
                if (!c) continue;
                c = c * level / 255;
                uint8_t &t = dst[ox + u];
                t = uint8_t(over ? t + c - t * c / 255 : c);
            }
        }
    }
};

void FreeRaster(rasterinfo &r, bool all) {
    FreeMaskBitMap(r.second);
    FreePixelBitMap(r.glyphpixels);
    r.glyphpixels = nullptr;
    if (r.glyph && r.glyph->kind == BITMAP_ALPHA)
        FreeAlphaBitMap(r.glyph);
    else
        FreeMaskBitMap(r.glyph);
    r.glyph = r.second = nullptr;
    if (all) {
        FreePixelBitMap(r.picture);
        FreeMaskBitMap(r.mask);
        FreeAlphaBitMap(r.alpha);
        r.picture = r.mask = r.alpha = nullptr;
    }
}

bool ClearPixels(bitmapinfo *bitmap) {
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return false;
    memset(lock.pixels, 0, size_t(lock.rowstride) * size_t(lock.bytesperpixel) * size_t(lock.height));
    UnlockBitMapPixels(&lock);
    return true;
}

// How far italic moves row r: floor((baseline - 1 - r) / 2).
int32_t ItalicShift(int32_t baseline, int32_t r) {
    int32_t n = baseline - 1 - r;
    return n >= 0 ? n / 2 : -((-n + 1) / 2);
}

// The emulated styles of a 1-bit glyph: bold ORs it at x offsets 0 and 1; italic shifts row r right by
// floor((baseline - 1 - r) / 2).
void EmulateStyles(const planeinfo &g, const planeinfo &s, int32_t width, int32_t height, int32_t baseline,
                   bool bold, bool italic) {
    for (int32_t r = 0; r < height; r++) {
        int32_t shift = italic ? ItalicShift(baseline, r) : 0;
        for (int32_t x = 0; x < width; x++) {
            if (!GetBit(g, x, r)) continue;
            SetBit(s, x + shift, r);
            if (bold) SetBit(s, x + shift + 1, r);
        }
    }
}

}  // namespace

int32_t RasteriseText(const textlayoutinfo &L, bitmapinfo **bitmap, bitmapinfo **maskout,
                      bitmapinfo **alphaout) {
    rasterinfo R;
    R.W = L.width;
    R.H = L.height;
    bool aa = L.anyantialias, usealpha = aa || L.needsalpha;
    R.picture = AllocPixelBitMap(R.W, R.H, 0, nullptr);
    if (!R.picture || !ClearPixels(R.picture)) {
        FreeRaster(R, true);
        return ERR_BITMAP;
    }
    if (usealpha)
        R.alpha = AllocAlphaBitMap(R.W, R.H, 1, nullptr, 0);
    else
        R.mask = AllocMaskBitMap(R.picture, R.W, R.H, 1, nullptr, 0);
    if (!R.alpha && !R.mask) {
        FreeRaster(R, true);
        return ERR_ALLOCMASK;
    }
    if (!L.empty) {
        fontinfo *font = L.font;
        int32_t fh = font->height;
        R.B = std::max(1, L.rightend - L.minleft);
        R.GH = fh + 1;
        R.glyph = aa ? AllocAlphaBitMap(R.B, R.GH, 1, nullptr, 0)
                     : AllocMaskBitMap(nullptr, R.B, R.GH, 1, nullptr, 0);
        bool colourfont = font->kind == FONTKIND_COLOURBITMAP && !aa;
        if (colourfont) R.glyphpixels = AllocPixelBitMap(R.B, R.GH, 0, nullptr);
        if (!aa && L.boldoritalic) R.second = AllocMaskBitMap(nullptr, R.B, R.GH, 1, nullptr, 0);
        try {
            if (aa && L.maxedge) {
                R.sumwidth = R.B + 1 + 2 * L.maxedge;
                R.sumheight = fh + 2 + 2 * L.maxedge;
                R.sums.assign(size_t(R.sumwidth) * size_t(R.sumheight), 0u);
            }
        } catch (const std::bad_alloc &) {
            FreeRaster(R, true);
            return ERR_MEM;
        }
        if (!R.glyph || (!aa && L.boldoritalic && !R.second) || (colourfont && !R.glyphpixels)) {
            FreeRaster(R, true);
            return ERR_MEM;
        }
        for (size_t k = 0; k < L.runs.size(); k++) {
            const textruninfo &run = L.runs[k];
            const textstyleinfo &st = run.style;
            const textmetricsinfo &m = run.metrics;
            int32_t gx = -std::min(m.left, 0);
            int32_t ox = run.x - L.minleft - gx, oy = run.y - L.mintop;
            bool bold =
                (st.style & TEXTSTYLE_BOLD) && !EngineDrawsStyle(font, TEXTSTYLE_BOLD) && !aa && !colourfont;
            bool italic = (st.style & TEXTSTYLE_ITALIC) && !EngineDrawsStyle(font, TEXTSTYLE_ITALIC) && !aa;
            bool underline =
                (st.style & TEXTSTYLE_UNDERLINED) && !EngineDrawsStyle(font, TEXTSTYLE_UNDERLINED);
            // The underline reaches the next underlined run of a justified line.
            int32_t bar = m.advance;
            if (underline && k + 1 < L.runs.size()) {
                const textruninfo &next = L.runs[k + 1];
                if (next.y == run.y && (next.style.style & TEXTSTYLE_UNDERLINED))
                    bar = std::max(bar, next.x + next.metrics.left - run.x);
            }
            // Only the run's columns are cleared and painted: bold and italic add at most a line height.
            R.RW = int32_t(std::min<int64_t>(R.B, int64_t(gx) + std::max(m.width, bar) + fh + 2));
            if (aa)
                FillAlphaRect(R.glyph, 0, 0, R.RW, R.GH, 0);
            else
                FillMaskRect(R.glyph, 0, 0, R.RW, R.GH, MASKINVISIBLE);
            // The styles the engine draws itself go to it, so that each is drawn once.
            int32_t flags =
                st.style &
                (FONTSTYLE_ANTIALIAS | (EngineDrawsStyle(font, TEXTSTYLE_BOLD) ? FONTSTYLE_BOLD : 0) |
                 (EngineDrawsStyle(font, TEXTSTYLE_ITALIC) ? FONTSTYLE_ITALIC : 0) |
                 (EngineDrawsStyle(font, TEXTSTYLE_UNDERLINED) ? FONTSTYLE_UNDERLINED : 0));
            textcliprectinfo clip{0, 0, R.RW, R.GH};
            if (colourfont) FillBitMapRect(R.glyphpixels, 0, 0, R.RW, R.GH, 0);
            if (int32_t error = RenderFontText(
                    font, colourfont ? R.glyphpixels : R.glyph, colourfont ? R.glyph : nullptr, gx, 0,
                    L.buffer.data() + run.start, run.length, flags, L.encoding, &clip, -1)) {
                FreeRaster(R, true);
                return error;
            }
            // Plain anti-aliased text of the built-in engine lies within its measured ink; anything drawn
            // around it (underline, shadow, edge) may reach the whole plane.
            R.u0 = 0, R.v0 = 0, R.u1 = R.RW, R.v1 = R.GH;
            if (aa && font->kind == FONTKIND_INBUILT &&
                !(st.style & (TEXTSTYLE_UNDERLINED | TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE))) {
                auto within = [](int64_t v, int32_t low, int32_t high) {
                    return int32_t(std::clamp<int64_t>(v, low, high));
                };
                R.u0 = within(int64_t(gx) + m.left, 0, R.RW);
                R.u1 = within(int64_t(gx) + m.right, R.u0, R.RW);
                R.v0 = within(int64_t(font->baseline) + m.top, 0, R.GH);
                R.v1 = within(int64_t(font->baseline) + m.bottom, R.v0, R.GH);
            }
            bitmapinfo *plane = R.glyph;
            if (bold || italic) {
                FillMaskRect(R.second, 0, 0, R.RW, R.GH, MASKINVISIBLE);
                EmulateStyles(GetPlane(R.glyph), GetPlane(R.second), R.RW, R.GH, font->baseline, bold,
                              italic);
                plane = R.second;
            }
            if (underline) {
                int32_t d = fh - font->baseline, t = d / 3 + (d >= -2 && d <= 2 ? 1 : 0);
                int32_t row = font->baseline + t, rows = t;
                if (d == 0) row = font->baseline, rows = 1;
                if (d == 1) row = font->baseline + 1, rows = 1;
                int32_t bw = std::min(bar, R.RW - gx);
                if (row < 0) rows += row, row = 0;
                rows = std::min(rows, R.GH - row);
                if (bw > 0 && rows > 0) {
                    if (aa) {
                        FillAlphaRect(plane, gx, row, bw, rows, 255);
                    } else {
                        FillMaskRect(plane, gx, row, bw, rows, MASKVISIBLE);
                        if (colourfont) {
                            // The bar is part of the colour glyphs: in the run's colour.
                            FillMaskRect(R.glyph, gx, row, bw, rows, MASKVISIBLE);
                            FillThroughMask(R.glyph, gx, row, R.glyphpixels, gx, row, bw, rows,
                                            st.colour & 0xFFFFFF, nullptr, 0);
                        }
                    }
                }
            }
            int32_t e = st.edgesize;
            bool edge = st.style & TEXTSTYLE_EDGE, shadow = st.style & TEXTSTYLE_SHADOW;
            if (shadow) {
                int32_t dx, dy;
                ShadowOffset(st, &dx, &dy);
                if (!aa) {
                    if (edge) {
                        for (int32_t i = -e; i <= e; i++)
                            for (int32_t j = -e; j <= e; j++)
                                R.PaintGlyphMask(plane, ox + dx + i, oy + dy + j, st.shadowcolour);
                    } else {
                        R.PaintGlyphMask(plane, ox + dx, oy + dy, st.shadowcolour);
                    }
                } else if (edge) {
                    R.DrawSoftEdge(ox + dx, oy + dy, e, st.shadowcolour, ALPHACHANNEL_STENCIL, true);
                } else {
                    R.PaintAlpha(ox + dx, oy + dy, st.shadowcolour, ALPHACHANNEL_STENCIL);
                    R.MergeGlyphAlpha(ox + dx, oy + dy, st.shadowcolour, false);
                }
            }
            if (edge) {
                if (!aa) {
                    for (int32_t i = -e; i <= e; i++)
                        for (int32_t j = -e; j <= e; j++) {
                            if (ox + i < 0 || oy + j < 0) {
                                fputs("ERROR! EDGEDRAW CALLED WITH NEGATIVE X/Y!\n", stdout);
                                break;
                            }
                            R.PaintGlyphMask(plane, ox + i, oy + j, st.edgecolour);
                        }
                } else {
                    R.DrawSoftEdge(ox, oy, e, st.edgecolour,
                                   shadow ? ALPHACHANNEL_BLEND : ALPHACHANNEL_STENCIL, !shadow);
                }
            }
            if (colourfont) {
                int32_t shifts[256];
                for (int32_t r = 0; r < R.GH && r < 256; r++)
                    shifts[r] = italic ? ItalicShift(font->baseline, r) : 0;
                R.PaintColourGlyphs(plane, ox, oy, R.GH <= 256 ? shifts : nullptr, st.colour);
            } else if (!aa) {
                R.PaintGlyphMask(plane, ox, oy, st.colour);
            } else {
                R.PaintAlpha(ox, oy, st.colour, shadow || edge ? ALPHACHANNEL_BLEND : ALPHACHANNEL_STENCIL);
                R.MergeGlyphAlpha(ox, oy, st.colour, shadow || edge);
            }
        }
    }
    FreeRaster(R, false);
    *bitmap = R.picture;
    *maskout = R.mask;
    *alphaout = R.alpha;
    return 0;
}

int32_t DrawTextOnto(const textlayoutinfo &L, bitmapinfo *target, int32_t px, int32_t py,
                     const textcliprectinfo &clip) {
    fontinfo *font = L.font;
    if (L.empty || !L.anyantialias || L.needsalpha || !font || font->kind != FONTKIND_INBUILT) return -1;
    const uint32_t colour = L.runs.empty() ? 0 : L.runs[0].style.colour;
    for (const textruninfo &run : L.runs)
        if ((run.style.style & ~TEXTSTYLE_NORMAL) != TEXTSTYLE_ANTIALIAS || run.style.colour != colour ||
            (colour >> 24))
            return -1;
    // The coverage of the picture's alpha: each run drawn where its glyph plane lies, cut to the plane and to
    // its measured ink as the picture's merge cuts it, a later glyph's coverage replacing an earlier one's.
    bitmapinfo *coverage = AllocAlphaBitMap(L.width, L.height, 1, nullptr, 0);
    if (!coverage) return ERR_ALLOCMASK;
    const int32_t fh = font->height, B = std::max(1, L.rightend - L.minleft), GH = fh + 1;
    for (const textruninfo &run : L.runs) {
        const textmetricsinfo &m = run.metrics;
        int32_t gx = -std::min(m.left, 0);
        int32_t ox = run.x - L.minleft - gx, oy = run.y - L.mintop;
        int32_t RW = int32_t(std::min<int64_t>(B, int64_t(gx) + std::max(m.width, m.advance) + fh + 2));
        auto within = [](int64_t v, int32_t low, int32_t high) {
            return int32_t(std::clamp<int64_t>(v, low, high));
        };
        int32_t u0 = within(int64_t(gx) + m.left, 0, RW), u1 = within(int64_t(gx) + m.right, u0, RW);
        int32_t v0 = within(int64_t(font->baseline) + m.top, 0, GH),
                v1 = within(int64_t(font->baseline) + m.bottom, v0, GH);
        int64_t x1 = std::max<int64_t>(int64_t(ox) + u0, 0), y1 = std::max<int64_t>(int64_t(oy) + v0, 0);
        int64_t x2 = std::min<int64_t>(int64_t(ox) + u1, L.width),
                y2 = std::min<int64_t>(int64_t(oy) + v1, L.height);
        if (x1 >= x2 || y1 >= y2) continue;
        textcliprectinfo ink{int32_t(x1), int32_t(y1), int32_t(x2 - x1), int32_t(y2 - y1)};
        if (int32_t error =
                RenderFontText(font, coverage, nullptr, ox + gx, oy, L.buffer.data() + run.start, run.length,
                               run.style.style & FONTSTYLE_ANTIALIAS, L.encoding, &ink, -1)) {
            FreeAlphaBitMap(coverage);
            return error;
        }
    }
    int32_t x1 = std::max(px, clip.x), y1 = std::max(py, clip.y);
    int32_t x2 = int32_t(std::min<int64_t>(int64_t(px) + L.width, int64_t(clip.x) + clip.width));
    int32_t y2 = int32_t(std::min<int64_t>(int64_t(py) + L.height, int64_t(clip.y) + clip.height));
    if (x1 < x2 && y1 < y2) {
        planeinfo a = GetPlane(coverage);
        BltAlphaChannel(nullptr, 0, 0, target, x1, y1, x2 - x1, y2 - y1, colour & 0xFFFFFF,
                        ALPHACHANNEL_BLEND, nullptr, 0, nullptr, 0, nullptr,
                        a.pixels + ptrdiff_t(y1 - py) * a.bytesperrow + (x1 - px), a.bytesperrow);
    }
    FreeAlphaBitMap(coverage);
    return 0;
}

}  // namespace qv
