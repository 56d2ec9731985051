// The graphics library's registration, its state, and its command and constant tables.
#include "graphics/library/gfxlib.h"

#include "graphics/asyncdraw.h"
#include "graphics/clipregion.h"
#include "graphics/displayoptions.h"
#include "graphics/drawsettings.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/loaders/imagecache.h"
#include "graphics/safeblit.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/registry.h"

namespace qv {

namespace {

// Declared ahead because InitGraphicsLibrary uses the table, which is defined near the end of the
// file. The array has no size here, so code that walks it has to stop at the closing null row.
extern const commandinfo GRAPHICS_COMMANDS[];
void RegisterGraphicsConstants(vmstateinfo *vm);

// The runtime tags this library answers. The getter and the setter both test against these two
// names, so a new tag needs a branch in each of them.
enum : int { TAG_MASKMODE = 4, TAG_ALPHAINTENSITY = 6 };

}  // namespace

// Runs the start-up steps in order and stops at the first one that reports a failure; the steps
// after it are then not run. A result of 0 means that all of them succeeded.
int InitGraphicsLibrary(vmstateinfo *vm) {
    // Comes before any registration, so when this allocation fails no command, constant or object
    // list of the library has been registered yet.
    if (AllocSafeBltState()) return ERR_MEM;
    ResetDefaultDisplayOptions();
    // The graphics core gets a function instead of the pointer list itself, so it can have the
    // images dropped without knowing how pointers are kept. FreeGraphicsLibrary takes the function
    // back.
    SetPointerImageReleaser(ReleasePointerImagesOfList);
    RegisterCommands(vm, nullptr, GRAPHICS_COMMANDS, 0);
    // The same table is handed over a second time, now under the library's name. It has static
    // storage, so its address stays valid after this function returns.
    if (RegisterCommandTable(GRAPHICS_COMMANDS, "graphics")) return ERR_MEM;
    RegisterGraphicsConstants(vm);
    // Each list is registered by the address of its head variable, not by the head's current
    // value, because the head changes whenever the first object is added or removed. Treating it
    // as a plain void pointer relies on every record type starting with the common object header
    // and link, the same layout that NewListedObject uses when it appends. The chain stops at the
    // first failure, and each failure is reported as ERR_MEM.
    if (RegisterObjectList(reinterpret_cast<void **>(&ClipRegionList)) ||
        RegisterObjectList(reinterpret_cast<void **>(&AsyncDrawList)) ||
        RegisterObjectList(reinterpret_cast<void **>(&PointerList)))
        return ERR_MEM;
    // The last step's result becomes the result of the whole initialisation, so a failure to add
    // the attribute answers fails the start-up as well.
    return AddGraphicsAttributeAnswers();
}

// Undoes what InitGraphicsLibrary set up and frees the objects scripts have left behind. It needs
// a VM that is still alive, because freeing a pointer also frees the script data attached to it.
void FreeGraphicsLibrary(vmstateinfo *vm) {
    FreeImageCache();
    FreeClipRegions(vm);
    // Clears the whole list, including pointers that a display still shows and those that were
    // marked freed and waiting for the next SetPointer.
    FreePointers(vm);
    // By now the list is empty and each pointer's image has been freed with its record, so the
    // core has nothing left to ask for. Clearing the function keeps it from calling back into a
    // library that has shut down.
    SetPointerImageReleaser(nullptr);
    FreeSafeBltState();
    RemoveGraphicsAttributeAnswers();
}

// The settings are global, so the VM isn't needed. For a tag that isn't handled the result is 0
// and *out keeps its old value, so a caller must look at the result before using it.
int GraphicsTagGetter(vmstateinfo *, int tag, int *out) {
    if (tag == TAG_MASKMODE)
        *out = DrawSettings.maskmode;
    else if (tag == TAG_ALPHAINTENSITY)
        *out = DrawSettings.alphaintensity;
    else
        return 0;
    return 1;
}

// Stores the value as given, where GraphicsTagGetter reads it back: setting tag 6 to 128 makes the
// getter answer 128. Other tags change nothing and return 0.
int GraphicsTagSetter(vmstateinfo *, int tag, int value) {
    if (tag == TAG_MASKMODE)
        DrawSettings.maskmode = value;
    else if (tag == TAG_ALPHAINTENSITY)
        DrawSettings.alphaintensity = value;
    else
        return 0;
    return 1;
}

namespace {

// Rows without a function are skipped.
constexpr commandinfo GRAPHICS_COMMANDS[] = {
    {"Red", Red},
    {"Green", Green},
    {"Blue", Blue},
    {"RGB", RGB},
    {"ARGB", ARGB},
    {"MovePointer", MovePointer},
    {"HidePointer", HidePointer},
    {"SetPointer", SetPointer},
    {"ShowPointer", ShowPointer},
    {"GetAttribute", GetAttribute},
    {"GetPen", GetPen},
    {"VWait", VWait},
    {"SetFPSLimit", SetFPSLimit},
    {"GetFPSLimit", GetFPSLimit},
    {"IsPicture", IsPicture},
    {"GetRealColor", GetRealColor},
    {"SaveSnapshot", SaveSnapshot},
    {"MixRGB", MixRGB},
    {"CreateClipRegion", CreateClipRegion},
    {"SetClipRegion", SetClipRegion},
    {"FreeClipRegion", FreeClipRegion},
    {"CreatePointer", CreatePointer},
    {"FreePointer", FreePointer},
    {"AsyncDrawFrame", AsyncDrawFrame},
    {"CancelAsyncDraw", CancelAsyncDraw},
    {"FinishAsyncDraw", FinishAsyncDraw},
    {"DumpVideoTime", DumpVideoTime},
    {"GetRandomColor", GetRandomColor},
    {"SetDrawTagsDefault", SetDrawTagsDefault},
    {"BeginRefresh", BeginRefresh},
    {"EndRefresh", EndRefresh},
    {"Intersection", Intersection},
    {nullptr, nullptr},
};
// Counts the closing null row too, hence 33 for 32 commands. RegisterCommandTable is passed no row
// count, so that last row must remain. Adding or removing a command means changing both the number
// and the message.
static_assert(sizeof GRAPHICS_COMMANDS / sizeof GRAPHICS_COMMANDS[0] == 33, "the library has 32 commands");

// Values are unique just within a group of related names: ANIM, ATTRBGPIC and CONICAL are all 4,
// and SHAPE and MASK are both 28. A number alone therefore doesn't tell which name a script used.
// The position names from CENTER to BOTTOMOUT are large negative numbers in steps of 10000, far
// from usual coordinates. NOCOLOR and NOTRANSPARENCY are 0xFFFFFFFF, the value GetPen gives when
// there is no palette. The value field has to hold that as well as negative numbers, so a 32-bit
// integer would not do.
constexpr constantinfo GRAPHICS_CONSTANTS[] = {
    {"ATTRWIDTH", nullptr, 0},
    {"ATTRHEIGHT", nullptr, 1},
    {"ATTRMAXWIDTH", nullptr, 2},
    {"ATTRMAXHEIGHT", nullptr, 3},
    {"ATTRBGPIC", nullptr, 4},
    {"ATTRTRANSPARENTCOLOR", nullptr, 5},
    {"ATTRLAYERS", nullptr, 6},
    {"ATTRXPOS", nullptr, 7},
    {"ATTRYPOS", nullptr, 8},
    {"ATTRTYPE", nullptr, 9},
    {"ATTRVISIBLE", nullptr, 10},
    {"ATTRNUMFRAMES", nullptr, 11},
    {"ATTRCURFRAME", nullptr, 12},
    {"ATTRLAYERID", nullptr, 13},
    {"ATTRDURATION", nullptr, 14},
    {"ATTRPITCH", nullptr, 15},
    {"ATTRHASMASK", nullptr, 16},
    {"ATTRHASALPHA", nullptr, 17},
    {"ATTRPOSITION", nullptr, 18},
    {"ATTRFORMAT", nullptr, 19},
    {"ATTRBITRATE", nullptr, 20},
    {"ATTRCURSORX", nullptr, 21},
    {"ATTRCURSORY", nullptr, 22},
    {"ATTRONSCREEN", nullptr, 23},
    {"ATTRBORDERLEFT", nullptr, 24},
    {"ATTRBORDERTOP", nullptr, 25},
    {"ATTRBORDERRIGHT", nullptr, 26},
    {"ATTRBORDERBOTTOM", nullptr, 27},
    {"ATTRHOSTWIDTH", nullptr, 28},
    {"ATTRHOSTHEIGHT", nullptr, 29},
    {"ATTRFONTASCENDER", nullptr, 30},
    {"ATTRFONTDESCENDER", nullptr, 31},
    {"ATTRFONTNAME", nullptr, 32},
    {"ATTRFONTSIZE", nullptr, 33},
    {"ATTRFONTSCALABLE", nullptr, 34},
    {"ATTRFONTAA", nullptr, 35},
    {"ATTRTEXT", nullptr, 36},
    {"ATTRFRAMEDELAY", nullptr, 37},
    {"ATTRPOINTER", nullptr, 38},
    {"ATTRCLIPREGION", nullptr, 39},
    {"ATTRSTATE", nullptr, 40},
    {"ATTRACTIVE", nullptr, 41},
    {"ATTRMODE", nullptr, 42},
    {"ATTRSCALEMODE", nullptr, 43},
    {"ATTRSCALEWIDTH", nullptr, 44},
    {"ATTRSCALEHEIGHT", nullptr, 45},
    {"ATTRBORDERLESS", nullptr, 46},
    {"ATTRFIXED", nullptr, 47},
    {"ATTRSIZEABLE", nullptr, 48},
    {"ATTRNOHIDE", nullptr, 49},
    {"ATTRNOMODESWITCH", nullptr, 50},
    {"ATTRTITLE", nullptr, 51},
    {"ATTRMARGINLEFT", nullptr, 52},
    {"ATTRMARGINRIGHT", nullptr, 53},
    {"ATTROUTPUTDEVICE", nullptr, 54},
    {"ATTRDOUBLEBUFFER", nullptr, 55},
    {"ATTRHOSTDEPTH", nullptr, 56},
    {"ATTRSIZE", nullptr, 57},
    {"ATTRFUNCTION", nullptr, 58},
    {"ATTRUSERDATA", nullptr, 59},
    {"ATTRCOUNT", nullptr, 60},
    {"ATTRNOCLOSE", nullptr, 61},
    {"ATTRGROUP", nullptr, 62},
    {"ATTRMASKMODE", nullptr, 63},
    {"ATTRALPHAINTENSITY", nullptr, 64},
    {"ATTRRAWXPOS", nullptr, 65},
    {"ATTRRAWYPOS", nullptr, 66},
    {"ATTRRAWWIDTH", nullptr, 67},
    {"ATTRRAWHEIGHT", nullptr, 68},
    {"ATTRLAYERSON", nullptr, 69},
    {"ATTRORIENTATION", nullptr, 70},
    {"ATTRKEYBOARD", nullptr, 71},
    {"ATTRCANSEEK", nullptr, 72},
    {"ATTRHARDWARE", nullptr, 73},
    {"ATTRZPOS", nullptr, 74},
    {"ATTRDRIVER", nullptr, 75},
    {"ATTRPUBSCREEN", nullptr, 76},
    {"ATTRDENSITY", nullptr, 77},
    {"ATTRXDPI", nullptr, 78},
    {"ATTRYDPI", nullptr, 79},
    {"ATTRNUMSUBSONGS", nullptr, 80},
    {"ATTRCURSUBSONG", nullptr, 81},
    {"ATTRID", nullptr, 82},
    {"ATTRPLAYING", nullptr, 83},
    {"ATTRPAUSED", nullptr, 84},
    {"ATTRDISPLAY", nullptr, 85},
    {"ATTRMONITOR", nullptr, 86},
    {"ATTRADAPTER", nullptr, 87},
    {"ATTRMENU", nullptr, 88},
    {"ATTRHOSTMONITORS", nullptr, 89},
    {"ATTRXSERVER", nullptr, 90},
    {"ATTRLOADER", nullptr, 91},
    {"ATTRMAXIMIZED", nullptr, 92},
    {"ATTRHOSTTITLEBARHEIGHT", nullptr, 93},
    {"ATTRHOSTTASKBAR", nullptr, 94},
    {"ATTRSPRITES", nullptr, 95},
    {"ATTRHOSTSCALEX", nullptr, 96},
    {"ATTRHOSTSCALEY", nullptr, 97},
    {"ATTRNUMENTRIES", nullptr, 98},
    {"ATTRSTANDARD", nullptr, 99},
    {"ATTRHOSTSCALE", nullptr, 100},
    {"CENTER", nullptr, -100000},
    {"LEFT", nullptr, -90000},
    {"RIGHT", nullptr, -80000},
    {"TOP", nullptr, -70000},
    {"BOTTOM", nullptr, -60000},
    {"LEFTOUT", nullptr, -50000},
    {"RIGHTOUT", nullptr, -40000},
    {"TOPOUT", nullptr, -30000},
    {"BOTTOMOUT", nullptr, -20000},
    {"BRUSH", nullptr, 3},
    {"TEXTOBJECT", nullptr, 8},
    {"DISPLAY", nullptr, 21},
    {"BGPIC", nullptr, 1},
    {"ANIM", nullptr, 4},
    {"BRUSHPART", nullptr, 12},
    {"BGPICPART", nullptr, 13},
    {"PRINT", nullptr, 11},
    {"TEXTOUT", nullptr, 9},
    {"LAYER", nullptr, 22},
    {"HIDEBRUSH", nullptr, 23},
    {"INSERTBRUSH", nullptr, 24},
    {"HIDELAYER", nullptr, 25},
    {"UNDO", nullptr, 10},
    {"REMOVELAYER", nullptr, 26},
    {"NOTRANSPARENCY", nullptr, 4294967295},
    {"USELAYERPOSITION", nullptr, 100000},
    {"NORMALSPEED", nullptr, -1},
    {"FASTSPEED", nullptr, -2},
    {"SLOWSPEED", nullptr, -3},
    {"KEEPASPRAT", nullptr, 100000},
    {"LINEAR", nullptr, 2},
    {"NEXTFRAME", nullptr, 29},
    {"SNAPWINDOW", nullptr, 0},
    {"SNAPDISPLAY", nullptr, 1},
    {"SNAPDESKTOP", nullptr, 2},
    {"SHAPE", nullptr, 28},
    {"NONE", nullptr, -1},
    {"SPRITE", nullptr, 32},
    {"NEXTFRAME2", nullptr, 34},
    {"CLIPREGION", nullptr, 35},
    {"POINTER", nullptr, 36},
    {"STDPTR_SYSTEM", nullptr, 0},
    {"STDPTR_BUSY", nullptr, 1},
    {"STDPTR_CUSTOM", nullptr, 2},
    {"ASYNCDRAW", nullptr, 37},
    {"ADF_FX", nullptr, 0},
    {"ADF_MOVEOBJECT", nullptr, 1},
    {"ADF_ANIM", nullptr, 2},
    {"DEFAULTSPEED", nullptr, -4},
    {"ANMFMT_GIF", nullptr, 0},
    {"ANMFMT_MJPEG", nullptr, 1},
    {"DOUBLEBUFFER", nullptr, 38},
    {"MASK", nullptr, 28},
    {"ALPHACHANNEL", nullptr, 30},
    {"MEMORY", nullptr, 39},
    {"EVENTHANDLER", nullptr, 40},
    {"INTERVAL", nullptr, 41},
    {"TIMEOUT", nullptr, 42},
    {"FONT", nullptr, 43},
    {"FILE", nullptr, 44},
    {"DIRECTORY", nullptr, 45},
    {"BRUSH_VS_BOX", nullptr, 46},
    {"LAYER_VS_BOX", nullptr, 47},
    {"SPRITE_VS_BOX", nullptr, 48},
    {"SPRITE_VS_BRUSH", nullptr, 58},
    {"VECTORPATH", nullptr, 49},
    {"IMAGETYPE_RASTER", nullptr, 0},
    {"IMAGETYPE_VECTOR", nullptr, 1},
    {"RADIAL", nullptr, 3},
    {"CONICAL", nullptr, 4},
    {"VIDEO", nullptr, 50},
    {"NOCOLOR", nullptr, 4294967295},
    {"MOVELIST", nullptr, 51},
    {"ANIMSTREAM", nullptr, 52},
    {"TIMER", nullptr, 53},
    {"CLIENT", nullptr, 54},
    {"SERVER", nullptr, 55},
    {"UDPOBJECT", nullptr, 56},
    {"VIDDRV_OS", nullptr, 0},
    {"VIDDRV_QUARVELLE", nullptr, 1},
    {"MENU", nullptr, 57},
    {"NATIVE", nullptr, -110000},
    {"JUSTIFIED", nullptr, -110001},
    {"ICON", nullptr, 59},
    {"IMGFMT_BMP", nullptr, 0},
    {"IMGFMT_PNG", nullptr, 1},
    {"IMGFMT_JPEG", nullptr, 2},
    {"IMGFMT_GIF", nullptr, 3},
    {"IMGFMT_ILBM", nullptr, 4},
    {"IMGFMT_TIFF", nullptr, 5},
    {"IMGFMT_NATIVE", nullptr, 6},
    {"IMGFMT_PLUGIN", nullptr, 7},
    {"IMGFMT_UNKNOWN", nullptr, 8},
    {"SERIAL", nullptr, 60},
    {nullptr, nullptr, 0},
};
// The closing null row is counted here as well: 195 constants and one terminator.
static_assert(sizeof GRAPHICS_CONSTANTS / sizeof GRAPHICS_CONSTANTS[0] == 196,
              "the library has 195 constants");

// Defined after the table because PackedConstants takes the table itself as a template argument.
// That needs a constexpr array whose definition has been seen, so rows cannot be added at run
// time.
void RegisterGraphicsConstants(vmstateinfo *vm) {
    RegisterBuiltinConstants(vm, PackedConstants<GRAPHICS_CONSTANTS>);
}

}  // namespace

}  // namespace qv
