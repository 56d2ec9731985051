/*
 * Paints a display's bitmap into its view through the callbacks of a painter, and tells the back
 * end which part of the view to paint again after the picture changed.
 * PlatformRefreshLayerContents turns a changed rectangle into view units for InvalidateView;
 * DrawDisplayView does the painting. A shaped window needs CreateWindowBuffers first:
 * ApplyWindowShape then merges picture and shape into the composition bitmap that is painted. Both
 * paths read the same window record to tell whether the user is sizing the view. The glyph copies
 * at the end stand on their own.
 */
#include "platform/shell/viewdrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "platform/shell/pump.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

namespace {

constexpr uint32_t kKeepProportionsFlag = 0x8000;
constexpr uint32_t kNoLiveResizeFlag = 0x20000;

struct rectinfo {
    int32_t x, y, width, height;
};

// The far edges are added in 64 bits, so large sizes do not overflow. Rectangles that only touch
// do not intersect, and *out is then left unset.
bool Intersect(rectinfo a, rectinfo b, rectinfo *out) {
    int32_t x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    int64_t x2 = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    int64_t y2 = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    if (x2 <= x1 || y2 <= y1) return false;
    *out = {x1, y1, static_cast<int32_t>(x2 - x1), static_cast<int32_t>(y2 - y1)};
    return true;
}

// Callers pass plain differences as sizes, so a border that does not exist arrives as zero or
// negative and is skipped here.
void FillClipped(const viewpainterinfo *p, rectinfo r, rectinfo clip) {
    rectinfo part;
    if (r.width > 0 && r.height > 0 && Intersect(r, clip, &part))
        p->FillBlack(p->context, part.x, part.y, part.width, part.height);
}

bool AutoScaled(const displayarrayinfo *d) {
    return d->scaled && d->scaledwidth > 0 && d->scaledheight > 0;
}

// The largest size with the bitmap's proportions inside w x h, width first.
void FitProportions(int32_t bw, int32_t bh, int32_t w, int32_t h, int32_t *dw, int32_t *dh) {
    *dw = w;
    *dh = static_cast<int32_t>(static_cast<int64_t>(w) * bh / bw);
    // Full width is tried first. A 400 x 300 bitmap in an 800 x 300 view would need a height of
    // 600, so the height rules and the result is 400 x 300.
    if (*dh > h) {
        *dw = static_cast<int32_t>(static_cast<int64_t>(h) * bw / bh);
        *dh = h;
    }
}

void DrawLiveResize(displayarrayinfo *d, bitmapinfo *b, int32_t w, int32_t h, const viewpainterinfo *p) {
    // The offsets are the margins in the order left, top, right, bottom.
    const int32_t *m = d->scaledoffsets;
    if (d->flags & kNoLiveResizeFlag) {
        p->FillBlack(p->context, 0, 0, w, h);
        p->DrawBitmap(p->context, b, 0, 0, b->width, b->height, m[0], m[1], b->width, b->height, 0, 0);
    } else if (d->flags & kKeepProportionsFlag) {
        int32_t dw, dh;
        FitProportions(b->width, b->height, w, h, &dw, &dh);
        int32_t left = (w - dw) / 2, top = (h - dh) / 2;
        rectinfo view{0, 0, w, h};
        FillClipped(p, {0, 0, left, h}, view);
        FillClipped(p, {0, 0, w, top}, view);
        FillClipped(p, {left + dw, 0, w - dw - left, h}, view);
        FillClipped(p, {0, top + dh, w, h - dh - top}, view);
        p->DrawBitmap(p->context, b, 0, 0, b->width, b->height, left, top, dw, dh, 0, 0);
    } else {
        p->DrawBitmap(p->context, b, 0, 0, b->width, b->height, 0, 0, w, h, 0, 0);
    }
}

}  // namespace

void DrawDisplayView(displayarrayinfo *d, int32_t w, int32_t h, int32_t x, int32_t y, int32_t width,
                     int32_t height, const viewpainterinfo *p) {
    bitmapinfo *b = d->windowbitmap;
    platformwindowinfo *rec = WindowRecord(d);
    if (!b || w < 1 || h < 1) {
        p->FillBlack(p->context, 0, 0, std::max(w, 0), std::max(h, 0));
        return;
    }
    // Both are needed: without a composition bitmap there is nothing to merge the shape into, and
    // the window is painted as an opaque one.
    bool transparent = rec && rec->transparent && rec->composition;
    // The user sizes the view (through a size region until the button is let go, or the window system's
    // own frame) and the display follows on the next pump: the old picture stretches.
    if (!transparent && rec && (rec->resizepending || rec->sizestarted)) {
        DrawLiveResize(d, b, w, h, p);
        return;
    }
    rectinfo dirty;
    if (!Intersect({x, y, width, height}, {0, 0, w, h}, &dirty)) return;
    const int32_t *m = d->scaledoffsets;
    int32_t smooth = d->smoothscale ? 1 : 0;
    if (transparent) {
        bitmapinfo *c = rec->composition;
        // The shape was made for the size the window opened with; until it reopens nothing fits.
        if (c->width != w || c->height != h) return;
        rectinfo part;
        if (!Intersect(dirty, {0, 0, b->width, b->height}, &part)) return;
        // The exposed part is merged anew at each paint, from the same position in picture, shape
        // and composition, so what was drawn into the picture since then shows up.
        ApplyWindowShape(d, b, part.x, part.y, c, part.x, part.y, part.width, part.height);
        p->DrawBitmap(p->context, c, part.x, part.y, part.width, part.height, part.x, part.y, part.width,
                      part.height, smooth, 1);
        return;
    }
    FillClipped(p, {0, 0, m[0], h}, dirty);
    FillClipped(p, {0, 0, w, m[1]}, dirty);
    FillClipped(p, {w - m[2], 0, m[2], h}, dirty);
    FillClipped(p, {0, h - m[3], w, m[3]}, dirty);
    if (AutoScaled(d) && (b->width != d->scaledwidth || b->height != d->scaledheight)) {
        // The finished picture is scaled as it is shown: the whole bitmap onto the scale size (the painter
        // keeps to what the window system asked to be drawn).
        FillClipped(p, {m[0] + d->scaledwidth, m[1], w - m[2] - m[0] - d->scaledwidth, h - m[1] - m[3]},
                    dirty);
        FillClipped(p, {m[0], m[1] + d->scaledheight, w - m[2] - m[0], h - m[3] - m[1] - d->scaledheight},
                    dirty);
        rectinfo part;
        // part only decides whether to draw; the whole bitmap goes to the painter, so that a
        // partial repaint uses the same scaling as a full one.
        if (Intersect(dirty, {m[0], m[1], d->scaledwidth, d->scaledheight}, &part))
            p->DrawBitmap(p->context, b, 0, 0, b->width, b->height, m[0], m[1], d->scaledwidth,
                          d->scaledheight, smooth, 0);
        return;
    }
    // Anything the bitmap does not cover is black too (a bitmap smaller than the view).
    FillClipped(p, {m[0] + b->width, m[1], w - m[2] - m[0] - b->width, h - m[1] - m[3]}, dirty);
    FillClipped(p, {m[0], m[1] + b->height, w - m[2] - m[0], h - m[3] - m[1] - b->height}, dirty);
    rectinfo part;
    if (!Intersect(dirty, {m[0], m[1], b->width, b->height}, &part)) return;
    // The margins are taken off to get bitmap positions: view column 120 with a left margin of 100
    // is bitmap column 20.
    p->DrawBitmap(p->context, b, part.x - m[0], part.y - m[1], part.width, part.height, part.x, part.y,
                  part.width, part.height, smooth, 0);
}

int32_t CreateWindowBuffers(displayarrayinfo *d, bitmapinfo *mask, bitmapinfo *alpha) {
    platformwindowinfo *rec = WindowRecord(d);
    if (!rec) return 0;
    FreeWindowBuffers(d);
    rec->transparent = mask || alpha;
    if (!rec->transparent) return 0;
    rec->shapealpha = AllocAlphaBitMap(d->width, d->height, 1, nullptr, 0);
    if (!rec->shapealpha) return ERR_ALLOCALPHA;
    // A mask takes precedence when both are given; the alpha is then not looked at.
    if (mask) {
        MaskToAlpha(mask, 0, 0, rec->shapealpha, 0, 0, std::min(d->width, mask->width),
                    std::min(d->height, mask->height), 255);
    } else {
        bitmaplockinfo from{}, to{};
        if (LockBitMapPixels(alpha, LOCKF_READ, &from)) {
            if (LockBitMapPixels(rec->shapealpha, 0, &to)) {
                int32_t rows = std::min(alpha->height, d->height);
                // An alpha pixel is one byte, so the width is also a byte count; the strides bound
                // it when one bitmap has shorter rows.
                int32_t bytes = std::min({from.rowstride, to.rowstride, d->width});
                for (int32_t j = 0; j < rows; j++)
                    std::memcpy(static_cast<uint8_t *>(to.pixels) + int64_t{j} * to.rowstride,
                                static_cast<const uint8_t *>(from.pixels) + int64_t{j} * from.rowstride,
                                bytes);
                UnlockBitMapPixels(&to);
            }
            UnlockBitMapPixels(&from);
        }
    }
    // After an error the record stays marked transparent and keeps what was made, until
    // FreeWindowBuffers or the next call here.
    rec->composition = AllocPixelBitMap(d->width, d->height, 0, nullptr);
    if (!rec->composition) return ERR_BITMAP;
    return 0;
}

void FreeWindowBuffers(displayarrayinfo *d) {
    platformwindowinfo *rec = WindowRecord(d);
    if (!rec) return;
    FreePixelBitMap(rec->composition);
    FreeAlphaBitMap(rec->shapealpha);
    // DrawDisplayView and ApplyWindowShape test these fields, so clearing them keeps both off the
    // freed bitmaps.
    rec->composition = rec->shapealpha = nullptr;
    rec->transparent = 0;
}

// Gives the pixel as 0xAARRGGBB. For the two 32-bit formats the row stride counts pixels, hence
// the factor 4 over the whole offset.
uint32_t LoadViewPixel(const bitmaplockinfo *lock, int32_t x, int32_t y) {
    const uint8_t *p = static_cast<const uint8_t *>(lock->pixels) + (int64_t{y} * lock->rowstride + x) * 4;
    // Put together byte by byte, so the host's byte order does not matter: 80 11 22 33 in memory
    // gives 0x80112233.
    if (lock->pixelformat == PIXFMT_BGRA32)
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    if (lock->pixelformat == PIXFMT_ARGB32) return *reinterpret_cast<const uint32_t *>(p);
    // Pixels of other formats are given a full alpha.
    return 0xFF000000u | ReadLockedPixel(lock, x, y);
}

void ApplyWindowShape(displayarrayinfo *d, bitmapinfo *source, int32_t sx, int32_t sy,
                      bitmapinfo *composition, int32_t dx, int32_t dy, int32_t width, int32_t height) {
    platformwindowinfo *rec = WindowRecord(d);
    // Without a source the composition keeps its own colours and only its alpha is replaced.
    // Negative positions are refused, not clipped.
    if (!rec || !rec->shapealpha || !composition || dx < 0 || dy < 0 || sx < 0 || sy < 0) return;
    bitmaplockinfo shape{}, to{}, from{};
    if (!LockBitMapPixels(rec->shapealpha, LOCKF_READ, &shape)) return;
    if (LockBitMapPixels(composition, 0, &to)) {
        bool ownformat =
            to.bytesperpixel == 4 && (to.pixelformat == PIXFMT_BGRA32 || to.pixelformat == PIXFMT_ARGB32);
        if (ownformat && (!source || LockBitMapPixels(source, LOCKF_READ, &from))) {
            // Only what lies inside every plane.
            int32_t w = std::min({width, composition->width - dx, rec->shapealpha->width - dx});
            int32_t h = std::min({height, composition->height - dy, rec->shapealpha->height - dy});
            if (source) w = std::min(w, source->width - sx), h = std::min(h, source->height - sy);
            for (int32_t j = 0; j < h; j++) {
                const uint8_t *a =
                    static_cast<const uint8_t *>(shape.pixels) + int64_t{dy + j} * shape.rowstride + dx;
                auto *out = static_cast<uint8_t *>(to.pixels) + (int64_t{dy + j} * to.rowstride + dx) * 4;
                for (int32_t i = 0; i < w; i++, out += 4) {
                    uint32_t rgb =
                        (source ? LoadViewPixel(&from, sx + i, sy + j) : LoadViewPixel(&to, dx + i, dy + j)) &
                        0xFFFFFF;
                    // The alpha position: the first byte of format 11, the top bits of a format-10 word.
                    if (to.pixelformat == PIXFMT_BGRA32) {
                        // The colours are not multiplied by the alpha: alpha 0x80 with colour
                        // 0x112233 is stored as the bytes 80 11 22 33.
                        out[0] = a[i], out[1] = uint8_t(rgb >> 16), out[2] = uint8_t(rgb >> 8),
                        out[3] = uint8_t(rgb);
                    } else {
                        *reinterpret_cast<uint32_t *>(out) = rgb | uint32_t{a[i]} << 24;
                    }
                }
            }
            if (source) UnlockBitMapPixels(&from);
        }
        UnlockBitMapPixels(&to);
    }
    UnlockBitMapPixels(&shape);
}

void PlatformRefreshLayerContents(displayarrayinfo *d, int32_t x, int32_t y, int32_t width, int32_t height) {
    const platformopsinfo *ops = ShellPlatform();
    if (!ops || !ops->InvalidateView || width < 1 || height < 1) return;
    // While the user sizes the view the whole picture is drawn stretched over it: a changed rectangle
    // lies elsewhere in the view, so the whole view is drawn again.
    if (platformwindowinfo *rec = WindowRecord(d);
        rec && (rec->resizepending || rec->sizestarted) && !(rec->transparent && rec->composition)) {
        // The condition above matches the stretch case of DrawDisplayView and must change with it.
        // Half of INT32_MAX reaches past the view's edges and leaves room to add a position
        // without overflow.
        ops->InvalidateView(d, 0, 0, INT32_MAX / 2, INT32_MAX / 2);
        return;
    }
    // An auto-scaled picture's rectangle (picture units past the letterbox offset) becomes the part of the
    // view its scaled copy covers, a unit wider each way where smoothing reaches past it.
    if (bitmapinfo *b = d->windowbitmap; b && AutoScaled(d)) {
        const int32_t *m = d->scaledoffsets, grow = d->smoothscale ? 1 : 0;
        // Take a bitmap 400 wide shown 800 wide with a left margin of 10: x = 110 and width = 50
        // become 200 to 300, with smoothing 199 to 301, so x = 209 and width = 102.
        const double fx = double(d->scaledwidth) / b->width, fy = double(d->scaledheight) / b->height;
        const double x1 = std::floor((x - m[0]) * fx) - grow, y1 = std::floor((y - m[1]) * fy) - grow;
        const double x2 = std::ceil((double(x) + width - m[0]) * fx) + grow;
        const double y2 = std::ceil((double(y) + height - m[1]) * fy) + grow;
        // Clamped to the scaled picture, so the extra smoothing unit does not reach into the
        // margins, and a change well outside the picture ends with no width.
        x = m[0] + int32_t(std::clamp(x1, 0.0, double(d->scaledwidth)));
        y = m[1] + int32_t(std::clamp(y1, 0.0, double(d->scaledheight)));
        width = m[0] + int32_t(std::clamp(x2, 0.0, double(d->scaledwidth))) - x;
        height = m[1] + int32_t(std::clamp(y2, 0.0, double(d->scaledheight))) - y;
        if (width < 1 || height < 1) return;
    }
    // Rounded outwards so that no changed pixel is missed: with a factor of 2, x = 3 and width = 4
    // become 1 to 4, which covers 2 to 8.
    double f = CoordinateFactor(d);
    int32_t x1 = static_cast<int32_t>(std::floor(x / f)), y1 = static_cast<int32_t>(std::floor(y / f));
    int32_t x2 = static_cast<int32_t>(std::ceil((int64_t{x} + width) / f));
    int32_t y2 = static_cast<int32_t>(std::ceil((int64_t{y} + height) / f));
    ops->InvalidateView(d, x1, y1, x2 - x1, y2 - y1);
}

// The caller must have clipped the rectangle to both the glyph and the mask; only empty sizes are
// caught here.
void CopyGlyphMaskToBits(const uint8_t *src, int32_t sx, int32_t sy, bitmapinfo *mask, int32_t dx, int32_t dy,
                         int32_t width, int32_t height, int32_t srcstride) {
    bitmaplockinfo lock{};
    if (height < 1 || width < 1 || !LockBitMapPixels(mask, 0, &lock)) return;
    for (int32_t j = 0; j < height; j++) {
        const uint8_t *in = src + int64_t{sy + j} * srcstride + sx;
        uint8_t *row = static_cast<uint8_t *>(lock.pixels) + int64_t{dy + j} * lock.rowstride;
        // Nonzero coverage sets a bit, the leftmost pixel of a byte being its top bit: column 10
        // is byte 1, bit 0x20. Bits are set but not cleared, so glyphs that overlap add up.
        for (int32_t i = 0; i < width; i++)
            if (in[i]) row[(dx + i) >> 3] |= static_cast<uint8_t>(0x80 >> ((dx + i) & 7));
    }
    UnlockBitMapPixels(&lock);
}

void CopyGlyphMaskToAlpha(const uint8_t *src, int32_t sx, int32_t sy, bitmapinfo *alpha, int32_t dx,
                          int32_t dy, int32_t width, int32_t height, int32_t srcstride) {
    bitmaplockinfo lock{};
    if (height < 1 || width < 1 || !LockBitMapPixels(alpha, 0, &lock)) return;
    // Unlike the bit version this overwrites the rectangle, zeros included, so an overlapping
    // glyph replaces what was there. It too relies on the caller's clipping.
    for (int32_t j = 0; j < height; j++)
        std::memcpy(static_cast<uint8_t *>(lock.pixels) + int64_t{dy + j} * lock.rowstride + dx,
                    src + int64_t{sy + j} * srcstride + sx, width);
    UnlockBitMapPixels(&lock);
}

}  // namespace qv
