/*
 * Switches a display between direct drawing and drawing into an off-screen picture. Entering
 * normally builds two black bitmaps of the BGPic's base size and an output record around the draw
 * bitmap, which becomes the selected output. A flip copies the dirty rectangles from the draw
 * bitmap to the present bitmap, then shows those rectangles. Leaving copies the draw bitmap into
 * the display's own bitmap and selects the BGPic again. With hwdoublebuffer set there are no
 * bitmaps here, and begin, flip and end go to the adapter.
 */
#include "images/doublebuffer.h"

#include <algorithm>

#include "graphics/displayvideos.h"
#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/framepacing.h"
#include "graphics/layerops.h"
#include "graphics/pixelbuffer.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "images/bgpic.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

// Autoscaled with a scale size: the drawing buffer is presented scaled, nothing is copied.
bool AutoScaled(const displayarrayinfo *d) {
    // The size must be positive too: a display marked scaled without a size takes the normal
    // copying path.
    return d->scaled && d->scaledwidth > 0 && d->scaledheight > 0;
}

// The caller owns the result, which is NULL when the allocation fails.
bitmapinfo *BlackBitmap(int32_t width, int32_t height) {
    bitmapinfo *b = AllocPixelBitMap(width, height, 0, nullptr);
    if (b) FillBitMapRect(b, 0, 0, width, height, 0);
    return b;
}

// Clearing the pointers matters beyond the release: EndDoubleBufferMode tests drawbitmap to decide
// whether there is a frame to copy back.
void FreeBuffers(displayarrayinfo *d) {
    FreePixelBitMap(d->presentbitmap);
    FreePixelBitMap(d->drawbitmap);
    d->presentbitmap = d->drawbitmap = nullptr;
}

bool AdapterDoubleBuffers() {
    const displayadapterinfo *a = GetDisplayAdapter();
    return (a && (a->flags & ADAPTERF_DOUBLEBUFFER) && a->BeginDoubleBuffer) ||
           (QueryVideoCaps(0x100) & 0x100);
}

}  // namespace

// 0 also stands for no call made, so callers go on as after a success.
int32_t CallBeginDoubleBuffer(displayarrayinfo *display) {
    const displayadapterinfo *a = GetDisplayAdapter();
    if (!a || !a->BeginDoubleBuffer || a->callconv == ADAPTER_CALLCONV_FOREIGN) return 0;
    return a->BeginDoubleBuffer(display->window, nullptr);
}

int32_t CallEndDoubleBuffer(displayarrayinfo *display) {
    const displayadapterinfo *a = GetDisplayAdapter();
    if (!a || !a->EndDoubleBuffer || a->callconv == ADAPTER_CALLCONV_FOREIGN) return 0;
    return a->EndDoubleBuffer(display->window);
}

// The usage tests come before any change, so a display refused by them keeps its state.
int32_t BeginDoubleBufferMode(vmstateinfo *, displayarrayinfo *d, int32_t hardware) {
    if (int32_t error = CheckOutputIsDisplay(d)) return error;
    bgpicinfo *b = d->shownbgpic;
    if (!b) return ERR_WRONGUSAGE;
    if (d->layers == 1 || CountLayers(b)) return ERR_LAYERSOFF;
    if (d->refreshbatching) return ERR_BEGINREFRESH;
    if (b->sprites) return ERR_NOSPRITES;
    if (b->mask || b->alpha) return ERR_DBTRANSWIN;
    if (IsVideoOnDisplay(d, 0)) return ERR_VIDATTACHED;
    const bool adapter = hardware && AdapterDoubleBuffers();
    if (adapter) {
        // These two limits concern the adapter path alone, which works on the window itself.
        if (d->satellites) return ERR_SATELLITE;
        if (!d->window) return ERR_CLOSEDDISPLAY;
        if (int32_t error = CallBeginDoubleBuffer(d)) return error;
        d->hwdoublebuffer = 1;
    }
    FreeBuffers(d);
    if (!adapter) {
        d->presentbitmap = BlackBitmap(b->basewidth, b->baseheight);
        d->drawbitmap = BlackBitmap(b->basewidth, b->baseheight);
        // Both bitmaps exist or neither does: when one allocation fails, the other is released
        // here.
        if (!d->presentbitmap || !d->drawbitmap) {
            FreeBuffers(d);
            return ERR_BITMAP;
        }
        d->hwrequest = hardware && (QueryVideoCaps(8) & 8) && !VideoRecording;
    }
    // EndDoubleBufferMode does not free this record, so a later begin can use it again.
    if (!d->doublebuffer) {
        d->doublebuffer = static_cast<bgpicinfo *>(AllocateMemory(sizeof(bgpicinfo), 1));
        if (!d->doublebuffer) return ERR_MEM;
    }
    if (int32_t error = AllocDirtyList(&d->dirty, DIRTY_CAPACITY)) return error;
    // The record is its own id: number 0 and its own address as the handle. In adapter mode
    // drawbitmap is NULL at this point, so the record carries a size but no pixels.
    qvidinfo self{0, d->doublebuffer};
    InitOutputRecord(d->doublebuffer, SELECT_BRUSH, nullptr, 0, &self, d->drawbitmap, nullptr, nullptr,
                     b->basewidth, b->baseheight, 1);
    // The current output is shared by all displays, so it changes only if this display is the
    // current one; the display's own fields are set either way.
    if (d == CurrentDisplay()) SetCurrentOutput(d->doublebuffer);
    d->outputkind = OUTPUT_BRUSH;
    d->swdoublebuffer = 1;
    d->selectedbitmap = d->drawbitmap;
    d->selectedmask = d->selectedalpha = nullptr;
    return 0;
}

bool DoubleBuffering(const displayarrayinfo *d) {
    return d->swdoublebuffer || d->hwdoublebuffer || d->dbsuspended;
}

int32_t EndDoubleBufferMode(vmstateinfo *vm, displayarrayinfo *d) {
    // The output selection must end first, because the test of swdoublebuffer below relies on the
    // buffer no longer being suspended.
    if (d->dbsuspended) {
        if (int32_t error = EndOutputSelection(vm, d, 0)) return error;
    }
    if (!d->swdoublebuffer) return ERR_NODOUBLEBUFFER;
    if (d->hwdoublebuffer) {
        if (int32_t error = CallEndDoubleBuffer(d)) return error;
    } else if (d->drawbitmap) {
        // The source is the draw bitmap, so drawing done since the last flip is kept as well. This
        // has to happen before FreeBuffers.
        const int32_t w = d->doublebuffer->width, h = d->doublebuffer->height;
        if (d->displaybitmap) BlitBitMap(d->drawbitmap, 0, 0, d->displaybitmap, 0, 0, w, h);
        if (AutoScaled(d) && d->seconddisplaybitmap)
            BlitBitMap(d->drawbitmap, 0, 0, d->seconddisplaybitmap, 0, 0, w, h);
    }
    FreeBuffers(d);
    if (d == CurrentDisplay()) SetCurrentOutput(d->shownbgpic);
    d->outputkind = OUTPUT_DISPLAY;
    // These pointed at the draw bitmap that was just freed.
    d->selectedbitmap = d->selectedmask = d->selectedalpha = nullptr;
    d->swdoublebuffer = d->hwrequest = d->hwdoublebuffer = 0;
    return 0;
}

int32_t PresentDisplayBuffer(vmstateinfo *, displayarrayinfo *d, int32_t full, int32_t flags) {
    if (d->hwdoublebuffer || d->dbsavedadapter || !d->doublebuffer || !d->shownbgpic) return 0;
    const bgpicinfo *b = d->shownbgpic;
    // Buffer and BGPic can differ in size, so only the area they share comes from the buffer.
    const int32_t w = std::min(d->doublebuffer->width, b->basewidth);
    const int32_t h = std::min(d->doublebuffer->height, b->baseheight);
    const rectctrlinfo &list = d->dirty;
    if (!full && !d->adapterfullrefresh && !AutoScaled(d) && !IsDirtyListFull(list)) {
        for (int32_t i = 0; i < list.count; i++) {
            const qvrect2 &r = list.rects[i];
            if (IsDirtyAbsorbed(r)) continue;
            int32_t x = std::max(r.x1, 0), y = std::max(r.y1, 0);
            // x2 and y2 are inclusive. With w 640, a rectangle from -3 to 9 gives x 0 and rw 10;
            // one from 700 to 710 gives rw -60 and is skipped.
            int32_t rw = std::min(r.x2 + 1, w) - x, rh = std::min(r.y2 + 1, h) - y;
            if (rw > 0 && rh > 0) PresentBitMapRect(d->presentbitmap, x, y, d, x, y, rw, rh, flags);
        }
        return 0;
    }
    // FlipDisplay does not update the present bitmap for an autoscaled display, so the draw bitmap
    // is shown directly.
    if (AutoScaled(d)) {
        PresentBitMapRect(d->drawbitmap, 0, 0, d, 0, 0, d->doublebuffer->width, d->doublebuffer->height,
                          flags | PRESENT_SCALED);
        return 0;
    }
    PresentBitMapRect(d->presentbitmap, 0, 0, d, 0, 0, w, h, flags);
    // A BGPic larger than the buffer shows its own picture beside it.
    if (b->basewidth > w && d->displaybitmap)
        PresentBitMapRect(d->displaybitmap, w, 0, d, w, 0, b->basewidth - w, b->baseheight, flags);
    // With a 640x480 buffer and an 800x600 BGPic, the strip on the right is 160x600 and this one
    // 640x120. The corner belongs to the right strip, so the two do not overlap.
    if (b->baseheight > h && d->displaybitmap)
        PresentBitMapRect(d->displaybitmap, 0, h, d, 0, h, w, b->baseheight - h, flags);
    return 0;
}

int32_t FlipDisplay(vmstateinfo *vm, displayarrayinfo *d, int32_t wait) {
    // swdoublebuffer is set in adapter mode too, so this one test covers both modes.
    if (!d || !d->swdoublebuffer) return ERR_NODOUBLEBUFFER;
    if (d->hwdoublebuffer) {
        const displayadapterinfo *a = GetDisplayAdapter();
        if (!a || !a->Flip || a->callconv == ADAPTER_CALLCONV_FOREIGN) return 0;
        const adaptertaginfo tags[2] = {{1, 0, wait}, {0, 0, 0}};
        return a->Flip(d->window, tags);
    }
    rectctrlinfo &list = d->dirty;
    if (!AutoScaled(d)) {
        const int32_t w = d->doublebuffer->width, h = d->doublebuffer->height;
        if (IsDirtyListFull(list)) {
            BlitBitMap(d->drawbitmap, 0, 0, d->presentbitmap, 0, 0, w, h);
        } else {
            MergeDirtyRects(&list);
            for (int32_t i = 0; i < list.count; i++) {
                const qvrect2 &r = list.rects[i];
                if (IsDirtyAbsorbed(r)) continue;
                int32_t x = std::max(r.x1, 0), y = std::max(r.y1, 0);
                int32_t rw = std::min(r.x2 + 1, w) - x, rh = std::min(r.y2 + 1, h) - y;
                if (rw > 0 && rh > 0) BlitBitMap(d->drawbitmap, x, y, d->presentbitmap, x, y, rw, rh);
            }
        }
    }
    // The wait comes after the copying, so that little time passes between the refresh and the
    // presentation.
    if (wait) WaitCurrentDisplayRefresh(vm, 0);
    PresentDisplayBuffer(vm, d, 0, 0);
    // PresentDisplayBuffer reads the same list, so it may be emptied only now.
    list.count = 0;
    return 0;
}

// The new bitmap is allocated before the old one is freed, so a failure leaves the old buffer in
// use. The draw bitmap and the output record keep their size.
int32_t ReallocDisplayBackBuffer(displayarrayinfo *d, int32_t width, int32_t height) {
    if (d->hwdoublebuffer || d->dbsavedadapter) return 0;
    bitmapinfo *b = BlackBitmap(width, height);
    if (!b) return ERR_MEM;
    FreePixelBitMap(d->presentbitmap);
    d->presentbitmap = b;
    return 0;
}

// BeginDoubleBuffer([hardware])
int BeginDoubleBuffer(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    displayarrayinfo *d = CurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    return BeginDoubleBufferMode(vm, d, GetOptionalIntegerArg(vm, 1, 0));
}

// EndDoubleBuffer()
int EndDoubleBuffer(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    displayarrayinfo *d = CurrentDisplay();
    if (!d) return ERR_NODOUBLEBUFFER;
    return EndDoubleBufferMode(vm, d);
}

// Flip([wait])
int Flip(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    // A missing display is passed on as NULL, which FlipDisplay answers with ERR_NODOUBLEBUFFER.
    // Waiting is the default.
    return FlipDisplay(vm, CurrentDisplay(), GetOptionalIntegerArg(vm, 1, 1));
}

}  // namespace qv
