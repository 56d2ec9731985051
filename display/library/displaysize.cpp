// The display's size and scaling: every size change goes through ResizeDisplay, which keeps the BGPic at
// the logical size while a scale mode shows it at the window size, letterboxed when asked.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/adapter.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/layerops.h"
#include "graphics/primitives.h"
#include "images/bgpic.h"
#include "images/doublebuffer.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

// Scratch bitmaps and back buffers follow the BGPic's size.
constexpr int32_t kScaleEngine = 2;

int32_t NewScratch(displayarrayinfo *d) {
    bgpicinfo *b = d->shownbgpic;
    FreePixelBitMap(d->scratchbitmap);
    d->scratchbitmap = AllocPixelBitMap(b->width, b->height, 0, nullptr);
    if (!d->scratchbitmap) return ERR_BITMAP;
    FillBitMapRect(d->scratchbitmap, 0, 0, b->width, b->height, 0);
    return 0;
}

// A layer that shows the BGPic keeps the picture as it is: it moves to a copy that lives as long as the
// layers use it.
int32_t DetachBGPicFromLayers(vmstateinfo *vm, bgpicinfo *b) {
    void *copy = nullptr;
    if (int32_t error =
            DetachObjectFromLayers(vm, LAYER_BGPICPART, &b->header.id, CopyBGPicForLayers, b, &copy))
        return error;
    if (copy) static_cast<bgpicinfo *>(copy)->freed = 1;
    return 0;
}

// A layer-scaled display's logical size changes: the picture is rendered again from its master set at the
// new size, which becomes its base set; with setcurrent also its current set when that was the master or
// base set. 1 in *replaced when the current set was replaced.
int32_t ResizeLayerScaledBGPic(vmstateinfo *vm, displayarrayinfo *d, bgpicinfo *b, int32_t w, int32_t h,
                               int32_t smooth, int32_t setcurrent, bool *replaced) {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (int32_t error = RenderBGPicAtSize(vm, b->kind, b->masterbitmap, b->mastermask, b->masteralpha,
                                          b->source, b->masterwidth, b->masterheight, &b->fill, w, h, smooth,
                                          &bitmap, &mask, &alpha))
        return error;
    bool currentisbase = b->bitmap == b->basebitmap;
    *replaced = setcurrent && (b->bitmap == b->masterbitmap || currentisbase);
    // A current set that is the old base set would be freed with it: it follows the new one.
    if (*replaced || (currentisbase && b->basebitmap != b->masterbitmap)) {
        b->bitmap = bitmap, b->mask = mask, b->alpha = alpha;
        b->width = w, b->height = h;
    }
    if (b->basebitmap != b->masterbitmap) FreePixelBitMap(b->basebitmap);
    if (b->basemask != b->mastermask) FreeMaskBitMap(b->basemask);
    if (b->basealpha != b->masteralpha) FreeAlphaBitMap(b->basealpha);
    b->basebitmap = bitmap, b->basemask = mask, b->basealpha = alpha;
    b->basewidth = w, b->baseheight = h;
    d->scalex = static_cast<double>(d->scaledwidth) / w;
    d->scaley = static_cast<double>(d->scaledheight) / h;
    return 0;
}

}  // namespace

void FitAspectRect(int32_t width, int32_t height, int32_t w, int32_t h, int32_t *outwidth,
                   int32_t *outheight) {
    int32_t sw = width;
    int32_t sh = TruncateSaturated(static_cast<double>(width) * h / w);
    if (sh > height) {
        sw = TruncateSaturated(static_cast<double>(height) * w / h);
        sh = height;
    }
    *outwidth = sw;
    *outheight = sh;
}

void CenterLetterbox(displayarrayinfo *d, int32_t width, int32_t height, int32_t w, int32_t h) {
    FitAspectRect(width, height, w, h, &d->scaledwidth, &d->scaledheight);
    int32_t *m = d->scaledoffsets;
    m[0] = (width - d->scaledwidth) / 2;
    m[1] = (height - d->scaledheight) / 2;
    m[2] = width - d->scaledwidth - m[0];
    m[3] = height - d->scaledheight - m[1];
}

int32_t ApplyDisplaySize(displayarrayinfo *d, int32_t nomove) {
    if (int32_t error = NewScratch(d)) return error;
    // Without a new position the frame stays where the record says it is; the window still takes the size.
    if (!GetDisplayAdapter() || !nomove)
        if (int32_t error = PlaceDisplayWindow(d, 1)) return error;
    SetDefaultRegions(d);
    if (!GetDisplayAdapter() && Platform && Platform->RefreshWindowRegions) Platform->RefreshWindowRegions(d);
    return 0;
}

namespace {

// The steps every resize ends with: the text cursor, the videos and the satellites.
int32_t FinishResize(vmstateinfo *vm, displayarrayinfo *d, int32_t f, bool presented) {
    // The videos' threads clip to the size they were given, never reading it from the display meanwhile.
    DisplayVideosResized(d);
    if ((f & (RESIZE_LOGICAL | RESIZE_LOGICALUNITS)) || !(d->scaled || d->layerscaled)) {
        // While another target is selected its saved copy is the display's cursor.
        bool saved = d->outputkind != OUTPUT_DISPLAY;
        psvd_settings &p = d->savedoutput;
        (saved ? p.cursorx : d->cursorx) = 0;
        (saved ? p.cursory : d->cursory) = 0;
        (saved ? p.leftmargin : d->leftmargin) = 0;
        (saved ? p.rightmargin : d->rightmargin) = d->shownbgpic->basewidth - 1;
    }
    if (!presented && (d->layerscaled || (d->scaled && !GetDisplayAdapter())))
        RescaleDisplayVideos(vm, d, 0x40);
    // Each satellite is told of a size it does not know yet: a window the user resized has its new size
    // in the display before this runs. A satellite's own resize is not told back to it.
    // A callback may detach satellites, itself included: the walk starts again at the head after each one,
    // and the size a satellite was told marks it as served.
    for (;;) {
        dispsatelliteinfo *s = d->satellites;
        while (s && s->toldwidth == d->width && s->toldheight == d->height)
            s = s->next;
        if (!s) break;
        s->toldwidth = d->width, s->toldheight = d->height;
        int32_t size[2] = {d->width, d->height};
        if (!(f & RESIZE_SATELLITE)) CallSatellite(s, 4, size);
    }
    return 0;
}

}  // namespace

int32_t ResizeDisplay(vmstateinfo *vm, displayarrayinfo *d, int32_t x, int32_t y, int32_t w, int32_t h,
                      int32_t smooth, int32_t sw, int32_t sh, int32_t f) {
    // Reports from the platform and adapters reach here unchecked; a size below 1 would leave the BGPic
    // without its bitmaps.
    if (w < 1 || h < 1) return ERR_BADDIMENSIONS;
    // New buffers for a display that a command holds would be lost when that command writes its own back.
    if (int32_t error = CheckDisplayHeld(vm, d)) return error;
    bgpicinfo *b = d->shownbgpic;
    if (!b) return ERR_WRONGUSAGE;
    if (int32_t error = DetachBGPicFromLayers(vm, b)) return error;
    // A window made for a shaped picture keeps that shape's buffers at their old size: when the picture
    // at its new size has lost its mask and alpha (a vector picture rendered again is opaque), the window
    // needs a new shape as much as when the shape itself changed, or it shows nothing.
    const bool wasshaped = HasShape(b);
    bool autoscaled = d->scaled && d->scaledwidth && d->scaledheight;
    bool positioned = false, presented = false;
    if ((f & RESIZE_LOGICAL) && d->layerscaled && d->scaledwidth && d->scaledheight) {
        if (b->basewidth != w || b->baseheight != h) {
            bool replaced = false;
            const bitmapinfo *current = b->bitmap;
            if (int32_t error =
                    ResizeLayerScaledBGPic(vm, d, b, w, h, smooth, f & RESIZE_SETCURRENT, &replaced))
                return error;
            // The buffers hold the current set: at its new size they must be made again.
            if (b->bitmap != current)
                if (int32_t error = AllocDisplayBuffers(d, b)) return error;
            if (!replaced) {
                RebuildBGPicLayers(vm, d);
                if (!(f & RESIZE_NOWINDOW)) RedrawDisplay(vm, d, 0x80);
            }
        }
        return FinishResize(vm, d, f, presented);
    }
    if (f & RESIZE_LOGICALUNITS) {
        if (int32_t error = ResizeBGPic(vm, b, w, h, smooth)) return error;
        if (sw > 0 && sh > 0) {
            w = sw, h = sh;
        } else {
            w = TruncateSaturated(w * d->scalefactor);
            h = TruncateSaturated(h * d->scalefactor);
        }
    }
    if (f & RESIZE_LOGICAL) {
        if (!autoscaled) d->width = w, d->height = h;
        positioned = true;
    } else {
        d->width = w, d->height = h;
        if (d->scaled || d->layerscaled) {
            if ((d->flags & DISPFLAG_KEEPPROPORTIONS) && !HasShape(b)) {
                CenterLetterbox(d, w, h, b->basewidth, b->baseheight);
            } else {
                std::memset(d->scaledoffsets, 0, sizeof d->scaledoffsets);
                d->scaledwidth = w, d->scaledheight = h;
            }
        }
        positioned = (f & RESIZE_LOGICALUNITS) != 0;
    }
    if (positioned) {
        int32_t mx, my, mw, mh;
        if (GetDisplayMonitorRect(d, &mx, &my, &mw, &mh)) return ERR_GETMONITORINFO;
        if (x != POSITION_KEEP) d->x = ResolveSpecialX(x, d->width + d->borderwidth, mw, 0) + mx;
        if (y != POSITION_KEEP) d->y = ResolveSpecialY(y, d->height + d->borderheight, mh, 0) + my;
        d->xpending = d->ypending = 0;
    }
    bool fromrequest =
        (f & RESIZE_LOGICALUNITS) || ((f & RESIZE_LOGICAL) && !GetDisplayAdapter() && !autoscaled);
    if (d->state == DISPSTATE_OPEN && !HasShape(b) && fromrequest && Platform &&
        Platform->IsScreenModeAvailable && !Platform->IsScreenModeAvailable(d)) {
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", d->width, d->height);
        SetErrorString(size);
        return ERR_DISPLAYSIZE;
    }
    if (f & RESIZE_LOGICAL) {
        if (int32_t error = ResizeBGPic(vm, b, w, h, smooth)) return error;
        if (autoscaled) {
            d->scalex = static_cast<double>(d->scaledwidth) / w;
            d->scaley = static_cast<double>(d->scaledheight) / h;
        }
    } else if (d->layerscaled) {
        // A transition running on a picture of its own (one standing in for the shown BGPic) goes on at
        // the new size too; the display's buffers are the shown picture's, made last.
        auto *fx = static_cast<bgpicinfo *>(FindAsyncFxBGPic());
        for (bgpicinfo *p : {fx != b ? fx : nullptr, b}) {
            if (!p) continue;
            const int32_t own = p == b;
            if (d->scaledwidth == p->basewidth && d->scaledheight == p->baseheight) {
                const int32_t error = ResetBGPicGraphics(vm, d, p, own);
                d->scalex = d->scaley = 1.0;
                if (error) return error;
            } else if (int32_t error = ScaleBGPicToDisplay(vm, d, p, own)) {
                return error;
            }
        }
    } else if (d->scaled) {
        bitmapinfo *mask = nullptr, *alpha = nullptr;
        if (int32_t error = ApplyDisplayScaleToBGPic(vm, d, b, &mask, &alpha)) return error;
        FreeMaskBitMap(d->windowmask);
        FreeAlphaBitMap(d->windowalpha);
        d->windowmask = mask, d->windowalpha = alpha;
    } else if (!(f & RESIZE_LOGICALUNITS)) {
        if (int32_t error = ResizeBGPic(vm, b, w, h, smooth)) return error;
    }
    const bool reshape = wasshaped || HasShape(b);
    if (!(f & RESIZE_NOWINDOW) && !reshape) {
        if (int32_t error = ApplyDisplaySize(d, !positioned)) return error;
    } else if (!(f & RESIZE_KEEPSCRATCH)) {
        if (int32_t error = NewScratch(d)) return error;
    }
    // A shaped picture needs them too: its new window is drawn from them.
    if ((f & RESIZE_LOGICAL) || !d->scaled || (f & RESIZE_LOGICALUNITS))
        if (int32_t error = AllocDisplayBuffers(d, b)) return error;
    if (DoubleBuffering(d)) {
        if (IsDisplayScaled(d)) {
            bool base = GetDisplayAdapter() != nullptr || kScaleEngine == 2;
            if (int32_t error = ReallocDisplayBackBuffer(d, base ? b->basewidth : d->scaledwidth,
                                                         base ? b->baseheight : d->scaledheight))
                return error;
        }
    } else {
        bitmapinfo *background = RenderDisplayBackground(vm, d, b);
        // The composition buffer is what a scaled window shows: it must hold the whole picture.
        if (d->scaled && IsDisplayScaled(d) && background == d->displaybitmap && d->seconddisplaybitmap) {
            // The composition draws as a display's own output: a display made while none is current (at
            // start-up, say) stands in as the current one while it composes.
            const bool lend = !CurrentDisplay();
            if (lend) SetCurrentDisplay(d);
            RedrawDisplayRect(vm, d, b, d->seconddisplaybitmap, 0, 0, b->width, b->height,
                              REDRAW_BACKGROUNDBUFFER);
            if (lend) SetCurrentDisplay(nullptr);
        }
    }
    int32_t freeerror = 0;  // a failed free of a backfill the new window goes without: the resize goes on
    if (!(f & RESIZE_NOWINDOW) && d->state == DISPSTATE_OPEN) {
        if (reshape) {
            // The window's shape changed: only a new window takes it.
            if (int32_t error = CloseDisplayWindow(vm, d, nullptr, CLOSEWIN_KEEPHARDWARE, &freeerror))
                return error;
            if (int32_t error = OpenDisplayPlatformWindow(vm, d, d->activate, 1)) return error;
        } else {
            if (d->layerscaled || (d->scaled && !GetDisplayAdapter())) RescaleDisplayVideos(vm, d, 0x40);
            if (DoubleBuffering(d)) {
                if (int32_t error = PresentDisplayBuffer(vm, d, 1, 0x20c0)) return error;
            } else {
                RedrawDisplay(vm, d, 0x80);
            }
            presented = true;
        }
    }
    const int32_t error = FinishResize(vm, d, f, presented);
    return error ? error : freeerror;
}

}  // namespace qv
