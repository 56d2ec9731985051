/*
 * Moves pixels between bitmaps of varying formats and plain 32-bit arrays. Reading goes through
 * ReadBitMapARGB, on which ExportBitMapARGB builds by merging one transparency plane;
 * ComposeARGBImage is a preset of that. In the other direction CreateBitMapFromARGB tries a video
 * bitmap first when asked, then builds a software bitmap through WriteARGBToBitMap and adds mask
 * and alpha planes. Access to bitmap memory is bracketed by a lock and an unlock, and a step that
 * fails releases what was made before it. Strides come in bytes or in pixels depending on the
 * function, so check the unit before passing one on.
 */
#include "graphics/argbimage.h"

#include "graphics/bitmap.h"
#include "graphics/kernels/copyfill.h"
#include "graphics/kernels/pixelexport.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/videobitmap.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

// The leftmost pixel sits in the highest bit: x = 10 reads byte 1, shifted right by 5.
bool MaskBit(const uint8_t *row, int32_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The rectangle lies within a width x height picture.
bool Inside(int32_t x, int32_t y, int32_t width, int32_t height, int32_t picturewidth,
            int32_t pictureheight) {
    // Subtracting from the picture size instead of adding to x keeps a huge width from
    // overflowing. With x = 5 and a picture 8 wide, a width of 3 fits and 4 does not. Width and
    // height below 1 pass, so callers test for those themselves.
    return x >= 0 && y >= 0 && width <= picturewidth - x && height <= pictureheight - y;
}

// Frees what CreateBitMapFromARGB made so far and clears the outputs.
void FreeMade(bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha) {
    // Planes must be unlocked before this runs; *mask or *alpha can still be NULL when its own
    // allocation was what failed.
    FreePixelBitMap(*bitmap);
    *bitmap = nullptr;
    if (mask) {
        FreeMaskBitMap(*mask);
        *mask = nullptr;
    }
    if (alpha) {
        FreeAlphaBitMap(*alpha);
        *alpha = nullptr;
    }
}

}  // namespace

uint32_t *ReadBitMapARGB(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t lockflags) {
    if (width < 1 || height < 1) return nullptr;
    // The product is formed in size_t, since width * height * 4 could overflow 32 bits.
    auto *pixels = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
    if (!pixels) return nullptr;
    bitmaplockinfo lock{};
    // The lock knows the size whether bitmap is a record or a bare data handle.
    if (!LockBitMapPixels(bitmap, lockflags | LOCKF_READ, &lock) ||
        !Inside(x, y, width, height, lock.width, lock.height)) {
        UnlockBitMapPixels(&lock);
        FreeMemory(pixels);
        return nullptr;
    }
    const int32_t f = lock.pixelformat;
    // These five formats are converted in one bulk call; any other goes pixel by pixel through
    // ReadLockedPixel.
    if (f == PIXFMT_ARGB32 || f == PIXFMT_BGRA32 || f == PIXFMT_RGBA32 || f == PIXFMT_ABGR32 ||
        f == PIXFMT_RGB565) {
        ExportARGB(lock.pixels, pixels, x, y, width, height, lock.rowstride, lock.bytesperpixel, f);
    } else {
        // The array is packed without row padding: with width 4, i = 1 and j = 2 land at index 9,
        // whatever x and y are.
        for (int32_t j = 0; j < height; j++)
            for (int32_t i = 0; i < width; i++)
                pixels[size_t(j) * size_t(width) + size_t(i)] = ReadLockedPixel(&lock, x + i, y + j);
    }
    UnlockBitMapPixels(&lock);
    return pixels;
}

uint32_t *ExportBitMapARGB(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                           bitmapinfo *mask, bitmapinfo *alpha, int32_t colour, int32_t masktoalpha,
                           int32_t lockflags) {
    uint32_t *pixels = ReadBitMapARGB(bitmap, x, y, width, height, lockflags);
    if (!pixels) return nullptr;
    // One plane at most is applied. A mask that has a use wins and alpha is then ignored; a mask
    // with colour -1 and masktoalpha 0 has none, so alpha, if given, takes its place.
    bitmapinfo *plane = mask && (colour != -1 || masktoalpha) ? mask : alpha;
    if (!plane) {
        // An unused mask leaves the alpha bytes as read.
        if (!mask)
            for (size_t i = 0; i < size_t(width) * size_t(height); i++)
                pixels[i] |= 0xFF000000u;
        return pixels;
    }
    bitmaplockinfo lock{};
    // The plane is addressed with the bitmap's own x and y, so it must cover the same rectangle,
    // not merely be width x height large.
    if (!Inside(x, y, width, height, plane->width, plane->height) ||
        !LockBitMapPixels(plane, LOCKF_READ, &lock)) {
        FreeMemory(pixels);
        return nullptr;
    }
    for (int32_t j = 0; j < height; j++) {
        const uint8_t *row =
            static_cast<const uint8_t *>(lock.pixels) + size_t(y + j) * size_t(lock.rowstride);
        uint32_t *out = pixels + size_t(j) * size_t(width);
        for (int32_t i = 0; i < width; i++) {
            if (plane == mask) {
                bool visible = MaskBit(row, x + i);
                // masktoalpha takes precedence over colour. Without it visible pixels stay as
                // read, alpha byte included, and hidden ones are replaced as a whole word.
                if (masktoalpha)
                    out[i] = (out[i] & 0xFFFFFF) | (visible ? 0xFF000000u : 0);
                else if (!visible)
                    out[i] = uint32_t(colour);
            } else {
                uint32_t a = row[x + i];
                // Alpha 0x80 turns 0x00112233 into 0x80112233. With alpha 0 and colour 0xFF00FF
                // the pixel becomes 0x00FF00FF, still fully transparent.
                out[i] = (out[i] & 0xFFFFFF) | a << 24;
                if (a == 0 && colour != -1) out[i] = uint32_t(colour) & 0xFFFFFF;
            }
        }
    }
    UnlockBitMapPixels(&lock);
    return pixels;
}

// The source rectangle is not checked: the caller must make sure that sx, sy, width and height
// stay within the array. True does not prove that pixels were written, as a rectangle outside the
// target also gives it.
bool WriteARGBToBitMap(const uint32_t *pixels, int32_t sx, int32_t sy, int32_t stride, bitmapinfo *target,
                       int32_t tx, int32_t ty, int32_t width, int32_t height) {
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(target, 0, &lock)) return false;
    if (width < 1 || height < 1 || !Inside(tx, ty, width, height, lock.width, lock.height)) {
        UnlockBitMapPixels(&lock);
        return true;
    }
    argbjobinfo job{};
    job.source = pixels;
    job.target = lock.pixels;
    job.sourcex = sx;
    job.sourcey = sy;
    job.targetx = tx;
    job.targety = ty;
    job.width = width;
    job.height = height;
    // The job counts source rows in pixels: a stride of 64 bytes becomes 16.
    job.sourcerowlength = stride / 4;
    job.targetrowlength = lock.rowstride;
    job.targetformat = lock.pixelformat;
    if (lock.bytesperpixel == 4)
        WriteARGB32(&job);
    else if (lock.bytesperpixel == 2)
        WriteARGB16(&job);
    UnlockBitMapPixels(&lock);
    return true;
}

// The caller owns the returned plane and frees it with FreeAlphaBitMap.
bitmapinfo *CreateAlphaFromARGB(const uint32_t *pixels, int32_t width, int32_t height, int32_t stride) {
    bitmapinfo *alpha = AllocAlphaBitMap(width, height, 0, nullptr, 0);
    if (!alpha) return nullptr;
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(alpha, 0, &lock)) {
        FreeAlphaBitMap(alpha);
        return nullptr;
    }
    ExtractAlphaBytes(pixels, width, height, stride, static_cast<uint8_t *>(lock.pixels), lock.rowstride);
    UnlockBitMapPixels(&lock);
    return alpha;
}

uint32_t *ComposeARGBImage(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width,
                           int32_t height) {
    // Colour -1 with masktoalpha 1 means that a mask only sets alpha bytes and the red, green and
    // blue of hidden pixels survive.
    return ExportBitMapARGB(bitmap, 0, 0, width, height, mask, alpha, -1, 1, 0);
}

int CreateBitMapFromARGB(const uint32_t *pixels, int32_t transparent, int32_t width, int32_t height,
                         int32_t stride, int32_t hardwarefirst, int32_t flags, displayarrayinfo *display,
                         bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha) {
    *bitmap = nullptr;
    // Outputs are cleared up front, so an early return leaves no stale pointers in them.
    if (mask) *mask = nullptr;
    if (alpha) *alpha = nullptr;
    // A video bitmap carries one kind of transparency: alpha bytes and a colour key together stay in
    // software.
    if (hardwarefirst && (flags & ARGBF_ALPHA) && transparent != -1) hardwarefirst = 0;
    // For example, flags 8 go out as 9 and flags 2 as 3, while 16 alone stays 16.
    if (hardwarefirst) {
        // Alpha bytes asked for must reach the video bitmap rather than be made opaque, and the adapter must
        // be told that they count: also those a fallback would keep as an alpha channel.
        int32_t videoflags = flags & (ARGBF_ALPHA | ARGBF_FALLBACKALPHA) ? flags | ARGBF_PIXELALPHA : flags;
        int32_t fallback = 0;
        bitmapinfo *noplane = nullptr;
        int error = CreateVideoBitMapFromPixels(pixels, transparent, width, height, stride / 4, videoflags,
                                                display, bitmap, &noplane, &fallback);
        // Only success with fallback set continues into the software path; an error is returned at
        // once, without trying software.
        if (error || !fallback) return error;
    }
    *bitmap = AllocPixelBitMap(width, height, 0, nullptr);
    if (!*bitmap) return ERR_BITMAP;
    if (!WriteARGBToBitMap(pixels, 0, 0, stride, *bitmap, 0, 0, width, height)) {
        FreePixelBitMap(*bitmap);
        *bitmap = nullptr;
        return ERR_LOCKBMAP;
    }
    bitmaplockinfo lock{};
    // Without a mask slot the transparent colour is ignored in software.
    if (transparent != -1 && mask) {
        *mask = AllocMaskBitMap(*bitmap, width, height, 1, nullptr, 0);
        // A failed lock is reported as ERR_ALLOCMASK too.
        if (!*mask || !LockBitMapPixels(*mask, 0, &lock)) {
            FreeMade(bitmap, mask, alpha);
            return ERR_ALLOCMASK;
        }
        MaskFromColorKey(pixels, static_cast<uint8_t *>(lock.pixels), width, height, lock.rowstride,
                         uint32_t(transparent) & 0xFFFFFF, stride / 4, 0xFFFFFF);
        UnlockBitMapPixels(&lock);
    }
    // hardwarefirst may have been reset above, so ARGBF_FALLBACKALPHA counts only after a real
    // hardware attempt. The stride is divided by 4 because CreateAlphaFromARGB expects pixels.
    if (alpha && ((flags & ARGBF_ALPHA) || (hardwarefirst && (flags & ARGBF_FALLBACKALPHA)))) {
        *alpha = CreateAlphaFromARGB(pixels, width, height, stride / 4);
        if (!*alpha) {
            FreeMade(bitmap, mask, alpha);
            return ERR_ALLOCALPHA;
        }
    }
    return 0;
}

}  // namespace qv
