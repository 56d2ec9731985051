#include "images/displayobject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/brushrecord.h"
#include "graphics/clipregion.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/pixelbuffer.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "graphics/transform/transform.h"
#include "images/applyfilters.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/mediarecords.h"
#include "images/outputselect.h"
#include "images/showeffects.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "records/display.h"

namespace qv {

namespace {

bool IsPureScale(const transformmatrixinfo &m) {
    return m.m[1] == 0 && m.m[2] == 0 && m.m[0] >= 0 && m.m[3] >= 0;
}

// A picture triple and whether this call made it (and frees it).
struct shownpicture {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    bool owned = false;
    bitmapinfo *temporaryalpha = nullptr;  // the transparency plane of a picture that is not owned
    ~shownpicture() {
        if (owned) {
            FreePixelBitMap(bitmap);
            FreeMaskBitMap(mask);
            FreeAlphaBitMap(alpha);
        }
        FreeAlphaBitMap(temporaryalpha);
    }
    void Take(bitmapinfo *b, bitmapinfo *m, bitmapinfo *a) {
        if (owned) {
            FreePixelBitMap(bitmap);
            FreeMaskBitMap(mask);
            FreeAlphaBitMap(alpha);
        }
        bitmap = b, mask = m, alpha = a;
        owned = true;
    }
};

// The alpha plane through which a picture that is not ours is shown at a transparency level: the object's
// visibility (alpha, else mask, else opaque) scaled by the level, over the object's whole size.
int32_t TransparencyPlane(shownpicture *p, int32_t width, int32_t height, int32_t level) {
    bitmapinfo *plane = nullptr;
    if (p->alpha) {
        plane = CopyAlphaBitMap(p->alpha, width, height);
        if (!plane) return ERR_ALLOCALPHA;
        ScaleAlphaPlane(plane, plane, plane->height, level);
    } else {
        bitmapinfo *nomask = nullptr;
        if (p->mask) {
            plane = AllocAlphaBitMap(width, height, 1, nullptr, 0);
            if (!plane) return ERR_ALLOCALPHA;
            MaskToAlpha(p->mask, 0, 0, plane, 0, 0, width, height, level);
        } else if (int32_t error = ApplyTransparencyLevel(&plane, &nomask, width, height, level)) {
            return error;
        }
    }
    p->temporaryalpha = plane;
    p->alpha = plane;
    p->mask = nullptr;
    return 0;
}

}  // namespace

int32_t TransformBitmaps(int32_t kind, imagesourceinfo *source, bitmapinfo *bitmap, bitmapinfo *mask,
                         bitmapinfo *alpha, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                         int32_t height, double ax, double ay, const transforminfo *T, int32_t smooth,
                         displayarrayinfo *display, bitmapinfo **outbitmap, bitmapinfo **outmask,
                         bitmapinfo **outalpha, int32_t *outx, int32_t *outy, int32_t *outwidth,
                         int32_t *outheight) {
    *outbitmap = *outmask = *outalpha = nullptr;
    int32_t bx, by;
    TransformedCorner(&T->matrix, x, y, width, height, ax, ay, &bx, &by);
    int32_t w = 0, h = 0;
    if (int32_t error = GetScaledSize(T, width, height, &w, &h)) return error;
    w = w < 1 ? 1 : w, h = h < 1 ? 1 : h;
    const transformmatrixinfo &m = T->matrix;
    int32_t error = 0;
    if (kind == 1) {
        if (IsIdentityMatrix(&m)) {
            error = CopyBitmapArea(bitmap, mask, alpha, sx, sy, width, height, 0, 0, nullptr, nullptr,
                                   outbitmap, outmask, outalpha);
        } else {
            uint32_t *pixels = nullptr;
            int32_t rowlength = 0;
            error = TransformImageSource(source, m.m, bx - x, by - y, w, h, 0, &pixels, &rowlength, outbitmap,
                                         outalpha);
        }
    } else if (kind == 0) {
        if (!IsPureScale(m)) {
            error = MatrixTransformBitmaps(bitmap, mask, alpha, sx, sy, width, height, &m, smooth, display,
                                           outbitmap, outmask, outalpha, &w, &h);
        } else if (m.m[0] != 1 || m.m[3] != 1) {
            error = ScaleBitmaps(bitmap, mask, alpha, sx, sy, nullptr, width, height, w, h, smooth, display,
                                 outbitmap, outmask, outalpha);
        } else {
            error = CopyBitmapArea(bitmap, mask, alpha, sx, sy, width, height, 0, 0, nullptr, nullptr,
                                   outbitmap, outmask, outalpha);
        }
    } else {
        return 0;
    }
    if (error) return error;
    *outx = bx, *outy = by, *outwidth = w, *outheight = h;
    return 0;
}

namespace {

// A clip region's mask goes through the same transform as the pictures it clips.
int32_t TransformClipMask(bitmapinfo *mask, int32_t x, int32_t y, int32_t width, int32_t height, double ax,
                          double ay, const transformmatrixinfo *matrix, bitmapinfo **newmask, int32_t *newx,
                          int32_t *newy, int32_t *newwidth, int32_t *newheight) {
    transforminfo T{};
    T.matrix = *matrix;
    bitmapinfo *bitmap = nullptr, *alpha = nullptr;
    int32_t error =
        TransformBitmaps(0, nullptr, nullptr, mask, nullptr, 0, 0, x, y, width, height, ax, ay, &T, 0,
                         nullptr, &bitmap, newmask, &alpha, newx, newy, newwidth, newheight);
    FreePixelBitMap(bitmap);
    FreeAlphaBitMap(alpha);
    return error;
}

constexpr cliptransformopsinfo ClipTransformOps = {TransformClipMask};

// Showing the brush, or the anim frame (0-based), that drawing goes to ends that selection first: the
// picture would otherwise be drawn into itself instead of onto the output.
int32_t EndSelectionOfShown(vmstateinfo *vm, displayarrayinfo *display, int32_t type, const qvidinfo *id,
                            int32_t frame) {
    const bgpicinfo *s = display->selection;
    if (!s || CurrentOutput() != s || s->selectedtype != type || !s->selectedobject ||
        (display->outputkind != OUTPUT_BRUSH && display->outputkind != OUTPUT_MASK &&
         display->outputkind != OUTPUT_ALPHACHANNEL))
        return 0;
    if (s->header.id.number != id->number || s->header.id.handle != id->handle) return 0;
    if (type == SELECT_ANIM && s->selectedframe != frame) return 0;
    return EndOutputSelection(vm, display, 0);
}

// The graphics of an existing layer made again with the caller's transform from its base item (or the
// video frame given) and installed in its current item.
int32_t RerenderLayer(vmstateinfo *vm, const showcallerinfo *caller, bitmapinfo *videoframe, int32_t sx,
                      int32_t sy, int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags) {
    qvLayer *layer = caller->layer;
    if (!layer || !caller->T || !layer->base) return ERR_WRONGUSAGE;
    bitmapinfo *bitmap = videoframe, *mask = nullptr, *alpha = nullptr;
    imagesourceinfo *source = nullptr;
    if (!bitmap) {
        if (int32_t error = GetLayerItemBitMaps(vm, layer, layer->base, 0, 0, -1, &bitmap, &mask, &alpha,
                                                nullptr, nullptr, &source))
            return error;
        // Own graphics start at their own corner.
        if (layer->base->bitmap) sx = sy = 0;
    }
    const transforminfo *T = caller->T;
    bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
    int32_t nx = 0, ny = 0, nw = 0, nh = 0;
    if (int32_t error = TransformBitmaps(source ? 1 : 0, source, bitmap, mask, alpha, sx, sy, x, y, width,
                                         height, T->anchorx, T->anchory, T, T->smoothscale, nullptr, &nb, &nm,
                                         &na, &nx, &ny, &nw, &nh))
        return error;
    ReplaceLayerGraphics(vm, layer, nx, ny, nw, nh, nb, nm, na, flags);
    return 0;
}

}  // namespace

void InstallClipTransform() {
    SetClipTransformOps(&ClipTransformOps);
}

int32_t InsertObjectLayer(vmstateinfo *vm, int32_t type, const qvidinfo *id, int32_t frame, int32_t sx,
                          int32_t sy, int32_t x, int32_t y, int32_t width, int32_t height,
                          const transforminfo *T, const displayoptionsinfo *O, bitmapinfo *bitmap,
                          bitmapinfo *mask, bitmapinfo *alpha, int32_t position, int32_t flags) {
    auto *item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
    if (!item) {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        return ERR_MEM;
    }
    item->frame = frame;
    item->partx = sx, item->party = sy;
    item->x = x, item->y = y, item->basewidth = width, item->baseheight = height;
    // A BGPic selected in layer mode takes the layers drawn into it; otherwise the shown BGPic does.
    displayarrayinfo *display = CurrentDisplay();
    bgpicinfo *bgpic = display ? display->shownbgpic : nullptr;
    if (display && display->outputkind == OUTPUT_BGPIC) bgpic = CurrentOutput();
    displayoptionsinfo layerO = *O;
    return AddLayer(vm, bgpic, type, id, x, y, width, height, T, &layerO, bitmap, mask, alpha, item, position,
                    flags);
}

int32_t DisplayObject(vmstateinfo *vm, int32_t type, const qvidinfo *id, bitmapinfo *videoframe,
                      int32_t frame, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t bgpiclayers, int32_t optindex, int32_t flags,
                      const showcallerinfo *caller) {
    const showcallerinfo none{};
    if (!caller) caller = &none;
    if (flags & SHOW_RERENDER)
        return RerenderLayer(vm, caller, videoframe, sx, sy, x, y, width, height, flags);
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !CurrentOutput()) return ERR_WRONGUSAGE;
    if (caller->outbitmap) *caller->outbitmap = nullptr;
    if (caller->outcopied) *caller->outcopied = 0;
    // A layer made again may show an object the script freed.
    const bool freedok = flags & (SHOW_FREEDOK | SHOW_RECREATE);

    // The object: its picture triple, its full size, and what the transform needs of it.
    shownpicture p;
    int32_t objectwidth = 0, objectheight = 0, targetwidth = 0, targetheight = 0;
    int32_t kind = 0;
    imagesourceinfo *source = nullptr;
    displayarrayinfo *owner = nullptr;
    bgpicinfo *bgpic = nullptr;
    bool hardware = false;
    const void *record = nullptr;
    switch (type) {
        case SHOW_BRUSH:
        case SHOW_BRUSHPART: {
            if (int32_t error = EndSelectionOfShown(vm, display, SELECT_BRUSH, id, 0)) return error;
            brushinfo *b = nullptr;
            int32_t lookup = display->hwtarget || display->hwdoublebuffer ? FINDBRUSH_HARDWARE : 0;
            if (freedok) lookup |= FINDBRUSH_FREED;
            if (int32_t error = FindBrushRecord(vm, id, &b, lookup)) return error;
            if (b->hardware && b->display && b->display != display) return ERR_INCOMPATBRUSH;
            if (type == SHOW_BRUSHPART && b->kind == BRUSHKIND_VECTOR) return ERR_BRUSHTYPE;
            // Layers redraw a vector brush from its source, which a direct transform no longer matches.
            if (display->layers && b->kind == BRUSHKIND_VECTOR && b->transformed) return ERR_TFVBRUSH;
            if (type == SHOW_BRUSH) width = b->width, height = b->height;
            p.bitmap = b->bitmap, p.mask = b->mask, p.alpha = b->alpha;
            objectwidth = b->width, objectheight = b->height;
            // Drawn again from its source, a directly transformed vector brush would lose its own scale or
            // turn; its bitmaps are transformed instead, as a raster brush's.
            kind = b->transformed ? BRUSHKIND_RASTER : b->kind;
            source = b->source, owner = b->display, hardware = b->hardware != 0;
            record = b;
            break;
        }
        case SHOW_ANIM: {
            if (int32_t error = EndSelectionOfShown(vm, display, SELECT_ANIM, id, frame)) return error;
            animinfo *a = nullptr;
            if (int32_t error = FindAnim(id, &a, freedok ? 2 : 0)) return error;
            if (frame < 0 || frame >= a->framecount) return ERR_ANIMFRAME;
            int32_t owned = 0;
            bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
            if (int32_t error = FetchAnimFrame(a, frame, &image, &mask, &alpha, &owned)) return error;
            if (owned) {
                p.Take(image, mask, alpha);
            } else {
                p.bitmap = image, p.mask = mask, p.alpha = alpha;
            }
            objectwidth = width = a->sourcewidth, objectheight = height = a->sourceheight;
            // A frame is shown at the anim's nominal size.
            if (a->width != a->sourcewidth || a->height != a->sourceheight)
                targetwidth = a->width, targetheight = a->height;
            record = a;
            break;
        }
        case SHOW_BGPICPART: {
            // Number -1 stands for the BGPic the display shows, which may be one the script freed.
            const bool shown = id->number == -1 && !id->handle;
            bgpicinfo *b = shown ? display->shownbgpic : nullptr;
            if (!b) {
                const int32_t lookup = freedok ? FINDBGPIC_FREED : 0;
                if (int32_t error = FindBGPic(vm, id, &b, lookup)) return error;
            }
            p.bitmap = b->basebitmap, p.mask = b->basemask, p.alpha = b->basealpha;
            objectwidth = b->basewidth, objectheight = b->baseheight;
            bgpic = b;
            record = b;
            break;
        }
        case SHOW_VIDEO: {
            // With layers the frame is the new layer's: every failure before the layer holds it frees it.
            if (display->layers && videoframe) {
                p.Take(videoframe, nullptr, nullptr);
            } else {
                p.bitmap = videoframe;
            }
            videoinfo *v = nullptr;
            if (int32_t error = FindVideo(id, &v, freedok ? 2 : 0)) return error;
            if (!videoframe) return ERR_WRONGUSAGE;
            objectwidth = v->width, objectheight = v->height;
            record = v;
            break;
        }
        default:
            return ERR_WRONGUSAGE;
    }
    if (width == 0) width = objectwidth;
    if (height == 0) height = objectheight;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    // The options' metamethods run script code: the object's pictures and the display are used after it.
    ObjectHold objecthold(vm, record), displayhold(vm, display);

    transforminfo T{};
    displayoptionsinfo O{};
    if (!targetwidth) targetwidth = width, targetheight = height;
    if (caller->T) {
        T = *caller->T;
        if (caller->O) {
            O = *caller->O;
        } else {
            transforminfo unused{};
            InitDisplayOptions(&unused, &O, width, height, 0, DISPOPT_DEFAULTS);
        }
        if (flags & SHOW_RECREATE) ComputeLayerMatrix(&T, width, height);
    } else if (optindex > 0 && GetStackTop(vm) >= optindex) {
        // A BGPic part's last argument may also be a number (its layers flag).
        const int32_t readflags =
            type == SHOW_BGPICPART ? DISPOPT_DEFAULTS : DISPOPT_DEFAULTS | DISPOPT_NEEDTABLE;
        if (int error = ReadDisplayOptions(vm, optindex, width, height, targetwidth, targetheight, 0, &T, &O,
                                           readflags))
            return error;
    } else {
        // The transform keeps the target size, as the options reader does: a layer that is made again (a
        // new frame, a style) rebuilds its matrix from it.
        InitDisplayOptions(&T, &O, targetwidth, targetheight, 0, DISPOPT_DEFAULTS);
        if (targetwidth != width || targetheight != height)
            MakeTransformMatrix(&T.matrix, targetwidth, targetheight, width, height, T.scalex, T.scaley,
                                T.rotate);
    }

    int32_t shownwidth = width, shownheight = height;
    if (int32_t error = GetScaledSize(&T, width, height, &shownwidth, &shownheight)) return error;
    x = ResolveSpecialX(x, shownwidth, 0, T.anchorx);
    y = ResolveSpecialY(y, shownheight, 0, T.anchory);
    if (type == SHOW_BGPICPART) {
        if (x == -1) x = sx;
        if (y == -1) y = sy;
    }
    sx = ResolveSpecialX(sx, width, objectwidth, 0);
    sy = ResolveSpecialY(sy, height, objectheight, 0);
    if (sx < 0 || sy < 0) return ERR_NEGCOORDS;
    if (sx >= objectwidth || sy >= objectheight) return ERR_COORDSRANGE;
    if (sx + width > objectwidth) width = objectwidth - sx;
    if (sy + height > objectheight) height = objectheight - sy;

    if (HasOutputSelection(display) && display->selection && !display->selection->modified) {
        if (int32_t error = PrepareSelectedTarget(vm)) return error;
    }

    // A BGPic part's rectangle handed back instead of drawn; on a display with layers it becomes a layer.
    if (type == SHOW_BGPICPART && !bgpiclayers && caller->outbitmap && !display->layers) {
        if (sx == 0 && sy == 0 && width == objectwidth && height == objectheight) {
            *caller->outbitmap = p.bitmap;
            return 0;
        }
        bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
        if (int32_t error = CopyBitmapArea(p.bitmap, nullptr, nullptr, sx, sy, width, height, 0, 0, nullptr,
                                           nullptr, &nb, &nm, &na))
            return error;
        *caller->outbitmap = nb;
        if (caller->outcopied) *caller->outcopied = 1;
        return 0;
    }
    // A BGPic part with its layers: the rectangle composed with them.
    if (type == SHOW_BGPICPART && bgpiclayers) {
        bitmapinfo *rendered = nullptr;
        int32_t isnew = 0;
        if (int32_t error = RenderBGPicArea(vm, bgpic, sx, sy, width, height, &rendered, &isnew))
            return error;
        if (isnew) {
            p.Take(rendered, nullptr, nullptr);
        } else {
            p.bitmap = rendered, p.mask = p.alpha = nullptr;
        }
    }

    bool direct = true;
    if (display->layers) {
        // The layer shows the object itself; a video's frame and an anim frame read from disk go with it.
        bitmapinfo *lb = nullptr, *lm = nullptr, *la = nullptr;
        int32_t lsx = sx, lsy = sy;
        if (type == SHOW_BGPICPART && bgpiclayers) {
            // The layer keeps a copy of what was composed.
            lb = AllocPixelBitMap(width, height, 0, nullptr);
            if (!lb) return ERR_BITMAP;
            BlitBitMap(p.bitmap, sx, sy, lb, 0, 0, width, height);
            lsx = lsy = 0;
        } else if (type == SHOW_VIDEO) {
            lb = p.bitmap;
            p.owned = false;
        } else if (type == SHOW_ANIM && p.owned) {
            lb = p.bitmap, lm = p.mask, la = p.alpha;
            p.owned = false;
        }
        const int32_t position = flags & SHOW_RECREATE ? caller->position : -1;
        if (int32_t error =
                InsertObjectLayer(vm, type, id, frame, lsx, lsy, x, y, width, height, &T, &O, lb, lm, la,
                                  position, (flags & SHOW_LAYERFLAGS) | ADDLAYER_CALLERDRAWS))
            return error;
        // What needs a transform or effects is drawn by the layer stack; a plain copy is drawn here at once.
        if (!IsIdentityMatrix(&T.matrix) || (flags & SHOW_LAYERDRAWS) || O.needseffects) return 0;
        if (flags & (SHOW_PREPAREONLY | SHOW_RECREATE) || caller->outbitmap) return 0;
        direct = false;
    }

    // The anchor point lands on x, y.
    x -= static_cast<int32_t>(width * T.anchorx);
    y -= static_cast<int32_t>(height * T.anchory);
    // A hardware brush reaches a display double-buffered in hardware through the hand-over to the display
    // adapter, which turns it and makes it transparent itself when it says it can: it then gets the
    // matrix, the anchor and the level with the blit instead of a transformed copy.
    const bool handover = hardware && display->hwdoublebuffer;
    blitextrainfo hwparams{nullptr, {}, -1};
    bool adapterdraws = false;
    if (direct && !IsIdentityMatrix(&T.matrix) && handover && (QueryVideoCaps(0x200) & 0x200)) {
        int32_t nw = 0, nh = 0;
        if (int32_t error = GetScaledSize(&T, width, height, &nw, &nh)) return error;
        TransformedCorner(&T.matrix, x, y, width, height, T.anchorx, T.anchory, &x, &y);
        hwparams.data = &T.matrix;
        const double anchor[2] = {T.anchorx, T.anchory};
        std::memcpy(hwparams.bytes, anchor, sizeof anchor);
        width = nw < 1 ? 1 : nw;
        height = nh < 1 ? 1 : nh;
        adapterdraws = true;
    } else if (direct && !IsIdentityMatrix(&T.matrix)) {
        bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
        int32_t nx, ny, nw, nh;
        if (int32_t error = TransformBitmaps(kind, source, p.bitmap, p.mask, p.alpha, sx, sy, x, y, width,
                                             height, T.anchorx, T.anchory, &T, T.smoothscale, owner, &nb, &nm,
                                             &na, &nx, &ny, &nw, &nh))
            return error;
        p.Take(nb, nm, na);
        // The bounds are about the anchor of the rectangle placed at x, y.
        x = nx, y = ny;
        sx = sy = 0;
        width = objectwidth = nw;
        height = objectheight = nh;
    }
    if (direct && HasActiveFilters(O.filters)) {
        if (hardware) return ERR_QVBRUSHFUNC;
        if (!p.owned) {
            bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
            if (int32_t error = CopyBitmapArea(p.bitmap, p.mask, p.alpha, sx, sy, width, height, 0, 0,
                                               nullptr, nullptr, &nb, &nm, &na))
                return error;
            p.Take(nb, nm, na);
            sx = sy = 0;
            objectwidth = width, objectheight = height;
        }
        if (int32_t error = ApplyFilters(O.filters, p.bitmap, p.mask, p.alpha, objectwidth, objectheight, 0))
            return error;
    }
    if (direct && O.transparency != 0) {
        const int32_t level = 255 - O.transparency;
        if (hardware && !(handover && (QueryVideoCaps(0x400) & 0x400))) return ERR_QVBRUSHFUNC;
        if (hardware) {
            hwparams.value = level;
            adapterdraws = true;
        } else if (p.owned) {
            if (int32_t error = ApplyTransparencyLevel(&p.alpha, &p.mask, objectwidth, objectheight, level))
                return error;
        } else if (int32_t error = TransparencyPlane(&p, objectwidth, objectheight, level)) {
            return error;
        }
    }

    if (flags & (SHOW_PREPAREONLY | SHOW_RECREATE)) return 0;
    if (display->outputkind == OUTPUT_BGPIC) {
        // Drawing into a BGPic selected in layer mode: the new layer is shown when the selection ends.
        if (CurrentOutput() == display->shownbgpic) MarkDisplayRectDirty(vm, display, x, y, width, height);
        return 0;
    }
    if (display->outputkind == OUTPUT_DISPLAY && display->layerscaled && display->scaledwidth > 0 &&
        (display->scalex != 1 || display->scaley != 1))
        return 0;
    if (display->swdoublebuffer && !display->hwdoublebuffer)
        AddDisplayDirtyRect(display, x, y, width, height);
    const bgpicinfo *output = CurrentOutput();
    bitmapinfo *target = display->outputkind == OUTPUT_DISPLAY ? nullptr : display->selectedbitmap;
    const int32_t blitflags = SAFEBLT_DISPLAYFIRST | SAFEBLT_RECOMPOSE | SAFEBLT_HARDWAREBUFFER |
                              (adapterdraws ? SAFEBLT_PRECLIPPED : 0);
    SafeBlt(vm, p.bitmap, sx, sy, target, x, y, width, height, objectwidth, objectheight, output->width,
            output->height, blitflags, p.mask, p.alpha, output->clipregion,
            adapterdraws ? &hwparams : nullptr);
    return 0;
}

int32_t DisplayBrushAt(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t optindex) {
    return DisplayObject(vm, SHOW_BRUSH, id, nullptr, 0, 0, 0, x, y, 0, 0, 0, optindex, 0);
}

// DisplayBrush(id, x, y, [table])
int DisplayBrush(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    return DisplayBrushAt(vm, &id, x, y, 4);
}

// DisplayBrushPart(id, srcx, srcy, x, y, width, height, [table])
int DisplayBrushPart(vmstateinfo *vm) {
    CheckArgs(vm, 7, 8, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t sx = CheckIntegerArg(vm, 2), sy = CheckIntegerArg(vm, 3);
    int32_t x = CheckIntegerArg(vm, 4), y = CheckIntegerArg(vm, 5);
    int32_t width = CheckIntegerArg(vm, 6), height = CheckIntegerArg(vm, 7);
    return DisplayObject(vm, SHOW_BRUSHPART, &id, nullptr, 0, sx, sy, x, y, width, height, 0, 8, 0);
}

}  // namespace qv
