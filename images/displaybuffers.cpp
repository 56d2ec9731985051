// A display's background buffers, the BGPic scaled to the display, and the output records.
#include <cstring>

#include "display/displaylist.h"
#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/layerops.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// The factors are taken from the unscaled base size, not from the BGPic's current size: a base
// width of 640 shown at a scaled width of 1280 gives 2.0. A base size of 0 gives 1.0 instead of a
// division by zero.
void SetScaleFactors(displayarrayinfo *display, const bgpicinfo *b) {
    display->scalex = b->basewidth > 0 ? double(display->scaledwidth) / b->basewidth : 1.0;
    display->scaley = b->baseheight > 0 ? double(display->scaledheight) / b->baseheight : 1.0;
}

}  // namespace

// Replaces both buffers with new ones of the BGPic's current width and height, so pointers to the
// old ones are invalid afterwards. With blank set, the BGPic's own picture is not copied in.
int32_t AllocDisplayBuffers(displayarrayinfo *display, bgpicinfo *b, int32_t blank) {
    FreePixelBitMap(display->displaybitmap);
    FreePixelBitMap(display->seconddisplaybitmap);
    // The second buffer is given defined contents here just for a scaled display; otherwise its
    // pixels are undefined until something is drawn into it.
    const bool scaledcopy = display->scaled && display->scaledwidth && display->scaledheight;
    // Copying black onto fresh memory would only touch every page of both.
    display->displaybitmap = AllocPixelBitMap(b->width, b->height, blank ? BMF_CLEAR : 0, nullptr);
    display->seconddisplaybitmap =
        AllocPixelBitMap(b->width, b->height, blank && scaledcopy ? BMF_CLEAR : 0, nullptr);
    // The display holds either both buffers or none: when one allocation fails, the other is given
    // back, and null pointers keep a later call from freeing them twice.
    if (!display->displaybitmap || !display->seconddisplaybitmap) {
        FreePixelBitMap(display->displaybitmap);
        FreePixelBitMap(display->seconddisplaybitmap);
        display->displaybitmap = display->seconddisplaybitmap = nullptr;
        return ERR_BITMAP;
    }
    if (b->bitmap && !blank) {
        BlitBitMap(b->bitmap, 0, 0, display->displaybitmap, 0, 0, b->width, b->height);
        if (scaledcopy) BlitBitMap(b->bitmap, 0, 0, display->seconddisplaybitmap, 0, 0, b->width, b->height);
    }
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (!adapter || !display->window) return 0;
    // A plug-in of the foreign convention cannot be called here; such a call gives 0.
    if (adapter->callconv == ADAPTER_CALLCONV_FOREIGN || !adapter->ChangeBufferSize) return 0;
    // By now the buffers are in place, so an error from the adapter, unlike ERR_BITMAP, leaves the
    // display with new buffers.
    return adapter->ChangeBufferSize(display->window, b->width, b->height, 0, 0);
}

// The result is one of the display's own buffers, so the caller must not free it, and it lasts
// until the next AllocDisplayBuffers. With layers or sprites the whole BGPic is composed into the
// second buffer, which leaves the first one without them.
bitmapinfo *RenderDisplayBackground(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *b) {
    if (!b->layers.first && !b->sprites) return display->displaybitmap;
    RedrawDisplayRect(vm, display, b, display->seconddisplaybitmap, 0, 0, b->width, b->height,
                      REDRAW_BACKGROUNDBUFFER);
    return display->seconddisplaybitmap;
}

// Renders from the master pictures or the source rather than from the current ones, so repeated
// size changes do not add up their losses. The new pictures are made before the old are released;
// if rendering fails, the BGPic is unchanged.
int32_t ScaleBGPicToDisplay(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *b, int32_t realloc) {
    bitmapinfo *bitmap, *mask, *alpha;
    if (int32_t error =
            RenderBGPicAtSize(vm, b->kind, b->masterbitmap, b->mastermask, b->masteralpha, b->source,
                              b->masterwidth, b->masterheight, &b->fill, display->scaledwidth,
                              display->scaledheight, display->smoothscale, &bitmap, &mask, &alpha))
        return error;
    // The current, base and master pointers may name the same bitmap, as InitOutputRecord sets
    // them. A picture is freed here just when neither of the other two roles still refers to it.
    auto owned = [b](const bitmapinfo *x, const bitmapinfo *base, const bitmapinfo *master) {
        return x && x != base && x != master;
    };
    if (owned(b->bitmap, b->basebitmap, b->masterbitmap)) FreePixelBitMap(b->bitmap);
    if (owned(b->mask, b->basemask, b->mastermask)) FreeMaskBitMap(b->mask);
    if (owned(b->alpha, b->basealpha, b->masteralpha)) FreeAlphaBitMap(b->alpha);
    b->bitmap = bitmap, b->mask = mask, b->alpha = alpha;
    // The size has to be stored before AllocDisplayBuffers runs, which takes its dimensions from
    // these fields.
    b->width = display->scaledwidth;
    b->height = display->scaledheight;
    SetScaleFactors(display, b);
    if (realloc) {
        if (int32_t error = AllocDisplayBuffers(display, b)) return error;
    }
    RebuildBGPicLayers(vm, display);
    return 0;
}

// Layer scaling takes precedence and changes the BGPic itself. Plain scaling leaves the BGPic
// alone and hands scaled copies of its master mask and alpha to the caller; in the other cases
// both outputs stay null.
int32_t ApplyDisplayScaleToBGPic(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *b, bitmapinfo **mask,
                                 bitmapinfo **alpha) {
    *mask = *alpha = nullptr;
    bool sized = display->scaledwidth && display->scaledheight;
    if (display->layerscaled && sized) {
        if (b->width == display->scaledwidth && b->height == display->scaledheight) {
            SetScaleFactors(display, b);
            return 0;
        }
        return ScaleBGPicToDisplay(vm, display, b, 0);
    }
    if (display->scaled && sized) {
        SetScaleFactors(display, b);
        if (!b->mastermask && !b->masteralpha) return 0;
        return ScaleBitmaps(nullptr, b->mastermask, b->masteralpha, 0, 0, nullptr, b->masterwidth,
                            b->masterheight, display->scaledwidth, display->scaledheight,
                            display->smoothscale, nullptr, nullptr, mask, alpha);
    }
    display->scalex = display->scaley = 1.0;
    return 0;
}

// The bitmap has the BGPic's full base size, with the area drawn at its own coordinates: for a
// 100x50 part at 10,20 the caller reads from 10,20, not from 0,0. Pixels outside the area are not
// set here. When isnew is 1 the caller frees the bitmap; when 0 it belongs to the display.
int32_t RenderBGPicArea(vmstateinfo *vm, bgpicinfo *b, int32_t x, int32_t y, int32_t width, int32_t height,
                        bitmapinfo **out, int32_t *isnew) {
    displayarrayinfo *display = CurrentDisplay();
    bitmapinfo *target;
    // With layer scaling the display's buffer follows the scaled size, so it cannot stand in for a
    // base-size target.
    if (display && display->shownbgpic == b && !display->layerscaled && display->seconddisplaybitmap) {
        target = display->seconddisplaybitmap;
        *isnew = 0;
    } else {
        if (!(target = AllocPixelBitMap(b->basewidth, b->baseheight, 0, nullptr))) return ERR_BITMAP;
        *isnew = 1;
    }
    RedrawDisplayRect(vm, display, b, target, x, y, width, height,
                      display && display->layerscaled ? REDRAW_UNSCALED : 0);
    *out = target;
    return 0;
}

// The table counts just when it is the last argument on the stack. A coordinate that cannot be
// read from it keeps POSITION_NOTGIVEN going into the scaling.
void ReadBGPicPosition(vmstateinfo *vm, int32_t index, displayarrayinfo *display, int32_t *x, int32_t *y) {
    *x = *y = POSITION_NOTGIVEN;
    if (GetStackTop(vm) != index || GetValueType(vm, index) != VT_TABLE) return;
    // The fields' metamethods run script code; the position is scaled by the display after it.
    ObjectHold hold(vm, display);
    int32_t value = 0;
    if (GetTableFieldInt(vm, index, "x", &value, nullptr)) *x = value;
    if (GetTableFieldInt(vm, index, "y", &value, nullptr)) *y = value;
    if (display) ScaleUserPosition(display, x, y);
}

// Without clear, fields not assigned here keep their old values, and a null id leaves the header's
// id as it was. The bitmaps are stored as pointers, not copied.
void InitOutputRecord(bgpicinfo *r, int32_t type, void *object, int32_t frame, const qvidinfo *id,
                      bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width, int32_t height,
                      int32_t clear) {
    if (clear) std::memset(static_cast<void *>(r), 0, sizeof *r);
    r->header.type = BGPIC;
    if (id) r->header.id = *id;
    r->selectedtype = type;
    r->selectedobject = object;
    r->selectedframe = frame;
    r->bitmap = r->basebitmap = r->masterbitmap = bitmap;
    r->mask = r->basemask = r->mastermask = mask;
    r->alpha = r->basealpha = r->masteralpha = alpha;
    r->width = r->basewidth = r->masterwidth = width;
    r->height = r->baseheight = r->masterheight = height;
}

// Drawing goes back to the display even when state is null, in which case the old selection is not
// kept. The copy must come before the fields are reset.
void SaveOutputState(displayarrayinfo *display, outputstateinfo *state) {
    if (state)
        *state = {display->selectedbitmap, display->selectedmask, display->selectedalpha, display->outputkind,
                  display->hwtarget};
    display->selectedbitmap = display->selectedmask = display->selectedalpha = nullptr;
    display->outputkind = OUTPUT_DISPLAY;
    display->hwtarget = 0;
}

// Puts back the pointers as saved, so the selected bitmaps must still exist at this point. The
// display's selection record is not part of the saved state.
void RestoreOutputState(displayarrayinfo *display, const outputstateinfo *state) {
    display->selectedbitmap = state->bitmap;
    display->selectedmask = state->mask;
    display->selectedalpha = state->alpha;
    display->outputkind = state->kind;
    display->hwtarget = state->hwtarget;
}

}  // namespace qv
