/*
 * Changes which BGPic a display shows and moves the display's state over to it. ShowBGPic packs
 * the request into an attribute table on the script stack and passes it to the applier installed
 * beforehand; without one it refuses. TakeShownBGPic works on a display whose shownbgpic already
 * names the new picture. For a transition the old picture must be composed before the applier
 * runs, and the caller then receives both pictures as bitmaps of its own.
 */
#include "images/showbgpic.h"

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/layerops.h"
#include "graphics/safeblit.h"
#include "graphics/sprites.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/doublebuffer.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

applyattributesfunc ApplyAttributes = nullptr;

// The display's picture as it is now, composed, at the size the new BGPic will give the display.
int32_t SnapshotDisplay(vmstateinfo *vm, displayarrayinfo *display, const bgpicinfo *next, bitmapinfo **out) {
    bgpicinfo *shown = display->shownbgpic;
    if (!shown || !display->seconddisplaybitmap) return ERR_WRONGUSAGE;
    const int32_t width = shown->width, height = shown->height;
    // The second display bitmap is the canvas here; what leaves is a copy, so later drawing into
    // the canvas cannot alter it.
    RedrawDisplayRect(vm, display, shown, display->seconddisplaybitmap, 0, 0, width, height, 0);
    bitmapinfo *old = AllocPixelBitMap(width, height, 0, nullptr);
    if (!old) return ERR_BITMAP;
    BlitBitMap(display->seconddisplaybitmap, 0, 0, old, 0, 0, width, height);
    // Showing 800 x 600 after 640 x 480 stretches the snapshot to 800 x 600, so both pictures of a
    // transition match in size; a layer-scaled display keeps 640 x 480.
    if (!display->layerscaled && (next->width != width || next->height != height)) {
        bitmapinfo *scaled = nullptr, *mask = nullptr, *alpha = nullptr;
        const int32_t error =
            ScaleBitmaps(old, nullptr, nullptr, 0, 0, nullptr, width, height, next->width, next->height,
                         display->smoothscale, nullptr, &scaled, &mask, &alpha);
        // Freed before the error test, so neither outcome of the scaling leaves the unscaled copy
        // behind.
        FreePixelBitMap(old);
        if (error) return error;
        old = scaled;
    }
    *out = old;
    return 0;
}

}  // namespace

void SetDisplayAttributesApplier(applyattributesfunc apply) {
    ApplyAttributes = apply;
}

int32_t TakeShownBGPic(vmstateinfo *vm, displayarrayinfo *d, bgpicinfo *old) {
    bgpicinfo *b = d->shownbgpic;
    if (!b) return ERR_WRONGUSAGE;
    StopVideosOnDisplay(vm, d);
    // Also a buffer a selection suspends: ending the selection alone would bring it back.
    if (DoubleBuffering(d)) {
        if (int32_t error = EndDoubleBufferMode(vm, d)) return error;
    }
    if (HasOutputSelection(d)) {
        if (int32_t error = EndOutputSelection(vm, d, 1)) return error;
    }
    FreeSpriteInstances(vm, b);
    d->cursorx = d->cursory = 0;
    d->leftmargin = 0;
    // The right margin is inclusive and in base pixels: a base width of 640 gives 639.
    d->rightmargin = b->basewidth - 1;
    FreeMaskBitMap(d->windowmask);
    FreeAlphaBitMap(d->windowalpha);
    // Cleared at once because the calls below can return early, which would otherwise leave
    // pointers to freed planes.
    d->windowmask = d->windowalpha = nullptr;
    if (int32_t error = ApplyDisplayScaleToBGPic(vm, d, b, &d->windowmask, &d->windowalpha)) return error;
    if (int32_t error = AllocDisplayBuffers(d, b)) return error;
    // The scaled scratch copy is made again at the next scaled blit.
    FreePixelBitMap(d->scratchbitmap);
    d->scratchbitmap = nullptr;
    if (d == CurrentDisplay()) SetCurrentOutput(b);
    if (d->layerscaled && d->scaledwidth > 0 && old && old != b) ResetBGPicGraphics(vm, d, old, 0);
    return 0;
}

int32_t ShowBGPic(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t snapshot,
                  bitmapinfo **newpicture, bitmapinfo **oldpicture) {
    // Cleared before the first return, so a caller finds NULL after an error.
    if (newpicture) *newpicture = nullptr;
    if (oldpicture) *oldpicture = nullptr;
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(vm, id, &b, 0)) return error;
    if (VideoRecording && (b->mask || b->alpha)) return ERR_VIDRECTRANS;
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !ApplyAttributes || (snapshot && (!newpicture || !oldpicture))) return ERR_WRONGUSAGE;
    bitmapinfo *old = nullptr;
    if (snapshot) {
        if (int32_t error = SnapshotDisplay(vm, display, b, &old)) return error;
    }
    // Positions not given (or kept) leave the display where it is unless its size changes.
    PushNewTable(vm);
    SetTableFieldID(vm, "bgpic", id);
    if (x != POSITION_KEEP && x != POSITION_NOTGIVEN) SetTableFieldInt(vm, "x", x);
    if (y != POSITION_KEEP && y != POSITION_NOTGIVEN) SetTableFieldInt(vm, "y", y);
    const int32_t index = GetStackTop(vm);
    int32_t error = ApplyAttributes(vm, index, display, snapshot);
    // Drops the table and whatever the applier left above it, whether it failed or not.
    SetStackTop(vm, index - 1);
    if (!error && snapshot) {
        // The screen keeps the old picture until the caller's transition shows the new one.
        bitmapinfo *picture = RenderDisplayBackground(vm, display, display->shownbgpic);
        PresentBitMapRect(old, 0, 0, display, 0, 0, old->width, old->height, 0);
        // A missing picture takes the same way out as a failed allocation: ERR_BITMAP, with no
        // bitmap handed out.
        bitmapinfo *copy = picture ? AllocPixelBitMap(picture->width, picture->height, 0, nullptr) : nullptr;
        if (copy) {
            BlitBitMap(picture, 0, 0, copy, 0, 0, picture->width, picture->height);
            *newpicture = copy;
            *oldpicture = old;
            return 0;
        }
        error = ERR_BITMAP;
    }
    // On a plain change old is still NULL and error is the applier's result.
    FreePixelBitMap(old);
    return error;
}

}  // namespace qv
