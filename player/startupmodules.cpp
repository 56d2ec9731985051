// The module table: every script library's start, free and runtime-tag functions, in the order the start
// routine initialises them. A library that is built fills its row here (and its target joins qv_startup's
// dependencies); rows of libraries that do not exist yet stay empty and are skipped.
#include "applet/declared.h"
#include "display/events/eventlib.h"
#include "draw/library/drawlibrary.h"
#include "draw/library/vectorgraphics.h"
#include "draw/shapes/shaperender.h"
#include "draw/text/lineinput.h"
#include "draw/text/textlib.h"
#include "graphics/library/gfxlib.h"
#include "graphics/loaders/imagecache.h"
#include "images/appicons.h"
#include "images/bgpiclib.h"
#include "images/brushlib.h"
#include "images/fills.h"
#include "images/iconcommands.h"
#include "kernel/charset/charset.h"
#include "kernel/declared.h"
#include "media/anim/library/animlib.h"
#include "media/sound/library/soundlib.h"
#include "media/video/library/videolib.h"
#include "net/arexx/arexxlib.h"
#include "net/networklib.h"
#include "net/serial/seriallib.h"
#include "player/startup.h"
#include "player/startupservices.h"
#include "scene/library/layerslib.h"
#include "scene/motion/moveobject.h"
#include "scene/sprite/spritelib.h"
#include "system/dos/doslib.h"
#include "system/math/mathlib.h"
#include "system/memblock/memblock.h"
#include "system/string/stringlib.h"
#include "system/system/library.h"
#include "transitions/library/transitionfxlib.h"

namespace qv {

namespace {
// The declared displays' option tables carry their gradients in the keys the fills read.
int InitBGPic(vmstateinfo *vm) {
    DeclaredServices.pushgradientfields = PushGradientFields;
    return InitBGPicLibrary(vm);
}
// Declared brushes share decoded pictures through the image cache, which the declared objects free.
int InitBrush(vmstateinfo *vm) {
    DeclaredServices.freeimagecache = FreeImageCache;
    return InitBrushLibrary(vm);
}
// The application's icons are built once the declared objects exist.
int BuildAppIcons(vmstateinfo *) {
    return BuildApplicationIcons(1);
}
int InitIcon(vmstateinfo *vm) {
    DeclaredServices.buildapplicationicons = BuildAppIcons;
    return InitIconLibrary(vm);
}
// The line editor's cursor is a box of the shape renderer, filled in the text colour.
int32_t DrawEditorCursor(vmstateinfo *vm, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t colour) {
    drawstyleinfo style{};
    style.fillstyle = FILLCOLOR;
    transforminfo T;
    displayoptionsinfo O;
    GetDefaultTransform(&T);
    GetDefaultDisplayOptions(&O);
    int32_t levels[4] = {};
    return DrawBoxShape(vm, nullptr, 0, &style, x, y, width, height, colour, levels, &T, &O, 0);
}
// Declared fonts open once the default font is current.
int InitText(vmstateinfo *vm) {
    DeclaredServices.opendefaultfont = OpenDefaultFont;
    SetLineInputCursorDrawer(DrawEditorCursor);
    return InitTextLibrary(vm);
}
}  // namespace

const moduleinfo ModuleTable[MODULE_COUNT] = {
    {"string", InitStringLibrary, nullptr, nullptr, nullptr, nullptr},
    {"math", InitMathLibrary, nullptr, nullptr, nullptr, nullptr},
    {"graphics", InitGraphicsLibrary, FreeGraphicsLibrary, nullptr, GraphicsTagSetter, GraphicsTagGetter},
    {"draw", InitDrawLibrary, FreeDrawLibrary, nullptr, nullptr, nullptr},
    {"moveobject", InitMoveObjectLibrary, nullptr, nullptr, nullptr, nullptr},
    {"dos", InitDosLibrary, FreeDosLibrary, nullptr, nullptr, nullptr},
    {"event", InitEventLibrary, FreeEventLibrary, nullptr, nullptr, nullptr},
    {"system", InitSystemLibrary, FreeSystemObjects, nullptr, nullptr, nullptr},
    {"layers", InitLayersLibrary, FreeLayersLibrary, nullptr, nullptr, nullptr},
    {"text", InitText, FreeTextLibrary, nullptr, nullptr, nullptr},
    {"anim", InitAnimLibrary, FreeAnimLibrary, nullptr, nullptr, nullptr},
    {"display", InitDisplayModule, FreeDisplayModule, nullptr, nullptr, nullptr},
    {"sound", InitSoundLibrary, FreeAllSounds, StopAllAudio, SetSoundTag, nullptr},
    {"brush", InitBrush, FreeBrushLibrary, nullptr, nullptr, nullptr},
    {"bgpic", InitBGPic, FreeBGPicLibrary, nullptr, nullptr, nullptr},
    {"transitionfx", InitTransitionLibrary, nullptr, nullptr, nullptr, nullptr},
    {"sprite", InitSpriteLibrary, FreeSpriteLibrary, nullptr, nullptr, nullptr},
    {"memblock", InitMemBlockLibrary, FreeAllMemBlocks, nullptr, nullptr, nullptr},
    {"vectorgraphics", InitVectorGraphicsLibrary, FreeVectorGraphicsLibrary, nullptr, nullptr, nullptr},
    {"icon", InitIcon, FreeIconLibrary, nullptr, nullptr, nullptr},
    {"serial", InitSerialLibrary, FreeAllSerialPorts, nullptr, nullptr, nullptr},
    {"network", InitNetworkLibrary, FreeNetworkLibrary, nullptr, nullptr, nullptr},
    {"video", InitVideoLibrary, FreeVideoLibrary, nullptr, nullptr, nullptr},
    {"arexx", InitArexxLibrary, nullptr, nullptr, nullptr, nullptr},
};

namespace {

const moduleinfo *ModulesInUse = ModuleTable;

}  // namespace

const moduleinfo *GetModuleTable() {
    return ModulesInUse;
}

void SetModuleTable(const moduleinfo *table) {
    ModulesInUse = table ? table : ModuleTable;
}

const moduleinfo *FindModule(const char *name) {
    for (int i = 0; i < MODULE_COUNT; i++)
        if (CompareNoCase(ModulesInUse[i].name, name) == 0) return &ModulesInUse[i];
    return nullptr;
}

}  // namespace qv
