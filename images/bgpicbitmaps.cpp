// The bitmaps of a BGPic: made from a decoded picture and a fill, rendered again or scaled to a new size.
#include <cstring>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displayvideos.h"
#include "graphics/drawjob.h"
#include "graphics/geometry.h"
#include "graphics/kernels/resample.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

// Covers the bitmap with the fill; a texture fill without its copy yet takes one of its brush's bitmap.
int32_t PaintFill(vmstateinfo *vm, fillstyleinfo *fill, bitmapinfo *target, int32_t width, int32_t height) {
    // No fill at all is handled like FILLNONE and ends in the default case, which paints 0.
    switch (fill ? fill->style : FILLNONE) {
        case FILLTEXTURE: {
            // The copy is made once and stays in the fill, so painting again at another size needs
            // no brush lookup.
            if (!fill->texture) {
                brushinfo *brush = nullptr;
                if (int32_t error = FindBrush(vm, &fill->texturebrush, &brush, 0)) return error;
                bitmapinfo *mask = nullptr, *alpha = nullptr;
                if (int32_t error =
                        CopyBitmapArea(brush->bitmap, nullptr, nullptr, 0, 0, brush->width, brush->height, 0,
                                       0, nullptr, nullptr, &fill->texture, &mask, &alpha))
                    return error;
                // Stored after the copy has succeeded, since the tiling below relies on the size
                // matching the texture.
                fill->texturewidth = brush->width;
                fill->textureheight = brush->height;
            }
            TileBitMap(target, 0, 0, width, height, fill->texture, fill->texturex, fill->texturey,
                       fill->texturewidth, fill->textureheight, 0, 0);
            return 0;
        }
        case FILLGRADIENT:
            DrawGradient(target, 0, 0, width, height, &fill->gradient);
            return 0;
        case FILLCOLOR:
            FillBitMapRect(target, 0, 0, width, height, fill->fillcolor);
            return 0;
        default:
            FillBitMapRect(target, 0, 0, width, height, 0);
            return 0;
    }
}

}  // namespace

// Has to agree with PaintFill, whose default case paints 0. Texture and gradient are answered with
// false without looking at their colours. For a plain colour the top byte is ignored, so
// 0xFF000000 counts as black.
bool FillPaintsBlack(const fillstyleinfo *fill) {
    const int32_t style = fill ? fill->style : FILLNONE;
    if (style == FILLTEXTURE || style == FILLGRADIENT) return false;
    return style != FILLCOLOR || !(fill->fillcolor & 0xFFFFFF);
}

// Either hands out the decoded picture with its mask as they are, or paints the fill into a new
// bitmap and blends the picture, if there is one, over it. In the second case no mask is returned,
// because the result is opaque.
int32_t CreateImageBitmaps(vmstateinfo *vm, const uint32_t *pixels, fillstyleinfo *fill, int32_t transparent,
                           int32_t width, int32_t height, int32_t rowlength, bitmapinfo **outbitmap,
                           bitmapinfo **outmask, bitmapinfo **alpha) {
    bitmapinfo *picture = nullptr, *mask = nullptr;
    *outbitmap = *outmask = nullptr;
    if (pixels) {
        if (int32_t error = CreateBitMapFromARGB(pixels, transparent, width, height, rowlength * 4, 0,
                                                 &picture, &mask, nullptr))
            return error;
        // A fill can show just through transparent parts; without a mask or alpha the picture
        // would cover it completely, so painting it is spared.
        if (!fill || fill->style == FILLNONE || (!mask && !*alpha)) {
            *outbitmap = picture, *outmask = mask;
            return 0;
        }
    }
    const bool black = FillPaintsBlack(fill);
    // For a black fill the bitmap is requested with BMF_CLEAR and PaintFill is left out.
    bitmapinfo *result = AllocPixelBitMap(width, height, black ? BMF_CLEAR : 0, nullptr);
    int32_t error = !result ? ERR_BITMAP : black ? 0 : PaintFill(vm, fill, result, width, height);
    // *alpha is not freed on this path and stays with the caller, which RenderBGPicAtSize relies
    // on when it frees its own after an error.
    if (error) {
        FreePixelBitMap(result);
        FreePixelBitMap(picture);
        FreeMaskBitMap(mask);
        return error;
    }
    if (picture) {
        // With both planes present the alpha decides the blending and the mask is not used.
        if (*alpha)
            BlitAlpha(picture, 0, 0, result, 0, 0, width, height, *alpha);
        else
            BlitMasked(picture, 0, 0, result, 0, 0, width, height, mask);
        FreeBitMapTriple(picture, mask, *alpha);
    }
    *outbitmap = result;
    return 0;
}

// Records that already have a master bitmap are passed over, so after an error a later call takes
// up the work at the record that failed.
int32_t CreatePendingBGPicBitmaps(vmstateinfo *vm) {
    for (bgpicinfo *b = BGPicList; b; b = b->next) {
        if (!b->source || b->masterbitmap) continue;
        bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = b->masteralpha;
        if (int32_t error =
                CreateImageBitmaps(vm, GetImageSourcePixels(b->source), &b->fill, b->transparent,
                                   b->masterwidth, b->masterheight, b->rowlength, &bitmap, &mask, &alpha))
            return error;
        // Just the rerender kind draws from its source again when resized; the other kind scales
        // the master bitmap and can let the source go now.
        if (b->kind != BGPICKIND_RERENDER) {
            ReleaseImageSource(b->source);
            b->source = nullptr;
        }
        b->bitmap = b->basebitmap = b->masterbitmap = bitmap;
        b->mask = b->basemask = b->mastermask = mask;
        b->alpha = b->basealpha = b->masteralpha = alpha;
        b->width = b->basewidth = b->masterwidth;
        b->height = b->baseheight = b->masterheight;
        b->selectedtype = b->selectedframe = b->modified = 0;
        b->selectedobject = nullptr;
    }
    return 0;
}

// The two kinds start from different material: the scaled kind from the bitmaps passed in, the
// rerender kind from its source, or from the fill if it has none.
int32_t RenderBGPicAtSize(vmstateinfo *vm, int32_t kind, bitmapinfo *bitmap, bitmapinfo *mask,
                          bitmapinfo *alpha, imagesourceinfo *source, int32_t width, int32_t height,
                          fillstyleinfo *fill, int32_t newwidth, int32_t newheight, int32_t smooth,
                          bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha) {
    *outbitmap = *outmask = *outalpha = nullptr;
    if (kind != BGPICKIND_RERENDER)
        return ScaleBitmaps(bitmap, mask, alpha, 0, 0, nullptr, width, height, newwidth, newheight, smooth,
                            nullptr, outbitmap, outmask, outalpha);
    if (!source)
        return CreateImageBitmaps(vm, nullptr, fill, -1, newwidth, newheight, newwidth, outbitmap, outmask,
                                  outalpha);
    int32_t sourcewidth = 0, sourceheight = 0;
    GetImageSourceSize(source, &sourcewidth, &sourceheight);
    // Keeps the divisions below from dividing by zero.
    if (sourcewidth < 1 || sourceheight < 1) return ERR_BADDIMENSIONS;
    // Scale factors from the source's own size to the new one: 200 x 100 drawn at 400 x 50 gives 2
    // and 0.5.
    const double matrix[4] = {double(newwidth) / sourcewidth, 0, 0, double(newheight) / sourceheight};
    uint32_t *pixels = nullptr;
    int32_t rowlength = 0;
    if (int32_t error = TransformImageSource(source, matrix, 0, 0, newwidth, newheight, 1, &pixels,
                                             &rowlength, nullptr, nullptr))
        return error;
    // A picture kept with its transparency is drawn again with it: its alpha comes from the new pixels.
    bitmapinfo *newalpha = alpha ? CreateAlphaFromARGB(pixels, newwidth, newheight, rowlength) : nullptr;
    if (alpha && !newalpha) return ERR_ALLOCALPHA;
    if (int32_t error = CreateImageBitmaps(vm, pixels, fill, -1, newwidth, newheight, rowlength, outbitmap,
                                           outmask, &newalpha)) {
        FreeAlphaBitMap(newalpha);
        return error;
    }
    *outalpha = newalpha;
    return 0;
}

// Stores the new fill in the record and paints it over each distinct bitmap of the three sets. The
// cached texture survives if the new fill is a texture from the same brush id.
int32_t RefillBGPic(vmstateinfo *vm, bgpicinfo *b, const fillstyleinfo *fill) {
    fillstyleinfo &f = b->fill;
    bitmapinfo *texture = f.texture;
    const int32_t texturewidth = f.texturewidth, textureheight = f.textureheight;
    if (texture && (fill->style != FILLTEXTURE || fill->texturebrush.number != f.texturebrush.number ||
                    fill->texturebrush.handle != f.texturebrush.handle)) {
        FreePixelBitMap(texture);
        texture = nullptr;
    }
    // The assignment also overwrites the cached texture and its size, which is why they were saved
    // above and are put back next. A null texture makes PaintFill fetch the brush again.
    f = *fill;
    f.texture = texture, f.texturewidth = texturewidth, f.textureheight = textureheight;
    f.rerenderable = f.style == FILLGRADIENT || f.style == FILLTEXTURE;
    // This call leaves the texture copy in f, so the calls below have no brush to look up and
    // their results are not checked.
    if (int32_t error = PaintFill(vm, &f, b->bitmap, b->width, b->height)) return error;
    if (b->basebitmap != b->bitmap) PaintFill(vm, &f, b->basebitmap, b->basewidth, b->baseheight);
    // Compared with both other sets, so that a shared bitmap is not painted twice.
    if (b->masterbitmap != b->bitmap && b->masterbitmap != b->basebitmap)
        PaintFill(vm, &f, b->masterbitmap, b->masterwidth, b->masterheight);
    return 0;
}

// Renders from the master set or the source, not from the last result. A master of 800 x 600
// resized to 400 x 300 and then to 1600 x 1200 is scaled from 800 x 600 both times, so the loss of
// the small size does not carry over.
int32_t ResizeBGPic(vmstateinfo *vm, bgpicinfo *b, int32_t width, int32_t height, int32_t smooth) {
    if (int32_t error = ApplyKeepAspectRatio(b->basewidth, b->baseheight, &width, &height)) return error;
    // The comparison is with the base size, so asking for the size the base already has changes
    // nothing, even if the current set is scaled differently.
    if (width == b->basewidth && height == b->baseheight) return 0;
    bitmapinfo *bitmap, *mask, *alpha;
    // Must come before the old bitmaps are freed: on an error the picture is still complete.
    if (int32_t error = RenderBGPicAtSize(vm, b->kind, b->masterbitmap, b->mastermask, b->masteralpha,
                                          b->source, b->masterwidth, b->masterheight, &b->fill, width, height,
                                          smooth, &bitmap, &mask, &alpha))
        return error;
    // Leaves all sets pointing at the master, after which base and current share the new bitmaps
    // and the master stays untouched for the next resize.
    FreeBGPicScaledBitmaps(b);
    b->bitmap = b->basebitmap = bitmap;
    b->mask = b->basemask = mask;
    b->alpha = b->basealpha = alpha;
    b->width = b->basewidth = width;
    b->height = b->baseheight = height;
    return 0;
}

}  // namespace qv
