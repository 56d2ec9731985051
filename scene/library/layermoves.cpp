// Move lists: layer operations a script records with AddMove and DoMove performs in one go, refreshing the
// union of what changed once; NextFrame steps one anim layer.
#include <algorithm>
#include <cstring>

#include "draw/text/textobjects.h"
#include "graphics/asyncdraw.h"
#include "graphics/brushrecord.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "images/animrecord.h"
#include "images/displayobject.h"
#include "images/fills.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/library/layersinternal.h"
#include "scene/library/layerslib.h"
#include "scene/motion/movejob.h"

namespace qv {

namespace {

// Scripts build lists of layer changes here and have them carried out together. AddMove stores
// entries in a list on one global chain, and DoMove hands a list to three passes: the first takes
// entries that work by stack position or need no search, the second those whose object a layer
// already shows, the third inserts what is left. A pass marks an entry done so that later ones
// skip it, and notes the area it changed. Those areas are merged and refreshed after the last
// pass, so the passes must run in this order. NextFrame needs no list and acts at once.
constexpr int32_t kMoveEntries = 512;

// Entry kinds (the graphics library's constants) beside MOVE_BRUSH, MOVE_TEXTOBJECT and MOVE_LAYER.
enum : int32_t {
    MOVE_UNDO = 10,
    MOVE_HIDEBRUSH = 23,
    MOVE_INSERTBRUSH = 24,
    MOVE_HIDELAYER = 25,
    MOVE_REMOVELAYER = 26,
    MOVE_NEXTFRAME = 29,
    MOVE_NEXTFRAME2 = 34,
};

// A rectangle with inclusive corners; "none" is its own mark, so that any place of a wide BGPic is one.
struct movedirtyinfo {
    int32_t x1, y1, x2, y2;
    int32_t none;
};

// Parallel arrays: index e means the same entry in all of them, and the entries below count are in
// use. done and dirty are working state that a run resets; the other arrays hold what the script
// recorded.
struct movelistinfo {
    objectheaderinfo header;
    movelistinfo *next;
    int32_t count;
    int32_t kind[kMoveEntries];
    // For the kinds of IsLayerKind, number is a stack position and handle stays null; otherwise
    // this is the id of an object.
    qvidinfo id[kMoveEntries];
    int32_t x[kMoveEntries], y[kMoveEntries];
    // The meaning depends on the kind: the hidden switch for MOVE_LAYER, the stack position for
    // MOVE_INSERTBRUSH, the frame for the two next-frame kinds.
    int32_t value[kMoveEntries];
    int32_t done[kMoveEntries];
    movedirtyinfo dirty[kMoveEntries];
};

// Head of the chain, which owns its lists: they live until ClearMove or FreeLayerMoves frees them.
movelistinfo *LayerMoveList = nullptr;

// AddMove and FirstPass must agree on this set: the first stores a position for these kinds, the
// second looks a layer up by it.
bool IsLayerKind(int32_t kind) {
    return kind == MOVE_LAYER || kind == MOVE_HIDELAYER || kind == MOVE_REMOVELAYER ||
           kind == MOVE_NEXTFRAME2;
}

bgpicinfo *Stack() {
    return CurrentOutput();
}

// The rectangle when it reaches into the BGPic.
bool ReachesInto(const bgpicinfo *bgpic, const rectinfo &r) {
    // The sums are 64-bit because x + width can pass the int32 range. A rectangle that merely
    // touches the edge is outside: x -5 with width 5 ends at 0, which is not greater than 0.
    return r.width > 0 && r.height > 0 && int64_t{r.x} + r.width > 0 && r.x < bgpic->width &&
           int64_t{r.y} + r.height > 0 && r.y < bgpic->height;
}

// Inclusive corners: x 10 with width 5 gives 10..14. The far corner is computed in 64 bits and
// capped at INT32_MAX.
movedirtyinfo DirtyOf(const rectinfo &r) {
    return {r.x, r.y, int32_t(std::min<int64_t>(int64_t{r.x} + r.width - 1, INT32_MAX)),
            int32_t(std::min<int64_t>(int64_t{r.y} + r.height - 1, INT32_MAX)), 0};
}

// Number and handle must both match. On failure *out is left alone, so callers start it at null.
int32_t FindMoveList(const qvidinfo *id, movelistinfo **out) {
    for (movelistinfo *l = LayerMoveList; l; l = l->next)
        if (l->header.id.number == id->number && l->header.id.handle == id->handle) {
            *out = l;
            return 0;
        }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDMOVE;
}

// A layer argument as a stack position: a number as it is, a name resolved now.
int32_t LayerPositionArg(vmstateinfo *vm, int n, int32_t *position) {
    if (GetValueType(vm, n) == VT_STRING) {
        const char *name = GetStringValue(vm, n);
        *position = Stack() ? FindLayerByName(Stack(), name) : 0;
        if (*position) return 0;
        SetErrorString(name);
        return ERR_FINDLAYER;
    }
    *position = CheckIntegerArg(vm, n);
    return 0;
}

// Notes the area of a layer about to be hidden or just inserted. One that lies wholly outside the
// BGPic is still done, but leaves no rectangle to refresh.
void RecordBounds(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, movelistinfo *list, int32_t entry) {
    rectinfo r{};
    GetLayerBounds(vm, layer, nullptr, &r);
    if (ReachesInto(bgpic, r)) list->dirty[entry] = DirtyOf(r);
    list->done[entry] = 1;
}

// Moves the layer and notes the area to refresh. With visibility 0 the layer is always shown;
// otherwise a value of 0 or 1 sets its hidden flag and other values leave it. Since AddMove
// defaults the value to 0, a MOVE_LAYER entry without one shows its layer.
void Reposition(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, movelistinfo *list, int32_t entry,
                int32_t visibility) {
    rectinfo before{}, after{};
    // Must be read before RepositionLayer, since the old place has to be redrawn as well.
    GetLayerBounds(vm, layer, nullptr, &before);
    const layeriteminfo *base = layer->base;
    const int32_t x = ResolveSpecialX(list->x[entry], base->basewidth, bgpic->basewidth, layer->T.anchorx);
    const int32_t y = ResolveSpecialY(list->y[entry], base->baseheight, bgpic->baseheight, layer->T.anchory);
    RepositionLayer(vm, bgpic, layer, nullptr, x, y, 1, 0, nullptr);
    GetLayerBounds(vm, layer, nullptr, &after);
    if (!visibility) {
        layer->hidden = 0;
    } else if (list->value[entry] == 1 || list->value[entry] == 0) {
        layer->hidden = list->value[entry];
    }
    // A visible layer needs its old and new area: going from x 0 to x 20 at width 10 gives x 0
    // with width 30, stored as 0..29. A layer that is now hidden or outside needs just the area it
    // left.
    if (ReachesInto(bgpic, after) && !layer->hidden) {
        if (ReachesInto(bgpic, before)) UnionRects(&after, before);
        list->dirty[entry] = DirtyOf(after);
    } else if (ReachesInto(bgpic, before)) {
        list->dirty[entry] = DirtyOf(before);
    }
    list->done[entry] = 1;
}

// Pass 1: the entries that name their layer by position or need none.
int32_t FirstPass(vmstateinfo *vm, bgpicinfo *bgpic, movelistinfo *list, int32_t e) {
    const int32_t kind = list->kind[e];
    qvLayer *layer = nullptr;
    if (IsLayerKind(kind)) {
        // Positions count the stack as earlier entries left it: once an entry has removed layer 2,
        // position 3 is the layer that was fourth.
        layer = GetLayerByIndex(bgpic, list->id[e].number);
        if (!layer) return ERR_LAYERRANGE;
    }
    // Filled by UndoLayer and DeleteLayer and noted after the switch. Left at zero it has no size
    // and adds nothing to refresh.
    rectinfo noted{};
    switch (kind) {
        case MOVE_UNDO: {
            // The default of 0 becomes 1, and the change is stored in the list itself.
            if (list->y[e] == 0) list->y[e] = 1;
            if (int32_t error = UndoLayer(vm, bgpic, list->x[e], &list->id[e], list->y[e], 1, &noted.x,
                                          &noted.y, &noted.width, &noted.height))
                return error;
            break;
        }
        case MOVE_LAYER:
            Reposition(vm, bgpic, layer, list, e, 1);
            return 0;
        case MOVE_INSERTBRUSH: {
            qvLayer *made = nullptr;
            if (int32_t error = InsertLayerAt(vm, list->value[e], LAYER_BRUSH, &list->id[e], list->x[e],
                                              list->y[e], 1, 0, &made))
                return error;
            RecordBounds(vm, bgpic, made, list, e);
            return 0;
        }
        case MOVE_HIDELAYER:
            RecordBounds(vm, bgpic, layer, list, e);
            layer->hidden = 1;
            return 0;
        case MOVE_REMOVELAYER:
            // Both checks must come before DeleteLayer: a running asynchronous draw or a command
            // holding the layer still uses its record.
            if (IsUsedByAsyncDraw(layer)) return ERR_REMADLAYER;
            if (IsObjectHeld(vm, layer)) return ERR_LOCKEDOBJ;
            DeleteLayer(vm, bgpic, layer, 1, &noted.x, &noted.y, &noted.width, &noted.height, nullptr, 1);
            break;
        case MOVE_NEXTFRAME2:
            if (layer->type != LAYER_ANIM) return ERR_WRONGUSAGE;
            if (int32_t error = SetLayerXYFrame(vm, layer, POSITION_KEEP, POSITION_KEEP, list->value[e], 1))
                return error;
            // Looked up again by position, because a frame change can make the style engine
            // replace the record and delete the old one, which layer would still point to.
            Reposition(vm, bgpic, GetLayerByIndex(bgpic, list->id[e].number), list, e, 0);
            return 0;
        default:
            list->done[e] = 0;
            return 0;
    }
    if (ReachesInto(bgpic, noted)) list->dirty[e] = DirtyOf(noted);
    list->done[e] = 1;
    return 0;
}

// Pass 2: entries of objects the stack shows, handled at the lowest layer that shows them.
int32_t SecondPass(vmstateinfo *vm, bgpicinfo *bgpic, movelistinfo *list) {
    // Layers run from the bottom up and entries inside that, so an entry is used up by the lowest
    // layer that matches. Several entries for one object all act on that same layer, in list
    // order.
    for (qvLayer *layer = bgpic->layers.first; layer; layer = layer->next) {
        for (int32_t e = 0; e < list->count; e++) {
            const int32_t kind = list->kind[e];
            if (list->done[e]) continue;
            // The kinds not translated here are compared with the layer type directly, so
            // MOVE_BRUSH and MOVE_TEXTOBJECT must have the values of their layer types.
            const int32_t shows = kind == MOVE_HIDEBRUSH   ? LAYER_BRUSH
                                  : kind == MOVE_NEXTFRAME ? LAYER_ANIM
                                                           : kind;
            if (layer->type != shows || layer->sourceid.number != list->id[e].number ||
                layer->sourceid.handle != list->id[e].handle)
                continue;
            if (kind == MOVE_BRUSH || kind == MOVE_TEXTOBJECT) {
                Reposition(vm, bgpic, layer, list, e, 0);
            } else if (kind == MOVE_HIDEBRUSH) {
                RecordBounds(vm, bgpic, layer, list, e);
                layer->hidden = 1;
            } else if (kind == MOVE_NEXTFRAME) {
                // Taken before the frame changes, while the record is sure to be in the stack. The
                // layer fetched back with it also carries the outer loop on, which reads its next
                // pointer.
                const int32_t position = GetLayerIndex(bgpic, layer);
                if (int32_t error =
                        SetLayerXYFrame(vm, layer, POSITION_KEEP, POSITION_KEEP, list->value[e], 1))
                    return error;
                // The style engine may have made the layer again at its place.
                layer = GetLayerByIndex(bgpic, position);
                Reposition(vm, bgpic, layer, list, e, 0);
            }
        }
    }
    return 0;
}

// Pass 3: the objects no layer shows, inserted on top.
int32_t ThirdPass(vmstateinfo *vm, bgpicinfo *bgpic, movelistinfo *list) {
    for (int32_t e = 0; e < list->count; e++) {
        if (list->done[e]) continue;
        const qvidinfo *id = &list->id[e];
        transforminfo T;
        displayoptionsinfo O;
        GetDefaultTransform(&T);
        GetDefaultDisplayOptions(&O);
        // Counted anew for each entry, as each insertion makes the stack one higher.
        const int32_t top = CountLayers(bgpic) + 1;
        switch (list->kind[e]) {
            case MOVE_NEXTFRAME: {
                animinfo *anim = nullptr;
                if (int32_t error = FindAnim(id, &anim, 0)) return error;
                // The script counts frames from 1, DisplayObject from 0. An anim not yet shown is
                // taken to stand on its first frame, so "next" is the second. With 8 frames, -1
                // gives 7, 0 gives 1 and 3 gives 2; 9 is an error.
                const int32_t count = anim->framecount, asked = list->value[e];
                int32_t frame = 0;
                if (asked == -1) {
                    frame = count - 1;
                } else if (asked == 0) {
                    frame = count > 1 ? 1 : 0;
                } else if (asked >= 1 && asked <= count) {
                    frame = asked - 1;
                } else {
                    return ERR_ANIMFRAME;
                }
                // The new layer gets the default transform, so the place is resolved with anchor 0
                // and the anim's own size.
                const int32_t x = ResolveSpecialX(list->x[e], anim->width, bgpic->basewidth, 0);
                const int32_t y = ResolveSpecialY(list->y[e], anim->height, bgpic->baseheight, 0);
                showcallerinfo caller{};
                caller.T = &T;
                caller.O = &O;
                if (int32_t error = DisplayObject(vm, SHOW_ANIM, id, nullptr, frame, 0, 0, x, y, 0, 0, 0, 0,
                                                  SHOW_LAYERDRAWS, &caller))
                    return error;
                break;
            }
            case MOVE_TEXTOBJECT: {
                textobjectinfo *object = nullptr;
                if (int32_t error = FindTextObject(vm, id, &object, 0)) return error;
                const int32_t w = object->width, h = object->height;
                const int32_t x = ResolveSpecialX(list->x[e], w, bgpic->basewidth, 0);
                const int32_t y = ResolveSpecialY(list->y[e], h, bgpic->baseheight, 0);
                if (int32_t error = InsertTextObjectLayer(vm, id, x, y, w, h, x, y, w, h, &T, &O, top,
                                                          ADDLAYER_CALLERDRAWS))
                    return error;
                break;
            }
            case MOVE_BRUSH: {
                brushinfo *brush = nullptr;
                if (int32_t error = FindBrush(vm, id, &brush, 0)) return error;
                const int32_t x = ResolveSpecialX(list->x[e], brush->width, bgpic->basewidth, 0);
                const int32_t y = ResolveSpecialY(list->y[e], brush->height, bgpic->baseheight, 0);
                if (int32_t error =
                        InsertObjectLayer(vm, LAYER_BRUSH, id, 0, 0, 0, x, y, brush->width, brush->height, &T,
                                          &O, nullptr, nullptr, nullptr, top, ADDLAYER_CALLERDRAWS))
                    return error;
                break;
            }
            // A MOVE_HIDEBRUSH entry whose brush no layer shows ends here too, as there is nothing
            // to insert for it.
            default:
                return ERR_WRONGUSAGE;
        }
        // The insertions above go on top, so the highest position is the new layer.
        if (qvLayer *made = GetLayerByIndex(bgpic, CountLayers(bgpic)))
            RecordBounds(vm, bgpic, made, list, e);
    }
    return 0;
}

bool Overlap(const movedirtyinfo &a, const movedirtyinfo &b) {
    // Corners are inclusive: 0..9 and 9..20 overlap, while 0..9 and 10..19 merely adjoin and stay
    // apart.
    return a.x1 <= b.x2 && a.x2 >= b.x1 && a.y2 >= b.y1 && a.y1 <= b.y2;
}

// Overlapping rectangles joined into the first of each pair; the joined ones dropped.
void MergeDirty(movelistinfo *list) {
    for (int32_t i = 0; i < list->count; i++) {
        movedirtyinfo &a = list->dirty[i];
        // Starts at 0 rather than i + 1, so a rectangle that has grown can also take in earlier
        // ones. 0..9 and 5..20 become 0..20 in the first, and the second is marked none and
        // skipped from then on.
        for (int32_t j = 0; j < list->count && !a.none; j++) {
            movedirtyinfo &b = list->dirty[j];
            if (i == j || b.none || !Overlap(a, b)) continue;
            a.x1 = std::min(a.x1, b.x1), a.y1 = std::min(a.y1, b.y1);
            a.x2 = std::max(a.x2, b.x2), a.y2 = std::max(a.y2, b.y2);
            b.none = 1;
        }
    }
}

// An error in a pass returns at once: what earlier entries changed stays, and the merging and
// refreshing below are not reached.
int32_t PerformMoveList(vmstateinfo *vm, movelistinfo *list) {
    bgpicinfo *bgpic = Stack();
    if (!bgpic) return ERR_NOLAYERS;
    bgpic->layerschanged = 1;
    for (int32_t e = 0; e < list->count; e++) {
        // Clears what the previous run left, so one list can be performed repeatedly.
        list->dirty[e] = movedirtyinfo{0, 0, 0, 0, 1};
        list->done[e] = 0;
    }
    for (int32_t e = 0; e < list->count; e++)
        if (int32_t error = FirstPass(vm, bgpic, list, e)) return error;
    if (int32_t error = SecondPass(vm, bgpic, list)) return error;
    if (int32_t error = ThirdPass(vm, bgpic, list)) return error;
    MergeDirty(list);
    displayarrayinfo *display = CurrentDisplay();
    for (int32_t e = 0; e < list->count; e++) {
        const movedirtyinfo &d = list->dirty[e];
        if (d.none) continue;
        // Back from inclusive corners to a size: 0..29 is 30 wide. The 64-bit difference is capped
        // because corners far apart can exceed int32.
        const int32_t w = int32_t(std::min<int64_t>(int64_t{d.x2} - d.x1 + 1, INT32_MAX));
        const int32_t h = int32_t(std::min<int64_t>(int64_t{d.y2} - d.y1 + 1, INT32_MAX));
        // On the display the area is redrawn now; for an off-screen BGPic it is added to the
        // display's own dirty list instead.
        if (display->outputkind == OUTPUT_DISPLAY) {
            RefreshDisplayRect(vm, display, d.x1, d.y1, w, h);
        } else if (OffScreenBGPicOutput()) {
            AddDirtyRect(&display->dirty, d.x1, d.y1, w, h, 1);
        }
    }
    return 0;
}

}  // namespace

// ---- Commands ----

int AddMove(vmstateinfo *vm) {
    CheckArgs(vm, 3, 6, 0, 0);
    // Nil asks for a new list, whose id is returned at the end. With an id given, the entry joins
    // that list, which is created if it does not exist yet.
    const bool automatic = GetValueType(vm, 1) == VT_NIL;
    const qvidinfo listid = automatic ? qvidinfo{} : GetObjectIDArg(vm, 1);
    const int32_t kind = CheckIntegerArg(vm, 2);
    qvidinfo id{};
    int32_t x = 0, y = 0, value = 0;
    if (kind == MOVE_UNDO) {
        // x and y do not hold a place here: they are passed to UndoLayer on either side of the id.
        x = CheckIntegerArg(vm, 3);
        id = GetObjectIDArg(vm, 4);
        y = GetOptionalIntegerArg(vm, 5, 0);
        value = GetOptionalIntegerArg(vm, 6, 0);
    } else {
        x = GetOptionalIntegerArg(vm, 4, 0);
        y = GetOptionalIntegerArg(vm, 5, 0);
        if (IsLayerKind(kind)) {
            if (int32_t error = LayerPositionArg(vm, 3, &id.number)) return error;
        } else {
            id = GetObjectIDArg(vm, 3);
        }
        if (kind == MOVE_INSERTBRUSH) {
            // The position is required for this kind, so a missing argument is reported before it
            // is read.
            if (GetStackTop(vm) < 6) return ERR_MISSINGPARAMTR;
            if (int32_t error = LayerPositionArg(vm, 6, &value)) return error;
        } else {
            value = GetOptionalIntegerArg(vm, 6, 0);
        }
    }
    movelistinfo *list = nullptr;
    if (!automatic && FindMoveList(&listid, &list)) list = nullptr;
    if (!list) {
        // All arguments have been read by now, so a bad one leaves no empty list behind. count and
        // next are not set below and must come back as zero.
        list = static_cast<movelistinfo *>(AllocateMemory(sizeof(movelistinfo), 1));
        if (!list) return ERR_MEM;
        list->header.type = OBJECT_MOVELIST;
        // The list's own address serves as the handle, which keeps automatic ids distinct while
        // their lists exist.
        list->header.id = automatic ? qvidinfo{0, list} : listid;
        movelistinfo **end = &LayerMoveList;
        while (*end)
            end = &(*end)->next;
        *end = list;
    }
    // The arrays have a fixed size: the 512th entry takes index 511 and the next call fails.
    if (list->count >= kMoveEntries) return ERR_INTERNAL;
    const int32_t e = list->count++;
    list->kind[e] = kind, list->id[e] = id, list->x[e] = x, list->y[e] = y, list->value[e] = value;
    list->done[e] = 0, list->dirty[e] = movedirtyinfo{0, 0, 0, 0, 1};
    return automatic ? PushNewId(vm, list->header.id) : 0;
}

int ClearMove(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    movelistinfo *list = nullptr;
    if (int32_t error = FindMoveList(&id, &list)) return error;
    // Walking the links themselves lets the head be unlinked like any other list. This has to
    // happen before the memory is freed.
    for (movelistinfo **p = &LayerMoveList; *p; p = &(*p)->next)
        if (*p == list) {
            *p = list->next;
            break;
        }
    FreeObjectDataList(vm, list->header.data);
    FreeMemory(list);
    return 0;
}

// The list survives the run and can be performed again until ClearMove removes it.
int DoMove(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->layers) return ERR_NOLAYERS;
    if (int32_t error = CheckLayerTarget()) return error;
    const qvidinfo id = GetObjectIDArg(vm, 1);
    movelistinfo *list = nullptr;
    if (int32_t error = FindMoveList(&id, &list)) return error;
    return PerformMoveList(vm, list);
}

int NextFrame(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    if (int32_t error = CheckLayerTarget()) return error;
    qvLayer *layer = nullptr;
    if (int32_t error = GetLayerArg(vm, 1, Stack(), &layer)) return error;
    if (layer->type != LAYER_ANIM) return ERR_NOANMLAYER;
    const int32_t x = GetOptionalIntegerArg(vm, 2, POSITION_KEEP),
                  y = GetOptionalIntegerArg(vm, 3, POSITION_KEEP);
    // Omitted x and y keep the place. Frame 0 means the next one and wraps: index 3 of 4 goes back
    // to 0. The final 0 lets the style engine refresh the layer itself.
    return SetLayerXYFrame(vm, layer, x, y, GetOptionalIntegerArg(vm, 4, 0), 0);
}

namespace {

// GetAttribute of move lists: the count alone, answered before any lookup.
int MoveListAttribute(vmstateinfo *vm, int32_t) {
    const qvidinfo id = GetObjectIDArg(vm, 2);
    movelistinfo *list = nullptr;
    if (int32_t error = FindMoveList(&id, &list)) return error;
    return ERR_UNKNOWNATTR;
}

}  // namespace

int InitLayerMoves() {
    // Removed first, so that a repeated call does not add a second answer for the type.
    RemoveAttributeAnswer(OBJECT_MOVELIST);
    if (int error = AddAttributeAnswer(OBJECT_MOVELIST, MoveListAttribute, 1)) return error;
    return RegisterObjectList(reinterpret_cast<void **>(&LayerMoveList));
}

void FreeLayerMoves(vmstateinfo *vm) {
    RemoveAttributeAnswer(OBJECT_MOVELIST);
    while (movelistinfo *list = LayerMoveList) {
        // The head moves on before the list is freed, since next lies in that memory. The chain
        // ends up empty, so a second call finds nothing to free.
        LayerMoveList = list->next;
        FreeObjectDataList(vm, list->header.data);
        FreeMemory(list);
    }
}

}  // namespace qv
