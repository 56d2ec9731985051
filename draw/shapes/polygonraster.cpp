// The polygon rasteriser over OpenCV's C drawing functions, which live in a module opened on the first
// polygon: a module that cannot be opened, like a drawing OpenCV refuses, draws nothing.
#include "draw/shapes/polygonraster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "graphics/blit.h"
#include "graphics/clipregion.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/pen.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"
#include "graphics/planes.h"
#include "platform/modules/moduleloader.h"

namespace qv {

namespace {

using kernelrows::PixelAt;

// Image sizes OpenCV and our planes accept.
constexpr int32_t kMaxImageSide = 32767;

// Coverage memory for one drawing: a thread's kept scratch, zero between drawings, so that a drawing
// clears only the rows it touched instead of zeroing and scanning a fresh image the size of its box;
// boxes above kKeptScratch bytes get memory of their own. Rows not cleared by the caller are cleared
// here.
constexpr size_t kKeptScratch = size_t{4} << 20;

class coveragescratch {
  public:
    coveragescratch(int32_t width, int32_t height) {
        if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return;
        const size_t size = size_t(width) * size_t(height);
        try {
            if (size <= kKeptScratch) {
                std::vector<uint8_t> &kept = Kept();
                if (kept.size() < size) kept.resize(size);
                bytes_ = kept.data();
                kept_ = true;
            } else {
                own_.assign(size, 0);
                bytes_ = own_.data();
            }
            size_ = size;
        } catch (...) {
            bytes_ = nullptr;
        }
    }
    ~coveragescratch() {
        if (bytes_ && kept_ && dirty_) std::fill_n(bytes_, size_, uint8_t{0});
    }
    coveragescratch(const coveragescratch &) = delete;
    coveragescratch &operator=(const coveragescratch &) = delete;
    uint8_t *bytes() const { return bytes_; }
    // Drawing may have touched any byte until the caller has cleared what it touched.
    void SetDirty(bool dirty) { dirty_ = dirty; }

  private:
    static std::vector<uint8_t> &Kept() {
        thread_local std::vector<uint8_t> kept;
        return kept;
    }
    std::vector<uint8_t> own_;
    uint8_t *bytes_ = nullptr;
    size_t size_ = 0;
    bool kept_ = false, dirty_ = false;
};

// The first column at or after from, before to, holding a non-zero byte (to when none), eight at a time.
int32_t NextCovered(const uint8_t *row, int32_t from, int32_t to) {
    while (from + 8 <= to) {
        uint64_t word;
        std::memcpy(&word, row + from, sizeof word);
        if (word) break;
        from += 8;
    }
    while (from < to && !row[from])
        from++;
    return from;
}

// The first column at or after from, before to, holding a zero byte (to when none), eight at a time.
int32_t NextUncovered(const uint8_t *row, int32_t from, int32_t to) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    while (from + 8 <= to) {
        uint64_t word;
        std::memcpy(&word, row + from, sizeof word);
        if ((word - kOnes) & ~word & kHighs) break;  // some byte is zero
        from += 8;
    }
    while (from < to && row[from])
        from++;
    return from;
}

// The columns [first, last) of a row where a segment drawn with the thickness can leave coverage: within
// reach of the part of the segment no more than reach rows away (the ends' round caps and the
// anti-aliased fringe included).
std::pair<int32_t, int32_t> LineColumns(const int32_t *p, int32_t thickness, int32_t row, int32_t width) {
    const int64_t reach = thickness / 2 + 3;
    const int64_t x1 = p[0], y1 = p[1], x2 = p[2], y2 = p[3];
    const int64_t ylo = std::max(std::min(y1, y2), row - reach),
                  yhi = std::min(std::max(y1, y2), row + reach);
    if (ylo > yhi) return {0, 0};
    int64_t xa = x1, xb = x2;
    if (y1 != y2) {
        // x along the segment at both ends of the row band; integer division is off by less than one.
        xa = x1 + (ylo - y1) * (x2 - x1) / (y2 - y1);
        xb = x1 + (yhi - y1) * (x2 - x1) / (y2 - y1);
    }
    const int64_t first = std::max<int64_t>(0, std::min(xa, xb) - reach - 1);
    const int64_t last = std::min<int64_t>(width, std::max(xa, xb) + reach + 2);
    if (first >= last) return {0, 0};
    return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

// Plain coverage onto 16- or 32-bit pixels in the colour at full intensity with nothing else to write:
// whole runs become the colour pixel, as the pen would set them one by one.
bool SolidRuns(const peninfo &pen, int32_t plain) {
    return plain && pen.pixels && (pen.bytesperpixel == 4 || pen.bytesperpixel == 2) && !pen.texture &&
           !pen.mask && !pen.alpha && pen.intensity == 255 && !pen.clipmask && pen.clipenabled;
}

template <typename T>
void FillRun(const peninfo &pen, int64_t x0, int64_t x1, int64_t y) {
    if (y < pen.clipy || y >= int64_t{pen.clipy} + pen.clipheight) return;
    x0 = std::max<int64_t>(x0, pen.clipx);
    x1 = std::min<int64_t>(x1, int64_t{pen.clipx} + pen.clipwidth);
    if (x0 >= x1) return;
    T *row = PixelAt<T>(pen.pixels, pen.rowlength, static_cast<int32_t>(x0), static_cast<int32_t>(y));
    std::fill_n(row, x1 - x0, static_cast<T>(pen.colourpixel));
}

// Stamps the coverage rows through the pen, visiting in each row only the columns columns(row) gives, and
// clears them behind it.
template <typename Columns>
void StampRows(coveragescratch &scratch, int32_t x, int32_t y, int32_t width, int32_t height, peninfo *pen,
               int32_t plain, Columns columns) {
    const bool solid = SolidRuns(*pen, plain);
    for (int32_t row = 0; row < height; row++) {
        uint8_t *bytes = scratch.bytes() + size_t(row) * size_t(width);
        const auto [first, last] = columns(row);
        for (int32_t c = NextCovered(bytes, first, last); c < last;) {
            const int32_t end = NextUncovered(bytes, c, last);
            if (!solid)
                StampCoverage(bytes + c, x + c, y + row, pen, end - c, 1, width, plain);
            else if (pen->bytesperpixel == 4)
                FillRun<uint32_t>(*pen, int64_t{x} + c, int64_t{x} + end, int64_t{y} + row);
            else
                FillRun<uint16_t>(*pen, int64_t{x} + c, int64_t{x} + end, int64_t{y} + row);
            c = NextCovered(bytes, end, last);
        }
        if (first < last) std::fill(bytes + first, bytes + last, uint8_t{0});
    }
    scratch.SetDirty(false);
}

// Draws into the 8-bit image; false when OpenCV refused or is not there (nothing to blend then).
bool DrawCoverage(uint8_t *bytes, int32_t width, int32_t height, int32_t bytesperrow, const int32_t *points,
                  int32_t count, int32_t filled, int32_t line, int32_t thickness, int32_t antialias,
                  int32_t linewidth, int32_t fillantialias) {
    const auto *opencv = static_cast<const opencvmoduleinfo *>(LoadModule(MODULE_OPENCV));
    return opencv && opencv->DrawCoverage(bytes, width, height, bytesperrow, points, count, filled, line,
                                          thickness, antialias, linewidth, fillantialias);
}

planeinfo PlaneOf(void *plane, int32_t rawbytesperrow) {
    if (!plane) return planeinfo{};
    if (rawbytesperrow) return planeinfo{static_cast<uint8_t *>(plane), rawbytesperrow, 0, 0};
    return GetPlane(static_cast<bitmapinfo *>(plane));
}

}  // namespace

void RasterizePolygon(int32_t x, int32_t y, int32_t width, int32_t height, void *target,
                      const int32_t *points, int32_t count, uint32_t colour, int32_t transparency,
                      int32_t maskmode, int32_t filled, void *mask, void *alpha, const clipregioninfo *clip,
                      bitmapinfo *fillbitmap, int32_t line, int32_t thickness, int32_t antialias,
                      int32_t linewidth, int32_t rawmaskbytesperrow, int32_t rawalphabytesperrow,
                      int32_t rawtargetbytesperrow, int32_t rawformat) {
    if (!points || count < 1) return;
    peninfo pen{};
    std::optional<scopedlock> lock, filllock;
    // The drawable area: a bitmap's size, else unbounded (raw memory: the caller vouches).
    int64_t areaw = INT32_MAX, areah = INT32_MAX;
    if (target && rawtargetbytesperrow) {
        pen.pixels = target;
        pen.pixelformat = rawformat;
        pen.bytesperpixel = GetFormatBytesPerPixel(rawformat);
        pen.rowlength = pen.bytesperpixel ? rawtargetbytesperrow / pen.bytesperpixel : 0;
    } else if (target) {
        lock.emplace(target, 0);
        if (!lock->Usable()) return;
        pen.pixels = lock->info.pixels;
        pen.pixelformat = lock->info.pixelformat;
        pen.bytesperpixel = lock->info.bytesperpixel;
        pen.rowlength = lock->info.rowstride;
        areaw = lock->info.width, areah = lock->info.height;
    }
    const planeinfo m = PlaneOf(mask, rawmaskbytesperrow), a = PlaneOf(alpha, rawalphabytesperrow);
    pen.mask = m.pixels, pen.maskbytesperrow = m.bytesperrow;
    pen.alpha = a.pixels, pen.alphabytesperrow = a.bytesperrow;
    if (m.pixels && !rawmaskbytesperrow)
        areaw = std::min<int64_t>(areaw, m.width), areah = std::min<int64_t>(areah, m.height);
    if (a.pixels && !rawalphabytesperrow)
        areaw = std::min<int64_t>(areaw, a.width), areah = std::min<int64_t>(areah, a.height);
    if (!pen.pixels && !pen.mask && !pen.alpha) return;
    SetPenColour(&pen, colour & 0xFFFFFF);
    if (fillbitmap && pen.pixels) {
        filllock.emplace(fillbitmap, LOCKF_READ);
        if (filllock->Usable() && filllock->info.pixelformat == pen.pixelformat) {
            pen.texture = filllock->info.pixels;
            pen.texturerowlength = filllock->info.rowstride;
            areaw = std::min<int64_t>(areaw, filllock->info.width);
            areah = std::min<int64_t>(areah, filllock->info.height);
        }
    }
    pen.intensity = pen.baseintensity = 255 - std::clamp(transparency, 0, 255);
    pen.maskmode = maskmode;
    pen.thickness = 1;
    pen.clipenabled = 1;
    int64_t cx0 = 0, cy0 = 0, cx1 = areaw, cy1 = areah;
    if (clip) {
        const planeinfo cm = GetPlane(clip->mask);
        cx0 = clip->x, cy0 = clip->y;
        cx1 = std::min<int64_t>(cx1, int64_t{clip->x} + clip->width);
        cy1 = std::min<int64_t>(cy1, int64_t{clip->y} + clip->height);
        pen.clipmask = cm.pixels, pen.clipmaskbytesperrow = cm.bytesperrow;
        if (!cm.pixels) cx0 = std::max<int64_t>(cx0, 0), cy0 = std::max<int64_t>(cy0, 0);
    }
    if (cx1 <= cx0 || cy1 <= cy0) return;
    pen.clipx = static_cast<int32_t>(cx0), pen.clipy = static_cast<int32_t>(cy0);
    pen.clipwidth = static_cast<int32_t>(std::min<int64_t>(cx1 - cx0, INT32_MAX));
    pen.clipheight = static_cast<int32_t>(std::min<int64_t>(cy1 - cy0, INT32_MAX));

    if (line && thickness <= 1 && count >= 2) {
        if (antialias)
            DrawAALine(&pen, x + points[0], y + points[1], x + points[2], y + points[3]);
        else
            DrawThickLine(&pen, x + points[0], y + points[1], x + points[2], y + points[3]);
        return;
    }
    coveragescratch scratch(width, height);
    if (!scratch.bytes()) return;
    scratch.SetDirty(true);
    if (!DrawCoverage(scratch.bytes(), width, height, width, points, count, filled, line, thickness, antialias,
                      linewidth, 0))
        return;
    const int32_t plain = antialias ? 0 : 1;
    if (line)
        StampRows(scratch, x, y, width, height, &pen, plain,
                  [&](int32_t row) { return LineColumns(points, thickness, row, width); });
    else
        StampRows(scratch, x, y, width, height, &pen, plain, [&](int32_t) {
            return std::pair<int32_t, int32_t>{0, width};
        });
}

bitmapinfo *FillAntialiasedCoverage(const int32_t *points, int32_t count, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    bitmapinfo *plane = AllocAlphaBitMap(width, height, 1, nullptr, 0);
    if (!plane) return nullptr;
    if (count < 1) return plane;
    // The plane is zeroed already: OpenCV draws straight into it, and a refused drawing leaves it zero.
    const planeinfo p = GetPlane(plane);
    if (!DrawCoverage(p.pixels, width, height, p.bytesperrow, points, count, 1, 0, 1, 1, 1, 1))
        for (int32_t row = 0; row < height; row++)
            std::fill_n(p.pixels + size_t(row) * p.bytesperrow, width, uint8_t{0});
    return plane;
}

void ComposeShapeBitmaps(const composeinfo *c) {
    const int32_t T = c->transparency, Te = c->edgetransparency, Ts = c->shadowtransparency;
    auto paint = [&](bitmapinfo *coverage, int32_t cw, int32_t ch, int32_t x, int32_t y, uint32_t colour,
                     int32_t mode, int32_t value, bool fill) {
        BltAlphaChannelClipped(coverage, 0, 0, c->pixels, x, y, cw, ch, cw, ch, c->totalwidth, c->totalheight,
                               colour, mode, c->alpha, value, nullptr, 0, fill ? c->fillbitmap : nullptr);
    };
    auto copy = [&](bitmapinfo *coverage, int32_t cw, int32_t ch, int32_t x, int32_t y, int32_t mode,
                    int32_t factor) {
        CopyAlphaRectClipped(coverage, 0, 0, c->alpha, x, y, cw, ch, cw, ch, c->totalwidth, c->totalheight,
                             mode, factor);
    };
    auto copyScaled = [&](bitmapinfo *coverage, int32_t cw, int32_t ch, int32_t x, int32_t y, int32_t t) {
        if (t)
            copy(coverage, cw, ch, x, y, ALPHACOMBINE_SCALE, 255 - t);
        else
            copy(coverage, cw, ch, x, y, ALPHACOMBINE_SET, 0);
    };
    const bool fill = c->fillbitmap != nullptr;
    if (c->shadow) {
        bitmapinfo *source = c->edgeon ? c->edge : c->shape;
        const int32_t sw = c->edgeon ? c->edgewidth : c->shapewidth,
                      sh = c->edgeon ? c->edgeheight : c->shapeheight;
        const int32_t sx = c->edgeon ? c->east : c->east + c->shapex - c->west;
        const int32_t sy = c->edgeon ? c->south : c->south + c->shapey - c->north;
        // The first paint into the empty bitmap takes the colour whole: the alpha plane carries the coverage,
        // and blending with the empty pixels would apply it a second time (dark fringes).
        paint(source, sw, sh, sx, sy, c->shadowcolour, ALPHACHANNEL_STENCIL, 255, false);
        copyScaled(source, sw, sh, sx, sy, Ts);
        if (!c->edgeon) {
            paint(c->shape, c->shapewidth, c->shapeheight, c->shapex, c->shapey, c->colour,
                  ALPHACHANNEL_MERGE, 255 - T, fill);
            return;
        }
        paint(c->edge, c->edgewidth, c->edgeheight, c->west, c->north, c->edgecolour, ALPHACHANNEL_MERGE,
              255 - Te, false);
    } else if (c->edgeon) {
        paint(c->edge, c->edgewidth, c->edgeheight, c->west, c->north, c->edgecolour, ALPHACHANNEL_STENCIL,
              255, false);
        copyScaled(c->edge, c->edgewidth, c->edgeheight, c->west, c->north, Te);
    } else {
        copyScaled(c->shape, c->shapewidth, c->shapeheight, c->shapex, c->shapey, T);
        paint(c->shape, c->shapewidth, c->shapeheight, c->shapex, c->shapey, c->colour, ALPHACHANNEL_STENCIL,
              255, fill);
        return;
    }
    if (T || Te) {
        copy(c->shape, c->shapewidth, c->shapeheight, c->shapex, c->shapey, ALPHACOMBINE_INVERT, 0);
        if (T == 255) return;
        paint(c->shape, c->shapewidth, c->shapeheight, c->shapex, c->shapey, c->colour, ALPHACHANNEL_MERGE,
              T ? 255 - T : 255, fill);
        return;
    }
    paint(c->shape, c->shapewidth, c->shapeheight, c->shapex, c->shapey, c->colour, ALPHACHANNEL_BLEND, 255,
          fill);
}

}  // namespace qv
