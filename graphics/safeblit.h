// The safe blit: the one blit through which the drawing libraries put a rectangle of a bitmap onto the
// current output (the current display, an explicit target, or the object selected as output with its mask
// and alpha channel). It clips, keeps sprites above the drawing, maintains the selected mask and alpha
// outputs, mirrors drawing into the second display bitmap of a scaled display, and presents the changed
// rectangle on screen. Script thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct clipregioninfo;
struct blitextrainfo;

// Flags of SafeBlt.
enum : int32_t {
    SAFEBLT_NOCLIPREGION = 0x1,     // ignore the clip region
    SAFEBLT_NOSPRITES = 0x2,        // do not compose sprites
    SAFEBLT_DISPLAYFIRST = 0x4,     // sprites: draw into the display bitmap first; no target, layers off:
                                    // draw into the display bitmap
    SAFEBLT_RECOMPOSE = 0x8,        // no target, layers on: recompose the rectangle from the layers instead
    SAFEBLT_PLACEHOLDER = 0x10,     // no display: use the placeholder; leave the selected outputs and mirror
    SAFEBLT_NOPRESENT = 0x20,       // do not present the rectangle afterwards
    SAFEBLT_DISPLAYBITMAP = 0x40,   // no target: draw into the display bitmap
    SAFEBLT_HARDWAREBUFFER = 0x80,  // hardware double buffering: hand the blit to the display at once
    SAFEBLT_PRECLIPPED = 0x100,     // the caller clipped; in the hand-over the mask travels last
};

// target NULL means the current display; sourcewidth to targetheight are the limits to clip against. mask
// (a 1-bit mask of the source) wins over alpha (an alpha plane of the source); region may be NULL. extra
// (the display adapter's own transform and transparency of a hardware source) travels with the
// hand-over to a display double-buffered in hardware, in place of the mask when SAFEBLT_PRECLIPPED is set.
void SafeBlt(vmstateinfo *vm, bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
             int32_t ty, int32_t width, int32_t height, int32_t sourcewidth, int32_t sourceheight,
             int32_t targetwidth, int32_t targetheight, int32_t flags, bitmapinfo *mask, bitmapinfo *alpha,
             const clipregioninfo *region, const blitextrainfo *extra = nullptr);

// The selected mask and alpha outputs over a rectangle drawn straight into the current output, as SafeBlt
// keeps them for a source without a mask or alpha plane: hastarget when a pixel bitmap is selected too.
void UpdateSelectedOutputRect(const displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                              int32_t height, bool hastarget);

// Flags of PresentBitMapRect.
enum : int32_t {
    PRESENT_SCALED = 0x1,    // the bitmap is the display's (second) display bitmap: scale it
    PRESENT_NODEFER = 0x6,   // either bit: shown even while a recording defers refreshes
    PRESENT_INBATCH = 0x80,  // shown even between BeginRefresh and EndRefresh
};

// Shows a rectangle of the bitmap at (tx, ty) on the display. Returns the recording that deferred it or
// what the display blit returned; callers ignore it.
intptr_t PresentBitMapRect(bitmapinfo *bitmap, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                           int32_t ty, int32_t width, int32_t height, int32_t flags);

// Shows a rectangle of the display bitmap, clipped to the current output, recomposed with the sprites when
// one lies over it.
void UpdateDisplayRect(vmstateinfo *vm, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                       int32_t ty, int32_t width, int32_t height);

// The safe blit's lasting state, made by the graphics library's initialisation and freed at its shut-down:
// the placeholder display (ERR_MEM when it cannot be made) and the mask buffer.
int32_t AllocSafeBltState();
void FreeSafeBltState();
// Makes the mask buffer at least size bytes (it never shrinks); 0 or ERR_MEM.
int32_t ReserveBlitMaskBuffer(size_t size);

}  // namespace qv
