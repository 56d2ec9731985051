// The layers library's stack commands, the style shortcuts, its command table, init and free.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "draw/text/textobjects.h"
#include "graphics/asyncdraw.h"
#include "graphics/blit.h"
#include "graphics/brushrecord.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "images/brush.h"
#include "images/displayobject.h"
#include "images/mediarecords.h"
#include "images/outputselect.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/layertransform.h"
#include "scene/layervideo.h"
#include "scene/library/layersinternal.h"
#include "scene/library/layerslib.h"
#include "scene/library/layertarget.h"

namespace qv {

namespace {

// Script commands check their arguments, make sure the current output can hold layers, find the
// layer by number or name, then change the stack and show the affected area. The stack is always
// that of the current output, and changes to it are flagged in layerschanged. This list collects
// rectangles during one command and is shared by all of them, so a command empties it before use.
// Style shortcuts instead build a table and pass it to the style engine. Commands return 0 or an
// error code, and those that answer a query push values and return their count. InitLayersLibrary
// must run first, as it gives the list its storage.
rectctrlinfo DirtyRects{};

// Callers that run without a successful CheckLayerTarget test the result for null before using it.
bgpicinfo *Stack() {
    return CurrentOutput();
}

// The rectangle shown at once, or listed on the display while an off-screen BGPic is the output.
void ShowRect(vmstateinfo *vm, const rectinfo &r) {
    if (r.width <= 0 || r.height <= 0) return;
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return;
    if (OffScreenBGPicOutput()) {
        AddDirtyRect(&display->dirty, r.x, r.y, r.width, r.height, 1);
    } else {
        RefreshDisplayRect(vm, display, r.x, r.y, r.width, r.height);
    }
}

// Every live rectangle of the library's list shown, unless an off-screen BGPic is the output.
void ShowDirtyRects(vmstateinfo *vm) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display || OffScreenBGPicOutput()) return;
    RefreshDirtyRects(vm, display, &DirtyRects);
}

// The target check and the layer of argument n.
int32_t FindTargetLayer(vmstateinfo *vm, int n, qvLayer **layer) {
    // The output is checked before the argument, so a script drawing to the wrong place hears
    // about that rather than about a missing layer.
    if (int32_t error = CheckLayerTarget()) return error;
    return GetLayerArg(vm, n, Stack(), layer);
}

int32_t SwapLayerPositions(vmstateinfo *vm, int32_t p1, int32_t p2) {
    bgpicinfo *bgpic = Stack();
    qvLayer *a = GetLayerByIndex(bgpic, p1), *b = GetLayerByIndex(bgpic, p2);
    if (!a || !b) return ERR_LAYERRANGE;
    bgpic->layerschanged = 1;
    // Both numbers may lead to the same layer; there is then nothing to relink or show.
    if (a == b) return 0;
    // Swapped by relinking: b goes where a stood, then a where b stood.
    const int32_t pa = GetLayerIndex(bgpic, a), pb = GetLayerIndex(bgpic, b);
    MoveLayerToZPos(bgpic, b, pa);
    MoveLayerToZPos(bgpic, a, pb);
    rectinfo ra{}, rb{};
    GetLayerBounds(vm, a, nullptr, &ra);
    GetLayerBounds(vm, b, nullptr, &rb);
    auto inside = [bgpic](const rectinfo &r) {
        // The sums are made in 64 bits because a far-off layer could overflow 32, for instance x
        // 2147483000 with width 1000.
        return int64_t{r.x} + r.width > 0 && r.x < bgpic->width && int64_t{r.y} + r.height > 0 &&
               r.y < bgpic->height;
    };
    if (!inside(ra) || !inside(rb)) return 0;
    UnionRects(&ra, rb);
    ShowRect(vm, ra);
    return 0;
}

}  // namespace

// Adds a layer of the given type at a position counted from 1, where 0 stands for the end. On an
// error, and for a video layer even on success, out is left null.
int32_t InsertLayerAt(vmstateinfo *vm, int32_t position, int32_t type, const qvidinfo *id, int32_t x,
                      int32_t y, int32_t norefresh, int32_t hidden, qvLayer **out) {
    if (out) *out = nullptr;
    if (int32_t error = CheckLayerTarget()) return error;
    if (position < 0) return ERR_INVINSERT;
    bgpicinfo *bgpic = Stack();
    const int32_t count = CountLayers(bgpic);
    // With three layers, 0 and 9 both become 4, the place after the last. The number has to be
    // settled here because it also serves to find the new layer again below.
    if (position == 0 || (count > 0 && position > count + 1)) position = count + 1;
    // Hidden layers are asked for through the options; the layer stack scales for the display itself.
    const int32_t flags = ADDLAYER_CALLERDRAWS;
    transforminfo T;
    displayoptionsinfo O;
    GetDefaultTransform(&T);
    GetDefaultDisplayOptions(&O);
    O.hidden = hidden;
    switch (type) {
        case LAYER_BRUSH: {
            brushinfo *brush = nullptr;
            if (int32_t error = FindBrush(vm, id, &brush, 0)) return error;
            // Special coordinates depend on the object's size and on the picture's base size, so
            // they can be resolved only once the brush has been found.
            x = ResolveSpecialX(x, brush->width, bgpic->basewidth, 0);
            y = ResolveSpecialY(y, brush->height, bgpic->baseheight, 0);
            if (int32_t error =
                    InsertObjectLayer(vm, LAYER_BRUSH, id, 0, 0, 0, x, y, brush->width, brush->height, &T, &O,
                                      nullptr, nullptr, nullptr, position, flags))
                return error;
            break;
        }
        case LAYER_ANIM: {
            animinfo *anim = nullptr;
            if (int32_t error = FindAnim(id, &anim, 0)) return error;
            // DisplayObject has no position parameter of its own in this call; the place in the
            // stack travels in the display options.
            O.insertpos = position;
            showcallerinfo caller{};
            caller.T = &T;
            caller.O = &O;
            // The animation is only prepared here, and the coordinates are passed on unresolved.
            // Drawing is left to the common RefreshLayer below, so norefresh and hidden apply as
            // they do for brushes.
            if (int32_t error = DisplayObject(vm, SHOW_ANIM, id, nullptr, 0, 0, 0, x, y, 0, 0, 0, 0,
                                              SHOW_PREPAREONLY, &caller))
                return error;
            break;
        }
        case LAYER_TEXTOBJECT: {
            textobjectinfo *object = nullptr;
            if (int32_t error = FindTextObject(vm, id, &object, 0)) return error;
            const int32_t w = object->width, h = object->height;
            x = ResolveSpecialX(x, w, bgpic->basewidth, 0);
            y = ResolveSpecialY(y, h, bgpic->baseheight, 0);
            if (int32_t error =
                    InsertTextObjectLayer(vm, id, x, y, w, h, x, y, w, h, &T, &O, position, flags))
                return error;
            break;
        }
        case LAYER_VIDEO:
            if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
            // Leaves before the common ending, so norefresh is not consulted for a video.
            return InsertVideoLayer(vm, id, x, y, position, hidden);
        default:
            return ERR_WRONGUSAGE;
    }
    // The insert calls do not hand back the layer, so it is fetched by the position it was given.
    qvLayer *layer = GetLayerByIndex(bgpic, position);
    if (!layer) return ERR_LAYERRANGE;
    if (!norefresh && !hidden) RefreshLayer(vm, bgpic, layer, 0);
    if (out) *out = layer;
    return 0;
}

namespace {

// Showing and hiding share one path: the flag changes and the layer is repositioned, which also
// notes what must be redrawn.
int32_t ShowHideLayers(vmstateinfo *vm, int32_t x, int32_t y, int32_t hide) {
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    bgpicinfo *bgpic = Stack();
    if (!hide) {
        const layeriteminfo *base = layer->base;
        // Coordinates from 95001 to 104999 go to RepositionLayer untouched, while others are
        // resolved here against the layer's base size and anchor. So 95000 is resolved and 95001
        // is not.
        if (x < 95001 || x > 104999)
            x = ResolveSpecialX(x, base->basewidth, bgpic->basewidth, layer->T.anchorx);
        if (y < 95001 || y > 104999)
            y = ResolveSpecialY(y, base->baseheight, bgpic->baseheight, layer->T.anchory);
    }
    bgpic->layerschanged = 1;
    const bool offscreen = OffScreenBGPicOutput();
    // Rectangles left by an earlier command would otherwise be shown again.
    DirtyRects.count = 0;
    // Set before the repositioning, so that call already sees the layer in its new state.
    layer->hidden = hide;
    // Off screen no list is passed, since there is nothing to show at once.
    RepositionLayer(vm, bgpic, layer, nullptr, x, y, 0, 0, offscreen ? nullptr : &DirtyRects);
    if (!offscreen) ShowDirtyRects(vm);
    return 0;
}

// With keep set, the layers go but their picture stays on the display; without it, the area is
// redrawn from the bare BGPic.
int32_t RemoveAllLayers(vmstateinfo *vm, int32_t keep) {
    if (int32_t error = CheckLayerTarget()) return error;
    bgpicinfo *bgpic = Stack();
    displayarrayinfo *display = CurrentDisplay();
    // The whole stack is checked before anything is freed, so one busy or locked layer refuses the
    // command and leaves the stack complete.
    for (qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next) {
        if (IsUsedByAsyncDraw(l)) return ERR_REMADLAYER;
        if (IsObjectHeld(vm, l)) return ERR_LOCKEDOBJ;
    }
    const bool offscreen = OffScreenBGPicOutput();
    // Keeping the picture needs a place where it is visible, so an off-screen BGPic qualifies only
    // when it is also the one shown.
    if (offscreen && keep && display->shownbgpic != bgpic) return ERR_WRONGUSAGE;
    if (!bgpic) return 0;
    bgpic->layerschanged = 1;
    // The layers are painted into the second bitmap and copied to the display's own before they
    // are freed, as afterwards there would be nothing to paint. Sprites are left out so they do
    // not become part of the kept picture. If either bitmap is missing, the plain removal below is
    // used.
    if (keep && display->displaybitmap && display->seconddisplaybitmap) {
        RedrawDisplayRect(vm, display, bgpic, display->seconddisplaybitmap, 0, 0, bgpic->width, bgpic->height,
                          REDRAW_NOSPRITES);
        BlitBitMap(display->seconddisplaybitmap, 0, 0, display->displaybitmap, 0, 0, bgpic->width,
                   bgpic->height);
        FreeAllLayers(vm, bgpic, 1);
        return 0;
    }
    FreeAllLayers(vm, bgpic, 1);
    if (offscreen) {
        // Only a BGPic that is being shown has an area to update, and here the update is merely
        // listed.
        if (display->shownbgpic == bgpic) AddDirtyRect(&display->dirty, 0, 0, bgpic->width, bgpic->height, 1);
    } else if (display->shownbgpic == bgpic) {
        RefreshDisplayRect(vm, display, 0, 0, bgpic->width, bgpic->height);
    }
    return 0;
}

// ---- Commands ----

int Undo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    const int32_t type = CheckIntegerArg(vm, 1);
    // With a single argument the id stays all zero.
    const qvidinfo id = GetStackTop(vm) >= 2 ? GetObjectIDArg(vm, 2) : qvidinfo{};
    const int32_t level = GetOptionalIntegerArg(vm, 3, 1), norefresh = GetOptionalIntegerArg(vm, 4, 0);
    bgpicinfo *bgpic = Stack();
    // Flagged before the attempt, so it is set even when UndoLayer reports an error.
    if (bgpic) bgpic->layerschanged = 1;
    return UndoLayer(vm, bgpic, type, &id, level, norefresh, nullptr, nullptr, nullptr, nullptr);
}

int EnableLayersCommand(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return EnableDisplayLayers(CurrentDisplay());
}

int DisableLayers(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return ERR_WRONGUSAGE;
    // The checks come before any change, so a refused switch leaves videos running and layers on.
    if (HasAsyncDrawOnDisplay(display)) return ERR_LAYERSWITCH;
    if (display->outputkind != OUTPUT_DISPLAY) return ERR_LAYERSON;
    if (display->layerscaled) return ERR_NODISLAYERS;
    // Only playback ends here. The layers stay linked in the BGPic, as this command frees none of
    // them.
    if (bgpicinfo *bgpic = Stack())
        for (qvLayer *l = bgpic->layers.first; l; l = l->next)
            if (l->type == LAYER_VIDEO) StopLayerVideo(vm, l);
    display->layers = 0;
    return 0;
}

int SwapLayers(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvLayer *a = nullptr, *b = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &a)) return error;
    if (int32_t error = GetLayerArg(vm, 2, Stack(), &b)) return error;
    // Refused here although SwapLayerPositions would accept it as doing nothing, so a script
    // naming one layer twice gets an error.
    if (a == b) return ERR_WRONGUSAGE;
    // Names have been resolved to layers by now, so both are turned back into the positions the
    // swap works with.
    return SwapLayerPositions(vm, GetLayerIndex(Stack(), a), GetLayerIndex(Stack(), b));
}

int InsertLayerCommand(vmstateinfo *vm) {
    CheckArgs(vm, 5, 6, 0, 0);
    const int32_t position = CheckIntegerArg(vm, 1), type = CheckIntegerArg(vm, 2);
    const qvidinfo id = GetObjectIDArg(vm, 3);
    const int32_t x = CheckIntegerArg(vm, 4), y = CheckIntegerArg(vm, 5);
    return InsertLayerAt(vm, position, type, &id, x, y, 0, GetOptionalIntegerArg(vm, 6, 0), nullptr);
}

int ShowLayer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    return ShowHideLayers(vm, GetOptionalIntegerArg(vm, 2, POSITION_KEEP),
                          GetOptionalIntegerArg(vm, 3, POSITION_KEEP), 0);
}

int HideLayer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    return ShowHideLayers(vm, POSITION_KEEP, POSITION_KEEP, 1);
}

int RemoveLayer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    // A layer still in use by an asynchronous draw or held by someone else must not be deleted
    // under them; both tests precede any change.
    if (IsUsedByAsyncDraw(layer)) return ERR_REMADLAYER;
    if (IsObjectHeld(vm, layer)) return ERR_LOCKEDOBJ;
    bgpicinfo *bgpic = Stack();
    const bool offscreen = OffScreenBGPicOutput();
    DirtyRects.count = 0;
    // The layer pointer is not used again after this call.
    DeleteLayer(vm, bgpic, layer, 0, nullptr, nullptr, nullptr, nullptr, offscreen ? nullptr : &DirtyRects,
                1);
    // Needs no condition of its own because it does nothing while an off-screen BGPic is the
    // output.
    ShowDirtyRects(vm);
    bgpic->layerschanged = 1;
    return 0;
}

// Runs the style engine on (copy of argument 1, the table on top of the stack) and drops both again.
int RunStyleShortcut(vmstateinfo *vm) {
    // Below the script's arguments: the layer, then the table.
    InsertStackValue(vm, 1);
    // For a scale the stack goes from layer, w, h, table to table, layer, w, h after the first
    // insert. Argument 1 is therefore at index 2 now, and its copy ends up as layer, table, layer,
    // w, h.
    PushStackValue(vm, 2);
    InsertStackValue(vm, 1);
    const int32_t error = ApplyLayerStyles(vm, 2, 0);
    // Runs on failure as well, so the caller's stack is restored either way. The table slides down
    // to index 1 once the layer copy is gone, hence the same index twice.
    RemoveStackValue(vm, 1);
    RemoveStackValue(vm, 1);
    return error;
}

// A style shortcut: the keys take arguments 2, 3 ... in turn, "smoothscale" the argument after them when
// it is given.
int StyleShortcut(vmstateinfo *vm, std::initializer_list<const char *> keys, bool smooth) {
    // The layer itself counts as argument 1. ScaleLayer has two keys, so count is 3 and a fourth
    // argument is the optional smoothscale.
    const int count = int(keys.size()) + 1;
    CheckArgs(vm, count, smooth ? count + 1 : count, 0, 0);
    PushNewTable(vm);
    // The new table is already on the stack and must not be mistaken for an argument.
    if (smooth && GetStackTop(vm) - 1 > count) {
        PushStackValue(vm, count + 1);
        SetFieldFromTop(vm, "smoothscale");
    }
    int n = 2;
    for (const char *key : keys) {
        // Arguments are addressed from the bottom of the stack, so the table and values pushed
        // above them do not shift their numbers.
        PushStackValue(vm, n++);
        SetFieldFromTop(vm, key);
    }
    return RunStyleShortcut(vm);
}

int SetLayerTransparency(vmstateinfo *vm) {
    return StyleShortcut(vm, {"transparency"}, false);
}
int SetLayerTint(vmstateinfo *vm) {
    // The order of the keys is the order of the script's arguments: argument 2 fills tintcolor and
    // argument 3 fills tint.
    return StyleShortcut(vm, {"tintcolor", "tint"}, false);
}
int ScaleLayer(vmstateinfo *vm) {
    return StyleShortcut(vm, {"width", "height"}, true);
}
int RotateLayer(vmstateinfo *vm) {
    return StyleShortcut(vm, {"rotate"}, true);
}
int SetLayerAnchor(vmstateinfo *vm) {
    return StyleShortcut(vm, {"anchorx", "anchory"}, false);
}

int TransformLayer(vmstateinfo *vm) {
    CheckArgs(vm, 5, 6, 0, 0);
    PushNewTable(vm);
    // One is taken off for the style table just pushed, which leaves the number of script
    // arguments.
    if (GetStackTop(vm) - 1 >= 6) {
        PushStackValue(vm, 6);
        SetFieldFromTop(vm, "smoothscale");
    }
    // A second table, nested in the first, receives the four matrix values. Arguments 2 to 5 go to
    // indices 0 to 3.
    PushNewTable(vm);
    for (int i = 0; i < 4; i++) {
        PushStackValue(vm, i + 2);
        // The value is on top, so -2 is the inner table right below it.
        SetTableIndexRaw(vm, -2, i);
    }
    SetFieldFromTop(vm, "transform");
    return RunStyleShortcut(vm);
}

// A table is handed on as the filters to set, while the number 0 asks for them to be cleared.
// Another number is refused, so it cannot be taken for a filter choice.
int SetLayerFilter(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    PushNewTable(vm);
    if (GetValueType(vm, 2) == VT_TABLE) {
        PushStackValue(vm, 2);
        SetFieldFromTop(vm, "filters");
    } else if (CheckNumberArg(vm, 2) == 0) {
        PushNumber(vm, 1);
        SetFieldFromTop(vm, "clearfilters");
    } else {
        return ERR_WRONGUSAGE;
    }
    return RunStyleShortcut(vm);
}

int FreeLayers(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    // Keeping the picture is the default here; RemoveLayers differs only in passing 0.
    return RemoveAllLayers(vm, GetOptionalIntegerArg(vm, 1, 1));
}

int RemoveLayers(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return RemoveAllLayers(vm, 0);
}

int SetLayerName(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t position = CheckIntegerArg(vm, 1);
    const char *name = CheckStringArg(vm, 2, nullptr);
    if (int32_t error = CheckLayerTarget()) return error;
    bgpicinfo *bgpic = Stack();
    const int32_t count = CountLayers(bgpic);
    // A position below 1 means the last layer, so a script can name the one it has just added.
    if (position < 1) position = count;
    qvLayer *layer = GetLayerByIndex(bgpic, position);
    if (!layer) return ERR_LAYERRANGE;
    // An empty name takes the layer's name away, so the layer can then be reached by position
    // only.
    if (!name[0]) {
        FreeMemory(layer->name);
        layer->name = nullptr;
        return 0;
    }
    // The new name is judged without the layer's own, which stays when the new one is refused.
    char *old = layer->name;
    layer->name = nullptr;
    if (int32_t error = AssignLayerName(bgpic, layer, name)) {
        layer->name = old;
        return error;
    }
    // The old string is released only now, because a refusal above still needs it to put back.
    FreeMemory(old);
    return 0;
}

// The target place may be given as another layer's name, which stands for the position that layer
// holds at the time of the call.
int SetLayerZPos(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvLayer *layer = nullptr;
    if (int32_t error = CheckLayerTarget()) return error;
    bgpicinfo *bgpic = Stack();
    int32_t position = 0;
    if (GetValueType(vm, 2) == VT_STRING) {
        position = FindLayerByName(bgpic, GetStringValue(vm, 2));
        // Positions start at 1, so 0 can mean that no layer has this name.
        if (!position) {
            SetErrorString(GetStringValue(vm, 2));
            return ERR_FINDLAYER;
        }
    } else {
        position = CheckIntegerArg(vm, 2);
    }
    if (int32_t error = GetLayerArg(vm, 1, bgpic, &layer)) return error;
    // 0 is let through and means the end of the stack. Asking for the place the layer already
    // holds is an error rather than a silent success.
    if (position < 0 || position == GetLayerIndex(bgpic, layer)) return ERR_WRONGUSAGE;
    // The picture is flagged and redrawn only when the list was really relinked.
    if (MoveLayerToZPos(bgpic, layer, position)) {
        bgpic->layerschanged = 1;
        RefreshLayer(vm, bgpic, layer, 0);
    }
    return 0;
}

int LayerToFront(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    bgpicinfo *bgpic = Stack();
    const int32_t count = CountLayers(bgpic), p = GetLayerIndex(bgpic, layer);
    // By default the layer trades places with the topmost one; with 0 it is lifted out and the
    // others close up. In A B C D, bringing B forward gives A D C B by swapping and A C D B by
    // moving.
    if (GetOptionalIntegerArg(vm, 2, 1)) return p == count ? 0 : SwapLayerPositions(vm, p, count);
    if (MoveLayerToZPos(bgpic, layer, 0)) {
        bgpic->layerschanged = 1;
        RefreshLayer(vm, bgpic, layer, 0);
    }
    return 0;
}

int LayerToBack(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    bgpicinfo *bgpic = Stack();
    const int32_t p = GetLayerIndex(bgpic, layer);
    // The mirror of LayerToFront. Sending C back in A B C D gives C B A D by swapping and C A B D
    // by moving.
    if (GetOptionalIntegerArg(vm, 2, 1)) return p == 1 ? 0 : SwapLayerPositions(vm, p, 1);
    if (MoveLayerToZPos(bgpic, layer, 1)) {
        bgpic->layerschanged = 1;
        RefreshLayer(vm, bgpic, layer, 0);
    }
    return 0;
}

int LayerExists(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    if (int32_t error = CheckLayerTarget()) return error;
    // The search yields a position, which is reduced to 1 or 0 so that the script gets a plain yes
    // or no.
    PushNumber(vm, FindLayerByName(Stack(), name) ? 1 : 0);
    return 1;
}

int TranslateLayer(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    const int32_t dx = CheckIntegerArg(vm, 2), dy = CheckIntegerArg(vm, 3);
    bgpicinfo *bgpic = Stack();
    bgpic->layerschanged = 1;
    // No dirty list is passed and nothing is shown afterwards, unlike in ShowHideLayers; any
    // drawing is up to the called function.
    RepositionLayer(vm, bgpic, layer, nullptr, dx, dy, 0, 3, nullptr);
    return 0;
}

int SelectLayer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    // The layer is passed on by position even when the script gave a name, so both forms look the
    // same to SelectOutputTarget.
    const qvidinfo id{GetLayerIndex(Stack(), layer), nullptr};
    // The script's arguments 2 and 3 change places here: argument 3 is passed first.
    return SelectOutputTarget(vm, SELECT_LAYER, &id, OUTPUT_BRUSH, GetOptionalIntegerArg(vm, 3, 0),
                              GetOptionalIntegerArg(vm, 2, 0), GetOptionalIntegerArg(vm, 4, 0));
}

int CreateLayer(vmstateinfo *vm) {
    CheckArgs(vm, 4, 5, 0, 0);
    const int32_t x = CheckIntegerArg(vm, 1), y = CheckIntegerArg(vm, 2);
    const int32_t width = CheckIntegerArg(vm, 3), height = CheckIntegerArg(vm, 4);
    if (int32_t error = CheckLayerTarget()) return error;
    int32_t alpha = 0, mask = 0, clear = 0, frames = 0, color = 0;
    if (GetStackTop(vm) >= 5) {
        CheckTableArg(vm, 5);
        GetTableFieldInt(vm, 5, "alphachannel", &alpha, nullptr);
        GetTableFieldInt(vm, 5, "mask", &mask, nullptr);
        GetTableFieldInt(vm, 5, "clear", &clear, nullptr);
        GetTableFieldInt(vm, 5, "frames", &frames, nullptr);
        GetTableFieldColor(vm, 5, "color", &color, nullptr);
    }
    // Mask and alpha channel exclude each other, and asking for both is refused before anything is
    // created.
    if (frames < 0 || (mask && alpha)) return ERR_WRONGUSAGE;
    // Any positive frame count makes an animation layer; 0, the default, makes a brush layer.
    if (frames > 0)
        return CreateAnimLayer(vm, x, y, width, height, frames, uint32_t(color), mask, alpha, clear);
    const int32_t planes = (mask ? BLANK_MASK : alpha ? BLANK_ALPHA : 0) | (clear ? BLANK_CLEAR : 0);
    // An automatic id: each layer made here shows a brush of its own.
    qvidinfo id{0, reinterpret_cast<void *>(1)};
    brushinfo *brush = nullptr;
    if (int32_t error = CreateBlankBrush(&id, width, height, uint32_t(color), planes, nullptr, &brush))
        return error;
    // The layer comes from showing the brush. If that fails the brush is deleted again, since the
    // script has no id with which it could do so itself.
    if (int32_t error = DisplayBrushAt(vm, &brush->header.id, x, y, 0)) {
        DeleteBrush(vm, &brush->header.id, 0);
        return error;
    }
    // Marked only after the brush is on display; the failing path above deletes it instead.
    brush->freed = 1;
    return 0;
}

int ModifyLayerFrames(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    // Other layer types have no frames to change, so they are turned away before the remaining
    // arguments are read.
    if (layer->type != LAYER_ANIM) return ERR_NOANMLAYER;
    return ChangeAnimLayerFrames(vm, layer, CheckIntegerArg(vm, 2), GetOptionalIntegerArg(vm, 3, 0));
}

// Searches from the top of the stack down, so where layers overlap the uppermost one is reported.
// Only the drawn rectangle counts; mask and alpha are not looked at.
int GetLayerAtPos(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t x = CheckIntegerArg(vm, 1), y = CheckIntegerArg(vm, 2);
    if (int32_t error = CheckLayerTarget()) return error;
    bgpicinfo *bgpic = Stack();
    // Only the shown picture of a layer-scaled display has its layers drawn at the window's size.
    if (const displayarrayinfo *display = ScalingDisplay(bgpic)) {
        // The script's point is moved to the scale of the drawn layers. With scalex 2, a point at
        // x 10 is compared as x 20.
        x = TruncateSaturated(x * display->scalex);
        y = TruncateSaturated(y * display->scaley);
    }
    // Starts at the last position and falls by one with each step back, so it stays in line with
    // the layer being tested.
    int32_t position = CountLayers(bgpic);
    for (qvLayer *l = bgpic ? bgpic->layers.last : nullptr; l; l = l->prev, position--) {
        const layeriteminfo *item = l->current;
        // The right and lower edges are exclusive: drawnx 100 with drawnwidth 50 covers 100 to
        // 149. The sums are 64-bit so a layer far to the right cannot wrap around.
        if (!item || x < item->drawnx || int64_t{x} >= int64_t{item->drawnx} + item->drawnwidth ||
            y < item->drawny || int64_t{y} >= int64_t{item->drawny} + item->drawnheight)
            continue;
        PushNumber(vm, position);
        PushString(vm, l->name ? l->name : "");
        return 2;
    }
    // Nothing was hit. The script still gets two values, and 0 is not a position a layer can have.
    PushNumber(vm, 0);
    PushString(vm, "");
    return 2;
}

// Notes the layer's bounds before and after a shadow or border change and shows their union.
void ChangeLayerDecoration(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, int32_t on, auto change) {
    bgpic->layerschanged = 1;
    rectinfo r{};
    // Must be measured before the change, or the area the old shadow or border covered would be
    // lost and could stay visible.
    GetLayerBounds(vm, layer, nullptr, &r);
    change();
    // Switching on may enlarge the layer, so the new bounds are joined in. When switching off, the
    // old bounds alone are used.
    if (on) {
        rectinfo now{};
        GetLayerBounds(vm, layer, nullptr, &now);
        UnionRects(&r, now);
    }
    ShowRect(vm, r);
}

int SetLayerShadow(vmstateinfo *vm) {
    CheckArgs(vm, 2, 7, 0, 0);
    const int32_t on = CheckIntegerArg(vm, 2);
    const uint32_t colour =
        uint32_t(GetStackTop(vm) >= 3 ? Number32BitView(CheckNumberArg(vm, 3)) : 0x80000000);
    const double radius = GetOptionalNumberArg(vm, 4, 5);
    const int32_t size = GetOptionalIntegerArg(vm, 5, 4), direction = GetOptionalIntegerArg(vm, 6, 3);
    // Follows the radius unless given: the default radius 5 yields a sigma of about 1.67.
    const double sigma = GetOptionalNumberArg(vm, 7, radius / 3);
    // These limits hold even when the shadow is being turned off, and they are tested before the
    // layer is looked up.
    if (!std::isfinite(radius) || !std::isfinite(sigma) || radius < 1 || size < 0 || !(sigma > 0))
        return ERR_WRONGUSAGE;
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    // Turning off what is already off ends here, without flagging the stack as changed or
    // redrawing.
    if (!on && !layer->shadow.on) return 0;
    ChangeLayerDecoration(vm, Stack(), layer, on, [&] {
        // The cached shadow was made with the previous settings, so it is dropped before they are
        // replaced.
        FreeLayerShadowCache(layer);
        layer->shadow.on = on ? 1 : 0;
        // Switching off leaves the stored colour, size and radius alone. Switching on overwrites
        // them all, taking defaults for omitted arguments rather than the earlier values.
        if (on) {
            layer->shadow.color = colour, layer->shadow.size = size, layer->shadow.direction = direction;
            layer->shadow.radius = radius, layer->shadow.sigma = sigma;
        }
    });
    return 0;
}

int SetLayerBorder(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    const int32_t on = CheckIntegerArg(vm, 2);
    const uint32_t colour = uint32_t(GetStackTop(vm) >= 3 ? Number32BitView(CheckNumberArg(vm, 3)) : 0);
    const int32_t size = GetOptionalIntegerArg(vm, 4, 2);
    // The default is 2. Zero and negative sizes are refused even when the border is being switched
    // off.
    if (size <= 0) return ERR_WRONGUSAGE;
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    if (!on && !layer->border.on) return 0;
    ChangeLayerDecoration(vm, Stack(), layer, on, [&] {
        FreeLayerBorderCache(layer);
        // The shadow cache goes along with the border's, so a shadow built for the old border is
        // not used again.
        FreeLayerShadowCache(layer);
        layer->border.on = on ? 1 : 0;
        if (on) layer->border.color = colour, layer->border.size = size;
    });
    return 0;
}

int DumpLayers(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    const int32_t which = GetOptionalIntegerArg(vm, 1, 0);
    if (int32_t error = CheckLayerTarget()) return error;
    bgpicinfo *bgpic = Stack();
    PrintLayerDump(bgpic, which);
    return 0;
}

// The video layers' commands: the gate, then the operation on a VIDEO layer; seek and volume read their
// value from argument 2.
int VideoLayerCommand(vmstateinfo *vm, int32_t operation) {
    // Only these two operations carry a value; the others must be called with the layer alone and
    // pass 0 on.
    const bool valued = operation == VIDEOLAYER_SEEK || operation == VIDEOLAYER_VOLUME;
    CheckArgs(vm, valued ? 2 : 1, valued ? 2 : 1, 6, 0);
    qvLayer *layer = nullptr;
    if (int32_t error = FindTargetLayer(vm, 1, &layer)) return error;
    // Tested before argument 2 is read, so a layer of another type is reported ahead of an
    // unsuitable value.
    if (layer->type != LAYER_VIDEO) return ERR_BADLAYERTYPE;
    int32_t value = 0;
    if (operation == VIDEOLAYER_SEEK) value = CheckIntegerArg(vm, 2);
    if (operation == VIDEOLAYER_VOLUME)
        value = TruncateSaturated(GetNumberOrPercentArg(vm, 2, 64, 0, nullptr));
    return VideoLayerOperation(vm, layer, operation, value);
}
int PlayLayer(vmstateinfo *vm) {
    return VideoLayerCommand(vm, VIDEOLAYER_PLAY);
}
int StopLayer(vmstateinfo *vm) {
    return VideoLayerCommand(vm, VIDEOLAYER_STOP);
}
int PauseLayer(vmstateinfo *vm) {
    return VideoLayerCommand(vm, VIDEOLAYER_PAUSE);
}
int ResumeLayer(vmstateinfo *vm) {
    return VideoLayerCommand(vm, VIDEOLAYER_RESUME);
}
int SeekLayer(vmstateinfo *vm) {
    return VideoLayerCommand(vm, VIDEOLAYER_SEEK);
}
int SetLayerVolume(vmstateinfo *vm) {
    return VideoLayerCommand(vm, VIDEOLAYER_VOLUME);
}

int SetLayerStyle(vmstateinfo *vm) {
    CheckArgs(vm, 2, 0, 0, 0);
    // The stack top is the argument count, so a longer argument list reaches the style engine in
    // full; the shortcuts pass 2 instead.
    return ApplyLayerStyles(vm, GetStackTop(vm), 0);
}

int GetLayerStyle(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return PushLayerStyle(vm);
}

int Collision(vmstateinfo *vm) {
    // Three is the shortest form, a kind with two layers or sprites. A pair of brushes needs 7
    // arguments and a pair of boxes 9, which the readers in TestCollision fetch themselves.
    CheckArgs(vm, 3, 0, 0, 0);
    int32_t result = 0;
    if (int32_t error = TestCollision(vm, &result)) return error;
    PushNumber(vm, result);
    return 1;
}

// 44 names on 43 handlers.
constexpr commandinfo LayerCommands[] = {
    {"Undo", Undo},
    {"EnableLayers", EnableLayersCommand},
    {"DisableLayers", DisableLayers},
    {"SwapLayers", SwapLayers},
    {"InsertLayer", InsertLayerCommand},
    {"ShowLayer", ShowLayer},
    {"HideLayer", HideLayer},
    {"RemoveLayer", RemoveLayer},
    {"SetLayerTransparency", SetLayerTransparency},
    {"SetLayerLight", SetLayerTint},
    {"SetLayerTint", SetLayerTint},
    {"AddMove", AddMove},
    {"ClearMove", ClearMove},
    {"DoMove", DoMove},
    {"NextFrame", NextFrame},
    {"FreeLayers", FreeLayers},
    {"SetLayerName", SetLayerName},
    {"Collision", Collision},
    {"DumpLayers", DumpLayers},
    {"ScaleLayer", ScaleLayer},
    {"RotateLayer", RotateLayer},
    {"SetLayerStyle", SetLayerStyle},
    {"GetLayerStyle", GetLayerStyle},
    {"TransformLayer", TransformLayer},
    {"SetLayerAnchor", SetLayerAnchor},
    {"LayerExists", LayerExists},
    {"SetLayerZPos", SetLayerZPos},
    {"TranslateLayer", TranslateLayer},
    {"SelectLayer", SelectLayer},
    {"CreateLayer", CreateLayer},
    {"ModifyLayerFrames", ModifyLayerFrames},
    {"GetLayerAtPos", GetLayerAtPos},
    {"SetLayerShadow", SetLayerShadow},
    {"SetLayerFilter", SetLayerFilter},
    {"SetLayerBorder", SetLayerBorder},
    {"LayerToFront", LayerToFront},
    {"LayerToBack", LayerToBack},
    {"PlayLayer", PlayLayer},
    {"StopLayer", StopLayer},
    {"PauseLayer", PauseLayer},
    {"ResumeLayer", ResumeLayer},
    {"SeekLayer", SeekLayer},
    {"SetLayerVolume", SetLayerVolume},
    {"RemoveLayers", RemoveLayers},
    {nullptr, nullptr},
};

}  // namespace

int32_t CheckLayerTarget() {
    return CheckLayerOutput(CurrentDisplay());
}

// Returns 0 without a display too, so a caller that needs one has to test for it separately.
int32_t OffScreenBGPicOutput() {
    const displayarrayinfo *display = CurrentDisplay();
    return display && display->outputkind == OUTPUT_BGPIC ? 1 : 0;
}

// The type of the value decides: a number is a position, a string is a name even if it consists of
// digits. On failure the layer is null and, except for a position out of range, the error slot
// says which name or argument was at fault.
int32_t GetLayerArg(vmstateinfo *vm, int n, bgpicinfo *bgpic, qvLayer **layer) {
    *layer = nullptr;
    switch (GetValueType(vm, n)) {
        case VT_NUMBER: {
            *layer = GetLayerByIndex(bgpic, CheckIntegerArg(vm, n));
            return *layer ? 0 : ERR_LAYERRANGE;
        }
        case VT_STRING: {
            const char *name = GetStringValue(vm, n);
            if (int32_t p = FindLayerByName(bgpic, name)) {
                *layer = GetLayerByIndex(bgpic, p);
                return 0;
            }
            SetErrorString(name);
            return ERR_FINDLAYER;
        }
        default:
            SetErrorNumber(n);
            return ERR_STRORNUM;
    }
}

// Relinks the layer and returns 1, or returns 0 if it was already at the requested end. It neither
// flags the stack as changed nor redraws; both are left to the caller.
int32_t MoveLayerToZPos(bgpicinfo *bgpic, qvLayer *layer, int32_t position) {
    const int32_t p = GetLayerIndex(bgpic, layer), count = CountLayers(bgpic);
    if (position == 1 && p == 1) return 0;
    if (position == 0 && p == count) return 0;
    // 0, negative numbers and positions beyond the last layer all mean the end of the stack.
    if (position == 0 || position < 0 || position > count) {
        UnlinkLayer(bgpic, layer);
        AppendLayer(bgpic, layer);
        return 1;
    }
    // The layer is taken out first, so the position counts among the others. Moving A to 3 in A B
    // C D leaves B C D and then gives B C A D, with A in third place.
    UnlinkLayer(bgpic, layer);
    InsertLayer(bgpic, layer, position);
    return 1;
}

// Hands out the same list the commands here use, not a copy. Its storage exists only between
// InitLayersLibrary and FreeLayersLibrary.
rectctrlinfo *LayerDirtyList() {
    return &DirtyRects;
}

int InitLayersLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, LayerCommands, 0);
    if (RegisterCommandTable(LayerCommands, "layers")) return ERR_MEM;
    if (AllocDirtyList(&DirtyRects, DIRTY_CAPACITY)) return ERR_MEM;
    // From here on a failure has to release what was set up before it, because the function
    // reports an error and the list's storage would otherwise leak.
    if (int error = AddLayerAttributeAnswer()) {
        FreeDirtyList(&DirtyRects);
        return error;
    }
    // Undoes the two earlier steps in reverse order.
    if (int error = InitLayerMoves()) {
        RemoveLayerAttributeAnswer();
        FreeDirtyList(&DirtyRects);
        return error;
    }
    // The last two steps report no result, so they come after everything that can fail and need no
    // undoing.
    InstallLayerStyles();
    InstallLayerTargets();
    return 0;
}

void FreeLayersLibrary(vmstateinfo *vm) {
    // The targets were installed last and go first. The dirty list was allocated before the other
    // parts and is released after them, so it outlasts them all.
    RemoveLayerTargets();
    FreeLayerMoves(vm);
    RemoveLayerStyles(vm);
    RemoveLayerAttributeAnswer();
    FreeDirtyList(&DirtyRects);
}

}  // namespace qv
