// The Collision command: the rectangles and planes of two brushes, boxes, layers or sprites handed to the
// pixel-exact test; and the stack listing of DumpLayers.
#include "graphics/brushrecord.h"
#include "graphics/clipregion.h"
#include "graphics/collision.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/sprites.h"
#include "kernel/args.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerstack.h"
#include "scene/layertransform.h"
#include "scene/library/layersinternal.h"
#include "scene/library/layerslib.h"
#include "scene/sprite/spritestore.h"

namespace qv {

namespace {

// Integer argument 1 selects how the remaining arguments are read into two sideinfo records, each
// a rectangle with optional planes, an offset into them and an optional clip region. Brushes and
// boxes take their place from the arguments, layers and sprites from where they are currently
// drawn. Two boxes are settled by their rectangles alone, and the other kinds hand both records to
// TestPixelCollision. An error from either reader ends the command before any test. PrintLayerDump
// stands apart from this path and shares only the type numbering, since its name table is indexed
// by the same numbers.
enum : int32_t {
    KIND_BRUSH = 3,
    KIND_BOX = 14,
    KIND_LAYER = 22,
    KIND_SPRITE = 32,
    // The mixed pairs take numbers for which TypeNames holds only "X", so they do not clash with a
    // named type; the four plain kinds equal their own index there, such as 22 for LAYER.
    KIND_BRUSH_VS_BOX = 46,
    KIND_LAYER_VS_BOX = 47,
    KIND_SPRITE_VS_BOX = 48,
    KIND_SPRITE_VS_BRUSH = 58,
};

// One side of the test.
struct sideinfo {
    int32_t x, y, width, height;
    // Borrowed from the brush, layer or sprite and not freed here. Both are null for a box, which
    // has no planes.
    const bitmapinfo *mask, *alpha;
    // The point in the planes that lies under the rectangle's top left corner; it is not 0, 0 for
    // a layer showing a part or cut by a clip region.
    int32_t sx, sy;
    const clipregioninfo *clip;
};

// Coordinates may carry a fraction. The helper is used because a plain cast of a double outside
// the int32_t range is undefined in C++.
int32_t Integer(vmstateinfo *vm, int n) {
    return TruncateSaturated(CheckNumberArg(vm, n));
}

// The brush of argument n placed at arguments n + 1, n + 2.
int32_t ReadBrushSide(vmstateinfo *vm, int n, sideinfo *side) {
    // One brush uses up three arguments, which is why TestCollision reads a second one from
    // argument 5.
    const qvidinfo id = GetObjectIDArg(vm, n);
    brushinfo *brush = nullptr;
    if (int32_t error = FindBrush(vm, &id, &brush, 0x10)) return error;
    *side = {Integer(vm, n + 1),
             Integer(vm, n + 2),
             brush->width,
             brush->height,
             brush->mask,
             brush->alpha,
             0,
             0,
             nullptr};
    return 0;
}

// A box of arguments n .. n + 3; with scaled, on the scale the current output's layers are drawn at (only
// a layer-scaled display draws them scaled: an auto-scaled one scales its finished picture).
void ReadBoxSide(vmstateinfo *vm, int n, bool scaled, sideinfo *side) {
    int32_t v[4];
    for (int i = 0; i < 4; i++)
        v[i] = Integer(vm, n + i);
    // Without a scaling display the numbers stay as given. With scalex 2 and scaley 0.5 the box
    // 10, 20, 30, 40 becomes 20, 10, 60, 20: x and width follow one factor, y and height the
    // other.
    if (const displayarrayinfo *display = scaled ? ScalingDisplay(CurrentOutput()) : nullptr) {
        v[0] = TruncateSaturated(v[0] * display->scalex), v[2] = TruncateSaturated(v[2] * display->scalex);
        v[1] = TruncateSaturated(v[1] * display->scaley), v[3] = TruncateSaturated(v[3] * display->scaley);
    }
    *side = {v[0], v[1], v[2], v[3], nullptr, nullptr, 0, 0, nullptr};
}

// Builds the side from the layer's current item, so the test uses the drawn position and size, not
// those the script asked for.
int32_t ReadLayerSide(vmstateinfo *vm, int n, sideinfo *side) {
    const displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->layers) return ERR_NOLAYERS;
    qvLayer *layer = nullptr;
    if (int32_t error = GetLayerArg(vm, n, CurrentOutput(), &layer)) return error;
    layeriteminfo *item = layer->current;
    // The picture is fetched only to tell which bitmap the planes belong to; the test itself
    // receives just mask and alpha.
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (int32_t error =
            GetLayerItemBitMaps(vm, layer, item, 1, 1, -1, &bitmap, &mask, &alpha, nullptr, nullptr, nullptr))
        return error;
    *side = {item->drawnx, item->drawny, item->drawnwidth, item->drawnheight, mask, alpha, 0, 0, nullptr};
    // Pictures that show a part of their object begin at the part's offset, except the filtered cache,
    // which holds only the part.
    if (HasPartOffset(layer->type) && bitmap != item->filteredbitmap && bitmap != item->effectbitmap)
        side->sx = item->partx, side->sy = item->party;
    // A clipped layer takes part only with the piece inside its region. An item at x 100 with
    // width 50 and a region from 120 to 220 leaves x 120, width 30, and sx grows by 20.
    if (const clipregioninfo *region = item->clipregion) {
        rectinfo cut{};
        IntersectRects({side->x, side->y, side->width, side->height},
                       {region->x, region->y, region->width, region->height}, &cut);
        // The offset must move before the rectangle is overwritten, because the distance is
        // measured from the old x and y. Otherwise the planes would no longer line up with the cut
        // rectangle.
        side->sx += cut.x - side->x, side->sy += cut.y - side->y;
        side->x = cut.x, side->y = cut.y, side->width = cut.width, side->height = cut.height;
        side->clip = region;
    }
    return 0;
}

int32_t ReadSpriteSide(vmstateinfo *vm, int n, sideinfo *side) {
    const qvidinfo id = GetObjectIDArg(vm, n);
    // A sprite has a position only while it is shown, so it is looked up among those on screen.
    const spriteentryinfo *shown = FindSpriteOnScreen(&id, nullptr);
    if (!shown || !shown->sprite) {
        // An id with a handle has no useful number to report, so it gets an error of its own and
        // the error number is left unset.
        if (id.handle) return ERR_SPRITEONSCREEN2;
        SetErrorNumber(id.number);
        return ERR_SPRITEONSCREEN;
    }
    bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
    // The shown frame counts from 1 and the frame lookup from 0, so frame 1 asks for index 0.
    GetSpriteFrame(shown->sprite, shown->frame - 1, &image, &mask, &alpha);
    *side = {shown->x, shown->y, shown->width, shown->height, mask, alpha, 0, 0, nullptr};
    return 0;
}

// Indexed by type number, so the order is fixed and gaps must keep their place holders; dropping
// one would shift the names behind it.
const char *const TypeNames[] = {
    "",
    "BGPIC",
    "SAMPLE",
    "BRUSH",
    "ANIM",
    "SNDMODULE",
    "KEYDOWN",
    "NOOBJECT",
    "TEXTOBJECT",
    "TEXTOUT",
    "UNDO",
    "PRINT",
    "BRUSHPART",
    "BGPICPART",
    "BOX",
    "CIRCLE",
    "ELLIPSE",
    "LINE",
    "PLOT",
    "MAINWINDOW",
    "ANIMDISK",
    "DISPLAY",
    "LAYER",
    "HIDEBRUSH",
    "INSERTBRUSH",
    "HIDELAYER",
    "REMOVELAYER",
    "POLYGON",
    "MASK",
    "NEXTFRAME",
    "ALPHACHANNEL",
    "ARC",
    "SPRITE",
    "MUSIC",
    "NEXTFRAME2",
    "CLIPREGION",
    "POINTER",
    "ASYNCDRAW",
    "DOUBLEBUFFER",
    "MEMORY",
    "EVENTHANDLER",
    "INTERVAL",
    "TIMEOUT",
    "FONT",
    "FILE",
    "DIRECTORY",
    "X",
    "X",
    "X",
    "VECTORPATH",
    "VIDEO",
    "MOVELIST",
    "ANIMSTREAM",
    "TIMER",
    "CLIENT",
    "SERVER",
    "UDPOBJECT",
    "MENU",
    "X",
    "ICON",
    "SERIAL",
};
// Ties the table to the upper bound of 60 in PrintLayerDump, which would read past the end of a
// shorter table.
static_assert(sizeof TypeNames / sizeof TypeNames[0] == 61);

}  // namespace

int32_t TestCollision(vmstateinfo *vm, int32_t *result) {
    *result = 0;
    // Where the second side starts depends on the first: a box takes four arguments, a brush
    // three, a layer or sprite one. Starting at argument 2, that gives 6, 5 and 3.
    const int32_t kind = Integer(vm, 1);
    sideinfo a{}, b{};
    int32_t error = 0;
    switch (kind) {
        case KIND_BOX: {
            ReadBoxSide(vm, 2, false, &a);
            ReadBoxSide(vm, 6, false, &b);
            *result = RectsOverlap(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height);
            return 0;
        }
        case KIND_BRUSH:
            // The second side is read only when the first succeeded, so the error reported belongs
            // to the first bad argument.
            if (!(error = ReadBrushSide(vm, 2, &a))) error = ReadBrushSide(vm, 5, &b);
            break;
        case KIND_BRUSH_VS_BOX:
            if (!(error = ReadBrushSide(vm, 2, &a))) ReadBoxSide(vm, 5, false, &b);
            break;
        case KIND_LAYER:
            if (!(error = ReadLayerSide(vm, 2, &a))) error = ReadLayerSide(vm, 3, &b);
            break;
        case KIND_LAYER_VS_BOX:
            if (!(error = ReadLayerSide(vm, 2, &a))) ReadBoxSide(vm, 3, true, &b);
            // A layer's drawn rectangle is already on the display's scale, so the box is brought
            // to that scale before the two are compared.
            break;
        case KIND_SPRITE:
            if (!(error = ReadSpriteSide(vm, 2, &a))) error = ReadSpriteSide(vm, 3, &b);
            break;
        case KIND_SPRITE_VS_BOX:
            if (!(error = ReadSpriteSide(vm, 2, &a))) ReadBoxSide(vm, 3, false, &b);
            break;
        case KIND_SPRITE_VS_BRUSH:
            if (!(error = ReadSpriteSide(vm, 2, &a))) error = ReadBrushSide(vm, 3, &b);
            break;
        default:
            return ERR_WRONGUSAGE;
    }
    // A failed reader may have left its side unfilled, so nothing is tested and the result stays
    // 0.
    if (error) return error;
    *result = TestPixelCollision(a.x, a.y, a.width, a.height, a.mask, a.alpha, a.sx, a.sy, b.x, b.y, b.width,
                                 b.height, b.mask, b.alpha, b.sx, b.sy, a.clip, b.clip);
    return 0;
}

void PrintLayerDump(const bgpicinfo *bgpic, int32_t which) {
    const int32_t count = CountLayers(bgpic);
    PrintFormatted("LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qvLayer): %d\nLayers: %d\n",
                   bgpic ? bgpic->header.id.number : 0, bgpic ? bgpic->header.id.handle : nullptr,
                   int32_t(sizeof(qvLayer)), count);
    // Positions count from 1 at the first layer in the list, the same numbers the layer commands
    // accept.
    int32_t position = 1;
    for (const qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next, position++) {
        // 1 lists the unscaled items, 2 the current ones and other values the base ones; a layer
        // lacking the requested item falls back to its base.
        const layeriteminfo *item = which == 1 ? l->unscaled : which == 2 ? l->current : l->base;
        if (!item) item = l->base;
        const char *type = l->type >= 0 && l->type <= 60 ? TypeNames[l->type] : "";
        PrintFormatted(
            "(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - Height: %d (%d) "
            "- Visible: %d\n",
            position, type, l->id.number, l->id.handle, l->name ? l->name : "", item->x, item->drawnx,
            item->y, item->drawny, item->basewidth, item->drawnwidth, item->baseheight, item->drawnheight,
            l->hidden ? 0 : 1);
    }
}

}  // namespace qv
