/*
 * Redirects the current display's drawing into a BGPic, brush, anim frame or layer, and carries
 * the result back when the selection ends. SelectOutputTarget resolves the object to its bitmaps,
 * fills the display's selection record, makes that the current output and points the display's
 * selected bitmaps at the object. Before drawing, the graphics core reaches PrepareSelectedTarget
 * through the installed hook; it readies the object and marks the record modified.
 * EndOutputSelection resets the outputs, and the modified mark decides whether a BGPic's scaled
 * sets are rebuilt or a layer is finished. Layers also need the table given to SetLayerTargetOps.
 */
#include "images/outputselect.h"

#include <cmath>
#include <initializer_list>

#include "display/displaylist.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/outputselection.h"
#include "graphics/pixelbuffer.h"
#include "graphics/planes.h"
#include "graphics/transform/transform.h"
#include "images/animrecord.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

// A scale of 1 on both axes counts as unscaled, so dirty rectangles can then be used without
// conversion.
bool LayerScaledDisplay(const displayarrayinfo *d) {
    return d->layerscaled && d->scaledwidth > 0 && (d->scalex != 1 || d->scaley != 1);
}

// The picture an output selection draws into.
struct selecttargetinfo {
    void *object;
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t width, height;
    // Nonzero for a hardware brush, whose single bitmap then serves picture, mask and alpha
    // drawing alike.
    int32_t hardware;
    bgpicinfo *stack = nullptr;  // a layer's BGPic
};

// Looks the BGPic up without FINDBGPIC_MODIFY: the copy-on-write waits for the first drawing in
// PrepareSelectedTarget. The master set is the target, so the base and current sets are stale
// after drawing until RebuildBGPicSets remakes them.
int32_t FindBGPicTarget(vmstateinfo *vm, const qvidinfo *id, selecttargetinfo *t) {
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(vm, id, &b, 0)) return error;
    if (b->kind == BGPICKIND_RERENDER) return ERR_BGPICTYPE;
    if (IsBGPicShown(b)) return ERR_SELECTBGPIC2;
    *t = {b, b->masterbitmap, b->mastermask, b->masteralpha, b->masterwidth, b->masterheight, 0};
    return 0;
}

int32_t FindBrushTarget(vmstateinfo *vm, const qvidinfo *id, int32_t mode, selecttargetinfo *t) {
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushRecord(vm, id, &b, FINDBRUSH_NOVECTOR | FINDBRUSH_HARDWARE)) return error;
    if (b->hardware) {
        // Drawing into the picture needs capability bit 0x40, mask or alpha drawing needs 0x80; a
        // hardware brush is refused when the bit is not reported.
        uint32_t need = mode == OUTPUT_BRUSH ? 0x40u : 0x80u;
        if ((QueryVideoCaps(need) & need) != need) return ERR_QVBRUSH;
    }
    *t = {b, b->bitmap, b->mask, b->alpha, b->width, b->height, b->hardware};
    return 0;
}

// A frame of a memory anim (frame 1-based): its planes at the anim's size.
int32_t FindAnimTarget(vmstateinfo *vm, const qvidinfo *id, int32_t frame, selecttargetinfo *t) {
    animinfo *a = nullptr;
    if (int32_t error = FindAnim(vm, id, &a, 0)) return error;
    if (a->fromdisk) return ERR_ANIMDISK;
    // Frames count from 1 here and from 0 in the array: with a framecount of 10, frames 1 to 10
    // pass and use frames[0] to frames[9].
    if (frame < 1 || frame > a->framecount) return ERR_ANIMFRAME;
    const animframeinfo &f = a->frames[frame - 1];
    *t = {a, f.image, f.mask, f.alpha, a->width, a->height, 0};
    return 0;
}

// Must be set while a layer is selected: FindLayerTarget tests it once, and the later steps call
// through it directly.
const layertargetopsinfo *LayerTargetOps = nullptr;

// The frame a layer selection draws into: 1-based for anim layers, else 0.
int32_t SelectedLayerFrame(const bgpicinfo *s) {
    // The record keeps the frame from 0, the layer table takes it from 1, so a selectedframe of 2
    // is passed as 3. This reads selectedobject directly, so callers first confirm the layer with
    // SelectedLayer.
    return static_cast<const qvLayer *>(s->selectedobject)->type == LAYER_ANIM ? s->selectedframe + 1 : 0;
}

// The layer a selection names when it is still the one at its position of the BGPic it was selected in
// (which the display may no longer show: a BGPic change ends the selection after the switch).
qvLayer *SelectedLayer(const bgpicinfo *s) {
    // The id's number is the layer's position. The stored pointer is compared and not followed, as
    // the layer may be gone; the serial rejects a different layer that sits at the same address
    // and position.
    qvLayer *layer = GetLayerByIndex(s->selectedstack, s->header.id.number);
    return layer && layer == s->selectedobject && layer->serial == s->selectedserial ? layer : nullptr;
}

// A layer of the current BGPic at the position id->number (frame 1-based for anim layers, else 0).
int32_t FindLayerTarget(vmstateinfo *vm, const qvidinfo *id, int32_t frame, selecttargetinfo *t) {
    // SelectOutputTarget has already ended any earlier selection, so this is the output that holds
    // the layers and not the selection record. It is remembered as the stack, because the display
    // may show another BGPic later.
    bgpicinfo *stack = CurrentOutput();
    qvLayer *layer = GetLayerByIndex(stack, id->number);
    if (!layer) return ERR_LAYERRANGE;
    if (!LayerTargetOps) return ERR_WRONGUSAGE;
    // An anim layer requires a frame and other layers refuse one. With an anim of 5 frames, frame
    // 6 gives ERR_ANIMFRAME and frame 0 gives ERR_MISSINGPARAMTR.
    if (frame > 0) {
        if (layer->type != LAYER_ANIM) return ERR_NOANMLAYER;
        animinfo *a = nullptr;
        if (int32_t error = FindAnim(vm, &layer->id, &a, FINDANIM_FREED)) return error;
        if (a->fromdisk) return ERR_ANIMDISK;
        if (frame > a->framecount) return ERR_ANIMFRAME;
    } else if (layer->type == LAYER_ANIM) {
        return ERR_MISSINGPARAMTR;
    }
    layertargetinfo target{};
    if (int32_t error = LayerTargetOps->drawtarget(vm, layer, frame, &target)) return error;
    *t = {layer, target.bitmap, target.mask, target.alpha, target.width, target.height, 0, stack};
    return 0;
}

// The display's outputs pointed at the selected picture for the mode.
void PointOutputsAt(displayarrayinfo *display, int32_t mode, const selecttargetinfo &t, int32_t selmode) {
    // Clearing all three first leaves the pointers that a mode doesn't use NULL. A mask or alpha
    // pointer may also stay NULL after this, until PrepareSelectedTarget makes the missing plane.
    display->selectedbitmap = display->selectedmask = display->selectedalpha = nullptr;
    if (mode == OUTPUT_ALPHACHANNEL) {
        (t.hardware ? display->selectedbitmap : display->selectedalpha) = t.hardware ? t.bitmap : t.alpha;
    } else if (mode == OUTPUT_MASK) {
        (t.hardware ? display->selectedbitmap : display->selectedmask) = t.hardware ? t.bitmap : t.mask;
    } else {
        display->selectedbitmap = t.bitmap;
        // In combo mode one drawing operation reaches the picture and its planes together, so
        // EndOutputSelection also looks at these pointers to tell whether planes were involved.
        if (selmode == SELMODE_COMBO) {
            display->selectedalpha = t.alpha;
            display->selectedmask = t.mask;
        }
    }
}

// The selected object's own mask and alpha slots, so that planes made for drawing become the object's, and
// the BGPic whose picture sets may share them.
void ObjectPlanes(const bgpicinfo *s, bitmapinfo ***mask, bitmapinfo ***alpha, bgpicinfo **owner) {
    *mask = *alpha = nullptr;
    *owner = nullptr;
    // Returns the addresses of the pointers, not the planes, so that the caller can store a new
    // plane in the object or clear a freed one.
    if (s->selectedtype == SELECT_LAYER) {
        LayerTargetOps->sourceslots(static_cast<qvLayer *>(s->selectedobject), SelectedLayerFrame(s), mask,
                                    alpha, owner);
    } else if (s->selectedtype == SELECT_BRUSH) {
        auto *b = static_cast<brushinfo *>(s->selectedobject);
        *mask = &b->mask, *alpha = &b->alpha;
    } else if (s->selectedtype == SELECT_BGPIC) {
        // Only the master slots are returned, while the base and current sets may point at the
        // same planes; the owner lets ForgetSharedPlane clear those as well.
        auto *b = static_cast<bgpicinfo *>(s->selectedobject);
        *mask = &b->mastermask, *alpha = &b->masteralpha;
        *owner = b;
    } else if (s->selectedtype == SELECT_ANIM) {
        animframeinfo &f = static_cast<animinfo *>(s->selectedobject)->frames[s->selectedframe];
        *mask = &f.mask, *alpha = &f.alpha;
    }
}

// A plane about to be freed: the BGPic's other picture sets that share it let go of it too.
void ForgetSharedPlane(bgpicinfo *b, const bitmapinfo *plane) {
    // Has to run before the plane is freed, or the other sets would keep pointing at freed memory.
    if (!b || !plane) return;
    for (bitmapinfo **p : {&b->mask, &b->alpha, &b->basemask, &b->basealpha, &b->mastermask, &b->masteralpha})
        if (*p == plane) *p = nullptr;
}

// A BGPic drawn into through its master set: the base and current sets follow the master again, each at
// the size it had.
int32_t RebuildBGPicSets(bgpicinfo *b, bool planes) {
    // Size and sharing are read first, because the steps below overwrite these fields.
    const int32_t width = b->width, height = b->height;
    const bool currentisbase = b->bitmap == b->basebitmap;
    // The base shares the master's pixels, so nothing needs scaling; it merely picks up a mask or
    // alpha channel that drawing has added to the master.
    if (b->basebitmap == b->masterbitmap) {
        if (planes) {
            if (!b->basemask) b->basemask = b->mastermask;
            if (!b->basealpha) b->basealpha = b->masteralpha;
        }
    } else {
        const int32_t basewidth = b->basewidth, baseheight = b->baseheight;
        bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
        // The new base is complete before the old one is freed, so a failure here leaves the
        // BGPic's sets as they were.
        if (int32_t error =
                ScaleBitmaps(b->masterbitmap, b->mastermask, b->masteralpha, 0, 0, nullptr, b->masterwidth,
                             b->masterheight, basewidth, baseheight, 1, nullptr, &nb, &nm, &na))
            return error;
        // This lets go of a separate current set too; it is made again below.
        FreeBGPicScaledBitmaps(b);
        // The current set points at the new base for now. Should scaling it fail below, the BGPic
        // still has a usable picture at base size, and the frees further down find nothing of its
        // own to release.
        b->bitmap = b->basebitmap = nb, b->mask = b->basemask = nm, b->alpha = b->basealpha = na;
        b->width = b->basewidth = basewidth, b->height = b->baseheight = baseheight;
    }
    // A current set that was the base has no bitmaps of its own, so it just takes over the base's
    // planes.
    if (currentisbase) {
        b->mask = b->basemask, b->alpha = b->basealpha;
        return 0;
    }
    // Scaled from the master rather than from the base, so the picture is resampled once. With a
    // 640x480 master and a 320x240 current set, the new set is 320x240 again.
    bitmapinfo *cb = nullptr, *cm = nullptr, *ca = nullptr;
    if (int32_t error =
            ScaleBitmaps(b->masterbitmap, b->mastermask, b->masteralpha, 0, 0, nullptr, b->masterwidth,
                         b->masterheight, width, height, 1, nullptr, &cb, &cm, &ca))
        return error;
    // Bitmap, mask and alpha are tested one by one, since a set can own its bitmap and still share
    // a plane; whatever the base or master also uses must survive.
    if (b->bitmap != b->basebitmap && b->bitmap != b->masterbitmap) FreePixelBitMap(b->bitmap);
    if (b->mask != b->basemask && b->mask != b->mastermask) FreeMaskBitMap(b->mask);
    if (b->alpha != b->basealpha && b->alpha != b->masteralpha) FreeAlphaBitMap(b->alpha);
    b->bitmap = cb, b->mask = cm, b->alpha = ca;
    b->width = width, b->height = height;
    return 0;
}

// The display's output record; the program-wide current output follows it when the display is current.
void SetCurrentOutputOf(displayarrayinfo *display, bgpicinfo *output) {
    // Without the test, ending a selection on another display would take the output away from the
    // current one.
    if (display == CurrentDisplay()) SetCurrentOutput(output);
}

int32_t PrepareHook(vmstateinfo *vm) {
    return PrepareSelectedTarget(vm);
}

// Has static lifetime, so the pointer handed over by InstallOutputSelection stays valid.
constexpr outputselectionopsinfo SelectionOps = {PrepareHook};

}  // namespace

int32_t CheckOutputIsDisplay(const displayarrayinfo *d) {
    switch (d->outputkind) {
        case OUTPUT_BGPIC:
            return ERR_SELECTBG;
        case OUTPUT_BRUSH:
            // An active double buffer also uses the kind OUTPUT_BRUSH, so its flags are tested
            // before the selected type. Drawing into the picture of a BGPic or layer is reported
            // as ERR_SELECTBRUSH below.
            if (d->swdoublebuffer || d->hwdoublebuffer) return ERR_ENDDOUBLEBUFFER;
            return d->selection && d->selection->selectedtype == SELECT_ANIM ? ERR_SELECTANIM
                                                                             : ERR_SELECTBRUSH;
        case OUTPUT_MASK:
            return ERR_SELECTMASK;
        case OUTPUT_ALPHACHANNEL:
            return ERR_SELECTALPHACHANNEL;
        default:
            return 0;
    }
}

int32_t HasOutputSelection(const displayarrayinfo *display) {
    if (!display || display->outputkind == OUTPUT_DISPLAY) return 0;
    // SelectOutputTarget zeroes both flags while it suspends a double buffer, so a selection made
    // on top of one still counts as a selection.
    if (display->swdoublebuffer || display->hwdoublebuffer) return 0;
    return 1;
}

int32_t SelectOutputTarget(vmstateinfo *vm, int32_t type, const qvidinfo *id, int32_t mode, int32_t frame,
                           int32_t selmode, int32_t combine) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return ERR_WRONGUSAGE;
    const bgpicinfo *current = display->selection;
    // The record outlives its selection, so matching fields alone prove nothing: it must also be
    // the current output. Frames are compared from 0, so frame 3 matches a selectedframe of 2.
    if (display->outputkind == mode && current && CurrentOutput() == current &&
        current->selectedtype == type && current->selectedframe == (frame > 0 ? frame - 1 : 0) &&
        current->header.id.number == id->number && current->header.id.handle == id->handle)
        return 0;
    // Comes before the lookup, because ending puts the display's own output back, and that is
    // where FindLayerTarget looks for the layer.
    if (HasOutputSelection(display)) {
        if (int32_t error = EndOutputSelection(vm, display, 0)) return error;
    }

    selecttargetinfo t{};
    int32_t error = 0;
    switch (type) {
        case SELECT_BGPIC:
            error = FindBGPicTarget(vm, id, &t);
            break;
        case SELECT_BRUSH:
            error = FindBrushTarget(vm, id, mode, &t);
            break;
        case SELECT_ANIM:
            error = FindAnimTarget(vm, id, frame, &t);
            break;
        case SELECT_LAYER:
            error = FindLayerTarget(vm, id, frame, &t);
            break;
        default:
            error = ERR_WRONGUSAGE;
    }
    if (error) return error;

    // Allocated at the first selection and reused by later ones.
    if (!display->selection) {
        display->selection = static_cast<bgpicinfo *>(AllocateMemory(sizeof(bgpicinfo), 1));
        if (!display->selection) return ERR_MEM;
    }
    bgpicinfo *s = display->selection;
    InitOutputRecord(s, type, t.object, frame > 0 ? frame - 1 : 0, id, t.bitmap, t.mask, t.alpha, t.width,
                     t.height, 1);
    s->selectedstack = t.stack;
    if (type == SELECT_LAYER) s->selectedserial = static_cast<qvLayer *>(t.object)->serial;
    // Stays 0 until PrepareSelectedTarget succeeds, so a selection without drawing costs no
    // rebuild when it ends.
    s->modified = 0;
    SetCurrentOutput(s);
    SaveDisplayOutputState(display, mode, t.width);
    display->outputkind = mode;
    display->hwtarget = t.hardware;
    // The double buffer is set aside, not ended: dbsavedadapter keeps the hardware flag. With
    // hwdoublebuffer 1 both flags become 0 here, and EndOutputSelection sets both to 1 again.
    if (display->swdoublebuffer || display->hwdoublebuffer) {
        display->dbsuspended = 1;
        display->dbsavedadapter = display->hwdoublebuffer;
        display->swdoublebuffer = display->hwdoublebuffer = 0;
    }
    OutputSelection = {selmode, 0};
    PointOutputsAt(display, mode, t, selmode);
    if (mode == OUTPUT_BRUSH && selmode == SELMODE_COMBO) OutputSelection.alphacombine = combine;
    return 0;
}

int32_t PrepareSelectedTarget(vmstateinfo *vm) {
    displayarrayinfo *display = CurrentDisplay();
    bgpicinfo *s = CurrentOutput();
    // Returns at once for the display's own BGPic and for a double buffer, which need no
    // preparation.
    if (!display || !s || s == display->doublebuffer || s != display->selection) return 0;
    int32_t error = 0;
    switch (s->selectedtype) {
        case SELECT_BGPIC: {
            bgpicinfo *b = nullptr;
            // The record found is not used; the lookup runs for the copy-on-write that the modify
            // flag asks for.
            error = FindBGPic(vm, &s->header.id, &b, FINDBGPIC_MODIFY);
            break;
        }
        case SELECT_BRUSH: {
            brushinfo *b = nullptr;
            error = FindBrushRecord(vm, &s->header.id, &b,
                                    FINDBRUSH_MODIFY | (display->hwtarget ? FINDBRUSH_HARDWARE : 0));
            break;
        }
        case SELECT_ANIM: {
            // Layers that show the anim keep its old frames.
            animinfo *a = nullptr;
            error = FindAnim(vm, &s->header.id, &a, FINDANIM_MODIFY);
            break;
        }
        case SELECT_LAYER: {
            // The layer's own picture: made again should another layer have come to share it.
            qvLayer *layer = SelectedLayer(s);
            layertargetinfo target{};
            error = layer ? LayerTargetOps->drawtarget(vm, layer, SelectedLayerFrame(s), &target)
                          : ERR_LAYERRANGE;
            // A private copy may have replaced the bitmaps since the selection began. The record's
            // three sets and the display's pointers must follow, or drawing would go into the
            // picture that other layers show.
            if (!error &&
                (target.bitmap != s->bitmap || target.mask != s->mask || target.alpha != s->alpha)) {
                s->bitmap = s->basebitmap = s->masterbitmap = target.bitmap;
                s->mask = s->basemask = s->mastermask = target.mask;
                s->alpha = s->basealpha = s->masteralpha = target.alpha;
                // The sizes are 0 because PointOutputsAt doesn't read them; the record keeps its
                // own.
                PointOutputsAt(display, display->outputkind,
                               {layer, target.bitmap, target.mask, target.alpha, 0, 0, 0},
                               OutputSelection.mode);
            }
            break;
        }
        default:
            error = ERR_WRONGUSAGE;
    }
    if (error) return error;
    const int32_t kind = display->outputkind;
    // A hardware target draws through selectedbitmap and has no separate planes to make.
    if (!display->hwtarget && (kind == OUTPUT_MASK || kind == OUTPUT_ALPHACHANNEL)) {
        bitmapinfo **mask = nullptr, **alpha = nullptr;
        bgpicinfo *owner = nullptr;
        ObjectPlanes(s, &mask, &alpha, &owner);
        if (!mask || !alpha) return ERR_WRONGUSAGE;
        if (kind == OUTPUT_ALPHACHANNEL && !*alpha) {
            bitmapinfo *made = AllocAlphaBitMap(s->width, s->height, 0, nullptr, 0);
            if (!made) return ERR_ALLOCALPHA;
            // Starts fully opaque, so the picture looks the same until something is drawn into the
            // channel.
            FillAlphaRect(made, 0, 0, s->width, s->height, 255);
            *alpha = s->alpha = s->basealpha = s->masteralpha = display->selectedalpha = made;
        }
        if (kind == OUTPUT_MASK && !*mask) {
            bitmapinfo *made = AllocMaskBitMap(s->bitmap, s->width, s->height, 0, nullptr, 0);
            if (!made) return ERR_ALLOCMASK;
            // Starts with every pixel visible, for the same reason.
            FillMaskRect(made, 0, 0, s->width, s->height, MASKVISIBLE);
            *mask = s->mask = s->basemask = s->mastermask = display->selectedmask = made;
        }
        // A mask and an alpha channel exclude each other: the one drawn into wins.
        if (kind == OUTPUT_ALPHACHANNEL && *mask) {
            // The pointer is copied first, because for a BGPic ForgetSharedPlane clears *mask
            // itself.
            bitmapinfo *old = *mask;
            ForgetSharedPlane(owner, old);
            FreeMaskBitMap(old);
            *mask = s->mask = s->basemask = s->mastermask = nullptr;
        }
        // Here display->selectedalpha needs no reset, since mask mode left it NULL.
        if (kind == OUTPUT_MASK && *alpha) {
            bitmapinfo *old = *alpha;
            ForgetSharedPlane(owner, old);
            FreeAlphaBitMap(old);
            *alpha = s->alpha = s->basealpha = s->masteralpha = nullptr;
        }
    }
    // Reached only when the preparation succeeded; tells EndOutputSelection that there is work to
    // carry back.
    s->modified = 1;
    return 0;
}

int32_t EndOutputSelection(vmstateinfo *vm, displayarrayinfo *display, int32_t norefresh) {
    if (!display) return 0;
    // The selection was made over a double buffer: drawing returns to its drawbitmap as kind
    // OUTPUT_BRUSH, not to the display. dbsavedadapter is read before it is cleared.
    if (display->dbsuspended) {
        SetCurrentOutputOf(display, display->doublebuffer);
        display->selectedbitmap = display->drawbitmap;
        display->selectedmask = display->selectedalpha = nullptr;
        display->outputkind = OUTPUT_BRUSH;
        display->hwdoublebuffer = display->dbsavedadapter;
        display->swdoublebuffer = 1;
        display->dbsuspended = display->dbsavedadapter = 0;
        OutputSelection = {SELMODE_NORMAL, 0};
        if (display->savedoutput.saved) RestoreDisplayOutputState(display);
        return 0;
    }
    // Kind and plane use are noted before the pointers are cleared. The pointer tests catch combo
    // mode, where planes were drawn into although the kind is OUTPUT_BRUSH.
    const int32_t previous = display->outputkind;
    const bool planes = display->selectedmask || display->selectedalpha || previous == OUTPUT_MASK ||
                        previous == OUTPUT_ALPHACHANNEL;
    display->selectedbitmap = display->selectedmask = display->selectedalpha = nullptr;
    display->outputkind = OUTPUT_DISPLAY;
    display->hwtarget = 0;
    OutputSelection = {SELMODE_NORMAL, 0};
    int32_t error = 0;
    if (previous == OUTPUT_BGPIC) {
        if (bgpicinfo *b = display->shownbgpic)
            for (qvLayer *l = b->layers.first; l; l = l->next)
                l->pending = 0;
        // What was drawn as layers comes on screen now.
        rectctrlinfo &dirty = display->dirty;
        // Pending layers were released just above, since the redraw skips them. A full dirty list
        // is answered with a refresh of the whole picture.
        if (!norefresh && IsDirtyListFull(dirty) && display->shownbgpic) {
            RefreshDisplayRect(vm, display, 0, 0, display->shownbgpic->width, display->shownbgpic->height);
        } else if (!norefresh && dirty.rects) {
            MergeDirtyRects(&dirty);
            if (LayerScaledDisplay(display)) {
                // The rectangles are the drawing's, in the picture's own size; the screen shows its layers
                // scaled.
                for (int32_t i = 0; i < dirty.count; i++) {
                    const qvrect2 &r = dirty.rects[i];
                    // Merging has put this rectangle into another one, which covers it.
                    if (IsDirtyAbsorbed(r)) continue;
                    // Rounded outwards so that partly covered pixels are redrawn too. x2 is
                    // inclusive, hence the + 1: x1 = 3 and x2 = 5 at scale 1.5 give x = 4 and
                    // right = 9, five pixels wide.
                    const auto x = static_cast<int32_t>(std::floor(r.x1 * display->scalex));
                    const auto y = static_cast<int32_t>(std::floor(r.y1 * display->scaley));
                    const auto right = static_cast<int32_t>(std::ceil((r.x2 + 1.0) * display->scalex));
                    const auto bottom = static_cast<int32_t>(std::ceil((r.y2 + 1.0) * display->scaley));
                    RefreshDisplayRect(vm, display, x, y, right - x, bottom - y);
                }
            } else {
                RefreshDirtyRects(vm, display, &dirty);
            }
        }
        // Emptied even with norefresh, so old rectangles don't reach the next selection.
        dirty.count = 0;
    } else if (bgpicinfo *s = display->selection; s && s->modified && s->selectedtype == SELECT_BGPIC) {
        error = RebuildBGPicSets(static_cast<bgpicinfo *>(s->selectedobject), planes);
    }
    bgpicinfo *s = display->selection;
    // SelectedLayer yields NULL when the layer was removed or moved, and then there is nothing to
    // finish.
    qvLayer *layer = s && s->modified && s->selectedtype == SELECT_LAYER ? SelectedLayer(s) : nullptr;
    if (s) s->modified = 0;
    // The display's BGPic is the output again before finish shows the layer on it.
    SetCurrentOutputOf(display, display->shownbgpic);
    if (layer && LayerTargetOps) error = LayerTargetOps->finish(vm, layer, SelectedLayerFrame(s), planes);
    // Restored even when rebuilding or finishing failed; the error is returned afterwards.
    if (display->savedoutput.saved) RestoreDisplayOutputState(display);
    return error;
}

void SetLayerTargetOps(const layertargetopsinfo *ops) {
    LayerTargetOps = ops;
}

void InstallOutputSelection() {
    SetOutputSelectionOps(&SelectionOps);
}

// Detaches the hook, so the graphics core no longer reaches PrepareSelectedTarget through it.
void UninstallOutputSelection() {
    SetOutputSelectionOps(nullptr);
}

}  // namespace qv
