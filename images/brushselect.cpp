// The brush commands of the output selection and of brush masks and alpha channels.
#include "images/brushselect.h"

#include <cmath>

#include "graphics/bitmap.h"
#include "graphics/drawsettings.h"
#include "graphics/planes.h"
#include "graphics/transform/transform.h"
#include "images/brush.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// A brush the command changes: not the selected output, found for modification, no vector brush.
int32_t FindBrushToChange(vmstateinfo *vm, int n, brushinfo **brush) {
    // The callers free or replace the brush's bitmap and planes, which must not happen while
    // output goes to them, so the output check comes before the lookup.
    qvidinfo id = GetObjectIDArg(vm, n);
    if (int32_t error = CheckBrushNotOutput(&id)) return error;
    return FindBrushRecord(vm, &id, brush, FINDBRUSH_MODIFY | FINDBRUSH_NOVECTOR);
}

// A number or a percentage of 255 in lo..hi, else ERR_WRONGUSAGE.
int32_t LevelArg(vmstateinfo *vm, int n, int32_t lo, int32_t hi, int32_t *out) {
    double level = GetNumberOrPercentArg(vm, n, 255, 0, nullptr);
    // Written as a negated range so that NaN fails too. The upper limit is open at hi + 1, so
    // 255.9 is accepted and floored to 255; 50 percent gives 127.5 and ends as 127.
    if (!(level >= lo && level < hi + 1.0)) return ERR_WRONGUSAGE;
    *out = static_cast<int32_t>(std::floor(level));
    return 0;
}

// Serves masks and alpha planes alike: flipping every bit swaps visible and invisible in a mask
// and turns an alpha of 64 into 191. Padding at the row ends is flipped as well, which is why
// readers must stop at the width.
void InvertPlaneBytes(bitmapinfo *plane) {
    planeinfo p = GetPlane(plane);
    if (!p.pixels) return;
    const int64_t size = int64_t{p.height} * p.bytesperrow;
    for (int64_t i = 0; i < size; i++)
        p.pixels[i] = static_cast<uint8_t>(~p.pixels[i]);
}

// The box of visible pixels: mask bits, else non-zero alpha, else the whole brush. false when none.
bool VisibleBox(const brushinfo *b, int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2) {
    // Without a mask or alpha each pixel counts as visible, so such a brush is never empty and
    // never trimmed.
    if (!b->mask && !b->alpha) {
        *x1 = *y1 = 0, *x2 = b->width - 1, *y2 = b->height - 1;
        return true;
    }
    planeinfo p = GetPlane(b->mask ? b->mask : b->alpha);
    // A plane without accessible pixels is treated as showing nothing.
    if (!p.pixels) return false;
    *x1 = *y1 = INT32_MAX, *x2 = *y2 = -1;
    for (int32_t j = 0; j < b->height && j < p.height; j++) {
        const uint8_t *row = p.pixels + int64_t{j} * p.bytesperrow;
        for (int32_t i = 0; i < b->width; i++) {
            // The mask takes precedence when both planes exist.
            bool visible = b->mask ? (row[i >> 3] >> (7 - (i & 7))) & 1 : row[i] != 0;
            if (!visible) continue;
            if (i < *x1) *x1 = i;
            if (i > *x2) *x2 = i;
            if (j < *y1) *y1 = j;
            *y2 = j;
        }
    }
    // x2 is still -1 when no pixel was visible, and the box must not be used then.
    return *x2 >= 0;
}

}  // namespace

// SelectBrush(id, [mode, combination mode])
int SelectBrush(vmstateinfo *vm) {
    // The mode and combination arguments are passed on without a range check here.
    CheckArgs(vm, 1, 3, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t mode = GetOptionalIntegerArg(vm, 2, SELMODE_NORMAL);
    int32_t combine = GetOptionalIntegerArg(vm, 3, 0);
    return SelectOutputTarget(vm, SELECT_BRUSH, &id, OUTPUT_BRUSH, 0, mode, combine);
}

namespace {
// Shared by SelectMask and SelectAlphaChannel, which differ only in the kind of plane they pass.
int SelectPlane(vmstateinfo *vm, int32_t kind) {
    CheckArgs(vm, 1, 3, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t type = GetOptionalIntegerArg(vm, 2, SELECT_BRUSH);
    // An animation has a plane per frame, so its frame must be given; for other types the frame
    // defaults to 0.
    if (type == SELECT_ANIM && GetStackTop(vm) < 3) return ERR_MISSINGPARAMTR;
    int32_t frame = GetOptionalIntegerArg(vm, 3, 0);
    return SelectOutputTarget(vm, type, &id, kind, frame, SELMODE_NORMAL, 0);
}
}  // namespace

// SelectMask(id, [type, frame])
int SelectMask(vmstateinfo *vm) {
    return SelectPlane(vm, OUTPUT_MASK);
}

// SelectAlphaChannel(id, [type, frame])
int SelectAlphaChannel(vmstateinfo *vm) {
    return SelectPlane(vm, OUTPUT_ALPHACHANNEL);
}

// SetMaskMode(mode): any value; drawing treats one outside the modes as changing nothing.
int SetMaskMode(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    DrawSettings.maskmode = CheckIntegerArg(vm, 1);
    return 0;
}

// SetAlphaIntensity(level)
int SetAlphaIntensity(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t level = 0;
    // The lower limit admits VANILLACOPY, which scripts know as -1, as a setting beside the levels
    // 0 to 255.
    if (int32_t error = LevelArg(vm, 1, VANILLACOPY, 255, &level)) return error;
    DrawSettings.alphaintensity = level;
    return 0;
}

// DeleteMask(id)
int DeleteMask(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, 1, &b)) return error;
    FreeMaskBitMap(b->mask);
    b->mask = nullptr;
    // The colour key described the mask just freed, so it is cleared with it.
    b->transparent = -1;
    return 0;
}

// DeleteAlphaChannel(id)
int DeleteAlphaChannel(vmstateinfo *vm) {
    // Unlike DeleteMask, leaves the transparent colour alone, since that belongs to the mask.
    CheckArgs(vm, 1, 1, 0, 0);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, 1, &b)) return error;
    FreeAlphaBitMap(b->alpha);
    b->alpha = nullptr;
    return 0;
}

namespace {
int InvertPlaneCommand(vmstateinfo *vm, bool alpha) {
    CheckArgs(vm, 1, 1, 0, 0);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, 1, &b)) return error;
    bitmapinfo *plane = alpha ? b->alpha : b->mask;
    // Inverting does not create a plane: a brush lacking the requested one is an error.
    if (!plane) return ERR_WRONGUSAGE;
    InvertPlaneBytes(plane);
    return 0;
}
}  // namespace

// InvertMask(id)
int InvertMask(vmstateinfo *vm) {
    return InvertPlaneCommand(vm, false);
}

// InvertAlphaChannel(id)
int InvertAlphaChannel(vmstateinfo *vm) {
    return InvertPlaneCommand(vm, true);
}

// SetBrushTransparency(id, colour)
int SetBrushTransparency(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, 1, &b)) return error;
    int32_t colour = CheckIntegerArg(vm, 2);
    bitmapinfo *mask = nullptr;
    // -1 skips the mask, and the steps below then remove every transparency the brush had.
    if (colour != -1) {
        mask = ColorKeyToMask(b->bitmap, b->width, b->height, static_cast<uint32_t>(colour));
        // The new mask is built before anything is freed, so running out of memory leaves the
        // brush as it was.
        if (!mask) return ERR_MEM;
    }
    FreeMaskBitMap(b->mask);
    // A colour key replaces an alpha channel, so the brush ends up with a mask or with neither
    // plane.
    FreeAlphaBitMap(b->alpha);
    b->alpha = nullptr;
    b->mask = mask;
    b->transparent = colour;
    return 0;
}

// ChangeBrushTransparency(id, kind)
int ChangeBrushTransparency(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, 1, &b)) return error;
    const int32_t kind = CheckIntegerArg(vm, 2);
    // Drops both planes, after which the brush counts as fully visible.
    if (kind == -1) {
        FreeAlphaBitMap(b->alpha);
        FreeMaskBitMap(b->mask);
        b->alpha = b->mask = nullptr;
    } else if (kind == OUTPUT_ALPHACHANNEL) {
        // Already the requested kind, so the channel keeps its values.
        if (b->alpha) return 0;
        bitmapinfo *alpha = AllocAlphaBitMap(b->width, b->height, 1, nullptr, 0);
        if (!alpha) return ERR_ALLOCALPHA;
        // The alpha channel takes over the mask's shape, or starts opaque at 255 when there was no
        // mask. The mask is freed only after it has been read.
        if (b->mask)
            MaskToAlpha(b->mask, 0, 0, alpha, 0, 0, b->width, b->height, 255);
        else
            FillAlphaRect(alpha, 0, 0, b->width, b->height, 255);
        FreeMaskBitMap(b->mask);
        b->mask = nullptr;
        b->alpha = alpha;
    } else if (kind == OUTPUT_MASK) {
        if (b->mask) return 0;
        bitmapinfo *mask = AllocMaskBitMap(b->bitmap, b->width, b->height, 1, nullptr, 0);
        if (!mask) return ERR_ALLOCMASK;
        // The conversion goes from many levels to one bit, so partial alpha is lost and converting
        // back does not restore it.
        if (b->alpha)
            AlphaToMask(b->alpha, 0, 0, mask, 0, 0, b->width, b->height, MASKVISIBLE);
        else
            FillMaskRect(mask, 0, 0, b->width, b->height, MASKVISIBLE);
        FreeAlphaBitMap(b->alpha);
        b->alpha = nullptr;
        b->mask = mask;
    } else {
        return ERR_WRONGUSAGE;
    }
    return 0;
}

// ReduceAlphaChannel(id, level)
int ReduceAlphaChannel(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, 1, &b)) return error;
    int32_t level = 0;
    if (int32_t error = LevelArg(vm, 2, 0, 255, &level)) return error;
    if (!b->alpha) return ERR_WRONGUSAGE;
    // Source and target are the same plane, so the change is made in place and repeated calls add
    // up.
    ScaleAlphaPlane(b->alpha, b->alpha, b->alpha->height, level);
    return 0;
}

// IsBrushEmpty(id)
int IsBrushEmpty(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushRecord(vm, &id, &b, 0)) return error;
    int32_t x1, y1, x2, y2;
    // The box itself is of no interest; only whether one exists decides the answer, 1 for empty.
    PushNumber(vm, VisibleBox(b, &x1, &y1, &x2, &y2) ? 0 : 1);
    return 1;
}

// TrimBrush(id): the left and top of the kept box.
int TrimBrush(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, 1, &b)) return error;
    int32_t x1, y1, x2, y2;
    // A brush with nothing visible cannot be trimmed, as no size would be left.
    if (!VisibleBox(b, &x1, &y1, &x2, &y2)) return ERR_TRANSBRUSH;
    // Both ends are inclusive: columns 10 to 29 make a width of 20.
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (w == b->width && h == b->height) {
        x1 = y1 = 0;
    } else {
        bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
        // Copies bitmap, mask and alpha together, so they keep matching sizes. The old ones are
        // freed after the copy has succeeded, and an error leaves the brush untouched.
        if (int32_t error = CopyBitmapArea(b->bitmap, b->mask, b->alpha, x1, y1, w, h, 0, 0, nullptr, nullptr,
                                           &nb, &nm, &na))
            return error;
        FreePixelBitMap(b->bitmap);
        FreeMaskBitMap(b->mask);
        FreeAlphaBitMap(b->alpha);
        b->bitmap = nb, b->mask = nm, b->alpha = na;
        b->width = w, b->height = h;
    }
    // Tells the script how far the content moved: a pixel at (12, 9) in a box starting at (10, 4)
    // is now at (2, 5).
    PushNumber(vm, x1);
    PushNumber(vm, y1);
    return 2;
}

}  // namespace qv
