#include "images/showbgpic.h"

#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "images/bgpic.h"
#include "images/doublebuffer.h"
#include "images/layers_standin.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

applyattributesfunc ApplyAttributes = nullptr;

}  // namespace

void SetDisplayAttributesApplier(applyattributesfunc apply) {
    ApplyAttributes = apply;
}

int32_t TakeShownBGPic(vmstateinfo *vm, displayarrayinfo *d, bgpicinfo *old) {
    bgpicinfo *b = d->shownbgpic;
    if (!b) return ERR_WRONGUSAGE;
    if (d->swdoublebuffer || d->hwdoublebuffer) {
        if (int32_t error = EndDoubleBufferMode(vm, d)) return error;
    }
    if (HasOutputSelection(d)) {
        if (int32_t error = EndOutputSelection(vm, d, 1)) return error;
    }
    FreeSpriteInstances(vm, b);
    d->cursorx = d->cursory = 0;
    d->leftmargin = 0;
    d->rightmargin = b->basewidth - 1;
    FreeMaskBitMap(d->windowmask);
    FreeAlphaBitMap(d->windowalpha);
    d->windowmask = d->windowalpha = nullptr;
    if (int32_t error = ApplyDisplayScaleToBGPic(vm, d, b, &d->windowmask, &d->windowalpha)) return error;
    if (int32_t error = AllocDisplayBuffers(d, b)) return error;
    // The scaled scratch copy is made again at the next scaled blit.
    FreePixelBitMap(d->scratchbitmap);
    d->scratchbitmap = nullptr;
    if (d == CurrentDisplay()) SetCurrentOutput(b);
    if (d->layerscaled && d->scaledwidth > 0 && old && old != b) ResetBGPicGraphics(vm, old);
    return 0;
}

int32_t ShowBGPic(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y) {
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(vm, id, &b, 0)) return error;
    if (VideoRecording && (b->mask || b->alpha)) return ERR_VIDRECTRANS;
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !ApplyAttributes) return ERR_WRONGUSAGE;
    // Positions not given (or kept) leave the display where it is unless its size changes.
    PushNewTable(vm);
    SetTableFieldID(vm, "bgpic", id);
    if (x != POSITION_KEEP && x != POSITION_NOTGIVEN) SetTableFieldInt(vm, "x", x);
    if (y != POSITION_KEEP && y != POSITION_NOTGIVEN) SetTableFieldInt(vm, "y", y);
    const int32_t index = GetStackTop(vm);
    const int32_t error = ApplyAttributes(vm, index, display, 0);
    SetStackTop(vm, index - 1);
    return error;
}

}  // namespace qv
