// The transitionfx library: the commands that show a BGPic, a brush, a text object, a BGPic part or a layer
// with an effect, hide, remove or undo a layer with one, clear the screen with one, and pick a random type;
// and the effect type constants.
#include "transitions/library/transitionfxlib.h"

#include "graphics/displayrecords.h"
#include "graphics/layerrecords.h"
#include "images/bgpic.h"
#include "images/fills.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/registry.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/vm.h"
#include "records/display.h"
#include "scene/layerstack.h"
#include "transitions/effect.h"
#include "transitions/effecttypes.h"

namespace qv {

namespace {

int32_t IntArg(vmstateinfo *vm, int n) {
    return TruncateSaturated(CheckNumberArg(vm, n));
}

int32_t OptionalIntArg(vmstateinfo *vm, int n, int32_t def) {
    return TruncateSaturated(GetOptionalNumberArg(vm, n, def));
}

bool IsTableArg(vmstateinfo *vm, int n) {
    return GetStackTop(vm) == n && GetValueType(vm, n) == VT_TABLE;
}

// The effect tail from argument n on: an option table as the last argument, or type (unless typed is
// false), speed and parameter. Returns the table's index, or 0 when the tail is numbers.
int ReadEffectTail(vmstateinfo *vm, int n, effectinfo *r, bool typed = true) {
    if (IsTableArg(vm, n)) {
        ReadTransitionOptions(vm, n, r);
        return n;
    }
    if (typed) r->type = OptionalIntArg(vm, n++, FXTYPE_RANDOM);
    r->speed = OptionalIntArg(vm, n, -1);
    r->parameter = OptionalIntArg(vm, n + 1, FXPARAM_RANDOM);
    r->undolevel = 1;
    return 0;
}

// Runs the request again while a display resize asks for a restart.
int Run(effectinfo *r) {
    int32_t result;
    do {
        r->restart = 0;
        result = RunTransition(r);
    } while (result == 0 && r->restart);
    return result == 1 ? 1 : result;
}

// DisplayBrushFX and DisplayTextObjectFX (id, x, y [, type, speed, parameter | table]).
int ShowObjectFX(vmstateinfo *vm, int32_t kind) {
    CheckArgs(vm, 3, 6, 0, 0);
    effectinfo r{};
    r.context = vm;
    r.kind = kind;
    r.objectid = GetObjectIDArg(vm, 1);
    r.x = IntArg(vm, 2);
    r.y = IntArg(vm, 3);
    ReadEffectTail(vm, 4, &r);
    return Run(&r);
}

int DisplayBrushFX(vmstateinfo *vm) {
    return ShowObjectFX(vm, FXKIND_BRUSH);
}

int DisplayTextObjectFX(vmstateinfo *vm) {
    return ShowObjectFX(vm, FXKIND_TEXTOBJECT);
}

// DisplayTransitionFX(id [, type, speed, parameter | table])
int DisplayTransitionFX(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    effectinfo r{};
    r.context = vm;
    r.kind = FXKIND_BGPIC;
    r.objectid = GetObjectIDArg(vm, 1);
    r.bgpicx = r.bgpicy = FXPOSITION_NOTGIVEN;
    if (int t = ReadEffectTail(vm, 2, &r)) {
        if (r.async) return ERR_WRONGUSAGE;
        ReadBGPicPosition(vm, t, CurrentDisplay(), &r.bgpicx, &r.bgpicy);
    }
    return Run(&r);
}

// DisplayBGPicPartFX(id, x, y, width, height [, type, speed, parameter, dx, dy, layers | table]): the part
// at x, y of the BGPic, placed at dx, dy (default: where it is in the BGPic).
int DisplayBGPicPartFX(vmstateinfo *vm) {
    CheckArgs(vm, 5, 11, 0, 0);
    effectinfo r{};
    r.context = vm;
    r.kind = FXKIND_BGPICPART;
    r.objectid = GetObjectIDArg(vm, 1);
    r.x = r.partx = IntArg(vm, 2);
    r.y = r.party = IntArg(vm, 3);
    r.width = IntArg(vm, 4);
    r.height = IntArg(vm, 5);
    if (!ReadEffectTail(vm, 6, &r)) {
        r.x = OptionalIntArg(vm, 9, r.partx);
        r.y = OptionalIntArg(vm, 10, r.party);
        r.layersoption = OptionalIntArg(vm, 11, 0);
    }
    const displayarrayinfo *display = CurrentDisplay();
    if (r.layersoption && (!display || !display->layers)) return ERR_WRONGUSAGE;
    return Run(&r);
}

// ClearScreen(type [, colour, speed, parameter | table]): a transition to a BGPic of one colour that goes
// away once another BGPic replaces it.
int ClearScreen(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    effectinfo r{};
    r.context = vm;
    r.kind = FXKIND_BGPIC;
    r.bgpicx = r.bgpicy = FXPOSITION_NOTGIVEN;
    const int32_t type = IntArg(vm, 1);
    const auto colour = static_cast<uint32_t>(OptionalIntArg(vm, 2, 0));
    // After the colour come speed and parameter, or a table; the type is always argument 1.
    if (ReadEffectTail(vm, 3, &r, false) && r.async) return ERR_WRONGUSAGE;
    r.type = type;
    bgpicinfo *output = CurrentOutput();
    if (!output) return ERR_WRONGUSAGE;
    qvidinfo id{0, vm};
    if (int32_t error = CreateColorBGPic(&id, output->basewidth, output->baseheight, colour & 0xFFFFFF))
        return error;
    r.objectid = id;
    const int result = Run(&r);
    DeleteBGPic(vm, &id, 0);
    return result;
}

// The layer that argument n names in the current output's stack: its number, or its name.
int LayerNumberArg(vmstateinfo *vm, int n, int32_t *number) {
    switch (GetValueType(vm, n)) {
        case VT_NUMBER:
            *number = IntArg(vm, n);
            return 0;
        case VT_STRING: {
            const char *name = GetStringValue(vm, n);
            bgpicinfo *stack = CurrentOutput();
            *number = stack ? FindLayerByName(stack, name) : 0;
            if (*number) return 0;
            SetErrorString(name);
            return ERR_FINDLAYER;
        }
        default:
            SetErrorNumber(n);
            return ERR_STRORNUM;
    }
}

// ShowLayerFX, HideLayerFX, RemoveLayerFX (layer [, type, speed, parameter | table]).
int LayerFX(vmstateinfo *vm, int32_t kind) {
    CheckArgs(vm, 1, 4, 0, 0);
    effectinfo r{};
    r.context = vm;
    r.kind = kind;
    r.reverse = kind != FXKIND_LAYER;
    if (int error = LayerNumberArg(vm, 1, &r.objectid.number)) return error;
    const int t = ReadEffectTail(vm, 2, &r);
    if (t && kind == FXKIND_LAYER) {
        GetTableFieldInt(vm, t, "bgpicemu", &r.bgpicemu, nullptr);
        if (r.bgpicemu) {
            qvidinfo id{};
            int found = 0;
            // It answers 1 for a field it took (a bad one raises): not an error code.
            GetTableFieldID(vm, t, "bgpic", &id, &found);
            if (!found) return ERR_MISSINGPARAMTR;
            if (int error = FindBGPic(vm, &id, &r.emulatedbgpic, 0)) return error;
            r.emulatedbgpic->layerschanged = 0;
        }
    }
    return Run(&r);
}

int ShowLayerFX(vmstateinfo *vm) {
    return LayerFX(vm, FXKIND_LAYER);
}
int HideLayerFX(vmstateinfo *vm) {
    return LayerFX(vm, FXKIND_HIDELAYER);
}
int RemoveLayerFX(vmstateinfo *vm) {
    return LayerFX(vm, FXKIND_REMOVELAYER);
}

// UndoFX(object type, id [, type, speed, parameter, undolevel | table]): removes, with the effect, the
// undolevel-th layer from the top that shows the object as the script drew it.
int UndoFX(vmstateinfo *vm) {
    CheckArgs(vm, 2, 6, 0, 0);
    const displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->layers) return ERR_NOLAYERS;
    effectinfo r{};
    r.context = vm;
    r.kind = FXKIND_REMOVELAYER;
    r.reverse = 1;
    r.undotype = IntArg(vm, 1);
    const qvidinfo id = GetObjectIDArg(vm, 2);
    if (!ReadEffectTail(vm, 3, &r)) r.undolevel = OptionalIntArg(vm, 6, 1);
    bgpicinfo *stack = CurrentOutput();
    int32_t number = CountLayers(stack), matches = 0;
    for (qvLayer *l = stack ? stack->layers.last : nullptr; l; l = l->prev, number--) {
        if (l->type != r.undotype || l->sourceid.number != id.number || l->sourceid.handle != id.handle)
            continue;
        if (++matches == r.undolevel) break;
    }
    if (matches != r.undolevel || number < 1) return ERR_FINDARRAY;
    r.objectid = {number, nullptr};
    return Run(&r);
}

// GetRandomFX(flag): a random type; with a non-zero flag only types that brushes and layers can run.
int GetRandomFX(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushNumber(vm, PickRandomEffectType(IntArg(vm, 1) == 0));
    return 1;
}

constexpr commandinfo TransitionCommands[] = {
    {"DisplayBrushFX", DisplayBrushFX},
    {"DisplayTextObjectFX", DisplayTextObjectFX},
    {"DisplayTransitionFX", DisplayTransitionFX},
    {"DisplayBGPicPartFX", DisplayBGPicPartFX},
    {"ClearScreen", ClearScreen},
    {"GetRandomFX", GetRandomFX},
    {"ShowLayerFX", ShowLayerFX},
    {"HideLayerFX", HideLayerFX},
    {"RemoveLayerFX", RemoveLayerFX},
    {"UndoFX", UndoFX},
    {nullptr, nullptr},
};

constexpr constantinfo TransitionConstants[] = {
    {"HSTRIPES", nullptr, 0},
    {"HSTRIPES2", nullptr, 1},
    {"HSTRIPES4", nullptr, 2},
    {"HSTRIPES8", nullptr, 3},
    {"HSTRIPES16", nullptr, 4},
    {"HSTRIPES32", nullptr, 5},
    {"HSTRIPES64", nullptr, 6},
    {"VSTRIPES", nullptr, 7},
    {"VSTRIPES2", nullptr, 8},
    {"VSTRIPES4", nullptr, 9},
    {"VSTRIPES8", nullptr, 10},
    {"VSTRIPES16", nullptr, 11},
    {"VSTRIPES32", nullptr, 12},
    {"VSTRIPES64", nullptr, 13},
    {"HBLINDS8", nullptr, 14},
    {"HBLINDS16", nullptr, 15},
    {"HBLINDS32", nullptr, 16},
    {"HBLINDS64", nullptr, 17},
    {"HBLINDS128", nullptr, 18},
    {"VBLINDS8", nullptr, 19},
    {"VBLINDS16", nullptr, 20},
    {"VBLINDS32", nullptr, 21},
    {"VBLINDS64", nullptr, 22},
    {"VBLINDS128", nullptr, 23},
    {"VOPENCURTAIN", nullptr, 24},
    {"VCLOSECURTAIN", nullptr, 25},
    {"HOPENCURTAIN", nullptr, 26},
    {"HCLOSECURTAIN", nullptr, 27},
    {"BARS", nullptr, 28},
    {"QUARTERS", nullptr, 29},
    {"REVEALLEFT", nullptr, 30},
    {"REVEALRIGHT", nullptr, 31},
    {"REVEALTOP", nullptr, 32},
    {"REVEALBOTTOM", nullptr, 33},
    {"VLINES2", nullptr, 34},
    {"HLINES2", nullptr, 35},
    {"HLINES", nullptr, 36},
    {"VLINES", nullptr, 37},
    {"RECTCENTER", nullptr, 38},
    {"RECTNORTH", nullptr, 39},
    {"RECTNORTHEAST", nullptr, 40},
    {"RECTEAST", nullptr, 41},
    {"RECTSOUTHEAST", nullptr, 42},
    {"RECTSOUTH", nullptr, 43},
    {"RECTSOUTHWEST", nullptr, 44},
    {"RECTWEST", nullptr, 45},
    {"RECTNORTHWEST", nullptr, 46},
    {"SCROLLLEFT", nullptr, 47},
    {"SCROLLWEST", nullptr, 47},
    {"SCROLLRIGHT", nullptr, 48},
    {"SCROLLEAST", nullptr, 48},
    {"SCROLLTOP", nullptr, 49},
    {"SCROLLNORTH", nullptr, 49},
    {"SCROLLBOTTOM", nullptr, 50},
    {"SCROLLSOUTH", nullptr, 50},
    {"SCROLLNORTHEAST", nullptr, 51},
    {"SCROLLSOUTHEAST", nullptr, 52},
    {"SCROLLSOUTHWEST", nullptr, 53},
    {"SCROLLNORTHWEST", nullptr, 54},
    {"STRETCHLEFT", nullptr, 55},
    {"STRETCHRIGHT", nullptr, 56},
    {"STRETCHTOP", nullptr, 57},
    {"STRETCHBOTTOM", nullptr, 58},
    {"HSTRETCHCENTER", nullptr, 59},
    {"VSTRETCHCENTER", nullptr, 60},
    {"ZOOMCENTER", nullptr, 61},
    {"ZOOMNORTH", nullptr, 62},
    {"ZOOMNORTHEAST", nullptr, 63},
    {"ZOOMEAST", nullptr, 64},
    {"ZOOMSOUTHEAST", nullptr, 65},
    {"ZOOMSOUTH", nullptr, 66},
    {"ZOOMSOUTHWEST", nullptr, 67},
    {"ZOOMWEST", nullptr, 68},
    {"ZOOMNORTHWEST", nullptr, 69},
    {"HFLOWTOP", nullptr, 70},
    {"HFLOWBOTTOM", nullptr, 71},
    {"VFLOWLEFT", nullptr, 72},
    {"VFLOWRIGHT", nullptr, 73},
    {"HOPENGATE", nullptr, 74},
    {"HCLOSEGATE", nullptr, 75},
    {"VOPENGATE", nullptr, 76},
    {"VCLOSEGATE", nullptr, 77},
    {"PUSHLEFT", nullptr, 78},
    {"PUSHRIGHT", nullptr, 79},
    {"PUSHTOP", nullptr, 80},
    {"PUSHBOTTOM", nullptr, 81},
    {"PUZZLE", nullptr, 82},
    {"DIAGONAL", nullptr, 83},
    {"ROLLTOP", nullptr, 84},
    {"ROLLLEFT", nullptr, 85},
    {"WALLPAPERTOP", nullptr, 86},
    {"WALLPAPERLEFT", nullptr, 87},
    {"RECTBACKCENTER", nullptr, 88},
    {"RECTBACKNORTH", nullptr, 89},
    {"RECTBACKNORTHEAST", nullptr, 90},
    {"RECTBACKEAST", nullptr, 91},
    {"RECTBACKSOUTHEAST", nullptr, 92},
    {"RECTBACKSOUTH", nullptr, 93},
    {"RECTBACKSOUTHWEST", nullptr, 94},
    {"RECTBACKWEST", nullptr, 95},
    {"RECTBACKNORTHWEST", nullptr, 96},
    {"CLOCKWIPE", nullptr, 97},
    {"STAR", nullptr, 98},
    {"HSTRANGEPUSH", nullptr, 99},
    {"VSTRANGEPUSH", nullptr, 100},
    {"SLIDELEFT", nullptr, 101},
    {"SLIDERIGHT", nullptr, 102},
    {"SLIDETOP", nullptr, 103},
    {"SLIDEBOTTOM", nullptr, 104},
    {"SPIRAL", nullptr, 105},
    {"SWISS", nullptr, 106},
    {"QUADRECT", nullptr, 107},
    {"HSPLIT", nullptr, 108},
    {"VSPLIT", nullptr, 109},
    {"UPNDOWN", nullptr, 110},
    {"CARDTOP", nullptr, 111},
    {"CARDBOTTOM", nullptr, 112},
    {"SUN", nullptr, 114},
    {"CROSSFADE", nullptr, 115},
    {"FADE", nullptr, 116},
    {"BLEND", nullptr, 117},
    {"ZOOMIN", nullptr, 118},
    {"ZOOMOUT", nullptr, 119},
    {"CRUSHLEFT", nullptr, 120},
    {"CRUSHRIGHT", nullptr, 121},
    {"CRUSHTOP", nullptr, 122},
    {"CRUSHBOTTOM", nullptr, 123},
    {"VFLIPCOIN", nullptr, 124},
    {"VLOWFLIPCOIN", nullptr, 125},
    {"HFLIPCOIN", nullptr, 126},
    {"HLOWFLIPCOIN", nullptr, 127},
    {"TURNDOWNTOP", nullptr, 128},
    {"TURNDOWNBOTTOM", nullptr, 129},
    {"TURNDOWNLEFT", nullptr, 130},
    {"TURNDOWNRIGHT", nullptr, 131},
    {"PIXELZOOM1", nullptr, 132},
    {"PIXELZOOM2", nullptr, 133},
    {"WATER1", nullptr, 134},
    {"WATER2", nullptr, 135},
    {"WATER3", nullptr, 136},
    {"WATER4", nullptr, 137},
    {"STRUDEL", nullptr, 138},
    {"DISSOLVE", nullptr, 139},
    {"RANDOMEFFECT", nullptr, 140},
    {"RANDOMPARAMETER", nullptr, -1},
    {nullptr, nullptr, 0},
};

}  // namespace

const constantinfo *TransitionConstantTable() {
    return UnpackedConstants<TransitionConstants>();
}

int InitTransitionLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, TransitionCommands, 0);
    if (RegisterCommandTable(TransitionCommands, "transitionfx")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<TransitionConstants>);
    return 0;
}

}  // namespace qv
