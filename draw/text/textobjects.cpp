// Text objects: the list, copy-on-write towards layers, late freeing, showing and the text layers' edges.
#include "draw/text/textobjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/displayobject.h"
#include "images/outputselect.h"
#include "images/showeffects.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layertransform.h"

namespace qv {

// Keeps the program's text objects in one linked list and turns each between a stored text, a
// rendered picture and the layers that show it. Lookup goes through FindTextObject, which also
// splits an object from its layers before a change. Creating and rerendering both go through
// RenderText, and showing either adds a layer or draws the finished picture on the current output.
// A deleted object that layers still use stays in the list, marked freed, until
// FreeOrphanedTextObjects finds it unused. RegisterTextObjectLayerType has to run before the layer
// code can reach the callbacks here.
textobjectinfo *TextObjectList = nullptr;

namespace {

// Walks to the last next pointer and stores the object there, so an empty list needs no special
// case. The object's own next must already be null, or the list would run on into whatever it
// points to.
void Append(textobjectinfo *object) {
    textobjectinfo **p = &TextObjectList;
    while (*p)
        p = &(*p)->next;
    *p = object;
}

// Only takes the object out of the chain: its memory and its next pointer stay untouched, and an
// object that is not in the list changes nothing.
void Unlink(textobjectinfo *object) {
    for (textobjectinfo **p = &TextObjectList; *p; p = &(*p)->next)
        if (*p == object) {
            *p = object->next;
            return;
        }
}

// The object must already be out of the list, or never have been in it, since nothing here repairs
// the neighbours' links.
void FreeRecord(vmstateinfo *vm, textobjectinfo *object) {
    FreeTextObjectContents(vm, object);
    FreeMemory(object);
}

// Callback that DetachObjectFromLayers is given by FindTextObject. The handle set here only has to
// be non-null: DuplicateTextObject then replaces it with the copy's address.
int32_t CopyForLayers(vmstateinfo *vm, void *object, qvidinfo *newid) {
    *newid = {0, object};  // automatic: the copy takes its own address
    return DuplicateTextObject(vm, static_cast<textobjectinfo *>(object), newid);
}

// The layer's picture: the object rendered at T about the item's anchor point, so that a stretched or turned
// object keeps that point where it was.
int32_t RenderTextObjectLayer(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *,
                              const transforminfo *T, int32_t flags) {
    textobjectinfo *object = nullptr;
    // A layer may outlive the deletion of its object, so freed objects have to be found here as
    // well.
    if (int32_t error = FindTextObject(vm, &layer->id, &object, FINDTEXT_FREED)) return error;
    // Works on a copy of the item, so that zeroing the position leaves the stored text as it was.
    // The place on the display comes from the layer item, with the offsets of the rendering added.
    textiteminfo text = object->text->item;
    text.x = text.y = 0;
    textoutputinfo out{};
    int32_t error = RenderText(vm, nullptr, nullptr, &text, TEXTKIND_OBJECT, object->text->raw, T, nullptr,
                               RENDERTEXT_ABOUTANCHOR, &out);
    if (error) return error;
    ReplaceLayerGraphics(vm, layer, item->x + out.xoffset, item->y + out.yoffset, out.width, out.height,
                         out.bitmap, out.mask, out.alpha, flags);
    return 0;
}

// Hands out the object's own pictures, not copies: they stay the object's property and are valid
// only until it is rerendered or freed.
int32_t TextObjectBitMaps(vmstateinfo *vm, qvLayer *layer, bitmapinfo **bitmap, bitmapinfo **mask,
                          bitmapinfo **alpha, int32_t *width, int32_t *height) {
    textobjectinfo *object = nullptr;
    if (int32_t error = FindTextObject(vm, &layer->id, &object, FINDTEXT_FREED)) return error;
    *bitmap = object->bitmap, *mask = object->mask, *alpha = object->alpha;
    *width = object->width, *height = object->height;
    return 0;
}

// Both tables are private to this file, so the layer code can reach these functions only through
// the registration at its end.
const layertypeinfo TextObjectLayerType{RenderTextObjectLayer, nullptr, nullptr, BuildTextLayerEdge};
const layerobjectopsinfo TextObjectOps{TextObjectBitMaps, FreeOrphanedTextObjects};

}  // namespace

// An id matches only when number and handle both agree. Freed objects are skipped unless
// FINDTEXT_FREED is given. On any error, including a locked object or a failed detach, the output
// stays null.
int32_t FindTextObject(vmstateinfo *vm, const qvidinfo *id, textobjectinfo **out, int32_t flags) {
    *out = nullptr;
    textobjectinfo *object = TextObjectList;
    for (; object; object = object->next)
        if (object->header.id.number == id->number && object->header.id.handle == id->handle &&
            (!object->freed || (flags & FINDTEXT_FREED)))
            break;
    if (!object) {
        // An automatic id has no number to report, so it gets the general error; a numbered one is
        // noted first for the message.
        if (id->handle) return ERR_FINDARRAY;
        SetErrorNumber(id->number);
        return ERR_FINDTEXTOBJECT;
    }
    // A caller about to change the object must not disturb what layers already show. The lock test
    // comes first, so that a refused change makes no copy.
    if (flags & FINDTEXT_MODIFY) {
        if (object->lockcount || IsObjectHeld(vm, object)) return ERR_LOCKEDOBJ;
        if (!(flags & FINDTEXT_NODETACH)) {
            void *copy = nullptr;
            if (int32_t error =
                    DetachObjectFromLayers(vm, TEXTOBJECT, &object->header.id, CopyForLayers, object, &copy))
                return error;
            // The copy now belongs to the layers alone. Marked as freed, it is hidden from
            // ordinary lookups and goes away in FreeOrphanedTextObjects once no layer uses it,
            // while the original keeps its id and may be changed.
            if (copy) static_cast<textobjectinfo *>(copy)->freed = 1;
        }
    }
    *out = object;
    return 0;
}

// Makes an independent object with its own pictures, text and attached data, and appends it only
// when every part has succeeded. A non-null id handle asks for an automatic id and receives the
// copy's address; otherwise the number is used as given, and the caller must see that it is free.
int32_t DuplicateTextObject(vmstateinfo *vm, textobjectinfo *source, qvidinfo *id) {
    auto *copy = static_cast<textobjectinfo *>(AllocateMemory(sizeof(textobjectinfo), 1));
    if (!copy) return ERR_MEM;
    int32_t error = 0;
    if (source->bitmap &&
        CopyBitmapArea(source->bitmap, source->mask, source->alpha, 0, 0, source->width, source->height, 0, 0,
                       nullptr, nullptr, &copy->bitmap, &copy->mask, &copy->alpha))
        error = ERR_MEM;
    if (!error && source->text && !(copy->text = MakeTextLayerData(&source->text->item, source->text->raw)))
        error = ERR_MEM;
    if (!error) error = CopyObjectDataList(vm, source->header.data, &copy->header.data);
    if (error) {
        // The record may be half filled here. The clean-up relies on it having started cleared, so
        // that parts not yet copied are null.
        FreeRecord(vm, copy);
        return error;
    }
    // The lock count and the freed mark are not carried over: the copy starts unlocked and
    // visible, whatever the state of its source.
    copy->header.type = TEXTOBJECT;
    if (id->handle) id->handle = copy;
    copy->header.id = *id;
    copy->width = source->width, copy->height = source->height;
    copy->xoffset = source->xoffset, copy->yoffset = source->yoffset;
    // Scaling, turning and the layer redraw work from the base size and transform, so the copy keeps them.
    copy->basewidth = source->basewidth, copy->baseheight = source->baseheight;
    copy->transform = source->transform;
    copy->targetwidth = source->targetwidth, copy->targetheight = source->targetheight;
    copy->angle = source->angle;
    Append(copy);
    return 0;
}

// Empties the object but leaves the record and its place in the list. Text and data pointers are
// set to null so that a second call does not free them again.
void FreeTextObjectContents(vmstateinfo *vm, textobjectinfo *object) {
    FreeBitMapTriple(object->bitmap, object->mask, object->alpha);
    FreeTextLayerData(object->text);
    object->text = nullptr;
    FreeObjectDataList(vm, object->header.data);
    object->header.data = nullptr;
}

void FreeOrphanedTextObjects(vmstateinfo *vm) {
    for (textobjectinfo *object = TextObjectList, *next; object; object = next) {
        // The successor is read before the record can be freed, because the loop could not read it
        // afterwards.
        next = object->next;
        // Both conditions are needed: an unused object that was not deleted still belongs to the
        // script, and a deleted one may still be on show.
        if (object->freed &&
            !IsObjectUsedByLayer(TEXTOBJECT, &object->header.id, nullptr, nullptr, nullptr)) {
            Unlink(object);
            FreeRecord(vm, object);
        }
    }
}

// Frees everything without asking about locks, holds or layers, so nothing may use a text object
// after this. The head moves on before each record is freed.
void FreeAllTextObjects(vmstateinfo *vm) {
    while (textobjectinfo *object = TextObjectList) {
        TextObjectList = object->next;
        FreeRecord(vm, object);
    }
}

int32_t CreateTextObjectFrom(vmstateinfo *vm, qvidinfo *id, textiteminfo *item, int32_t raw) {
    // A numbered object replaces the one that had its number; a locked predecessor stops the
    // creation before anything is rendered. The old object goes first, so if rendering then fails
    // the number is left without an object.
    if (!id->handle)
        if (int32_t error = DeleteTextObject(vm, id, 1)) return error;
    textoutputinfo out{};
    if (int32_t error =
            RenderText(vm, nullptr, nullptr, item, TEXTKIND_OBJECT, raw, nullptr, nullptr, 0, &out))
        return error;
    auto *object = static_cast<textobjectinfo *>(AllocateMemory(sizeof(textobjectinfo), 1));
    textlayerinfo *text = MakeTextLayerData(item, raw);
    // Either allocation may have failed alone, so both are released along with the rendered
    // pictures, which no object owns yet.
    if (!object || !text) {
        FreeMemory(object);
        FreeTextLayerData(text);
        FreeTextOutput(&out);
        return ERR_MEM;
    }
    object->header.type = TEXTOBJECT;
    if (id->handle) id->handle = object;
    object->header.id = *id;
    object->bitmap = out.bitmap, object->mask = out.mask, object->alpha = out.alpha;
    // At creation the shown size and the base size are the same. Later transforms change only
    // width and height, and the base size stays the measure that scaling starts from.
    object->width = object->basewidth = out.width;
    object->height = object->baseheight = out.height;
    object->xoffset = out.xoffset, object->yoffset = out.yoffset;
    object->text = text;
    GetDefaultTransform(&object->transform);
    Append(object);
    return 0;
}

int32_t DeleteTextObject(vmstateinfo *vm, const qvidinfo *id, int32_t missingok) {
    textobjectinfo *object = nullptr;
    // With no flags the lookup can fail only because there is no such object, so missingok hides
    // no other error.
    if (int32_t error = FindTextObject(vm, id, &object, 0)) return missingok ? 0 : error;
    if (object->lockcount || IsObjectHeld(vm, object)) return ERR_LOCKEDOBJ;
    // Layers still showing the object are pointed at its address instead of its number. This must
    // come before the id changes, since the old id is what the layers are found by. The number is
    // then free for a new object, while the layers go on finding this one by number 0 and its
    // handle.
    if (RedirectLayersToObject(TEXTOBJECT, &object->header.id, object)) {
        object->header.id = {0, object};
        object->freed = 1;
        return 0;
    }
    Unlink(object);
    FreeRecord(vm, object);
    return 0;
}

// Draws the stored text again at the target size and angle, starting from the base size rather
// than the present picture, so repeated changes do not add up losses. The pictures are replaced in
// place: the caller should have found the object with FINDTEXT_MODIFY, or layers sharing it would
// change too.
int32_t RerenderTextObject(vmstateinfo *vm, textobjectinfo *object) {
    transforminfo T = object->transform;
    MakeTransformMatrix(&T.matrix, object->targetwidth, object->targetheight, object->basewidth,
                        object->baseheight, 1, 1, object->angle);
    // The size and angle stay in the transform with the matrix: display options read over it (a rotation,
    // an anchor) and a layer that computes its matrix again build on them, not on the unscaled object.
    T.width = object->targetwidth, T.height = object->targetheight;
    T.scalex = T.scaley = 1;
    T.rotate = object->angle;
    T.explicitflag = 0;
    FindMatrixAngle(&T);
    textiteminfo item = object->text->item;
    item.x = item.y = 0;
    textoutputinfo out{};
    // An identity matrix is passed as no transform. A base of 100 by 20 with the same target and
    // angle 0 is thus rendered exactly as at creation.
    if (int32_t error = RenderText(vm, nullptr, nullptr, &item, TEXTKIND_OBJECT, object->text->raw,
                                   IsIdentityMatrix(&T.matrix) ? nullptr : &T, nullptr, 0, &out))
        return error;
    // The old pictures go only after the new ones exist, so a failed rendering leaves the object
    // as it was.
    FreeBitMapTriple(object->bitmap, object->mask, object->alpha);
    object->bitmap = out.bitmap, object->mask = out.mask, object->alpha = out.alpha;
    object->width = out.width, object->height = out.height;
    // Whole turns count as unturned: 0, 360 and -720 keep the offsets, while 90 or 180 set them to
    // zero.
    const bool straight = std::fmod(object->angle, 360.0) == 0;
    object->xoffset = straight ? out.xoffset : 0;
    object->yoffset = straight ? out.yoffset : 0;
    object->transform = T;
    return 0;
}

int32_t InsertTextObjectLayer(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t width,
                              int32_t height, int32_t lx, int32_t ly, int32_t lw, int32_t lh,
                              const transforminfo *T, displayoptionsinfo *O, int32_t position,
                              int32_t flags) {
    auto *item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
    if (!item) return ERR_MEM;
    item->x = x, item->y = y, item->basewidth = width, item->baseheight = height;
    return AddLayer(vm, CurrentOutput(), TEXTOBJECT, id, lx, ly, lw, lh, T, O, nullptr, nullptr, nullptr,
                    item, position, flags);
}

int32_t DisplayTextObjectAt(vmstateinfo *vm, int32_t position, const qvidinfo *id, int32_t x, int32_t y,
                            const transforminfo *T, int32_t optindex, int32_t flags) {
    textobjectinfo *object = nullptr;
    // Without FINDTEXT_FREED a deleted object cannot be shown again, even while layers still
    // display it.
    if (int32_t error = FindTextObject(vm, id, &object, 0)) return error;
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !CurrentOutput()) return ERR_WRONGUSAGE;
    // The options' metamethods run script code: the object and the display are used after it.
    ObjectHold objecthold(vm, object), displayhold(vm, display);
    displayoptionsinfo O{};
    GetDefaultDisplayOptions(&O);
    transforminfo local{};
    if (T) {
        // A transform from the caller is used instead of the object's own, and the options at
        // optindex are then not read.
        local = *T;
        if (flags & SHOWTEXT_ATPOSITION) ComputeLayerMatrix(&local, object->basewidth, object->baseheight);
    } else {
        local = object->transform;
        const int32_t aa = (object->text->item.style.style & TEXTSTYLE_ANTIALIAS) != 0;
        // The options are read over the object's transform and base size, so settings they leave
        // out keep the object's values.
        if (optindex)
            if (int32_t error = ReadDisplayOptions(vm, optindex, object->basewidth, object->baseheight,
                                                   object->basewidth, object->baseheight, aa, &local, &O, 0))
                return error;
        if (!display->layers) FindMatrixAngle(&local);
    }
    // That script code may have ended a selection: the output is looked up after it.
    const bgpicinfo *output = CurrentOutput();
    if (!output) return ERR_WRONGUSAGE;
    // The selected target has to be prepared before the first drawing into it.
    if (display->selection && !display->selection->modified)
        if (int32_t error = PrepareSelectedTarget(vm)) return error;
    // Special positions are resolved with the present size, not the base size, as that is what
    // will be visible.
    x = ResolveSpecialX(x, object->width, 0, local.anchorx);
    y = ResolveSpecialY(y, object->height, 0, local.anchory);
    const bool identity = IsIdentityMatrix(&local.matrix);
    const int32_t lx = x + object->xoffset, ly = y + object->yoffset;
    if (display->layers && display->outputkind == OUTPUT_DISPLAY) {
        const int32_t at = flags & SHOWTEXT_ATPOSITION ? position : -1;
        qvLayer *layer = nullptr;
        auto *item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
        if (!item) return ERR_MEM;
        // The item keeps the position without the object's offsets, because RenderTextObjectLayer
        // adds the offsets of its own rendering. The layer itself starts at lx and ly, where they
        // are already included.
        item->x = x, item->y = y, item->basewidth = object->basewidth, item->baseheight = object->baseheight;
        if (int32_t error = AddLayer(vm, CurrentOutput(), TEXTOBJECT, &object->header.id, lx, ly,
                                     object->width, object->height, &local, &O, nullptr, nullptr, nullptr,
                                     item, at, flags | ADDLAYER_CALLERDRAWS, &layer))
            return error;
        // Only an untransformed layer without effects that is to be drawn at once needs the
        // refresh below.
        if ((flags & (SHOWTEXT_LAYERONLY | SHOWTEXT_NODRAW | SHOWTEXT_ATPOSITION)) || !identity ||
            O.needseffects)
            return 0;
        // The layer stack leaves a plain layer on top to its caller: show it now.
        if (bgpicinfo *bgpic = FindBGPicOfLayer(layer)) RefreshLayer(vm, bgpic, layer, 0);
        return 0;
    }
    if (flags & (SHOWTEXT_NODRAW | SHOWTEXT_ATPOSITION)) return 0;
    bitmapinfo *b = object->bitmap, *m = object->mask, *a = object->alpha;
    bitmapinfo *cb = nullptr, *cm = nullptr, *ca = nullptr;
    int32_t w = object->width, h = object->height, px = lx, py = ly;
    // The object's bitmaps already carry its own transform: they are drawn as they are. Options that change
    // the matrix of a transformed object draw its text anew at theirs, as its layer would.
    const transformmatrixinfo &own = object->transform.matrix;
    // Compares the four leading matrix entries. A doubled object shown without options matches
    // itself and is drawn as it is; doubled again by options it no longer matches and its text is
    // rendered anew, because scaling its finished picture would apply the first factor twice.
    const bool asmade = std::equal(own.m, own.m + 4, local.matrix.m);
    if (!asmade && !IsIdentityMatrix(&own)) {
        textiteminfo text = object->text->item;
        text.x = text.y = 0;
        textoutputinfo out{};
        if (int32_t error = RenderText(vm, nullptr, nullptr, &text, TEXTKIND_OBJECT, object->text->raw,
                                       identity ? nullptr : &local, nullptr, 0, &out))
            return error;
        b = cb = out.bitmap, m = cm = out.mask, a = ca = out.alpha;
        w = out.width, h = out.height;
        px = x + (identity ? out.xoffset : 0), py = y + (identity ? out.yoffset : 0);
    } else if (!asmade && !identity) {
        // The object is untransformed here, so its picture can be transformed directly. Position
        // and size come back changed, since a turned picture covers another rectangle.
        if (int32_t error = TransformBitmaps(0, nullptr, b, m, a, 0, 0, lx, ly, w, h, 0, 0, &local,
                                             local.smoothscale, display, &cb, &cm, &ca, &px, &py, &w, &h))
            return error;
        b = cb, m = cm, a = ca;
    }
    if (O.needseffects || O.transparency) {
        // The effects write into the pixels, so a picture still owned by the object is copied
        // first. One made above is already private and can be used directly.
        if (!cb) {
            if (int32_t error = CopyBitmapArea(b, m, a, 0, 0, w, h, 0, 0, nullptr, nullptr, &cb, &cm, &ca))
                return error;
            b = cb, m = cm, a = ca;
        }
        ApplyInsertEffects(&O, cb, &cm, &ca, w, h);
        // The effects may replace or add the mask and alpha channel, so both are read again.
        m = cm, a = ca;
    }
    if (display->outputkind == OUTPUT_DISPLAY && display->swdoublebuffer && !display->hwdoublebuffer)
        AddDisplayDirtyRect(display, px, py, w, h);
    bitmapinfo *target = display->outputkind == OUTPUT_DISPLAY ? nullptr : display->selectedbitmap;
    SafeBlt(vm, b, 0, 0, target, px, py, w, h, w, h, output->width, output->height,
            SAFEBLT_DISPLAYFIRST | SAFEBLT_RECOMPOSE | SAFEBLT_HARDWAREBUFFER, m, a, output->clipregion);
    // Only the temporary pictures are released; when the object's own were drawn these three are
    // null.
    FreeBitMapTriple(cb, cm, ca);
    return 0;
}

// Builds the outline by laying the text over itself at each offset of a square with side 2s+1 and
// painting the result in one colour. The pictures in the outputs belong to the caller; on an error
// the outputs are left unset.
int32_t RenderTextLayerEdge(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, uint32_t c, int32_t s,
                            int32_t *x, int32_t *y, int32_t *width, int32_t *height, bitmapinfo **bitmap,
                            bitmapinfo **mask, bitmapinfo **alpha) {
    bitmapinfo *ib = nullptr, *im = nullptr, *ia = nullptr;
    int32_t w = 0, h = 0;
    if (int32_t error = GetLayerItemBitMaps(vm, layer, item, 0, 0, -1, &ib, &im, &ia, &w, &h, nullptr))
        return error;
    // The sums are made in 64 bits so that a huge border cannot wrap round. The limit also keeps
    // four times the width or height within 32 bits.
    if (s < 0 || w <= 0 || h <= 0 || int64_t{w} + 2 * int64_t{s} + 1 > INT32_MAX / 4 ||
        int64_t{h} + 2 * int64_t{s} + 1 > INT32_MAX / 4)
        return ERR_BITMAP;
    // With w 10 and s 2 the result is 15 wide. The offsets run from 0 to 4, so the text reaches
    // column 13 at most and the last column stays free of it.
    const int32_t W = w + 2 * s + 1, H = h + 2 * s + 1;
    bitmapinfo *nb = AllocPixelBitMap(W, H, 0, nullptr), *nm = nullptr, *na = nullptr;
    if (!nb) return ERR_BITMAP;
    const uint32_t rgb = c & 0xFFFFFF;
    if (ia) {
        // The edge is the text's coverage summed over every offset of the square, divided by the square's
        // side and held at 255: a soft outline whose faint rim stays faint, as the anti-aliased edge style
        // draws it.
        na = AllocAlphaBitMap(W, H, 1, nullptr, 0);
        if (!na) {
            FreePixelBitMap(nb);
            return ERR_ALLOCALPHA;
        }
        // Sums need more than 8 bits while they grow, and must start at zero because the loops
        // only add.
        auto *sums = static_cast<uint32_t *>(AllocateMemory(size_t(W) * size_t(H) * sizeof(uint32_t), 1));
        if (!sums) {
            FreeAlphaBitMap(na);
            FreePixelBitMap(nb);
            return ERR_MEM;
        }
        FillBitMapRect(nb, 0, 0, W, H, rgb);
        planeinfo from = GetPlane(ia), to = GetPlane(na);
        for (int32_t j = 0; j <= 2 * s; j++)
            for (int32_t i = 0; i <= 2 * s; i++)
                for (int32_t yy = 0; yy < h; yy++) {
                    const uint8_t *src = from.pixels + int64_t{yy} * from.bytesperrow;
                    uint32_t *sum = sums + size_t(yy + j) * size_t(W) + size_t(i);
                    for (int32_t xx = 0; xx < w; xx++)
                        sum[xx] += src[xx];
                }
        // With s 1 the side is 3. A lone pixel of 255 gives 255 / 3 = 85 in each of its nine
        // places, while next to a long straight stroke three rows add up to 765 / 3 = 255, so
        // straight edges are solid and corners soft.
        const uint32_t side = uint32_t(2 * s + 1);
        for (int32_t yy = 0; yy < H; yy++) {
            uint8_t *dst = to.pixels + int64_t{yy} * to.bytesperrow;
            const uint32_t *sum = sums + size_t(yy) * size_t(W);
            for (int32_t xx = 0; xx < W; xx++)
                dst[xx] = uint8_t(std::min<uint32_t>(sum[xx] / side, 255));
        }
        FreeMemory(sums);
    } else if (im) {
        nm = AllocMaskBitMap(nb, W, H, 1, nullptr, 0);
        if (!nm) {
            FreePixelBitMap(nb);
            return ERR_ALLOCMASK;
        }
        // A mask has no partial coverage, so the union of all shifted copies is the outline.
        // Colour and mask are stamped at the same offsets to keep them matching.
        for (int32_t j = 0; j <= 2 * s; j++)
            for (int32_t i = 0; i <= 2 * s; i++) {
                FillThroughMask(im, 0, 0, nb, i, j, w, h, rgb, nullptr, 0);
                CombineMaskRect(im, 0, 0, nm, i, j, w, h, MASKOR, nullptr, 0);
            }
    } else {
        // Text with neither mask nor alpha channel is a solid rectangle, so its edge is simply a
        // larger one.
        FillBitMapRect(nb, 0, 0, W, H, rgb);
    }
    *x = s, *y = s, *width = W, *height = H;
    *bitmap = nb, *mask = nm, *alpha = na;
    return 0;
}

int32_t BuildTextLayerEdge(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    // A failed edge is reported as 0 and the item's border fields stay untouched, so the error
    // code itself is lost to the caller.
    if (RenderTextLayerEdge(vm, layer, item, layer->border.color, layer->border.size, &x, &y, &w, &h, &b, &m,
                            &a))
        return 0;
    // From here the item holds the edge pictures; nothing in this function frees them.
    item->borderbitmap = b, item->bordermask = m, item->borderalpha = a;
    item->borderx = x, item->bordery = y, item->borderwidth = w, item->borderheight = h;
    return 1;
}

void RegisterTextObjectLayerType() {
    RegisterLayerType(LAYER_TEXTOBJECT, &TextObjectLayerType);
    RegisterLayerObjectOps(LAYER_TEXTOBJECT, &TextObjectOps);
}

}  // namespace qv
