// Blits: the adapter decision, locking, checks and kernel choice around the copy and blend kernels.
#include "graphics/blit.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "graphics/adapter.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/alphablend.h"
#include "graphics/kernels/copyfill.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/pixelbuffer.h"
#include "graphics/planes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

// Hands one blit to the adapter with the rectangle as given; the coverage tests belong to the
// software paths. Callers come here only after AdapterTakes has accepted the operation for this
// target.
void AdapterBlit(const bitmapinfo *source, int32_t sx, int32_t sy, const bitmapinfo *target, int32_t tx,
                 int32_t ty, int32_t width, int32_t height, const bitmapinfo *mask, const bitmapinfo *alpha) {
    const bool plain = !mask && !alpha;
    // A hardware target counts as video only while the adapter offers video bitmaps; otherwise it
    // is passed as a software target.
    uint32_t flags = target->hardware && AdapterOffersVideoBitMaps() ? BLTF_TARGETVIDEO : BLTF_TARGETSOFTWARE;
    // Only a plain blit can be opaque: through a mask or an alpha plane some target pixels have to
    // stay visible.
    if (plain && source->hardware) {
        flags |= BLTF_SOURCEVIDEO;
        if (!source->transparent) flags |= BLTF_OPAQUE;
    }
    // The target's output selection can bring in BLTF_OPAQUE by itself, so that bit is stripped
    // again when a mask or alpha plane takes part. Its other bits pass unchanged.
    flags |= OutputSelectionFlags(target) & (plain ? ~0u : ~BLTF_OPAQUE);
    blitinfo info{.sourcex = sx,
                  .sourcey = sy,
                  .targetx = tx,
                  .targety = ty,
                  .width = width,
                  .height = height,
                  .reserved1 = {},
                  .mask = mask ? mask->handle : nullptr,
                  .alpha = alpha ? alpha->handle : nullptr,
                  .reserved2 = {}};
    AdapterBltBitMap(source->handle, target->handle, &info, flags);
}

// Pixel by pixel through 0xAARRGGBB between two locks of formats 0-13, keeping the alpha byte where both
// formats have one; with a mask, only where its bit at the source position is set.
void ConvertPixels(const bitmaplockinfo &src, int32_t sx, int32_t sy, const bitmaplockinfo &dst, int32_t tx,
                   int32_t ty, int32_t width, int32_t height, const planeinfo *mask) {
    for (int32_t j = 0; j < height; j++) {
        // Mask rows follow the source position, not the target's. The row number is widened before
        // the multiplication so that a large plane cannot overflow 32 bits.
        const uint8_t *maskrow =
            mask ? mask->pixels + static_cast<ptrdiff_t>(sy + j) * mask->bytesperrow : nullptr;
        for (int32_t i = 0; i < width; i++) {
            // Mask bits run from the high bit down, eight pixels to a byte: for sx + i = 10 the
            // byte is 10 >> 3 = 1 and the bit is 0x80 >> 2 = 0x20. A clear bit leaves the target
            // pixel untouched.
            if (maskrow && !(maskrow[(sx + i) >> 3] & (0x80 >> ((sx + i) & 7)))) continue;
            uint32_t colour = PixelToRGB(LoadPixel(src, sx + i, sy + j), src.pixelformat, 1);
            StorePixel(dst, tx + i, ty + j, RGBToPixel(colour, dst.pixelformat, 1));
        }
    }
}

// A rectangle of a lock converted into another pixel format, in memory of its own (width x height pixels).
class convertedpixels {
  public:
    convertedpixels(const bitmaplockinfo &src, int32_t sx, int32_t sy, int32_t width, int32_t height,
                    int32_t format) {
        int32_t bpp = GetFormatBytesPerPixel(format);
        // The product is formed in 64 bits before it is compared with the limit: 40000 x 40000
        // pixels of 4 bytes are 6.4 billion bytes, which would wrap in 32 bits and could pass the
        // test.
        int64_t size = int64_t{width} * height * bpp;
        // A format without a pixel size, an empty rectangle or an oversized one leaves memory_
        // NULL, which Ok reports just like a failed allocation.
        if (bpp == 0 || size <= 0 || size > kMaxBitMapBytes) return;
        memory_ = AllocateMemory(static_cast<size_t>(size), 0);
        if (!memory_) return;
        // The rows are packed, so the stride equals the width, and the rectangle's corner (sx, sy)
        // becomes pixel (0, 0). Users of the view must therefore restart their source position at
        // 0.
        view = {.pixels = memory_,
                .lockhandle = 1,
                .pixelformat = format,
                .bytesperpixel = bpp,
                .rowstride = width,
                .width = width,
                .height = height,
                .planeflag = 1};
        ConvertPixels(src, sx, sy, view, 0, 0, width, height, nullptr);
    }
    // The view points into this memory, so the object has to outlive every kernel call that reads
    // from it.
    ~convertedpixels() { FreeMemory(memory_); }
    // A copy would hold the same pointer and free the memory a second time.
    convertedpixels(const convertedpixels &) = delete;
    convertedpixels &operator=(const convertedpixels &) = delete;

    // To be asked before view is used: after a failed construction view is still zeroed and has no
    // pixels.
    bool Ok() const { return memory_ != nullptr; }
    bitmaplockinfo view{};

  private:
    void *memory_ = nullptr;
};

// A copy between two locks that cover their rectangles, through the mask when there is one.
void CopyLocked(const bitmaplockinfo &src, int32_t sx, int32_t sy, const bitmaplockinfo &dst, int32_t tx,
                int32_t ty, int32_t width, int32_t height, const planeinfo *mask) {
    // The fast kernels exist for 2 and 4 bytes per pixel. Equal formats of another size therefore
    // also go through ConvertPixels, as differing formats do, and the mask is honoured on either
    // route.
    const int32_t bpp = src.bytesperpixel;
    if (src.pixelformat != dst.pixelformat || (bpp != 2 && bpp != 4)) {
        ConvertPixels(src, sx, sy, dst, tx, ty, width, height, mask);
    } else if (mask) {
        maskcopyjobinfo job{src.pixels, dst.pixels,    mask->pixels,      sx,           sy, tx, ty, width,
                            height,     src.rowstride, mask->bytesperrow, dst.rowstride};
        (bpp == 4 ? CopyThroughMask32 : CopyThroughMask16)(&job);
    } else {
        copyjobinfo job{src.pixels, dst.pixels, sx, sy, tx, ty, width, height, src.rowstride, dst.rowstride};
        (bpp == 4 ? CopyRect32 : CopyRect16)(&job);
    }
}

// The buffer of a software pixel bitmap as a usable lock, read from its record: what LockBitMapPixels
// gives while no adapter is installed (a software lock is a view of the record, and unlocking it does
// nothing). false for anything else, which takes the locking path.
bool SoftwareView(const bitmapinfo *bitmap, bitmaplockinfo *view) {
    // The kind and hardware tests come first because the handle is read as a bitmapdatainfo only
    // for a software pixel bitmap.
    if (bitmap->kind != BITMAP_PIXELS || bitmap->hardware) return false;
    const auto *data = static_cast<const bitmapdatainfo *>(bitmap->handle);
    // Refusing a pixel size of 0 or less here also protects the division below, which turns the
    // row length from bytes into pixels: 7680 bytes at 4 bytes per pixel give a stride of 1920.
    if (!data || data->foreign || data->bytesperpixel <= 0 ||
        GetFormatBytesPerPixel(data->pixelformat) != data->bytesperpixel)
        return false;
    *view = {.pixels = data->pixels,
             .lockhandle = 1,
             .pixelformat = data->pixelformat,
             .bytesperpixel = data->bytesperpixel,
             .rowstride = data->bytesperrow / data->bytesperpixel,
             .width = data->width,
             .height = data->height,
             .planeflag = 0};
    return true;
}

// The same condition the locking path asks of scopedlock::Covers, for a view that was made without
// a lock.
bool ViewCovers(const bitmaplockinfo &view, int32_t x, int32_t y, int32_t width, int32_t height) {
    return view.pixels && RectInside(x, y, width, height, view.width, view.height);
}

// Common path of BlitBitMap and BlitMasked; a NULL mask means a plain copy. It tries the direct
// software copy, then the adapter, then the locked software copy, and the first route that applies
// ends the call.
void CopyBitMaps(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx, int32_t ty,
                 int32_t width, int32_t height, bitmapinfo *mask) {
    if (!source || !target || width <= 0 || height <= 0) return;
    // Without an adapter, plain copies between software pixel bitmaps skip the adapter offer and the lock
    // calls: the pieces effects and refreshes copy are a few dozen pixels across, and the calls around
    // such a copy cost as much as the copy itself.
    bitmaplockinfo from, to;
    if (!mask && !GetDisplayAdapter() && SoftwareView(source, &from) && SoftwareView(target, &to)) {
        // A rectangle that does not fit ends the call here as well; the locking path would refuse
        // it too.
        if (ViewCovers(from, sx, sy, width, height) && ViewCovers(to, tx, ty, width, height))
            CopyLocked(from, sx, sy, to, tx, ty, width, height, nullptr);
        return;
    }
    // The capability asked for depends on the mask, so an adapter may take plain copies and still
    // leave masked ones to the kernels below.
    if (AdapterTakes(target, mask ? BLITCAP_MASKED : BLITCAP_PLAIN)) {
        AdapterBlit(source, sx, sy, target, tx, ty, width, height, mask, nullptr);
        return;
    }
    // The mask is checked before either bitmap is locked, so a mask that is too small costs no
    // lock. It must cover the rectangle at the source position.
    planeinfo plane;
    if (!OptionalPlaneCovers(mask, sx, sy, width, height, &plane)) return;
    // Both locks last until the end of the function, so the pixel pointers in their info stay
    // usable through the whole copy. The source is locked for reading only.
    scopedlock src(source, LOCKF_READ);
    scopedlock dst(target, 0);
    if (!src.Covers(sx, sy, width, height) || !dst.Covers(tx, ty, width, height)) return;
    // plane.pixels decides between the masked and the plain copy from here on, as CopyLocked takes
    // a NULL plane for no mask.
    CopyLocked(src.info, sx, sy, dst.info, tx, ty, width, height, plane.pixels ? &plane : nullptr);
}

// The composite kernels on raw buffers that share one pixel format; the source alpha is read at
// (sourcealphax, sourcealphay) and the target alpha at the target position.
void Composite(const void *source, int32_t sx, int32_t sy, int32_t sourcestride, int32_t sourcealphax,
               int32_t sourcealphay, void *target, int32_t tx, int32_t ty, int32_t targetstride,
               int32_t width, int32_t height, int32_t format, const uint8_t *sourcealpha,
               int32_t sourcealphabytesperrow, const uint8_t *targetalpha, int32_t targetalphabytesperrow,
               int32_t mode) {
    // The mode indexes the handler table below, so its range has to be settled first. The raw
    // entry point passes its mode on without a check of its own.
    if (mode < 0 || mode >= COMPOSITE_MODES || !sourcealpha) return;
    if (mode == COMPOSITE_OVER && !targetalpha) return;
    const compositerowhandler *table = nullptr;
    // The format selects the table by pixel size alone; the format itself travels in the job for
    // the row handlers. Sizes other than 2 and 4 bytes have no table and draw nothing.
    switch (GetFormatBytesPerPixel(format)) {
        case 2:
            table = CompositeRowHandlers16;
            break;
        case 4:
            table = CompositeRowHandlers32;
            break;
        default:
            return;
    }
    alphacompositeinfo job{source,
                           sx,
                           sy,
                           sourcealphax,
                           sourcealphay,
                           sourcestride,
                           target,
                           tx,
                           ty,
                           targetstride,
                           width,
                           height,
                           sourcealpha,
                           targetalpha,
                           sourcealphabytesperrow,
                           targetalphabytesperrow,
                           format};
    table[mode](&job);
}

// Maps a BltAlphaChannel mode to the fill kernel's mode. Merging and writing need a second plane
// to store into, so ALPHACHANNEL_MERGE without one becomes ALPHAFILL_BLEND. Unknown modes fall to
// the stencil.
int32_t AlphaChannelKernelMode(int32_t mode, bool secondalpha) {
    switch (mode) {
        case ALPHACHANNEL_BLEND:
        case ALPHACHANNEL_BLEND2:
            return ALPHAFILL_BLEND;
        case ALPHACHANNEL_MERGE:
            return secondalpha ? ALPHAFILL_MERGE : ALPHAFILL_BLEND;
        case ALPHACHANNEL_WRITE:
            return secondalpha ? ALPHAFILL_WRITE : ALPHAFILL_BLEND;
        default:
            return ALPHAFILL_STENCIL;
    }
}

}  // namespace

void BlitBitMap(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx, int32_t ty,
                int32_t width, int32_t height) {
    CopyBitMaps(source, sx, sy, target, tx, ty, width, height, nullptr);
}

void BlitMasked(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx, int32_t ty,
                int32_t width, int32_t height, bitmapinfo *mask) {
    // CopyBitMaps would read a NULL mask as a request for a plain copy and draw the whole
    // rectangle, so it is turned away here.
    if (!mask) return;
    CopyBitMaps(source, sx, sy, target, tx, ty, width, height, mask);
}

void BlitAlpha(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx, int32_t ty,
               int32_t width, int32_t height, bitmapinfo *alpha) {
    if (!source || !target || !alpha || width <= 0 || height <= 0) return;
    // Only this entry offers the blend to the adapter. The fallback, BlitAlphaComposite, stays in
    // software for all its modes.
    if (AdapterTakes(target, BLITCAP_ALPHA)) {
        AdapterBlit(source, sx, sy, target, tx, ty, width, height, nullptr, alpha);
        return;
    }
    BlitAlphaComposite(source, sx, sy, target, tx, ty, width, height, alpha, nullptr, COMPOSITE_BLEND);
}

void BlitAlphaComposite(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
                        int32_t ty, int32_t width, int32_t height, bitmapinfo *sourcealpha,
                        bitmapinfo *targetalpha, int32_t mode) {
    if (!source || !target || mode < 0 || mode >= COMPOSITE_MODES) return;
    // The source alpha is required and tested at the source position; the target alpha is optional
    // and tested at the target position. A target plane that is given but too small stops the call
    // even in modes that do not read it.
    planeinfo sa = GetPlane(sourcealpha), ta;
    if (!PlaneCovers(sa, sx, sy, width, height)) return;
    if (!OptionalPlaneCovers(targetalpha, tx, ty, width, height, &ta)) return;
    scopedlock src(source, LOCKF_READ);
    scopedlock dst(target, 0);
    if (!src.Covers(sx, sy, width, height) || !dst.Covers(tx, ty, width, height)) return;
    const bitmaplockinfo &s = src.info, &d = dst.info;
    // The row handlers work on two buffers of one format, so with equal formats the locked source
    // can be read in place, without an allocation.
    if (s.pixelformat == d.pixelformat) {
        Composite(s.pixels, sx, sy, s.rowstride, sx, sy, d.pixels, tx, ty, d.rowstride, width, height,
                  d.pixelformat, sa.pixels, sa.bytesperrow, ta.pixels, ta.bytesperrow, mode);
        return;
    }
    convertedpixels converted(s, sx, sy, width, height, d.pixelformat);
    if (!converted.Ok()) return;
    // Only the pixels were moved to a buffer of their own; the alpha plane was not. For a 16 x 8
    // rectangle at (40, 10) the pixels are read from (0, 0) with stride 16, while the alpha is
    // still read from (40, 10).
    Composite(converted.view.pixels, 0, 0, width, sx, sy, d.pixels, tx, ty, d.rowstride, width, height,
              d.pixelformat, sa.pixels, sa.bytesperrow, ta.pixels, ta.bytesperrow, mode);
}

void BlitPixelsRaw(const void *source, int32_t sx, int32_t sy, int32_t sourcestride, void *target, int32_t tx,
                   int32_t ty, int32_t targetstride, int32_t width, int32_t height, int32_t depth) {
    copyjobinfo job{source, target, sx, sy, tx, ty, width, height, sourcestride, targetstride};
    if (depth == 4) CopyRect32(&job);
    if (depth == 2) CopyRect16(&job);
}

void BlitPixelsMaskedRaw(const void *source, int32_t sx, int32_t sy, int32_t sourcestride, void *target,
                         int32_t tx, int32_t ty, int32_t targetstride, int32_t width, int32_t height,
                         int32_t depth, const uint8_t *mask, int32_t maskbytesperrow) {
    if (!mask) return;
    maskcopyjobinfo job{source,       target,          mask,        sx, sy, tx, ty, width, height,
                        sourcestride, maskbytesperrow, targetstride};
    if (depth == 4) CopyThroughMask32(&job);
    if (depth == 2) CopyThroughMask16(&job);
}

void BlitAlphaCompositeRaw(const void *source, int32_t sx, int32_t sy, int32_t sourcestride, void *target,
                           int32_t tx, int32_t ty, int32_t targetstride, int32_t width, int32_t height,
                           int32_t format, const uint8_t *sourcealpha, int32_t sourcealphabytesperrow,
                           const uint8_t *targetalpha, int32_t targetalphabytesperrow, int32_t mode) {
    Composite(source, sx, sy, sourcestride, sx, sy, target, tx, ty, targetstride, width, height, format,
              sourcealpha, sourcealphabytesperrow, targetalpha, targetalphabytesperrow, mode);
}

// Collects the alpha plane, the target lock and the paint into one job for the fill kernels. The
// paint is the source bitmap if there is one, else the texture, else the colour.
void BltAlphaChannel(bitmapinfo *alpha, int32_t ax, int32_t ay, bitmapinfo *target, int32_t tx, int32_t ty,
                     int32_t width, int32_t height, uint32_t colour, int32_t mode, bitmapinfo *secondalpha,
                     int32_t value, const void *texture, int32_t texturestride, bitmapinfo *source,
                     const uint8_t *alphapixels, int32_t alphabytesperrow) {
    if (!target) {
        std::fputs("ERROR! BLTALPHACHANNEL() CALLED WITH DST=NULL!\n", stdout);
        std::fflush(stdout);
        return;
    }
    if (width <= 0 || height <= 0) return;
    // Pixels given by the caller take the place of the bitmap's plane and pass the same coverage
    // test, at the alpha position. The second plane is tested at the target position.
    planeinfo a = GetPlaneOrGiven(alpha, alphapixels, alphabytesperrow), second;
    if (!PlaneCovers(a, ax, ay, width, height)) return;
    if (!OptionalPlaneCovers(secondalpha, tx, ty, width, height, &second)) return;

    scopedlock dst(target, 0);
    if (!dst.Covers(tx, ty, width, height)) return;
    const bitmaplockinfo &d = dst.info;
    alphachannelinfo job{};
    job.alphax = ax;
    job.alphay = ay;
    job.target = d.pixels;
    job.targetx = tx;
    job.targety = ty;
    job.targetrowlength = d.rowstride;
    job.width = width;
    job.height = height;
    job.alpha = a.pixels;
    job.alphabytesperrow = a.bytesperrow;
    job.targetalpha = second.pixels;
    job.targetalphabytesperrow = second.bytesperrow;
    job.pixelformat = d.pixelformat;
    job.colour = RGBToPixel(colour, d.pixelformat, 0);
    // The presence of the plane's pixels decides, so the kernel is never asked to merge or write
    // into a missing plane.
    job.mode = AlphaChannelKernelMode(mode, second.pixels != nullptr);
    // Brings the value into the range of an alpha byte: 300 becomes 255 and -5 becomes 0.
    job.intensity = std::clamp(value, 0, 255);
    job.texture = texture;
    job.texturerowlength = texturestride;

    // A source bitmap supplies the paint values, read at the alpha position; one in another format is
    // converted first, and the alpha plane then addressed from the rectangle's corner.
    scopedlock src(source, LOCKF_READ);
    if (source && !src.Covers(ax, ay, width, height)) return;
    // Declared outside the block below because job.texture may point into its memory, which has to
    // last until the fill kernel has run.
    std::optional<convertedpixels> converted;
    if (source) {
        job.texture = src.info.pixels;
        job.texturerowlength = src.info.rowstride;
        if (src.info.pixelformat != d.pixelformat) {
            converted.emplace(src.info, ax, ay, width, height, d.pixelformat);
            if (!converted->Ok()) return;
            job.texture = converted->view.pixels;
            job.texturerowlength = width;
            // The kernel has a single position for alpha and texture. As the converted texture
            // starts at (0, 0), the alpha pointer moves to the corner instead: ax = 5, ay = 2 with
            // 64 bytes per row advances it by 2 * 64 + 5 = 133 bytes.
            job.alpha = a.pixels + static_cast<ptrdiff_t>(ay) * a.bytesperrow + ax;
            job.alphax = 0;
            job.alphay = 0;
        }
    }
    // Targets with other pixel sizes have no fill kernel and stay unchanged.
    if (d.bytesperpixel == 4) AlphaChannelFill32(&job);
    if (d.bytesperpixel == 2) AlphaChannelFill16(&job);
}

void BltAlphaChannelClipped(bitmapinfo *alpha, int32_t ax, int32_t ay, bitmapinfo *target, int32_t tx,
                            int32_t ty, int32_t width, int32_t height, int32_t alphawidth,
                            int32_t alphaheight, int32_t targetwidth, int32_t targetheight, uint32_t colour,
                            int32_t mode, bitmapinfo *secondalpha, int32_t value, const void *texture,
                            int32_t texturestride, bitmapinfo *source) {
    // Origins and size are adjusted in place, and the painting below uses the clipped values. With
    // tx = -3 and ax = 5 the rectangle starts at tx = 0 and ax = 8 and loses 3 columns.
    if (!ClipRectPair(&ax, &ay, &tx, &ty, &width, &height, alphawidth, alphaheight, targetwidth,
                      targetheight))
        return;
    BltAlphaChannel(alpha, ax, ay, target, tx, ty, width, height, colour, mode, secondalpha, value, texture,
                    texturestride, source, nullptr, 0);
}

void FillThroughMask(bitmapinfo *mask, int32_t mx, int32_t my, bitmapinfo *target, int32_t tx, int32_t ty,
                     int32_t width, int32_t height, uint32_t colour, const uint8_t *maskpixels,
                     int32_t maskbytesperrow) {
    if (!target || width <= 0 || height <= 0) return;
    // Given mask pixels, such as a glyph's, replace the bitmap's plane but still have to cover the
    // rectangle at (mx, my).
    planeinfo m = GetPlaneOrGiven(mask, maskpixels, maskbytesperrow);
    if (!PlaneCovers(m, mx, my, width, height)) return;
    scopedlock dst(target, 0);
    if (!dst.Covers(tx, ty, width, height)) return;
    const bitmaplockinfo &d = dst.info;
    maskfillinfo job{m.pixels,
                     d.pixels,
                     mx,
                     my,
                     tx,
                     ty,
                     width,
                     height,
                     m.bytesperrow,
                     d.rowstride,
                     RGBToPixel(colour, d.pixelformat, 0)};
    if (d.bytesperpixel == 4) FillThroughMask32(&job);
    if (d.bytesperpixel == 2) FillThroughMask16(&job);
}

void TileBitMap(void *target, int32_t x, int32_t y, int32_t width, int32_t height, const void *tile,
                int32_t ox, int32_t oy, int32_t tilewidth, int32_t tileheight, int32_t raw,
                int32_t tilestride) {
    if (!target || !tile || tilewidth <= 0 || tileheight <= 0 || width <= 0 || height <= 0) return;
    // The start offset wraps into the tile in both directions.
    ox %= tilewidth;
    // The remainder keeps the sign of the offset: -3 % 16 is -3, and adding 16 gives column 13.
    if (ox < 0) ox += tilewidth;
    oy %= tileheight;
    if (oy < 0) oy += tileheight;
    // The far edges are kept in 64 bits, since a position near the end of the 32-bit range plus
    // the size could overflow.
    const int64_t right = int64_t{x} + width, bottom = int64_t{y} + height;
    // The first row and column start inside the tile, the others at its edge; one more than the whole tiles
    // on each side covers the partial first and last ones.
    int64_t py = y;
    for (int64_t i = 0; i <= int64_t{height} / tileheight + 1 && py < bottom; i++) {
        const int32_t line = i == 0 ? oy : 0;
        // The line is below the tile height and py is below the bottom, so a piece is at least one
        // row high and the loop advances. The same holds for the columns.
        const auto ph = static_cast<int32_t>(std::min<int64_t>(tileheight - line, bottom - py));
        int64_t px = x;
        // With a 16 pixel tile, ox = 10 and width 40, the pieces are 6, 16, 16 and 2 pixels wide:
        // four passes, j = 0 to 40 / 16 + 1 = 3.
        for (int64_t j = 0; j <= int64_t{width} / tilewidth + 1 && px < right; j++) {
            const int32_t column = j == 0 ? ox : 0;
            const auto pw = static_cast<int32_t>(std::min<int64_t>(tilewidth - column, right - px));
            if (raw) {
                // The target array is the rectangle itself, width pixels to a row.
                copyjobinfo job{tile,
                                target,
                                column,
                                line,
                                static_cast<int32_t>(px - x),
                                static_cast<int32_t>(py - y),
                                pw,
                                ph,
                                tilestride,
                                width};
                CopyRect32(&job);
            } else {
                // Each piece is a blit of its own with its own adapter decision. In software a
                // piece that leaves the target or the tile bitmap is skipped alone, while the
                // others are still drawn.
                BlitBitMap(static_cast<bitmapinfo *>(const_cast<void *>(tile)), column, line,
                           static_cast<bitmapinfo *>(target), static_cast<int32_t>(px),
                           static_cast<int32_t>(py), pw, ph);
            }
            px += pw;
        }
        py += ph;
    }
}

}  // namespace qv
