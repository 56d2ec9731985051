// The style engine: every change of a layer's properties after its creation, read from a style table, and
// the table of a layer's present style.
#include <cmath>
#include <cstring>

#include "display/events/buttons.h"
#include "draw/library/drawlibrary.h"
#include "draw/shapes/shapelayer.h"
#include "draw/text/textobjects.h"
#include "graphics/asyncdraw.h"
#include "graphics/clipregion.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerfilters.h"
#include "graphics/layerops.h"
#include "images/displayobject.h"
#include "images/mediarecords.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/layertransform.h"
#include "scene/library/layersinternal.h"
#include "scene/library/layerslib.h"

namespace qv {

namespace {

bool IsPictureType(int32_t type) {
    return type == LAYER_BRUSH || type == LAYER_BRUSHPART || type == LAYER_BGPICPART || type == LAYER_VIDEO;
}
bool IsRelative(int32_t value) {
    return value >= 95001 && value <= 104999;
}

// What one pair of the style engine read, before its commit.
struct stylereadinfo {
    int32_t type;
    qvidinfo id;
    int32_t idgiven;
    layeriteminfo item;  // copy of the base item
    transforminfo T;
    int32_t itemchanged, transformchanged, positionchanged, clipchanged, filterschanged, anchorchanged;
    int32_t x, y, posflags;
    int32_t placed;  // the type's keys placed the layer: the position keys are not read
    int32_t hidden, transparency;
    layershadowinfo shadow;
    layerborderinfo border;
    layerfilterinfo filters[LAYERFILTER_COUNT];
    int32_t pendingkinds;
    int32_t owntypedata;  // item holds type data of its own, made by the operations of owntype
    int32_t owntype;
    const layerstyletypeinfo *remade;  // a layer of another kind made again by its new type's renderer
    int32_t startwidth, startheight;   // a type change: the size the new item starts from
    textlayerreadinfo text;            // text layers: the text read (owned)
};

bool IsTextType(int32_t type) {
    return type == LAYER_TEXTOUT || type == LAYER_PRINT;
}

// The rectangle list the engine collects into: the display's own while an off-screen BGPic is the output.
rectctrlinfo *CollectList() {
    displayarrayinfo *display = CurrentDisplay();
    if (display && OffScreenBGPicOutput()) return &display->dirty;
    return LayerDirtyList();
}

void AddBounds(vmstateinfo *vm, qvLayer *layer) {
    rectinfo r{};
    GetLayerBounds(vm, layer, nullptr, &r);
    if (r.width > 0 && r.height > 0) AddDirtyRect(CollectList(), r.x, r.y, r.width, r.height, 1);
}

// A finite number of the table or ERR_WRONGUSAGE; *found set when the key is there.
int32_t ReadFiniteNumber(vmstateinfo *vm, int t, const char *key, double *value, int *found) {
    int here = 0;
    GetTableFieldNumber(vm, t, key, value, &here);
    if (here && found) *found = 1;
    return here && !std::isfinite(*value) ? ERR_WRONGUSAGE : 0;
}

// A level: 0..255 or a percentage of 255, clamped.
int ReadLevel(vmstateinfo *vm, int t, const char *key, int32_t *level) {
    double value = 0;
    int found = 0;
    GetTableFieldNumberOrPercent(vm, t, key, 255, 0, &value, nullptr, &found);
    if (!found) return 0;
    *level = !(value >= 0) ? 0 : value > 255 ? 255 : int32_t(value);
    return 1;
}

// The target width (axis 0) or height the style table reports: 0 when the size does not scale the layer
// (the object's own size, or the size lines are made for), so that the table does not scale another
// object to it.
int32_t ReportedTargetSize(const qvLayer *layer, int axis) {
    const transforminfo &T = layer->T;
    const int32_t size = axis ? T.height : T.width;
    if (!size || T.explicitflag) return size;
    transforminfo without = T;
    (axis ? without.height : without.width) = 0;
    ComputeLayerMatrix(&without, layer->base->basewidth, layer->base->baseheight);
    // The scale along the axis: the length of the matrix's column for it (x' = m0 x + m2 y,
    // y' = m1 x + m3 y), which a rotation keeps.
    auto scale = [axis](const transformmatrixinfo &m) {
        return std::hypot(m.m[2 * axis], m.m[2 * axis + 1]);
    };
    return std::fabs(scale(without.matrix) - scale(T.matrix)) > 1e-9 ? size : 0;
}

// The frame of an anim layer: -1 the last, 0 the next (after the last the first), 1 .. count that frame.
// anim: the layer's new anim, NULL for its own.
int32_t SelectAnimFrame(qvLayer *layer, animinfo *anim, int32_t frame, stylereadinfo *s) {
    if (!anim)
        if (int32_t error = FindAnim(&layer->id, &anim, 2)) return error;
    const int32_t count = anim->framecount;
    if (frame == -1) {
        frame = count - 1;
    } else if (frame == 0) {
        frame = s->item.frame + 1 >= count ? 0 : s->item.frame + 1;
    } else if (frame >= 1 && frame <= count) {
        frame -= 1;
    } else {
        return ERR_ANIMFRAME;
    }
    if (frame != s->item.frame) s->item.frame = frame, s->itemchanged = 1;
    return 0;
}

// "vertices" of a polygon layer: the outline, which lies where its smallest x and y are (corner); "x" and
// "y", when given, are then the layer's place from that corner (*givenx, *giveny). *found when read.
struct verticesread {
    int found, givenx, giveny;
    int32_t minx, miny, x, y;
};
int32_t ReadVertices(vmstateinfo *vm, int t, const qvLayer *layer, stylereadinfo *s, verticesread *v) {
    if (!PushTableField(vm, t, "vertices")) return s->type != layer->type ? ERR_MISSINGPARAMTR : 0;
    const int list = GetStackTop(vm);
    if (GetValueType(vm, list) != VT_TABLE) {
        SetStackTop(vm, -2);
        SetErrorString("vertices");
        return ERR_TABEXPECTED2;
    }
    double *points = nullptr;
    int32_t count = 0, width = 0, height = 0;
    const int32_t error =
        ReadPolygonPoints(vm, list, 0, &count, &points, &width, &height, &v->minx, &v->miny);
    SetStackTop(vm, -2);
    if (error) return error;
    if (SetShapeLayerPoints(&s->item, points, count, width, height, v->minx, v->miny)) {
        FreeMemory(points);
        return ERR_WRONGUSAGE;
    }
    GetTableFieldInt(vm, t, "x", &v->x, &v->givenx);
    GetTableFieldInt(vm, t, "y", &v->y, &v->giveny);
    v->found = 1;
    s->itemchanged = 1;
    return 0;
}

// The picture, anim and text-object keys.
int32_t ReadObjectKeys(vmstateinfo *vm, int t, qvLayer *layer, stylereadinfo *s) {
    const bool typechange = s->type != layer->type;
    int found = 0;
    if (IsPictureType(s->type)) {
        if (s->type != LAYER_VIDEO && GetTableFieldID(vm, t, "id", &s->id, &found)) s->idgiven = 1;
        int parts = 0;
        GetTableFieldInt(vm, t, "partx", &s->item.partx, &parts);
        GetTableFieldInt(vm, t, "party", &s->item.party, &parts);
        GetTableFieldInt(vm, t, "partwidth", &s->item.basewidth, &parts);
        GetTableFieldInt(vm, t, "partheight", &s->item.baseheight, &parts);
        if (parts && s->type == LAYER_BRUSH) s->type = LAYER_BRUSHPART;
        if (typechange && !s->idgiven) return ERR_MISSINGPARAMTR;
        if (found || parts) s->itemchanged = 1;
        if (s->idgiven) s->pendingkinds |= s->type == LAYER_BGPICPART ? PENDING_BGPICS : PENDING_BRUSHES;
        return 0;
    }
    if (s->type == LAYER_ANIM) {
        animinfo *anim = nullptr;
        if (GetTableFieldID(vm, t, "id", &s->id, &found)) {
            if (int32_t error = FindAnim(&s->id, &anim, 0)) return error;
            s->idgiven = 1, s->item.frame = 0, s->itemchanged = 1, s->pendingkinds |= PENDING_ANIMS;
            s->item.basewidth = anim->width, s->item.baseheight = anim->height;
        } else if (typechange) {
            return ERR_MISSINGPARAMTR;
        }
        int32_t frame = 0;
        if (GetTableFieldInt(vm, t, "frame", &frame, nullptr)) return SelectAnimFrame(layer, anim, frame, s);
        return 0;
    }
    if (s->type == LAYER_TEXTOBJECT) {
        if (GetTableFieldID(vm, t, "id", &s->id, &found)) {
            textobjectinfo *object = nullptr;
            if (int32_t error = FindTextObject(vm, &s->id, &object, 0)) return error;
            s->idgiven = 1, s->itemchanged = 1, s->pendingkinds |= PENDING_TEXTOBJECTS;
            s->item.basewidth = object->width, s->item.baseheight = object->height;
        } else if (typechange) {
            return ERR_MISSINGPARAMTR;
        }
        return 0;
    }
    if (IsTextType(s->type)) {
        s->text.shadow = s->text.border = -1;
        if (int32_t error = ReadTextLayerKeys(vm, t, layer, s->type, &s->text)) return error;
        if (s->text.itemchanged) s->itemchanged = 1;
        if (s->text.shadow >= 0) s->shadow.on = s->text.shadow;
        if (s->text.border >= 0) s->border.on = s->text.border;
        return 0;
    }
    // Shapes and paths read their own keys into a copy of their object; a path layer's new path id is kept
    // in the layer too.
    if (s->type == LAYER_VECTORPATH && GetTableFieldID(vm, t, "id", &s->id, nullptr)) s->idgiven = 1;
    const layerstyletypeinfo *styleops = GetLayerStyleType(s->type);
    if (!styleops || !styleops->read) return typechange ? ERR_WRONGUSAGE : 0;
    if (GetLayerStyleType(layer->type) != styleops) {
        // Another kind of layer becomes one of this type, when the type allows it.
        if (!typechange || !styleops->start || !styleops->recreate) return typechange ? ERR_WRONGUSAGE : 0;
        // The new item starts from the old one's place and size: a box given no size is as large as the
        // picture it replaces.
        s->item.basewidth = s->startwidth, s->item.baseheight = s->startheight;
        if (int32_t error = styleops->start(layer, s->type, &s->item)) return error;
        s->owntypedata = 1, s->owntype = s->type, s->remade = styleops;
    } else {
        const layertypeinfo *ops = GetLayerType(layer->type);
        if (!ops || !ops->copytypedata || !layer->base->typedata) return typechange ? ERR_WRONGUSAGE : 0;
        if (ops->copytypedata(layer->base, &s->item)) return ERR_MEM;
        s->owntypedata = 1, s->owntype = layer->type;
    }
    int32_t shadow = -1, border = -1, changed = 0, placed = 0;
    if (int32_t error =
            styleops->read(vm, t, layer->type, s->type, &s->item, &changed, &shadow, &border, &placed))
        return error;
    if (changed) s->itemchanged = 1;
    if (shadow >= 0) s->shadow.on = shadow;
    if (border >= 0) s->border.on = border;
    verticesread v{};
    if (s->type == LAYER_POLYGON)
        if (int32_t error = ReadVertices(vm, t, layer, s, &v)) return error;
    // A new object gives the item a new size and maybe a new place (a radius moves the corner, a thickness
    // the line's margins): as a new layer of it would have, so that later size keys scale from it.
    if (s->itemchanged && styleops->place)
        if (int32_t error = styleops->place(vm, &s->item)) return error;
    // "x" and "y" are the layer's position as the style table reports it: its item's place.
    if (v.found) {
        s->x = v.givenx ? TruncateSaturated(double(v.minx) + v.x) : s->item.x;
        s->y = v.giveny ? TruncateSaturated(double(v.miny) + v.y) : s->item.y;
    } else if (placed) {
        s->x = s->item.x, s->y = s->item.y;
    }
    if (v.found || placed) s->posflags = 0, s->positionchanged = 1, s->placed = 1;
    return 0;
}

// The new object of a shape layer installed in its base item, with the item's new place and size, and drawn
// again.
int32_t ReplaceShape(vmstateinfo *vm, qvLayer *layer, stylereadinfo *s) {
    layeriteminfo *base = layer->base;
    const layertypeinfo *ops = GetLayerType(layer->type);
    if (ops && ops->freetypedata) ops->freetypedata(vm, base);
    base->typedata = s->item.typedata;
    s->item.typedata = nullptr, s->owntypedata = 0;
    layer->type = s->type;
    if (s->idgiven) layer->id = layer->sourceid = s->id;
    base->basewidth = s->item.basewidth, base->baseheight = s->item.baseheight;
    MoveLayerItem(base, layer, s->item.x, s->item.y, base->basewidth, base->baseheight);
    // The matrix follows the new size: a target size stays the size shown, scale factors scale the new one.
    layer->T = s->T;
    ComputeLayerMatrix(&layer->T, base->basewidth, base->baseheight);
    return RebuildLayerGraphics(vm, layer, REBUILD_NOREFRESH);
}

int32_t ReadTransformKeys(vmstateinfo *vm, int t, qvLayer *layer, stylereadinfo *s) {
    transforminfo &T = s->T;
    double m[4];
    int found = 0;
    if (GetTableFieldMatrix(vm, t, "transform", m, &found)) {
        for (double v : m)
            if (!std::isfinite(v)) return ERR_WRONGUSAGE;
        if (m[0] == 0 || m[3] == 0) return ERR_WRONGUSAGE;
        T.scalex = T.scaley = 1;
        T.width = T.height = 0;
        T.rotate = 0;
        s->transformchanged = 1;
        // The identity is what GetLayerStyle gives for a layer without a matrix of its own: the scale keys
        // of the same table then still apply, so that its table restyles a layer to the same picture.
        if (!IsIdentityMatrix(m)) {
            for (int i = 0; i < 4; i++)
                T.explicitmatrix.m[i] = m[i];
            T.explicitflag = 1;
            return 0;
        }
        T.explicitflag = 0;
    }
    double v = 0;
    found = 0;
    if (int32_t error = ReadFiniteNumber(vm, t, "scalex", &v, &found)) return error;
    if (found && v != layer->T.scalex) T.scalex = v, T.width = 0, s->transformchanged = 1;
    found = 0;
    if (int32_t error = ReadFiniteNumber(vm, t, "scaley", &v, &found)) return error;
    if (found && v != layer->T.scaley) T.scaley = v, T.height = 0, s->transformchanged = 1;
    for (int axis = 0; axis < 2; axis++) {
        int isfraction = 0;
        found = 0;
        GetTableFieldNumberOrPercent(vm, t, axis ? "height" : "width", 0, 1, &v, &isfraction, &found);
        if (!found) continue;
        if (!std::isfinite(v)) return ERR_WRONGUSAGE;
        double &scale = axis ? T.scaley : T.scalex;
        int32_t &size = axis ? T.height : T.width;
        if (isfraction) {
            scale = v, size = 0;
        } else {
            size = TruncateSaturated(v), scale = 1.0;
        }
        s->transformchanged = 1;
    }
    found = 0;
    if (int32_t error = ReadFiniteNumber(vm, t, "rotate", &v, &found)) return error;
    if (found && v != layer->T.rotate) T.rotate = std::fmod(v, 360.0), s->transformchanged = 1;
    if (T.width < 0 || T.height < 0 || T.scalex == 0 || T.scaley == 0) return ERR_BADDIMENSIONS;
    if (s->transformchanged) T.explicitflag = 0;
    return 0;
}

int32_t ReadPlaceKeys(vmstateinfo *vm, int t, stylereadinfo *s) {
    for (int axis = 0; axis < 2; axis++) {
        double v = 0;
        int found = 0;
        if (int32_t error = ReadFiniteNumber(vm, t, axis ? "anchory" : "anchorx", &v, &found)) return error;
        if (!found) continue;
        if (v < 0 || v > 1) return ERR_WRONGUSAGE;
        (axis ? s->T.anchory : s->T.anchorx) = v;
        s->positionchanged = 1, s->anchorchanged = 1;
    }
    for (int axis = 0; axis < 2 && !s->placed; axis++) {
        int32_t v = 0;
        int32_t &to = axis ? s->y : s->x;
        if (GetTableFieldInt(vm, t, axis ? "translatey" : "translatex", &v, nullptr)) {
            to = v, s->posflags |= axis ? 2 : 1, s->positionchanged = 1;
        } else if (GetTableFieldInt(vm, t, axis ? "y" : "x", &v, nullptr)) {
            to = v, s->positionchanged = 1;
        }
    }
    return 0;
}

int32_t ReadFilterKeys(vmstateinfo *vm, int t, qvLayer *layer, stylereadinfo *s) {
    int32_t smooth = 0;
    if (GetTableFieldInt(vm, t, "smoothscale", &smooth, nullptr)) s->T.smoothscale = smooth;
    ReadLevel(vm, t, "transparency", &s->transparency);
    int touched = 0, error = 0;
    if (ReadFilterTable(vm, t, s->filters, nullptr, &error)) touched = 1;
    if (error) return error;
    layerfilterinfo &tint = s->filters[LAYERFILTER_TINT];
    int32_t level = 0;
    if (ReadLevel(vm, t, "tint", &level)) {
        tint.intargs[1] = level, tint.enabled = level != 0, touched = 1;
    }
    int32_t colour = 0;
    if (GetTableFieldColor(vm, t, "tintcolor", &colour, nullptr)) tint.intargs[0] = colour, touched = 1;
    int32_t clear = 0;
    if (GetTableFieldInt(vm, t, "clearfilters", &clear, nullptr) && clear) {
        std::memset(s->filters, 0, sizeof s->filters);
        touched = 1;
    }
    if (touched && std::memcmp(s->filters, layer->filters, sizeof s->filters) != 0) s->filterschanged = 1;
    GetTableFieldInt(vm, t, "hidden", &s->hidden, nullptr);
    return 0;
}

int32_t ReadDecorationKeys(vmstateinfo *vm, int t, stylereadinfo *s) {
    shadowinfo S{s->shadow.on,        s->shadow.color,  s->shadow.size,
                 s->shadow.direction, s->shadow.radius, s->shadow.sigma};
    if (int32_t error = ReadShadowOptions(vm, t, &S, nullptr)) return error;
    s->shadow.on = S.shadow, s->shadow.color = S.shadowcolor, s->shadow.size = S.shadowsize;
    s->shadow.direction = S.shadowdir, s->shadow.radius = S.shadowradius, s->shadow.sigma = S.shadowsigma;
    int32_t border[3] = {s->border.on, int32_t(s->border.color), s->border.size};
    if (int32_t error = ReadBorderOptions(vm, t, 1, border, nullptr)) return error;
    s->border.on = border[0], s->border.color = uint32_t(border[1]), s->border.size = border[2];
    return 0;
}

// "clipregion", "nocliptransform" and "z" take effect at once.
int32_t ReadImmediateKeys(vmstateinfo *vm, int t, bgpicinfo *bgpic, qvLayer *layer, stylereadinfo *s) {
    qvidinfo id{};
    if (GetTableFieldID(vm, t, "clipregion", &id, nullptr)) {
        s->clipchanged = 1;
        if (!id.handle && id.number == -1) {
            ForEachLayerItem(layer, [vm, layer](layeriteminfo *item) {
                if (item != layer->base && item->clipregion && item->clipregion->owncopy) {
                    FreeClipRegionCopy(vm, item->clipregion);
                    item->clipregion = nullptr;
                }
            });
            layer->base->clipregion = s->item.clipregion = nullptr;
        } else {
            clipregioninfo *region = nullptr;
            if (int32_t error = FindClipRegion(&id, &region, 0)) return error;
            layer->base->clipregion = s->item.clipregion = region;
        }
    }
    int32_t value = 0;
    if (GetTableFieldInt(vm, t, "nocliptransform", &value, nullptr)) {
        layer->nocliptransform = value;
        s->clipchanged = 1;
    }
    if (GetTableFieldLayerPos(vm, t, "z", &value, nullptr)) MoveLayerToZPos(bgpic, layer, value);
    return 0;
}

// The read hidden flag, transparency, shadow, border and filters given to a layer made again.
void TakeReadStyle(qvLayer *made, const stylereadinfo *s) {
    made->hidden = s->hidden, made->transparency = s->transparency;
    made->shadow = s->shadow, made->border = s->border;
    std::memcpy(made->filters, s->filters, sizeof made->filters);
    made->geometricfilter = HasGeometricFilter(made->filters);
}

// The layer made again from the read item at its own stack position; *layer becomes the new one.
int32_t RecreateLayer(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer **layer, stylereadinfo *s) {
    qvLayer *old = *layer;
    const int32_t position = GetLayerIndex(bgpic, old);
    // The whole name is kept: names are up to LAYERNAME_MAX bytes long.
    char *name = old->name;
    old->name = nullptr;
    transforminfo T = s->T;
    displayoptionsinfo O;
    GetDefaultDisplayOptions(&O);
    O.hidden = s->hidden;
    O.insertpos = position;
    int32_t error = 0;
    const qvidinfo id = s->idgiven ? s->id : old->id;
    const int32_t hiddenflag = s->hidden ? ADDLAYER_HIDDEN : 0;
    if (s->text.text || s->remade) {
        // Text, shape and path layers replace the old one themselves, with its buttons, clip region and data.
        error = s->remade ? s->remade->recreate(vm, position, s->type, &s->item, &T, &O)
                          : RecreateTextLayer(vm, position, s->type, &s->text, s->item.x, s->item.y, &T, &O);
        qvLayer *made = error ? nullptr : GetLayerByIndex(bgpic, position);
        if (!made) {
            if (!error) return ERR_INTERNAL;
            old->name = name;
            return error;
        }
        TakeReadStyle(made, s);
        // The new record knows only what it draws: the object the script named stays its id.
        if (s->idgiven) made->id = made->sourceid = s->id;
        made->name = name;
        *layer = made;
        return 0;
    }
    if (s->type == LAYER_TEXTOBJECT) {
        error = InsertTextObjectLayer(vm, &id, s->item.x, s->item.y, s->item.basewidth, s->item.baseheight,
                                      s->item.x, s->item.y, s->item.basewidth, s->item.baseheight, &T, &O,
                                      position, hiddenflag | ADDLAYER_CALLERDRAWS);
    } else {
        showcallerinfo caller{};
        caller.position = position;
        caller.T = &T;
        caller.O = &O;
        const bool whole = s->type == LAYER_BRUSH || s->type == LAYER_ANIM;
        error = DisplayObject(vm, s->type, &id, nullptr, s->item.frame, s->item.partx, s->item.party,
                              s->item.x, s->item.y, whole ? 0 : s->item.basewidth,
                              whole ? 0 : s->item.baseheight, 0, 0, SHOW_RECREATE, &caller);
    }
    qvLayer *made = error ? nullptr : GetLayerByIndex(bgpic, position);
    if (!made || made == old) {
        old->name = name;
        return error ? error : ERR_INTERNAL;
    }
    if (made->base) made->base->clipregion = old->base ? old->base->clipregion : nullptr;
    made->data = old->data, old->data = nullptr;
    for (qvBGPicButton *b = bgpic->buttons; b; b = b->next)
        if (b->layer == old) b->layer = made;
    made->nocliptransform = old->nocliptransform;
    TakeReadStyle(made, s);
    // Moves and effects running on the old record follow it to the new one, linked just before it. One that
    // cannot (its buffers for the new size could not be made) stays on the old record, which then stays and
    // gets back what it lent; the new record goes.
    if (int32_t refused = NotifyAsyncDraws(0, old)) {
        old->data = made->data, made->data = nullptr;
        for (qvBGPicButton *b = bgpic->buttons; b; b = b->next)
            if (b->layer == made) b->layer = old;
        if (made->base) made->base->clipregion = nullptr;
        DeleteLayer(vm, bgpic, made, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        old->name = name;
        return refused;
    }
    if (old->base && old->base->clipregion && old->base->clipregion->owncopy) old->base->clipregion = nullptr;
    DeleteLayer(vm, bgpic, old, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    made->name = name;
    *layer = made;
    return 0;
}

// The read position's symbolic coordinates (those outside the relative range) resolved for an item of
// width x height.
void ResolveReadPlace(const bgpicinfo *bgpic, stylereadinfo *s, int32_t width, int32_t height) {
    if (!(s->posflags & 1) && !IsRelative(s->x))
        s->x = ResolveSpecialX(s->x, width, bgpic->basewidth, s->T.anchorx);
    if (!(s->posflags & 2) && !IsRelative(s->y))
        s->y = ResolveSpecialY(s->y, height, bgpic->baseheight, s->T.anchory);
}

int32_t Commit(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, stylereadinfo *s) {
    const bool shadowchanged = std::memcmp(&s->shadow, &layer->shadow, sizeof s->shadow) != 0;
    const bool borderchanged = std::memcmp(&s->border, &layer->border, sizeof s->border) != 0;
    if (shadowchanged || s->filterschanged) {
        FreeLayerShadowCache(layer);
        AddBounds(vm, layer);
    }
    if (borderchanged || s->filterschanged) {
        FreeLayerShadowCache(layer);
        AddBounds(vm, layer);
        FreeLayerBorderCache(layer);
    }
    if (s->filterschanged) FreeLayerFilterCache(layer);
    layer->hidden = s->hidden, layer->transparency = s->transparency;
    layer->shadow = s->shadow, layer->border = s->border;
    std::memcpy(layer->filters, s->filters, sizeof layer->filters);
    layer->geometricfilter = HasGeometricFilter(layer->filters);
    layer->T.anchorx = s->T.anchorx, layer->T.anchory = s->T.anchory;

    // A shape drawn again in place has its new size now: a symbolic position places that size.
    const bool inplace = s->owntypedata && !s->remade;
    if (s->itemchanged) {
        AddBounds(vm, layer);
        if (s->positionchanged && inplace) ResolveReadPlace(bgpic, s, s->item.basewidth, s->item.baseheight);
        if (s->positionchanged) {
            s->item.x = s->posflags & 1    ? s->item.x + s->x
                        : IsRelative(s->x) ? s->item.x + s->x - POSITION_KEEP
                                           : s->x;
            s->item.y = s->posflags & 2    ? s->item.y + s->y
                        : IsRelative(s->y) ? s->item.y + s->y - POSITION_KEEP
                                           : s->y;
        }
        if (inplace) {
            // A shape keeps its layer: only the object changes, drawn again where the layer stands.
            if (int32_t error = ReplaceShape(vm, layer, s)) return error;
        } else if (int32_t error = RecreateLayer(vm, bgpic, &layer, s)) {
            return error;
        }
        AddBounds(vm, layer);
        return 0;
    }
    if (s->positionchanged || s->transformchanged || s->clipchanged) {
        const layeriteminfo *base = layer->base;
        if (s->positionchanged) {
            ResolveReadPlace(bgpic, s, base->basewidth, base->baseheight);
            int32_t x = s->x, y = s->y;
            int32_t flags = s->posflags;
            // A new anchor alone places the item again where it stands.
            if (x == POSITION_KEEP && y == POSITION_KEEP) x = y = 0, flags = 3;
            AddBounds(vm, layer);
            RepositionLayer(vm, bgpic, layer, nullptr, x, y, 1, flags, nullptr);
            if (s->anchorchanged && !IsIdentityMatrix(&layer->T.matrix)) s->transformchanged = 1;
        }
        AddBounds(vm, layer);
        if (s->clipchanged && base->clipregion &&
            ((layer->unscaled && layer->unscaled != base) || (layer->current && layer->current != base)))
            s->transformchanged = 1;
        if (s->transformchanged) {
            const transforminfo saved = layer->T;
            layer->T = s->T;
            ComputeLayerMatrix(&layer->T, base->basewidth, base->baseheight);
            if (int32_t error = RebuildLayerGraphics(vm, layer, REBUILD_NOREFRESH)) {
                layer->T = saved;
                return error;
            }
            AddBounds(vm, layer);
        } else {
            const transformmatrixinfo matrix = layer->T.matrix;
            layer->T = s->T;
            layer->T.matrix = matrix;
            if (s->filterschanged && IsUsedByAsyncDraw(layer)) NotifyAsyncDraws(1, layer);
        }
        return 0;
    }
    if (s->filterschanged && IsUsedByAsyncDraw(layer)) NotifyAsyncDraws(1, layer);
    AddBounds(vm, layer);
    return 0;
}

// The copies of the layer's values that the keys change, no change flagged.
void BeginStyleRead(const qvLayer *layer, stylereadinfo *s) {
    *s = stylereadinfo{};
    s->type = layer->type;
    s->item = *layer->base;
    s->T = layer->T;
    s->x = s->y = POSITION_KEEP;
    s->hidden = layer->hidden, s->transparency = layer->transparency;
    s->shadow = layer->shadow, s->border = layer->border;
    std::memcpy(s->filters, layer->filters, sizeof s->filters);
}

// One pair: the layer and the style table at t.
int32_t ApplyStylePair(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, int t, int32_t *pendingkinds) {
    // A layer whose style another command is reading (from whose script code this one was called) keeps
    // its record and graphics until that command commits.
    if (IsObjectHeld(vm, layer)) return ERR_LOCKEDOBJ;
    // The keys' metamethods run script code; the layer and a copy of its base item are used after it.
    ObjectHold hold(vm, layer);
    stylereadinfo s;
    BeginStyleRead(layer, &s);
    // What the keys read into is freed however the pair ends, also when a key's value raises an error.
    struct readcopies {
        vmstateinfo *vm;
        stylereadinfo *s;
        ~readcopies() {
            FreeTextLayerRead(&s->text);
            if (!s->owntypedata) return;
            const layertypeinfo *ops = GetLayerType(s->owntype);
            if (ops && ops->freetypedata) ops->freetypedata(vm, &s->item);
        }
    } copies{vm, &s};
    int32_t type = 0;
    if (GetTableFieldInt(vm, t, "type", &type, nullptr) && type != layer->type) {
        if (type == LAYER_VIDEO || type < 0 || type >= LAYER_TYPECOUNT) return ERR_WRONGUSAGE;
        s.type = type;
        s.itemchanged = 1;
        s.item = layeriteminfo{};
        // A line's item spans its thickness and anti-aliasing margins: the new one starts where the line
        // lies, as large as the box of its ends.
        int32_t box[4] = {layer->base->x, layer->base->y, layer->base->basewidth, layer->base->baseheight};
        GetLineLayerBox(layer, box);
        s.item.x = box[0], s.item.y = box[1];
        s.startwidth = box[2], s.startheight = box[3];
    }
    int32_t error = ReadObjectKeys(vm, t, layer, &s);
    // A layer made again from another object, part or text shows it at its own size: a target size that
    // only named the old one's own size would stretch the new one to it. A size the script scaled to stays.
    if (!error && s.itemchanged)
        for (int axis = 0; axis < 2; axis++)
            if (!ReportedTargetSize(layer, axis)) (axis ? s.T.height : s.T.width) = 0;
    if (!error) error = ReadTransformKeys(vm, t, layer, &s);
    if (!error) error = ReadPlaceKeys(vm, t, &s);
    // A PRINT layer is placed by its cursor or by its position, not both.
    if (!error && s.type == LAYER_PRINT && s.text.cursorgiven && s.positionchanged) error = ERR_WRONGUSAGE;
    if (!error) error = ReadFilterKeys(vm, t, layer, &s);
    if (!error) error = ReadDecorationKeys(vm, t, &s);
    if (!error) error = ReadImmediateKeys(vm, t, bgpic, layer, &s);
    if (!error) {
        *pendingkinds |= s.pendingkinds;
        error = Commit(vm, bgpic, layer, &s);
    }
    return error;
}

bool AnyEffectRunning(const bgpicinfo *bgpic) {
    for (const qvLayer *l = bgpic->layers.first; l; l = l->next)
        if (l->effectprepared) return true;
    return false;
}

// After the pairs: the collected area shown, the replaced objects freed.
void FinishStyles(vmstateinfo *vm, bgpicinfo *bgpic, int32_t norefresh, int32_t pendingkinds) {
    displayarrayinfo *display = CurrentDisplay();
    if (!norefresh && display && !OffScreenBGPicOutput() && !AnyEffectRunning(bgpic))
        RefreshDirtyRects(vm, display, LayerDirtyList());
    if (pendingkinds) FreePendingObjects(vm, pendingkinds);
    bgpic->layerschanged = 1;
}

// SetLayerXYFrame through the engine, as the keys "x", "y" and, for anims, "frame" would be read.
int32_t StyleLayerXYFrame(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t frame,
                          int32_t norefresh) {
    if (int32_t error = CheckLayerTarget()) return error;
    bgpicinfo *bgpic = CurrentOutput();
    if (!bgpic || GetLayerIndex(bgpic, layer) < 1) return ERR_LAYERRANGE;
    if (IsObjectHeld(vm, layer)) return ERR_LOCKEDOBJ;
    LayerDirtyList()->count = 0;
    stylereadinfo s;
    BeginStyleRead(layer, &s);
    if (layer->type == LAYER_ANIM)
        if (int32_t error = SelectAnimFrame(layer, nullptr, frame, &s)) return error;
    s.x = x, s.y = y, s.positionchanged = 1;
    if (int32_t error = Commit(vm, bgpic, layer, &s)) return error;
    FinishStyles(vm, bgpic, norefresh, 0);
    return 0;
}

}  // namespace

int32_t FindQueryStack(bgpicinfo **bgpic) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return ERR_NOLAYERS;
    switch (display->outputkind) {
        case OUTPUT_BRUSH:
        case OUTPUT_ANIM:
        case OUTPUT_MASK:
        case OUTPUT_ALPHACHANNEL:
        case OUTPUT_LAYER:
            if (!display->savedoutput.layers) return ERR_NOLAYERS;
            *bgpic = display->shownbgpic;
            return 0;
        default:
            if (!display->layers) return ERR_NOLAYERS;
            *bgpic = CurrentOutput();
            return 0;
    }
}

namespace {

void PushNumberField(vmstateinfo *vm, const char *key, double value) {
    SetTableFieldNumber(vm, key, value);
}

}  // namespace

void SetFieldFromTop(vmstateinfo *vm, const char *key) {
    PushString(vm, key);
    InsertStackValue(vm, -2);
    SetTableValue(vm, -3);
}

int32_t ApplyLayerStyles(vmstateinfo *vm, int count, int32_t norefresh) {
    if (int32_t error = CheckLayerTarget()) return error;
    bgpicinfo *bgpic = CurrentOutput();
    // The style tables' metamethods run script code: the stack and its display are used after it.
    ObjectHold stackhold(vm, bgpic), displayhold(vm, CurrentDisplay());
    LayerDirtyList()->count = 0;
    int32_t kinds = 0;
    for (int n = 1; n <= count; n += 2) {
        qvLayer *layer = nullptr;
        CheckTableArg(vm, n + 1);
        if (int32_t error = GetLayerArg(vm, n, bgpic, &layer)) return error;
        if (int32_t error = ApplyStylePair(vm, bgpic, layer, n + 1, &kinds)) return error;
    }
    FinishStyles(vm, bgpic, norefresh, kinds);
    return 0;
}

int PushLayerStyle(vmstateinfo *vm) {
    bgpicinfo *bgpic = nullptr;
    if (int32_t error = FindQueryStack(&bgpic)) return error;
    qvLayer *layer = nullptr;
    if (int32_t error = GetLayerArg(vm, 1, bgpic, &layer)) return error;
    const layeriteminfo *base = layer->base;
    const transforminfo &T = layer->T;
    PushNewTable(vm);
    if (IsPictureType(layer->type)) {
        SetTableFieldID(vm, "id", &layer->id);
        // A whole brush has no part: its part keys would make the table restyle a layer into a part.
        if (layer->type != LAYER_BRUSH) {
            SetTableFieldInt(vm, "partx", base->partx);
            SetTableFieldInt(vm, "party", base->party);
            SetTableFieldInt(vm, "partwidth", base->basewidth);
            SetTableFieldInt(vm, "partheight", base->baseheight);
        }
    } else if (layer->type == LAYER_ANIM) {
        SetTableFieldInt(vm, "frame", base->frame + 1);
        SetTableFieldID(vm, "id", &layer->id);
    } else if (layer->type == LAYER_TEXTOBJECT) {
        SetTableFieldID(vm, "id", &layer->id);
    } else if (IsTextType(layer->type)) {
        PushTextLayerKeys(vm, base);
    } else if (const layerstyletypeinfo *styleops = GetLayerStyleType(layer->type);
               styleops && styleops->push) {
        // A path layer knows its path's id once a style gave it one.
        if (layer->type == LAYER_VECTORPATH && (layer->id.number || layer->id.handle))
            SetTableFieldID(vm, "id", &layer->id);
        styleops->push(vm, layer->type, base);
    }
    SetTableFieldInt(vm, "type", layer->type);
    SetTableFieldInt(vm, "x", base->x);
    SetTableFieldInt(vm, "y", base->y);
    SetTableFieldInt(vm, "width", ReportedTargetSize(layer, 0));
    SetTableFieldInt(vm, "height", ReportedTargetSize(layer, 1));
    PushNumberField(vm, "rotate", T.rotate);
    PushNumberField(vm, "scalex", T.scalex);
    PushNumberField(vm, "scaley", T.scaley);
    PushNumberField(vm, "anchorx", T.anchorx);
    PushNumberField(vm, "anchory", T.anchory);
    SetTableFieldInt(vm, "smoothscale", T.smoothscale);
    PushNewTable(vm);
    for (int i = 0; i < 4; i++) {
        PushNumber(vm, T.explicitflag ? T.explicitmatrix.m[i] : (i == 0 || i == 3) ? 1 : 0);
        SetTableIndexRaw(vm, -2, i);
    }
    SetFieldFromTop(vm, "transform");
    SetTableFieldInt(vm, "transparency", layer->transparency);
    const layerfilterinfo &tint = layer->filters[LAYERFILTER_TINT];
    SetTableFieldInt(vm, "tint", tint.enabled ? tint.intargs[1] : 0);
    SetTableFieldInt(vm, "tintcolor", tint.intargs[0]);
    SetTableFieldInt(vm, "hidden", layer->hidden);
    if (base->clipregion && !base->clipregion->owncopy) {
        SetTableFieldID(vm, "clipregion", &base->clipregion->header.id);
    } else {
        SetTableFieldInt(vm, "clipregion", -1);
    }
    SetTableFieldInt(vm, "shadow", layer->shadow.on);
    if (layer->shadow.on) {
        SetTableFieldUInt(vm, "shadowcolor", layer->shadow.color);
        SetTableFieldInt(vm, "shadowdir", layer->shadow.direction);
        SetTableFieldInt(vm, "shadowsize", layer->shadow.size);
        PushNumberField(vm, "shadowradius", layer->shadow.radius);
        PushNumberField(vm, "shadowsigma", layer->shadow.sigma);
    }
    SetTableFieldInt(vm, "border", layer->border.on);
    SetTableFieldUInt(vm, "bordercolor", layer->border.color);
    SetTableFieldInt(vm, "bordersize", layer->border.size);
    SetTableFieldInt(vm, "outlinethickness", layer->border.size);
    SetTableFieldUInt(vm, "edgecolor", layer->border.color);
    SetTableFieldInt(vm, "edgesize", layer->border.size);
    PushNewTable(vm);
    int entry = 0;
    for (int32_t slot = 0; slot < LAYERFILTER_COUNT; slot++) {
        const layerfilterinfo &f = layer->filters[slot];
        if (!f.enabled) continue;
        PushNewTable(vm);
        SetTableFieldString(vm, "name", LayerFilterName(slot));
        SetTableFieldInt(vm, "priority", f.priority);
        PushNewTable(vm);
        int32_t ints = 0, reals = 0;
        LayerFilterArgCounts(slot, &ints, &reals);
        for (int32_t i = 0; i < ints + reals; i++) {
            PushNumber(vm, i < ints ? double(f.intargs[i]) : double(f.realargs[i - ints]));
            SetTableIndexRaw(vm, -2, i);
        }
        SetFieldFromTop(vm, "args");
        SetTableIndexRaw(vm, -2, entry++);
    }
    SetFieldFromTop(vm, "filters");
    SetTableFieldString(vm, "group", "");
    SetTableFieldString(vm, "name", layer->name ? layer->name : "");
    SetTableFieldInt(vm, "z", GetLayerIndex(bgpic, layer));
    return 1;
}

void InstallLayerStyles() {
    SetLayerXYFrameHandler(StyleLayerXYFrame);
}

void RemoveLayerStyles(vmstateinfo *) {
    SetLayerXYFrameHandler(nullptr);
}

}  // namespace qv
