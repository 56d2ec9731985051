/*
 * Works on the pictures of brushes for script commands: the arguments come off the VM stack, the
 * brush record is looked up, and a bitmap routine does the pixel work. Filters that keep the size
 * mostly go through OnBrush and edit the bitmaps in place. Scaling, turning and distorting build a
 * new set of bitmaps first and swap it in through ReplaceBrushBitmaps, so a failed call leaves the
 * old picture standing. Vector brushes are drawn again from their source, while raster brushes are
 * reworked from their present pixels. Shadow and border commands leave the source alone and
 * register a new brush.
 */
#include "images/brushfilters.h"

#include <algorithm>
#include <cmath>

#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/geometry.h"
#include "graphics/kernels/channels.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/primitives.h"
#include "graphics/transform/distort.h"
#include "graphics/transform/filters.h"
#include "graphics/transform/transform.h"
#include "images/brush.h"
#include "images/brushcommands.h"
#include "images/displayobject.h"
#include "images/fills.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "kernel/vm/vm.h"
#include "records/display.h"

namespace qv {

namespace {

// A level against 255: a number, or a percentage text giving that share of 255; truncated.
int32_t LevelArg(vmstateinfo *vm, int index) {
    int fraction = 0;
    // For example, a text of 50% is 127.5 and comes out as 127. The range is only that of int32_t
    // here, so a caller that needs 0 to 255 has to clamp the result itself.
    return kernelchannels::TruncClamp(GetNumberOrPercentArg(vm, index, 255, 1, &fraction), INT32_MIN,
                                      INT32_MAX);
}

// Runs the filter on the brush of argument 1, found for a change.
template <typename F>
int OnBrush(vmstateinfo *vm, F filter) {
    // Callers read their own arguments before coming here and capture them by reference, which
    // holds because the filter runs before this call returns. The filter's result becomes the
    // result of the command.
    qvidinfo id = GetObjectIDArg(vm, 1);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, &id, &b)) return error;
    return filter(b);
}

// The new picture of a brush: the old bitmaps go; a hardware brush that came back in software is one no
// longer.
void ReplaceBrushBitmaps(brushinfo *b, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width,
                         int32_t height) {
    // Takes over the three new bitmaps. Call it only once they are finished, since the old ones
    // freed here are what they were made from. A null mask or alpha leaves the brush without one,
    // and width and height must be those of the new bitmap.
    FreePixelBitMap(b->bitmap);
    FreeMaskBitMap(b->mask);
    FreeAlphaBitMap(b->alpha);
    b->bitmap = bitmap, b->mask = mask, b->alpha = alpha;
    b->width = width, b->height = height;
    // The four hardware fields are reset together, so no display stays tied to a software picture.
    // They are kept when the new bitmap is itself a hardware one.
    if (b->hardware && bitmap && !bitmap->hardware) {
        b->hardware = 0;
        b->hwflags = 0;
        b->display = nullptr;
        b->displayid = {};
    }
}

// A vector brush rendered again from its source under the matrix; it counts as transformed from then on.
int32_t RenderVectorBrush(brushinfo *b, const transformmatrixinfo &matrix, int32_t smooth) {
    // The size has to be the source's own, because the brush's width and height may already be the
    // outcome of an earlier matrix. The brush's size serves only when there is no source.
    int32_t width = b->width, height = b->height;
    if (b->source) GetImageSourceSize(b->source, &width, &height);
    transforminfo T{};
    T.matrix = matrix;
    // The matrix carries any scaling, so the separate factors stay at 1.
    T.scalex = T.scaley = 1;
    bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
    // The identity is the picture as its source draws it. The bitmaps are that picture only while the
    // brush was never scaled or turned; a copy of them would be a corner of the scaled or turned picture.
    if (b->transformed && IsIdentityMatrix(&matrix)) {
        if (int32_t error =
                TransformImageSource(b->source, matrix.m, 0, 0, width, height, 0, nullptr, nullptr, &nb, &na))
            return error;
        // The size goes back to the source's and any mask is dropped. The transformed mark stays
        // set, so a later identity matrix takes this path again.
        ReplaceBrushBitmaps(b, nb, nullptr, na, width, height);
        return 0;
    }
    // The call also reports a position, but a brush has none to keep; only w and h are used.
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (int32_t error = TransformBitmaps(1, b->source, b->bitmap, b->mask, b->alpha, 0, 0, 0, 0, width,
                                         height, 0, 0, &T, smooth, b->display, &nb, &nm, &na, &x, &y, &w, &h))
        return error;
    ReplaceBrushBitmaps(b, nb, nm, na, w, h);
    // Set only after success, so a failed rendering leaves both the picture and the mark as they
    // were.
    b->transformed = 1;
    return 0;
}

// The brush of argument 1 turned by the matrix (hardware brushes allowed).
int32_t TransformBrushRecord(vmstateinfo *vm, const transformmatrixinfo &matrix, int32_t smooth) {
    // Unlike OnBrush, this tests for an output brush itself and passes FINDBRUSH_HARDWARE to the
    // lookup, as ScaleBrush does.
    qvidinfo id = GetObjectIDArg(vm, 1);
    if (int32_t error = CheckBrushNotOutput(&id)) return error;
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushRecord(vm, &id, &b, FINDBRUSH_MODIFY | FINDBRUSH_HARDWARE)) return error;
    // A vector brush gets the matrix applied to its source, so calls do not add up: turning by 30
    // degrees twice leaves it at 30. A raster brush is turned from its current pixels, so the same
    // two calls bring it to 60.
    if (b->kind == BRUSHKIND_VECTOR) return RenderVectorBrush(b, matrix, smooth);
    bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
    int32_t w = 0, h = 0;
    // The results land in locals and reach the brush only after success.
    if (int32_t error = MatrixTransformBitmaps(b->bitmap, b->mask, b->alpha, 0, 0, b->width, b->height,
                                               &matrix, smooth, b->display, &nb, &nm, &na, &w, &h))
        return error;
    ReplaceBrushBitmaps(b, nb, nm, na, w, h);
    return 0;
}

// A convolution whose radius may not be negative (checked before the brush is looked up).
int Convolve(vmstateinfo *vm, int32_t kind, double sigma) {
    // The script gives only the radius here; sigma is fixed by the calling command, unlike in
    // BlurBrush.
    CheckArgs(vm, 1, 2, 0, 0);
    const double radius = GetOptionalNumberArg(vm, 2, 0);
    if (radius < 0) return ERR_WRONGUSAGE;
    return OnBrush(vm, [&](brushinfo *b) {
        return ConvolveBitmap(b->bitmap, kind, b->alpha, b->width, b->height, nullptr, radius, sigma);
    });
}

// The numbers from argument 2 on, as many as are given up to max; then the engine.
int Distort(vmstateinfo *vm, int32_t kind, int32_t max) {
    // The smooth flag has a fixed place behind all max numbers, however few are given. With max 4,
    // the arguments id, 30, nil, nil, nil, 1 give one number and a smooth of 1 from argument 6.
    const int32_t smooth = GetOptionalIntegerArg(vm, max + 2, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, &id, &b)) return error;
    // No caller may pass a max above kMaxDistortArgs, or the loop below would write past the
    // array; the largest max used here is 10.
    double numbers[kMaxDistortArgs] = {};
    int32_t count = 0;
    // Counting ends at the first nil or absent argument, so a number after a gap is not read.
    while (count < max && GetValueType(vm, 2 + count) > VT_NIL) {
        numbers[count] = CheckNumberArg(vm, 2 + count);
        count++;
    }
    const double *args = numbers;
    // Declared outside the block below because args may point into it until the engine has run.
    double corners[16];
    if (kind == DISTORT_PERSPECTIVE) {
        // The brush's corners, top-left, top-right, bottom-right, bottom-left, go where the numbers say.
        const double w = b->width, h = b->height;
        // Each corner becomes four numbers, where it is and where it goes. For a brush of 100 by
        // 50 whose first target is 10, 5, the list starts 0, 0, 10, 5 and goes on with 100, 0 and
        // the second target.
        const double from[8] = {0, 0, w, 0, w, h, 0, h};
        for (int i = 0; i < 4; i++) {
            corners[4 * i] = from[2 * i], corners[4 * i + 1] = from[2 * i + 1];
            corners[4 * i + 2] = numbers[2 * i], corners[4 * i + 3] = numbers[2 * i + 1];
        }
        args = corners;
        // Eight target numbers have become sixteen. A smaller count, left by a nil among them, is
        // passed on unchanged so that the engine sees the list is short.
        count = count == 8 ? 16 : count;
    }
    bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
    int32_t w = 0, h = 0;
    if (int32_t error = DistortBitmaps(b->bitmap, b->mask, b->alpha, b->width, b->height, kind, count, args,
                                       smooth, &nb, &nm, &na, &w, &h))
        return error;
    ReplaceBrushBitmaps(b, nb, nm, na, w, h);
    return 0;
}

// A drop-shadow (shadow set) or border brush of the source's shape, grown by the size on every side.
int MakeEffectBrush(vmstateinfo *vm, int32_t shadow) {
    CheckArgs(vm, 3, 5, 0, 0);
    qvidinfo id = ReadNewId(vm);
    qvidinfo sourceid = GetObjectIDArg(vm, 2);
    // The low 24 bits are the colour of the fill; the top byte is turned round for the alpha
    // channel below. 0x80FF0000 fills with FF0000 and passes 255 - 128 = 127, while a top byte of
    // 0 passes 255.
    const auto colour = static_cast<uint32_t>(CheckIntegerArg(vm, 3));
    const double size = GetOptionalNumberArg(vm, 4, 5);
    const double softness = GetOptionalNumberArg(vm, 5, size / 3);
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(size >= 1)) return ERR_WRONGUSAGE;
    // Only a numeric id can already belong to a brush that must go first. The comparison with the
    // source has to come before the deletion, which would otherwise destroy the picture the effect
    // is made from.
    if (!id.handle) {
        if (!sourceid.handle && id.number == sourceid.number) return ERR_WRONGUSAGE;
        if (int32_t error = DeleteBrush(vm, &id, 0)) return error;
    }
    brushinfo *s = nullptr;
    if (int32_t error = FindBrushRecord(vm, &sourceid, &s, 0)) return error;
    // The grown size in 64 bits: past the bitmap limits is an allocation failure, never a wrapped size.
    const int64_t p = kernelchannels::TruncClamp(size, 0, INT32_MAX);
    // The size is cut to a whole number before it is added on both sides: a size of 5.7 counts as
    // 5, so a source of 100 by 50 gives 110 by 60.
    const int64_t width = s->width + 2 * p, height = s->height + 2 * p;
    if (width > INT32_MAX || height > INT32_MAX) return ERR_BITMAP;
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    bitmapinfo *bitmap = AllocPixelBitMap(w, h, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    // The bitmap is one flat colour; the outline of the effect comes from the alpha channel alone.
    FillBitMapRect(bitmap, 0, 0, w, h, colour & 0xFFFFFF);
    bitmapinfo *alpha = nullptr;
    // A border around a source with neither alpha nor mask is a plain filled rectangle and needs
    // no alpha channel. A shadow gets one in either case.
    if (shadow || s->alpha || s->mask) {
        alpha = CreateShadowAlpha(s->alpha, s->mask, 0, 0, s->width, s->height, size, softness,
                                  255 - int32_t(colour >> 24), !shadow, size >= 4);
        if (!alpha) {
            FreePixelBitMap(bitmap);
            return ERR_MEM;
        }
    }
    // Until the brush is registered the bitmaps belong to this function, so a refusal has to free
    // them here.
    if (int32_t error = AddBrush(&id, BRUSHKIND_RASTER, w, h, w, 0, nullptr, bitmap, -1, nullptr, alpha,
                                 nullptr, nullptr)) {
        FreePixelBitMap(bitmap);
        FreeAlphaBitMap(alpha);
        return error;
    }
    return PushNewId(vm, id);
}

}  // namespace

// TintBrush(id, colour, level)
int TintBrush(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    const auto colour = static_cast<uint32_t>(CheckIntegerArg(vm, 2));
    const int32_t level = std::clamp(LevelArg(vm, 3), 0, 255);
    return OnBrush(
        vm, [&](brushinfo *b) { return TintBitmap(b->bitmap, 0, 0, b->width, b->height, colour, level); });
}

// ReplaceColors(id, {old, new, old, new, ...})
int ReplaceColors(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    CheckTableArg(vm, 2);
    struct pair {
        uint32_t from, to;
    };
    // This first pass checks the whole list and finds the size for the allocation before the brush
    // is looked up or locked.
    int32_t count = 0;
    for (;; count++) {
        // Pairs start at key 0: pair n has its old colour at 2n and its new one at 2n + 1. Four
        // colours fill keys 0 to 3, key 4 is nil, and count ends at 2.
        GetTableIndexRaw(vm, 2, 2 * count);
        GetTableIndexRaw(vm, 2, 2 * count + 1);
        const int oldtype = GetValueType(vm, -2), newtype = GetValueType(vm, -1);
        // The list ends at a nil or at -1 in the place of an old colour. The types are taken
        // before the two values are dropped from the stack.
        const bool end = oldtype == VT_NIL || (oldtype == VT_NUMBER && GetNumberValue(vm, -2) == -1);
        SetStackTop(vm, -3);
        if (end) break;
        if (oldtype != VT_NUMBER || (newtype != VT_NUMBER && newtype != VT_NIL)) {
            SetErrorString("colortable");
            return ERR_NUMTABLEARG;
        }
        // An old colour without a partner, as in a list of odd length, gets its own error rather
        // than the one for a wrong type.
        if (newtype == VT_NIL) return ERR_WRONGUSAGE;
    }
    // An empty list succeeds without the brush being looked up.
    if (!count) return 0;
    qvidinfo id = GetObjectIDArg(vm, 1);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, &id, &b)) return error;
    bitmaplockinfo lock{};
    // From here on, each way out has to unlock the bitmap.
    if (!LockBitMapPixels(b->bitmap, 0, &lock)) return ERR_LOCKBMAP;
    auto *pairs = static_cast<pair *>(AllocateMemory(sizeof(pair) * size_t(count), 0));
    if (!pairs) {
        UnlockBitMapPixels(&lock);
        return ERR_MEM;
    }
    const int32_t format = lock.pixelformat;
    for (int32_t i = 0; i < count; i++) {
        GetTableIndexRaw(vm, 2, 2 * i);
        GetTableIndexRaw(vm, 2, 2 * i + 1);
        // Colours are turned into the bitmap's own pixel format once, so the loops below can
        // compare raw pixels.
        pairs[i] = {RGBToPixel(Number32BitView(GetNumberValue(vm, -2)), format, 0),
                    RGBToPixel(Number32BitView(GetNumberValue(vm, -1)), format, 0)};
        SetStackTop(vm, -3);
    }
    // The alpha byte is no part of a colour; a later pair sees what an earlier one wrote.
    const uint32_t key = lock.bytesperpixel == 2        ? 0xFFFFu
                         : format == 10 || format == 13 ? 0x00FFFFFFu
                                                        : 0xFFFFFF00u;
    // Runs over the brush's own width and height, leaving any padding at the end of a row alone.
    for (int32_t y = 0; y < b->height; y++) {
        if (lock.bytesperpixel == 4) {
            // rowstride is used in pixels, not bytes, as the pointer is already typed. The key
            // covers the low three bytes for formats 10 and 13 and the high three for the others;
            // the remaining byte of the pixel is kept.
            uint32_t *row = static_cast<uint32_t *>(lock.pixels) + size_t(y) * size_t(lock.rowstride);
            // There is no stop after a match, so a swap cannot be written as two pairs: with red
            // to blue and then blue to red, a red pixel turns blue and at once red again.
            for (int32_t x = 0; x < b->width; x++)
                for (int32_t i = 0; i < count; i++)
                    if ((row[x] & key) == (pairs[i].from & key))
                        row[x] = (row[x] & ~key) | (pairs[i].to & key);
        } else if (lock.bytesperpixel == 2) {
            uint16_t *row = static_cast<uint16_t *>(lock.pixels) + size_t(y) * size_t(lock.rowstride);
            for (int32_t x = 0; x < b->width; x++)
                for (int32_t i = 0; i < count; i++)
                    if (row[x] == pairs[i].from) row[x] = static_cast<uint16_t>(pairs[i].to);
        }
    }
    FreeMemory(pairs);
    UnlockBitMapPixels(&lock);
    return 0;
}

// InvertBrush(id)
int InvertBrush(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return OnBrush(vm, [](brushinfo *b) { return InvertBitmap(b->bitmap, b->width, b->height, nullptr); });
}

// FlipBrush(id, horizontal)
int FlipBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const int32_t horizontal = CheckIntegerArg(vm, 2);
    // Mask and alpha are flipped along with the colours, so the transparent parts stay with the
    // picture they belong to.
    return OnBrush(vm, [&](brushinfo *b) {
        return FlipBitmaps(b->bitmap, b->mask, b->alpha, b->width, b->height, horizontal);
    });
}

// MixBrush(id, second id, level)
int MixBrush(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    qvidinfo secondid = GetObjectIDArg(vm, 2);
    const int32_t level = std::clamp(LevelArg(vm, 3), 0, 255);
    return OnBrush(vm, [&](brushinfo *b) {
        brushinfo *s = nullptr;
        // The second brush is only read, so it is looked up without the modify flag.
        if (int32_t error = FindBrushRecord(vm, &secondid, &s, 0)) return error;
        // Only the area both brushes cover from their top-left corners is mixed: 100 by 80 with 60
        // by 120 gives 60 by 80. The first brush keeps its size.
        return MixBitmaps(b->bitmap, s->bitmap, s->mask, 0, 0, 0, 0, std::min(b->width, s->width),
                          std::min(b->height, s->height), level, s->alpha, s->width, s->height);
    });
}

// BrushToGray(id)
int BrushToGray(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return OnBrush(vm, [](brushinfo *b) { return GrayBitmap(b->bitmap, b->width, b->height, 0, nullptr); });
}

// BlurBrush(id, [radius, [sigma]])
int BlurBrush(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    const double radius = GetOptionalNumberArg(vm, 2, 0);
    // Without a sigma a third of the radius is used, so a radius of 6 blurs with a sigma of 2.
    const double sigma = GetOptionalNumberArg(vm, 3, radius / 3);
    if (radius < 0) return ERR_WRONGUSAGE;
    return OnBrush(vm, [&](brushinfo *b) {
        return ConvolveBitmap(b->bitmap, FILTER_BLUR, b->alpha, b->width, b->height, nullptr, radius, sigma);
    });
}

// EmbossBrush(id, [radius]), EdgeBrush, SharpenBrush
int EmbossBrush(vmstateinfo *vm) {
    return Convolve(vm, FILTER_EMBOSS, 1);
}
int EdgeBrush(vmstateinfo *vm) {
    return Convolve(vm, FILTER_EDGE, 0);
}
int SharpenBrush(vmstateinfo *vm) {
    return Convolve(vm, FILTER_SHARPEN, 1);
}

// SolarizeBrush(id, level)
int SolarizeBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    // Not clamped, unlike the level of TintBrush and MixBrush: 300 is passed on as 300.
    const int32_t level = LevelArg(vm, 2);
    return OnBrush(vm, [&](brushinfo *b) { return SolarizeBitmap(b->bitmap, b->width, b->height, level); });
}

// GammaBrush(id, red, green, blue)
int GammaBrush(vmstateinfo *vm) {
    CheckArgs(vm, 4, 4, 0, 0);
    const double r = CheckNumberArg(vm, 2), g = CheckNumberArg(vm, 3), bl = CheckNumberArg(vm, 4);
    return OnBrush(vm, [&](brushinfo *b) { return GammaBitmap(b->bitmap, b->width, b->height, r, g, bl); });
}

// ContrastBrush(id, sharpen, [repeat])
int ContrastBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    const int32_t sharpen = CheckIntegerArg(vm, 2), repeat = GetOptionalIntegerArg(vm, 3, 1);
    if (repeat < 1) return ERR_WRONGUSAGE;
    return OnBrush(vm, [&](brushinfo *b) {
        return ContrastBitmap(b->bitmap, b->width, b->height, sharpen, repeat, nullptr);
    });
}

// ModulateBrush(id, brightness, saturation, hue)
int ModulateBrush(vmstateinfo *vm) {
    CheckArgs(vm, 4, 4, 0, 0);
    const double brightness = CheckNumberArg(vm, 2), saturation = CheckNumberArg(vm, 3),
                 hue = CheckNumberArg(vm, 4);
    // Zero is accepted for all three; only negative values are refused.
    if (brightness < 0 || saturation < 0 || hue < 0) return ERR_WRONGUSAGE;
    return OnBrush(vm, [&](brushinfo *b) {
        return ModulateBitmap(b->bitmap, b->width, b->height, brightness, saturation, hue);
    });
}

// SepiaToneBrush(id, level)
int SepiaToneBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const int32_t level = LevelArg(vm, 2);
    return OnBrush(vm, [&](brushinfo *b) { return SepiaBitmap(b->bitmap, b->width, b->height, level); });
}

// CharcoalBrush(id, radius)
int CharcoalBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const double radius = CheckNumberArg(vm, 2);
    if (radius < 0) return ERR_WRONGUSAGE;
    return OnBrush(vm, [&](brushinfo *b) {
        return CharcoalBitmap(b->bitmap, b->alpha, b->width, b->height, radius, 1);
    });
}

// SwirlBrush(id, degrees)
int SwirlBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const double degrees = CheckNumberArg(vm, 2);
    return OnBrush(vm, [&](brushinfo *b) {
        return SwirlBitmaps(b->bitmap, b->mask, b->alpha, b->width, b->height, degrees);
    });
}

// PixelateBrush(id, block size)
int PixelateBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const int32_t size = CheckIntegerArg(vm, 2);
    return OnBrush(vm, [&](brushinfo *b) {
        // The limit depends on the brush, so it can only be tested once the brush is found; a
        // brush of 100 by 40 takes sizes from 1 to 40. The cast gives both returns of the lambda
        // the same type, which its deduced result needs.
        if (size < 1 || size > b->width || size > b->height) return int32_t{ERR_WRONGUSAGE};
        return PixelateBitmaps(b->bitmap, b->mask, b->alpha, b->width, b->height, size);
    });
}

// BrushToMonochrome(id, [dither])
int BrushToMonochrome(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const int32_t dither = GetOptionalIntegerArg(vm, 2, 1);
    return OnBrush(vm,
                   [&](brushinfo *b) { return MonochromeBitmap(b->bitmap, b->width, b->height, dither); });
}

// WaterRippleBrush(id, [wave length, amplitude, phase, centre x, centre y])
int WaterRippleBrush(vmstateinfo *vm) {
    CheckArgs(vm, 1, 6, 0, 0);
    const double wavelength = GetOptionalNumberArg(vm, 2, 32), amplitude = GetOptionalNumberArg(vm, 3, 1);
    const double phase = GetOptionalNumberArg(vm, 4, 0);
    const double cx = GetOptionalNumberArg(vm, 5, 0.5), cy = GetOptionalNumberArg(vm, 6, 0.5);
    return OnBrush(vm, [&](brushinfo *b) {
        // The engine wants the centre before amplitude and phase, while the script gives it last;
        // keep the two orders apart when changing either.
        return WaterRippleBitmaps(b->bitmap, b->mask, b->alpha, b->width, b->height, wavelength, cx, cy,
                                  amplitude, phase);
    });
}

// OilPaintBrush(id, radius)
int OilPaintBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const double radius = CheckNumberArg(vm, 2);
    if (radius < 0) return ERR_WRONGUSAGE;
    return OnBrush(vm, [&](brushinfo *b) { return OilPaintBitmap(b->bitmap, b->width, b->height, radius); });
}

// QuantizeBrush(id, [colours, [dither]])
int QuantizeBrush(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    const int32_t colours = GetOptionalIntegerArg(vm, 2, 256), dither = GetOptionalIntegerArg(vm, 3, 1);
    return OnBrush(vm, [&](brushinfo *b) {
        // Tested after the lookup, so a wrong brush id is reported before a wrong number of
        // colours.
        if (colours < 1 || colours > 256) return int32_t{ERR_WRONGUSAGE};
        return QuantizeBitmap(b->bitmap, b->width, b->height, colours, dither);
    });
}

// ScaleBrush(id, width, height, [smooth])
int ScaleBrush(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    if (int32_t error = CheckBrushNotOutput(&id)) return error;
    brushinfo *b = nullptr;
    // The brush has to be found before the sizes are read, because a percentage is a share of its
    // current width or height: 50% of a width of 200 is 100.
    if (int32_t error = FindBrushRecord(vm, &id, &b, FINDBRUSH_MODIFY | FINDBRUSH_HARDWARE)) return error;
    int fraction = 0;
    int32_t width = kernelchannels::TruncClamp(GetNumberOrPercentArg(vm, 2, b->width, 1, &fraction),
                                               INT32_MIN, INT32_MAX);
    int32_t height = kernelchannels::TruncClamp(GetNumberOrPercentArg(vm, 3, b->height, 1, &fraction),
                                                INT32_MIN, INT32_MAX);
    const int32_t smooth = GetOptionalIntegerArg(vm, 4, 0);
    // This may change either size, so it has to come before the test for an unchanged size, which
    // returns without touching the picture.
    if (int32_t error = ApplyKeepAspectRatio(b->width, b->height, &width, &height)) return error;
    if (width == b->width && height == b->height) return 0;
    if (b->kind == BRUSHKIND_VECTOR) {
        // The factors are measured against the source, since RenderVectorBrush starts from it
        // again. With a source of 100 by 50 now shown at 200 by 100, asking for 300 by 150 gives
        // factors of 3, not 1.5.
        int32_t sw = b->width, sh = b->height;
        if (b->source) GetImageSourceSize(b->source, &sw, &sh);
        const transformmatrixinfo m = {{double(width) / sw, 0, 0, double(height) / sh}};
        return RenderVectorBrush(b, m, smooth);
    }
    bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
    if (int32_t error = ScaleBitmaps(b->bitmap, b->mask, b->alpha, 0, 0, nullptr, b->width, b->height, width,
                                     height, smooth, b->display, &nb, &nm, &na))
        return error;
    ReplaceBrushBitmaps(b, nb, nm, na, width, height);
    return 0;
}

// RotateBrush(id, angle, [scale x, [scale y, [smooth]]])
int RotateBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 5, 0, 0);
    const double angle = CheckNumberArg(vm, 2);
    const double sx = GetOptionalNumberArg(vm, 3, 1), sy = GetOptionalNumberArg(vm, 4, 1);
    const int32_t smooth = GetOptionalIntegerArg(vm, 5, 0);
    // A factor of 0 would flatten the picture to nothing. Negative factors pass this test.
    if (sx == 0 || sy == 0) return ERR_WRONGUSAGE;
    transformmatrixinfo m{};
    // Scaling and turning go into one matrix, so the picture is resampled once rather than twice.
    MakeTransformMatrix(&m, 0, 0, 0, 0, sx, sy, angle);
    return TransformBrushRecord(vm, m, smooth);
}

// TransformBrush(id, m0, m1, m2, m3, [smooth])
int TransformBrush(vmstateinfo *vm) {
    CheckArgs(vm, 5, 6, 0, 0);
    const transformmatrixinfo m = {
        {CheckNumberArg(vm, 2), CheckNumberArg(vm, 3), CheckNumberArg(vm, 4), CheckNumberArg(vm, 5)}};
    const int32_t smooth = GetOptionalIntegerArg(vm, 6, 0);
    // A zero in either diagonal element is refused, which includes a plain quarter turn;
    // RotateBrush builds its matrix without this test.
    if (m.m[0] == 0 || m.m[3] == 0) return ERR_WRONGUSAGE;
    return TransformBrushRecord(vm, m, smooth);
}

// PerspectiveDistortBrush(id, x0, y0, x1, y1, x2, y2, x3, y3, [smooth])
int PerspectiveDistortBrush(vmstateinfo *vm) {
    // The highest argument count in these four commands is the max given to Distort plus 2, one
    // for the id and one for smooth. Change both together, or smooth is read from the wrong place.
    CheckArgs(vm, 9, 10, 0, 0);
    return Distort(vm, DISTORT_PERSPECTIVE, 8);
}
// ArcDistortBrush(id, [up to 4 numbers, [smooth]])
int ArcDistortBrush(vmstateinfo *vm) {
    // At least one number is required here, whereas PolarDistortBrush accepts the id alone.
    CheckArgs(vm, 2, 6, 0, 0);
    return Distort(vm, DISTORT_ARC, 4);
}
// PolarDistortBrush(id, [up to 6 numbers, [smooth]])
int PolarDistortBrush(vmstateinfo *vm) {
    CheckArgs(vm, 1, 8, 0, 0);
    return Distort(vm, DISTORT_POLAR, 6);
}
// BarrelDistortBrush(id, 3 to 10 numbers, [smooth])
int BarrelDistortBrush(vmstateinfo *vm) {
    // Id, at least three numbers, at most ten, then smooth as argument 12.
    CheckArgs(vm, 4, 12, 0, 0);
    return Distort(vm, DISTORT_BARREL, 10);
}

// CreateShadowBrush(new id, source id, colour, [size, [softness]]), CreateBorderBrush
int CreateShadowBrush(vmstateinfo *vm) {
    return MakeEffectBrush(vm, 1);
}
int CreateBorderBrush(vmstateinfo *vm) {
    // With the flag at 0, a source without transparency gives a border brush that is a solid
    // rectangle.
    return MakeEffectBrush(vm, 0);
}

}  // namespace qv
