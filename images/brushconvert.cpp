/*
 * Makes brushes out of the pictures of other objects: background pictures, brushes, anims, text
 * objects, layers, sprites, icons and vector path tables. The converting commands reduce their
 * arguments to a type, a source and a target id and meet in MakeBrushFromObject, which first frees
 * the brush the target number had. Path tables then go to MakeVectorBrush; for the rest
 * GetSourcePicture describes the picture in a sourcepictureinfo, whose rectangle is copied and
 * handed to AddBrush. RasterizeBrush stands apart: it turns an existing vector brush into a raster
 * one in place.
 */
#include "images/brushconvert.h"

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/outputselection.h"
#include "graphics/sprites.h"
#include "graphics/transform/transform.h"
#include "images/appicons.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/fills.h"
#include "images/icons.h"
#include "images/mediarecords.h"
#include "images/vectorbrush.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "records/display.h"

namespace qv {

namespace {

// The placeholder transparent colour of brushes made from a layer with a mask.
constexpr int32_t LAYER_TRANSPARENT = 0x123456;

// The part of an object's picture that becomes the brush. The planes are the object's, except a fetched
// anim frame's copies (owned) and a picture made from pixels (made: the brush takes it as it is).
struct sourcepictureinfo {
    // With owned unset these pointers are borrowed from the source object, so they are good only
    // while that object stays unchanged. Hand this struct on by pointer: a copy with owned set
    // would free the planes twice.
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t transparent = -1;
    bool owned = false, made = false;
    // Runs on every way out of MakeBrushFromObject, so a fetched anim frame is freed after a
    // successful copy as well as after an error.
    ~sourcepictureinfo() {
        if (!owned) return;
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
    }
};

// Both halves count, because automatic ids are told apart by their handle and not by their number.
bool SameId(const qvidinfo &a, const qvidinfo &b) {
    return a.number == b.number && a.handle == b.handle;
}

// While a background picture is the drawing target, its layers are the ones meant; otherwise those
// of the picture the display shows. NULL without a display, which FromLayer reports as
// ERR_LAYERRANGE.
bgpicinfo *CurrentLayerBGPic() {
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return nullptr;
    return display->outputkind == OUTPUT_BGPIC ? CurrentOutput() : display->shownbgpic;
}

// Positions count from 1 at the front of the list. Position 3 follows next twice (n = 3, then 2)
// and stops at the third layer; zero, negative numbers and positions past the end leave layer
// NULL.
int32_t FromLayer(vmstateinfo *vm, int32_t position, int32_t frame, sourcepictureinfo *p) {
    qvLayer *layer = nullptr;
    if (bgpicinfo *bgpic = CurrentLayerBGPic()) {
        layer = position > 0 ? bgpic->layers.first : nullptr;
        for (int32_t n = position; layer && n > 1; n--)
            layer = layer->next;
    }
    if (!layer) return ERR_LAYERRANGE;
    // Stays -1 for layers that are no anims, whose frame argument is ignored. For anims the
    // script's frame 1 becomes index 0.
    int32_t shown = -1;
    if (layer->type == LAYER_ANIM) {
        animinfo *anim = nullptr;
        // An anim freed while the layer shows it still counts.
        if (int32_t error = FindAnim(&layer->id, &anim, 2)) return error;
        if (frame < 1 || frame > anim->framecount) return ERR_ANIMFRAME;
        shown = frame - 1;
    }
    if (int32_t error = GetLayerItemBitMaps(vm, layer, nullptr, 0, 0, shown, &p->bitmap, &p->mask, &p->alpha,
                                            &p->width, &p->height, nullptr))
        return error;
    const layeriteminfo *item = layer->current ? layer->current : layer->base;
    if ((layer->type == LAYER_BRUSHPART || layer->type == LAYER_BGPICPART) && item) {
        // The part within the whole picture, kept inside it.
        const int32_t fullwidth = p->width, fullheight = p->height;
        p->x = item->partx, p->y = item->party;
        // The base size belongs to the part, so it replaces the full size stored by
        // GetLayerItemBitMaps, which was saved above for the bounds check. In a picture 100 wide,
        // a part at 60 that is 50 wide ends at 110 and is refused; the sums are 64-bit so that
        // large values cannot wrap past the check.
        p->width = item->basewidth, p->height = item->baseheight;
        if (p->x < 0 || p->y < 0 || int64_t{p->x} + p->width > fullwidth ||
            int64_t{p->y} + p->height > fullheight)
            return ERR_LAYERRANGE;
    }
    // A brush with a mask needs some transparent colour on record; -1 stands for none.
    p->transparent = p->mask ? LAYER_TRANSPARENT : -1;
    return 0;
}

// Builds a new bitmap from a copy of the entry's pixels, so nothing of the icon is shared with the
// brush. The alpha plane is asked for only when the entry is transparent, and there is never a
// mask.
int32_t FromIcon(const qvidinfo *id, int32_t frame, int32_t selected, sourcepictureinfo *p) {
    iconinfo *icon = nullptr;
    if (int32_t error = FindIcon(id, &icon)) return error;
    const iconentryinfo *entry = GetIconEntry(icon->entries, frame);
    if (!entry) return ERR_ICONENTRY;
    // A selected picture can come from either field; the request is refused only when the entry
    // has neither.
    if (selected && !entry->selected && !entry->selsource) return ERR_WRONGUSAGE;
    uint32_t *pixels = CopyIconEntryPicture(entry, selected != 0);
    if (!pixels) return ERR_MEM;
    const int32_t error =
        CreateBitMapFromARGB(pixels, -1, entry->width, entry->height, entry->width * 4,
                             entry->transparent ? ARGBF_ALPHA : 0, &p->bitmap, nullptr, &p->alpha);
    // The pixel copy is only input for the bitmap, so it goes whether or not the bitmap could be
    // made.
    FreeMemory(pixels);
    if (error) return error;
    // Set only after success, so a failed conversion leaves the destructor nothing to free. Owned
    // covers the time until MakeBrushFromObject takes the bitmaps over; made tells it to skip the
    // copy.
    p->owned = p->made = true;
    p->width = entry->width, p->height = entry->height;
    return 0;
}

// Fills *p for one source object. The rectangle starts at 0, 0 except for layer parts, and the
// transparent colour stays -1 for anims, text objects, sprites and icons, even when they bring a
// mask.
int32_t GetSourcePicture(vmstateinfo *vm, int32_t type, const qvidinfo *id, int32_t frame, int32_t flag,
                         sourcepictureinfo *p) {
    switch (type) {
        case BGPIC: {
            bgpicinfo *bgpic = nullptr;
            if (int32_t error = FindBGPic(vm, id, &bgpic, 0)) return error;
            p->bitmap = bgpic->basebitmap, p->mask = bgpic->basemask, p->alpha = bgpic->basealpha;
            p->width = bgpic->basewidth, p->height = bgpic->baseheight;
            p->transparent = bgpic->transparent;
            return 0;
        }
        case BRUSH: {
            brushinfo *brush = nullptr;
            if (int32_t error = FindBrushRecord(vm, id, &brush, 0)) return error;
            p->bitmap = brush->bitmap, p->mask = brush->mask, p->alpha = brush->alpha;
            p->width = brush->width, p->height = brush->height;
            p->transparent = brush->transparent;
            return 0;
        }
        case CONVERT_ANIM: {
            animinfo *anim = nullptr;
            if (int32_t error = FindAnim(id, &anim, 0)) return error;
            if (frame < 1 || frame > anim->framecount) return ERR_ANIMFRAME;
            int32_t owned = 0;
            if (int32_t error = FetchAnimFrame(anim, frame - 1, &p->bitmap, &p->mask, &p->alpha, &owned))
                return error;
            // FetchAnimFrame reports whether the planes are copies made for this call; only then
            // may the destructor free them, else they belong to the anim.
            p->owned = owned != 0;
            p->width = anim->sourcewidth, p->height = anim->sourceheight;
            return 0;
        }
        case CONVERT_TEXTOBJECT:
            return BrushSourceOps().findtextobject(vm, id, &p->bitmap, &p->mask, &p->alpha, &p->width,
                                                   &p->height);
        case CONVERT_LAYER:
            // For layers the number is the position worked out by ReadSourceArg, not an object id.
            return FromLayer(vm, id->number, frame, p);
        case CONVERT_SPRITE: {
            spriteinfo *sprite = nullptr;
            if (int32_t error = FindSprite(id, &sprite, 0)) return error;
            if (frame < 1 || frame > sprite->framecount) return ERR_ANIMFRAME;
            GetSpriteFrame(sprite, frame - 1, &p->bitmap, &p->mask, &p->alpha);
            p->width = sprite->width, p->height = sprite->height;
            return 0;
        }
        case ICON:
            return FromIcon(id, frame, flag, p);
        default:
            return ERR_WRONGUSAGE;
    }
}

// The table is read first and its items are turned into a picture, which AddBrush takes over with
// its source. The brush keeps the items too, as the mark of a vector brush beside its kind.
int32_t MakeVectorBrush(vmstateinfo *vm, qvidinfo *brushid, int table) {
    vectorbrushiteminfo *items = nullptr;
    if (int32_t error = ReadVectorBrushItems(vm, table, &items)) return error;
    imagesourceinfo *source = nullptr;
    bitmapinfo *bitmap = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    if (int32_t error = MakeVectorBrushPicture(items, &source, &bitmap, &alpha, &width, &height))
        return error;
    brushinfo *brush = nullptr;
    if (int32_t error = AddBrush(brushid, BRUSHKIND_VECTOR, width, height, width, 0, source, bitmap, -1,
                                 nullptr, alpha, nullptr, &brush)) {
        // AddBrush takes the parts over only on success, so they are released here.
        ReleaseImageSource(source);
        FreePixelBitMap(bitmap);
        FreeAlphaBitMap(alpha);
        return error;
    }
    // AddBrush has no parameter for the items, so they are attached to the finished record.
    brush->vectoritems = items;
    return 0;
}

// The object of the argument at n for the type: a layer position (of a number or a layer's name), a path
// table (its stack index in *table), or an object id.
int32_t ReadSourceArg(vmstateinfo *vm, int32_t type, int n, qvidinfo *source, int *table) {
    *source = {};
    *table = 0;
    // Only the stack index is noted; the table's contents are read later, in MakeVectorBrush.
    if (type == CONVERT_VECTORPATH) {
        *table = n;
        return 0;
    }
    if (type != CONVERT_LAYER) {
        *source = GetObjectIDArg(vm, n);
        return 0;
    }
    const displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->layers) return ERR_NOLAYERS;
    switch (GetValueType(vm, n)) {
        case VT_NUMBER:
            // The range is not checked here: FromLayer refuses positions outside the list.
            source->number = NumberIntegerView(GetNumberValue(vm, n));
            return 0;
        case VT_STRING: {
            const char *name = GetStringValue(vm, n);
            source->number = FindLayerPosition(vm, name);
            // Positions start at 1, so anything lower means that no layer has the name, which then
            // goes into the error text.
            if (source->number > 0) return 0;
            SetErrorString(name);
            return ERR_FINDLAYER;
        }
        default:
            return ERR_STRORNUM;
    }
}

}  // namespace

// Returns 0 or an error code. An automatic id gets its handle written into *brushid by AddBrush,
// so callers push the id only afterwards.
int32_t MakeBrushFromObject(vmstateinfo *vm, int32_t type, const qvidinfo *source, qvidinfo *brushid,
                            int32_t frame, int table, int32_t flag) {
    // The brush under the target id is deleted before the source is looked up, so a brush
    // converted onto itself would be gone before it could be copied.
    if (type == BRUSH && SameId(*source, *brushid)) return ERR_WRONGUSAGE;
    if (!brushid->handle) {
        // Raise 0 lets a number without a brush pass, while a locked brush still stops the
        // command. From here on the old brush is gone, even if a later step fails.
        if (int32_t error = DeleteBrush(vm, brushid, 0)) return error;
    }
    // The path table's metamethods run script code before the brush is made under the id.
    ObjectHold idhold(vm, BRUSH, *brushid);
    if (type == CONVERT_VECTORPATH) return MakeVectorBrush(vm, brushid, table);
    sourcepictureinfo p;
    if (int32_t error = GetSourcePicture(vm, type, source, frame, flag, &p)) return error;
    // An object can be found and still have no bitmap to copy.
    if (!p.bitmap || p.width < 1 || p.height < 1) return ERR_BITMAP;
    bitmapinfo *bitmap = p.bitmap, *mask = p.mask, *alpha = p.alpha;
    if (p.made) {
        // The brush takes these bitmaps themselves, so the destructor must let go of them; if
        // AddBrush fails, the code below frees them instead.
        p.owned = false;
    } else if (int32_t error = CopyBitmapArea(p.bitmap, p.mask, p.alpha, p.x, p.y, p.width, p.height, 0, 0,
                                              nullptr, nullptr, &bitmap, &mask, &alpha)) {
        return error;
    }
    if (int32_t error = AddBrush(brushid, BRUSHKIND_RASTER, p.width, p.height, p.width, 0, nullptr, bitmap,
                                 p.transparent, mask, alpha, nullptr, nullptr)) {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        return error;
    }
    return 0;
}

// Arguments are type, source, target id, frame and flag. For a path the table sits in the fourth
// place, where the frame would be, and the second argument is not read.
int ConvertToBrush(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    const int32_t type = CheckIntegerArg(vm, 1);
    qvidinfo source{};
    int table = 0;
    if (int32_t error = ReadSourceArg(vm, type, type == CONVERT_VECTORPATH ? 4 : 2, &source, &table))
        return error;
    qvidinfo id = ReadNewId(vm, 3);
    // With a path, argument 4 is the table and must not be read as an integer.
    const int32_t frame = table ? 1 : GetOptionalIntegerArg(vm, 4, 1);
    const int32_t flag = GetOptionalIntegerArg(vm, 5, 0);
    if (int32_t error = MakeBrushFromObject(vm, type, &source, &id, frame, table, flag)) return error;
    return PushNewId(vm, id);
}

// The target id comes first here and the source third, so a path table leaves the frame argument
// free. Icons give their normal picture, as the flag is fixed at 0.
int GetBrushLink(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    qvidinfo id = ReadNewId(vm, 1);
    const int32_t type = CheckIntegerArg(vm, 2);
    qvidinfo source{};
    int table = 0;
    if (int32_t error = ReadSourceArg(vm, type, 3, &source, &table)) return error;
    const int32_t frame = GetOptionalIntegerArg(vm, 4, 1);
    if (int32_t error = MakeBrushFromObject(vm, type, &source, &id, frame, table, 0)) return error;
    return PushNewId(vm, id);
}

int PathToBrushCommand(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo id = ReadNewId(vm, 1);
    // The id serves as source only to fill the parameter: the path branch never reads it, and the
    // test for equal ids applies to brushes alone.
    if (int32_t error = MakeBrushFromObject(vm, CONVERT_VECTORPATH, &id, &id, 1, 2, 0)) return error;
    return PushNewId(vm, id);
}

int RasterizeBrush(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    if (int32_t error = CheckBrushNotOutput(&id)) return error;
    brushinfo *b = nullptr;
    // FINDBRUSH_NOVECTOR is left out, unlike in FindBrushToChange, because a vector brush is just
    // what this command works on.
    if (int32_t error = FindBrushRecord(vm, &id, &b, FINDBRUSH_MODIFY)) return error;
    if (b->kind != BRUSHKIND_VECTOR) return ERR_WRONGUSAGE;
    b->kind = BRUSHKIND_RASTER;
    b->vectoritems = nullptr;
    // A brush still waiting for its bitmaps keeps its picture: they are made from it, as for any raster
    // brush, when the first display opens.
    if (b->bitmap && b->source) {
        // The bitmap already holds the rendered picture, so the source can go; the pointer is
        // cleared so that the record does not keep a released source.
        ReleaseImageSource(b->source);
        b->source = nullptr;
    }
    return 0;
}

}  // namespace qv
