// The polygon rasteriser over OpenCV's C drawing functions. OpenCV reports bad arguments by throwing, which
// must not cross into our callers: every argument it would refuse is checked first, and anything it still
// throws is caught here and counts as drawing nothing.
#include "draw/shapes/polygonraster.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "graphics/blit.h"
#include "graphics/clipregion.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/pen.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/planes.h"

namespace qv {

namespace {

// Image sizes OpenCV and our planes accept.
constexpr int32_t kMaxImageSide = 32767;

// The coverage image: 8 bits, one channel, zeroed, released with the owner.
class coverageimage {
  public:
    coverageimage(int32_t width, int32_t height) {
        if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return;
        try {
            image_ = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1);
            if (image_) cvSetZero(image_);
        } catch (...) {
            image_ = nullptr;
        }
    }
    ~coverageimage() {
        if (image_) cvReleaseImage(&image_);
    }
    coverageimage(const coverageimage &) = delete;
    coverageimage &operator=(const coverageimage &) = delete;
    IplImage *get() const { return image_; }

  private:
    IplImage *image_ = nullptr;
};

// Draws into the image; false when OpenCV refused (nothing to blend then).
bool DrawCoverage(IplImage *image, const int32_t *points, int32_t count, int32_t filled, int32_t line,
                  int32_t thickness, int32_t antialias, int32_t linewidth, int32_t filltype) {
    try {
        std::vector<CvPoint> pts(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; i++)
            pts[i] = cvPoint(points[2 * i], points[2 * i + 1]);
        CvPoint *contour = pts.data();
        int n = count;
        const CvScalar value = cvScalarAll(255);
        if (line) {
            if (thickness > 255 || count < 2) return false;
            cvLine(image, pts[0], pts[1], value, std::max(thickness, 1), antialias ? CV_AA : 8, 0);
        } else if (filled) {
            cvFillPoly(image, &contour, &n, 1, value, filltype, 0);
        } else {
            if (linewidth > 255) return false;
            cvPolyLine(image, &contour, &n, 1, 1, value, std::max(linewidth, 1), antialias ? CV_AA : 8, 0);
        }
        return true;
    } catch (...) {
        return false;
    }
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
    coverageimage image(width, height);
    if (!image.get()) return;
    if (!DrawCoverage(image.get(), points, count, filled, line, thickness, antialias, linewidth, 8)) return;
    const IplImage *img = image.get();
    StampCoverage(reinterpret_cast<const uint8_t *>(img->imageData), x, y, &pen, width, height,
                  img->widthStep, antialias ? 0 : 1);
}

bitmapinfo *FillAntialiasedCoverage(const int32_t *points, int32_t count, int32_t width, int32_t height) {
    coverageimage image(width, height);
    if (!image.get()) return nullptr;
    bitmapinfo *plane = AllocAlphaBitMap(width, height, 1, nullptr, 0);
    if (!plane) return nullptr;
    if (count >= 1 && DrawCoverage(image.get(), points, count, 1, 0, 1, 1, 1, CV_AA)) {
        const planeinfo p = GetPlane(plane);
        const IplImage *img = image.get();
        for (int32_t row = 0; row < height; row++)
            std::copy_n(reinterpret_cast<const uint8_t *>(img->imageData) + size_t(row) * img->widthStep,
                        width, p.pixels + size_t(row) * p.bytesperrow);
    }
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
