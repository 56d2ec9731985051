// Mask and alpha-plane operations: the checks and plane look-ups around the plane kernels.
#include "graphics/planes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "graphics/kernels/maskplane.h"

namespace qv {
namespace {

// One axis of ClipRectPair, in 64 bits so that no sum overflows.
bool ClipAxis(int64_t *s, int64_t *t, int64_t *size, int64_t sourcesize, int64_t targetsize) {
    // Cutting the part before the target's start moves the source start by the same amount: s 5, t
    // -3, size 10 becomes s 8, t 0, size 7.
    if (*t < 0) {
        *s -= *t;
        *size += *t;
        *t = 0;
    }
    // Runs after the target step because it can only raise t, so t stays at 0 or above.
    if (*s < 0) {
        *t -= *s;
        *size += *s;
        *s = 0;
    }
    *size = std::min({*size, sourcesize - *s, targetsize - *t});
    // A rectangle wholly outside ends with a zero or negative size, which is reported here as
    // nothing left.
    return *size > 0;
}

}  // namespace

// Looks up a plane's memory and row stride. Every failure, NULL and a bitmap of another kind
// included, gives an empty planeinfo whose NULL pixels make PlaneCovers refuse it, so callers need
// no check of their own.
planeinfo GetPlane(const bitmapinfo *plane) {
    if (!plane || (plane->kind != BITMAP_ALPHA && plane->kind != BITMAP_MASK)) return {};
    bool mask = plane->kind == BITMAP_MASK;
    auto memory = QueryBitMapAttr(plane, mask ? BMATTR_MASKMEMORY : BMATTR_ALPHAMEMORY);
    auto bytesperrow = QueryBitMapAttr(plane, mask ? BMATTR_BYTESPERROW : BMATTR_PLANEBYTESPERROW);
    // The upper limit keeps the narrowing to 32 bits below from changing the stride.
    if (!memory || bytesperrow <= 0 || bytesperrow > INT32_MAX) return {};
    return {reinterpret_cast<uint8_t *>(static_cast<intptr_t>(memory)), static_cast<int32_t>(bytesperrow),
            plane->width, plane->height};
}

// Lets a caller replace the plane's memory, its stride or both; whichever is left 0 comes from the
// plane. With either given the size becomes INT32_MAX, so PlaneCovers no longer tests against the
// real extent and the caller must ensure that the rectangle lies within the memory.
planeinfo GetPlaneOrGiven(const bitmapinfo *plane, const uint8_t *pixels, int32_t bytesperrow) {
    planeinfo p = GetPlane(plane);
    if (!pixels && !bytesperrow) return p;
    return {const_cast<uint8_t *>(pixels ? pixels : p.pixels), bytesperrow ? bytesperrow : p.bytesperrow,
            INT32_MAX, INT32_MAX};
}

// A missing plane counts as covering and leaves *out empty, so after true the caller must still
// test out->pixels. A plane that is present has to contain the whole rectangle.
bool OptionalPlaneCovers(const bitmapinfo *plane, int32_t x, int32_t y, int32_t width, int32_t height,
                         planeinfo *out) {
    *out = {};
    if (!plane) return true;
    *out = GetPlane(plane);
    return PlaneCovers(*out, x, y, width, height);
}

bool PlaneCovers(const planeinfo &plane, int32_t x, int32_t y, int32_t width, int32_t height) {
    return plane.pixels && RectInside(x, y, width, height, plane.width, plane.height);
}

// Clips one rectangle against source and target together, so that both stay aligned. The arguments
// are written back only when both axes leave something; on false they keep their old values.
bool ClipRectPair(int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty, int32_t *width, int32_t *height,
                  int32_t sourcewidth, int32_t sourceheight, int32_t targetwidth, int32_t targetheight) {
    int64_t s[2] = {*sx, *sy}, t[2] = {*tx, *ty}, size[2] = {*width, *height};
    if (!ClipAxis(&s[0], &t[0], &size[0], sourcewidth, targetwidth)) return false;
    if (!ClipAxis(&s[1], &t[1], &size[1], sourceheight, targetheight)) return false;
    // Every value now lies between 0 and one of the given sizes.
    *sx = static_cast<int32_t>(s[0]);
    *sy = static_cast<int32_t>(s[1]);
    *tx = static_cast<int32_t>(t[0]);
    *ty = static_cast<int32_t>(t[1]);
    *width = static_cast<int32_t>(size[0]);
    *height = static_cast<int32_t>(size[1]);
    return true;
}

// Does nothing unless both rectangles lie fully inside; it does not clip. The target is held to
// its real size even when source pixels are given.
void CombineMaskRect(const bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
                     int32_t ty, int32_t width, int32_t height, int32_t mode, const uint8_t *sourcepixels,
                     int32_t sourcebytesperrow) {
    planeinfo s = GetPlaneOrGiven(source, sourcepixels, sourcebytesperrow), t = GetPlane(target);
    if (!PlaneCovers(s, sx, sy, width, height) || !PlaneCovers(t, tx, ty, width, height)) return;
    CombineMaskKernel(s.pixels, sx, sy, s.bytesperrow, t.pixels, tx, ty, t.bytesperrow, width, height, mode);
}

void FillMaskRect(bitmapinfo *mask, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode) {
    planeinfo m = GetPlane(mask);
    if (!PlaneCovers(m, x, y, width, height)) return;
    // No source plane is passed, so mode alone tells the kernel what to do with the rectangle.
    CombineMaskKernel(nullptr, 0, 0, 0, m.pixels, x, y, m.bytesperrow, width, height, mode);
}

void AlphaToMask(const bitmapinfo *alpha, int32_t ax, int32_t ay, bitmapinfo *mask, int32_t mx, int32_t my,
                 int32_t width, int32_t height, int32_t mode) {
    planeinfo a = GetPlane(alpha), m = GetPlane(mask);
    if (!PlaneCovers(a, ax, ay, width, height) || !PlaneCovers(m, mx, my, width, height)) return;
    alphatomaskinfo rect{ax, ay, mx, my, width, height};
    AlphaToMaskKernel(a.pixels, m.pixels, a.bytesperrow, m.bytesperrow, mode, &rect);
}

void MaskToAlphaValue(const bitmapinfo *mask, int32_t mx, int32_t my, bitmapinfo *alpha, int32_t ax,
                      int32_t ay, int32_t width, int32_t height, int32_t value) {
    planeinfo m = GetPlane(mask), a = GetPlane(alpha);
    if (!PlaneCovers(m, mx, my, width, height) || !PlaneCovers(a, ax, ay, width, height)) return;
    masktoalphainfo job{m.pixels,      mx,    my,     m.bytesperrow, a.pixels, ax, ay,
                        a.bytesperrow, width, height, value};
    MaskToAlphaKernel(&job);
}

void MaskToAlpha(const bitmapinfo *mask, int32_t mx, int32_t my, bitmapinfo *alpha, int32_t ax, int32_t ay,
                 int32_t width, int32_t height, int32_t value) {
    planeinfo m = GetPlane(mask), a = GetPlane(alpha);
    // Both planes are checked before the fill, so a mask that does not cover the rectangle leaves
    // the alpha plane as it was instead of cleared.
    if (!PlaneCovers(m, mx, my, width, height) || !PlaneCovers(a, ax, ay, width, height)) return;
    FillAlphaKernel(a.pixels, ax, ay, width, height, a.bytesperrow, 0);
    MaskToAlphaValue(mask, mx, my, alpha, ax, ay, width, height, value);
}

void FillAlphaRect(bitmapinfo *alpha, int32_t x, int32_t y, int32_t width, int32_t height, int32_t value) {
    planeinfo a = GetPlane(alpha);
    if (!PlaneCovers(a, x, y, width, height)) return;
    FillAlphaKernel(a.pixels, x, y, width, height, a.bytesperrow, value);
}

void ScaleAlphaPlane(const bitmapinfo *source, bitmapinfo *target, int32_t height, int32_t intensity) {
    planeinfo s = GetPlane(source), t = GetPlane(target);
    // The kernel gets a single stride for both planes and works from the first row on, so planes
    // with different strides are refused.
    if (!s.pixels || !t.pixels || s.bytesperrow != t.bytesperrow) return;
    if (height <= 0 || height > s.height || height > t.height) return;
    ScaleAlphaKernel(s.pixels, t.pixels, intensity, s.bytesperrow, height);
}

void CopyAlphaRect(const bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
                   int32_t ty, int32_t width, int32_t height, int32_t mode, int32_t factor) {
    planeinfo s = GetPlane(source), t = GetPlane(target);
    if (!PlaneCovers(s, sx, sy, width, height) || !PlaneCovers(t, tx, ty, width, height)) return;
    alphacombineinfo job{s.pixels,      sx,   sy,    t.pixels, tx, ty, width, height, s.bytesperrow,
                         t.bytesperrow, mode, factor};
    CombineAlphaKernel(&job);
}

void CopyAlphaRectClipped(const bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
                          int32_t ty, int32_t width, int32_t height, int32_t sourcewidth,
                          int32_t sourceheight, int32_t targetwidth, int32_t targetheight, int32_t mode,
                          int32_t factor) {
    // Clips to the sizes the caller gives, not to the planes' own. CopyAlphaRect then checks the
    // real extents, so sizes larger than a plane can make the whole copy drop out instead of being
    // cut.
    if (!ClipRectPair(&sx, &sy, &tx, &ty, &width, &height, sourcewidth, sourceheight, targetwidth,
                      targetheight))
        return;
    CopyAlphaRect(source, sx, sy, target, tx, ty, width, height, mode, factor);
}

bitmapinfo *CopyAlphaBitMap(const bitmapinfo *alpha, int32_t width, int32_t height) {
    planeinfo old = GetPlane(alpha);
    // The pixels test comes first because it also covers a NULL alpha; the kind test is needed
    // since GetPlane accepts masks too.
    if (!old.pixels || alpha->kind != BITMAP_ALPHA) return nullptr;
    // Not cleared when every byte will be copied.
    bool whole = height <= old.height && AlphaBytesPerRow(width) <= old.bytesperrow;
    bitmapinfo *copy = AllocAlphaBitMap(width, height, whole ? 0 : 1, nullptr, 0);
    planeinfo p = GetPlane(copy);
    if (!p.pixels) {
        FreeAlphaBitMap(copy);
        return nullptr;
    }
    // Copies the overlap only. Growing a plane from 10 to 20 rows copies 10, and the other 10 keep
    // the cleared value from the allocation.
    int32_t rows = std::min(height, old.height);
    auto rowbytes = static_cast<size_t>(std::min(p.bytesperrow, old.bytesperrow));
    for (int32_t j = 0; j < rows; j++) {
        // Row by row, since the two strides may differ; the offset is computed in ptrdiff_t so
        // that a large plane does not overflow 32 bits on a 64-bit platform.
        std::memcpy(p.pixels + static_cast<ptrdiff_t>(j) * p.bytesperrow,
                    old.pixels + static_cast<ptrdiff_t>(j) * old.bytesperrow, rowbytes);
    }
    return copy;
}

}  // namespace qv
