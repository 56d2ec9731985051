// The style keys of path layers: the path's commands, colour, fill, line style, dashes and engine, read
// into a copy of the layer's path item, which is then drawn again in place.
#include "draw/paths/pathlayerstyle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "draw/paths/pathrender.h"
#include "draw/shapes/drawlib.h"
#include "draw/shapes/shapelayer.h"
#include "draw/text/textlayers.h"
#include "draw/vector/drawstyle.h"
#include "draw/vector/vectorpath.h"
#include "graphics/geometry.h"
#include "graphics/layerrecords.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "scene/layeritems.h"
#include "sdk/qvplugin.h"

namespace qv {

namespace {

// "id": the path's commands copied into the item; required when the layer was of another type.
int32_t ReadPathId(vmstateinfo *vm, int t, pathiteminfo *d, int32_t required, int32_t *changed) {
    qvidinfo id{};
    // A layer that already was a path keeps its commands when the key is missing; a change of type
    // has none to keep, so there the missing key is an error.
    if (!GetTableFieldID(vm, t, "id", &id, nullptr)) return required ? ERR_MISSINGPARAMTR : 0;
    vectorpathinfo *path = nullptr;
    if (int32_t error = FindPath(&id, &path)) return error;
    uint8_t *stream = nullptr;
    // The whole capacity is copied, not just the bytes in use. A path without a buffer gives a
    // null stream and capacity 0, which RenderPath later answers with ERR_EMPTYPATH.
    if (path->buffer && path->capacity > 0) {
        stream = static_cast<uint8_t *>(AllocateMemory(static_cast<size_t>(path->capacity), 0));
        if (!stream) return ERR_MEM;
        std::memcpy(stream, path->buffer, static_cast<size_t>(path->capacity));
    }
    // The old stream goes only after the lookup and the allocation have succeeded, so an error
    // return leaves the item as it was.
    FreeMemory(d->stream);
    d->stream = stream, d->capacity = stream ? path->capacity : 0;
    d->pathid = id;
    *changed = 1;
    return 0;
}

// "dashes": a list of numbers from index 0 up to the first nil; an empty list leaves no dashes.
int32_t ReadDashes(vmstateinfo *vm, int t, vectorstyleinfo *style, int32_t *changed) {
    if (!PushTableField(vm, t, "dashes")) return 0;
    const int list = GetStackTop(vm);
    // Expects just the list left on the stack above the caller's values and drops it, so every
    // refusal leaves the stack balanced.
    auto refuse = [vm](int32_t code) {
        SetStackTop(vm, -2);
        SetErrorString("dashes");
        return code;
    };
    if (GetValueType(vm, list) != VT_TABLE) return refuse(ERR_TABEXPECTED2);
    int32_t count = 0;
    // The first pass only counts and checks, before anything is allocated. Each value is popped
    // before it is judged, as refuse expects. A list with 5 at index 0 and 3 at index 1 stops at
    // the nil at 2 with count 2; a nil at 0 gives count 0.
    for (;; count++) {
        GetTableIndexRaw(vm, list, count);
        const int type = GetValueType(vm, -1);
        SetStackTop(vm, -2);
        if (type == VT_NIL) break;
        if (type != VT_NUMBER) return refuse(ERR_NUMTABLEARG);
    }
    double *dashes = nullptr;
    if (count > 0) {
        dashes = static_cast<double *>(AllocateMemory(sizeof(double) * static_cast<size_t>(count), 0));
        if (!dashes) return refuse(ERR_MEM);
        for (int32_t i = 0; i < count; i++) {
            GetTableIndexRaw(vm, list, i);
            dashes[i] = GetNumberValue(vm, -1);
            SetStackTop(vm, -2);
        }
    }
    SetStackTop(vm, -2);
    // The old array is freed only now that the new one is complete. The array and its count must
    // change together, since the drawing code reads them as a pair.
    FreeVectorStyleDash(style);
    style->dashes = dashes, style->numdashes = count;
    *changed = 1;
    return 0;
}

// "vectorengine": "default" or a loaded engine plug-in's file name.
int32_t ReadEngine(vmstateinfo *vm, int t, pathiteminfo *d, int32_t *changed) {
    char name[1024];
    if (!GetTableFieldString(vm, t, "vectorengine", name, sizeof name, nullptr)) return 0;
    plugininfo *engine = FindVectorEngine(name);
    if (!engine) {
        SetErrorString(name);
        return ERR_FINDPLUGIN;
    }
    // The built-in engine is stored as null, which EngineOrInbuilt turns back into the engine when
    // the path is drawn.
    d->engine = IsInbuiltVectorEngine(engine) ? nullptr : engine;
    *changed = 1;
    return 0;
}

// Works directly on the item it is given. An error part-way leaves the keys read before it already
// written, so the caller must pass an item it can throw away.
int32_t ReadPathStyle(vmstateinfo *vm, int t, int32_t oldtype, int32_t newtype, layeriteminfo *item,
                      int32_t *itemchanged, int32_t *shadow, int32_t *border, int32_t *) {
    auto *d = static_cast<pathiteminfo *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    // A change of type counts as a change by itself, even if no other key differs.
    int32_t changed = oldtype != newtype;
    if (int32_t error = ReadPathId(vm, t, d, oldtype != newtype, &changed)) return error;
    int32_t colour = 0;
    // The value is kept bit for bit as unsigned: the top byte is the transparency, the lower 24
    // bits the colour.
    if (GetTableFieldColor(vm, t, "color", &colour, nullptr)) d->colour = uint32_t(colour), changed = 1;
    if (int32_t error = ReadLayerFillStyle(vm, t, &d->style.draw, &changed, shadow, border)) return error;
    vectorstyleinfo &v = d->style.vector;
    int found = 0;
    GetTableFieldInt(vm, t, "linejoin", &v.linejoin, &found);
    GetTableFieldInt(vm, t, "linecap", &v.linecap, &found);
    GetTableFieldInt(vm, t, "fillrule", &v.fillrule, &found);
    GetTableFieldNumber(vm, t, "dashoffset", &v.dashoffset, &found);
    GetTableFieldNumber(vm, t, "miterlimit", &v.miterlimit, &found);
    if (found) changed = 1;
    if (int32_t error = ReadEngine(vm, t, d, &changed)) return error;
    if (int32_t error = ReadDashes(vm, t, &v, &changed)) return error;
    // Runs after the fill keys are read, and also when nothing changed, so the values are clamped
    // before the item is drawn.
    ClampDrawStyle(&d->style.draw);
    // The flag is only ever set here, never cleared, so a change the caller has already noted
    // survives.
    if (changed) *itemchanged = 1;
    return 0;
}

// Adds its keys to the table on top of the stack and leaves that table on top again.
void PushPathStyle(vmstateinfo *vm, int32_t, const layeriteminfo *item) {
    const auto *d = static_cast<const pathiteminfo *>(item->typedata);
    if (!d) return;
    SetTableFieldUInt(vm, "color", d->colour);
    PushFillStyleKeys(vm, &d->style.draw);
    const vectorstyleinfo &v = d->style.vector;
    SetTableFieldInt(vm, "linejoin", v.linejoin);
    SetTableFieldInt(vm, "linecap", v.linecap);
    SetTableFieldInt(vm, "fillrule", v.fillrule);
    SetTableFieldNumber(vm, "dashoffset", v.dashoffset);
    SetTableFieldNumber(vm, "miterlimit", v.miterlimit);
    // The name written can be given back to ReadEngine: null and the built-in engine both become
    // "default", as does a plug-in without a module name.
    const char *engine = !d->engine || IsInbuiltVectorEngine(d->engine) || !d->engine->modulename
                             ? "default"
                             : d->engine->modulename;
    SetTableFieldString(vm, "vectorengine", engine);
    PushNewTable(vm);
    // Numbered from 0 as ReadDashes expects. Without dashes the table stays empty, and reading
    // that back leaves none.
    for (int32_t i = 0; i < v.numdashes && v.dashes; i++) {
        PushNumber(vm, v.dashes[i]);
        SetTableIndexRaw(vm, -2, i);
    }
    PushString(vm, "dashes");
    // The array was built before its key, so the key is moved below it; SetTableValue then finds
    // table, key and value in that order at -3, -2 and -1.
    InsertStackValue(vm, -2);
    SetTableValue(vm, -3);
}

// Another kind of layer becomes a path layer: the current vector style with the old shape's draw style and
// colour, or the current draw style with the old text's colour (else black).
int32_t StartPathStyle(const qvLayer *old, int32_t, layeriteminfo *item) {
    // The block starts zeroed: a null engine means the built-in one, and the stream stays null
    // until ReadPathId, for which "id" is then required, fills it.
    auto *d = static_cast<pathiteminfo *>(AllocateMemory(sizeof(pathiteminfo), 1));
    if (!d) return ERR_MEM;
    d->style.vector = VectorStyle;
    // The assignment above left both styles pointing at one dash array, which a later change of
    // this item would free under VectorStyle. The pointer is cleared so that the item gets an
    // array of its own.
    d->style.vector.dashes = nullptr, d->style.vector.numdashes = 0;
    if (!CopyVectorStyleDash(&d->style.vector, &VectorStyle)) {
        FreeMemory(d);
        return ERR_MEM;
    }
    if (!GetShapeLayerStyle(old, &d->style.draw, &d->colour)) {
        d->style.draw = *GetDrawStyle();
        const bool text = old->type == LAYER_TEXTOUT || old->type == LAYER_PRINT;
        if (text && old->base && old->base->typedata)
            d->colour = static_cast<const textlayerinfo *>(old->base->typedata)->item.style.colour;
    }
    item->typedata = d;
    return 0;
}

int32_t RecreatePath(vmstateinfo *vm, int32_t position, int32_t, const layeriteminfo *item,
                     const transforminfo *T, displayoptionsinfo *O) {
    auto *d = static_cast<pathiteminfo *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    // RenderPath recomputes the matrix in the transform it is given, so it gets a copy and the
    // caller's stays as it is.
    transforminfo t = *T;
    // The item's place is the picture's corner; adding the offset gives back the drawing position.
    // A path drawn at 100 whose picture began at 107 has offset -7, and 107 - 7 is 100 again.
    return RenderPath(vm, position, nullptr, item->x + d->offsetx, item->y + d->offsety, d, &t, O,
                      PATHF_REBUILD, nullptr, 0);
}

// The item placed and sized as a new layer of its path would be, the path drawn from where it was.
int32_t PlacePath(vmstateinfo *vm, layeriteminfo *item) {
    auto *d = static_cast<pathiteminfo *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // Added in 64 bits and then clamped, as the sum of two 32-bit values can overflow.
    const int32_t x = clamp(int64_t{item->x} + d->offsetx), y = clamp(int64_t{item->y} + d->offsety);
    rectinfo place{};
    // With a rectangle to fill, RenderPath stops after measuring: no bitmap is made and no layer
    // touched. The null transform and options stand for the defaults.
    if (int32_t error = RenderPath(vm, 0, nullptr, x, y, d, nullptr, nullptr, 0, nullptr, 0, &place))
        return error;
    item->x = place.x, item->y = place.y;
    item->basewidth = place.width, item->baseheight = place.height;
    // The corner may have moved, so the offset is taken anew; place plus offset still gives the
    // same drawing position.
    d->offsetx = clamp(int64_t{x} - place.x), d->offsety = clamp(int64_t{y} - place.y);
    return 0;
}

const layerstyletypeinfo PathStyleType = {ReadPathStyle, PushPathStyle, StartPathStyle, RecreatePath,
                                          PlacePath};

}  // namespace

void RegisterPathLayerStyle() {
    // The address is handed over, so the table has static storage and stays valid however long it
    // is kept.
    RegisterLayerStyleType(LAYER_VECTORPATH, &PathStyleType);
}

}  // namespace qv
