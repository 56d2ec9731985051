/*
 * Lets scripts turn image files, brushes and other BGPics into new BGPics, turn a BGPic into a
 * brush, and rescale one. The making commands share one path: read the ids, delete what sits under
 * a numbered destination, build bitmaps, add the record, push the new id. Bitmaps built along the
 * way belong to the command until AddBGPic or AddBrush succeeds, so the error branches free them.
 * Vector pictures carry a reference-counted image source, which the conversions share and retain
 * once the new record exists. Failures come back as error codes.
 */
#include "images/bgpiccommands.h"

#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/kernels/channels.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/fills.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/holds.h"
#include "kernel/messages.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/object.h"
#include "kernel/vm/vm.h"

namespace qv {

namespace {

// Whether drawing goes into the BGPic now: as layers, or into its picture.
bool IsDrawingTarget(const bgpicinfo *b) {
    const displayarrayinfo *d = CurrentDisplay();
    if (!d) return false;
    if (d->outputkind == OUTPUT_BGPIC) return CurrentOutput() == b;
    const bgpicinfo *s = d->selection;
    // With a selection the current output is the display's selection record, not the BGPic, so b
    // is recognised by the object stored in it. The type is tested as well, because selectedobject
    // can also point to a brush.
    return HasOutputSelection(d) && s && CurrentOutput() == s && s->selectedtype == SELECT_BGPIC &&
           s->selectedobject == b;
}

// Options for LoadBGPic, starting at the values used when the script gives none. A transparent of
// -1 means no transparent colour, since 0 is itself a colour (black).
struct bgpicloadinfo {
    int32_t transparent = -1, loadalpha = 0, loadtransparency = 0;
    int32_t scalewidth = 0, scaleheight = 0, smoothscale = 0;
    char loader[256] = "", adapter[256] = "";
    fillstyleinfo fill{};
};

// Fills *o from the options table at stack index t and returns 0 or an error code. An error can
// come halfway, so the caller must not use *o after one.
int32_t ReadLoadOptions(vmstateinfo *vm, int t, bgpicloadinfo *o) {
    int found = 0;
    GetTableFieldColor(vm, t, "transparency", &o->transparent, &found);
    GetTableFieldInt(vm, t, "loadalpha", &o->loadalpha, &found);
    GetTableFieldInt(vm, t, "loadtransparency", &o->loadtransparency, &found);
    GetTableFieldInt(vm, t, "fillstyle", &o->fill.style, &found);
    if (o->fill.style < FILLNONE || o->fill.style > FILLTEXTURE) return ERR_WRONGUSAGE;
    // The getter writes a signed number while the fill keeps an unsigned one, hence the local. It
    // is stored only when the getter reports success; otherwise the zero from fill{} stays.
    int32_t colour = 0;
    if (GetTableFieldColor(vm, t, "fillcolor", &colour, &found))
        o->fill.fillcolor = static_cast<uint32_t>(colour);
    if (int32_t error = ReadGradientOptions(vm, t, &o->fill.gradient, 0, 1)) return error;
    GetTableFieldID(vm, t, "texturebrush", &o->fill.texturebrush, &found);
    GetTableFieldInt(vm, t, "texturex", &o->fill.texturex, &found);
    GetTableFieldInt(vm, t, "texturey", &o->fill.texturey, &found);
    GetTableFieldIntOrPercent(vm, t, "scalewidth", 1, &o->scalewidth, &found);
    GetTableFieldIntOrPercent(vm, t, "scaleheight", 1, &o->scaleheight, &found);
    GetTableFieldInt(vm, t, "smoothscale", &o->smoothscale, &found);
    GetTableFieldString(vm, t, "loader", o->loader, sizeof o->loader, &found);
    GetTableFieldString(vm, t, "adapter", o->adapter, sizeof o->adapter, &found);
    // Transparency loading excludes both alpha loading and a given colour: loadtransparency 1 with
    // transparency 0 is refused, because 0 is not -1. Alpha loading together with a colour passes
    // here and is refused in LoadBGPic under its own error code.
    if ((o->loadalpha && o->loadtransparency) || (o->loadtransparency && o->transparent != -1))
        return ERR_WRONGUSAGE;
    return 0;
}

// The palette table at t: up to 256 colours from index 0, ending at -1 (or a missing entry).
void ReadPalette(vmstateinfo *vm, int t, int32_t palette[256]) {
    // Marks every entry unset first, so the entries after an early stop read as -1.
    for (int32_t i = 0; i < 256; i++)
        palette[i] = -1;
    for (int32_t i = 0; i < 256; i++) {
        GetTableIndexRaw(vm, t, i);
        const bool number = GetValueType(vm, -1) == VT_NUMBER;
        // A value of another type ends the palette just as -1 does. With numbers at 0 and 1, a
        // string at 2 and a number at 3, two colours are kept and index 3 is never read.
        const int32_t colour = number ? static_cast<int32_t>(Number32BitView(GetNumberValue(vm, -1))) : -1;
        // Drops the value just read before the break can leave the loop, so the stack height is
        // the same on every way out.
        SetStackTop(vm, -2);
        if (colour == -1) break;
        palette[i] = colour;
    }
}

}  // namespace

// ScaleBGPic(id, width, height, [smooth])
int ScaleBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(vm, &id, &b, FINDBGPIC_MODIFY)) return error;
    // A BGPic that is on show or receives drawing keeps its size; the two cases are reported with
    // different codes.
    if (IsBGPicShown(b)) return ERR_SCALEBGPIC;
    if (IsDrawingTarget(b)) return ERR_MODIFYABGPIC;
    int fraction = 0;
    // Percentages are taken from the present base size, not from the size the picture was made
    // with. The result is a double, so it is clamped to the int32_t range before it is passed on.
    const int32_t width = kernelchannels::TruncClamp(GetNumberOrPercentArg(vm, 2, b->basewidth, 1, &fraction),
                                                     INT32_MIN, INT32_MAX);
    const int32_t height = kernelchannels::TruncClamp(
        GetNumberOrPercentArg(vm, 3, b->baseheight, 1, &fraction), INT32_MIN, INT32_MAX);
    return ResizeBGPic(vm, b, width, height, GetOptionalIntegerArg(vm, 4, 0));
}

// BrushToBGPic(brush, id)
int BrushToBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo brushid = GetObjectIDArg(vm, 1);
    brushinfo *s = nullptr;
    if (int32_t error = FindBrushRecord(vm, &brushid, &s, 0)) return error;
    // The new BGPic would share the brush's source, and nothing passed to AddBGPic carries the
    // transformation along.
    if (s->kind == BRUSHKIND_VECTOR && s->transformed) return ERR_TFVBRUSHBGPIC;
    qvidinfo id = ReadNewId(vm, 2);
    // An id with a handle asks for a new object, so only a number can already be taken.
    if (!id.handle) {
        if (int32_t error = DeleteBGPic(vm, &id, 0)) return error;
    }
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Copies the whole area, because each record frees its own bitmaps and the two must not share
    // any.
    if (int32_t error = CopyBitmapArea(s->bitmap, s->mask, s->alpha, 0, 0, s->width, s->height, 0, 0, nullptr,
                                       nullptr, &bitmap, &mask, &alpha))
        return error;
    imagesourceinfo *source = s->kind == BRUSHKIND_VECTOR ? s->source : nullptr;
    // The brush's kind number is passed on unchanged as the BGPic's kind, so the two sets of
    // constants have to correspond.
    if (int32_t error = AddBGPic(&id, s->kind, s->width, s->height, s->rowlength, source, bitmap, nullptr,
                                 s->transparent, mask, alpha, nullptr, nullptr)) {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        return error;
    }
    // The reference for the new BGPic is taken only once it exists, so the error branch above has
    // none to give back.
    if (source) RetainImageSource(source);
    return PushNewId(vm, id);
}

// BGPicToBrush(id, brush)
int BGPicToBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(vm, &id, &b, 0)) return error;
    int32_t kind = BRUSHKIND_RASTER;
    if (b->kind == BGPICKIND_RERENDER) {
        // Scaled, the picture is no longer what its source draws at its own size.
        if (b->basewidth != b->masterwidth || b->baseheight != b->masterheight) return ERR_TFVBGPICBRUSH;
        // Without a source there is nothing to draw the picture from again, so the brush becomes a
        // plain raster one.
        if (b->source) kind = BRUSHKIND_VECTOR;
    }
    qvidinfo brushid = ReadNewId(vm, 2);
    // With 0 as its last argument DeleteBrush treats an unused number as success. It still refuses
    // a brush that is locked, held or being drawn into, and that happens before any bitmap is
    // copied.
    if (!brushid.handle) {
        if (int32_t error = DeleteBrush(vm, &brushid, 0)) return error;
    }
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (int32_t error = CopyBitmapArea(b->basebitmap, b->basemask, b->basealpha, 0, 0, b->basewidth,
                                       b->baseheight, 0, 0, nullptr, nullptr, &bitmap, &mask, &alpha))
        return error;
    imagesourceinfo *source = kind == BRUSHKIND_VECTOR ? b->source : nullptr;
    // The 0 after the row length marks the brush as untransformed, which the size test above
    // ensures for a vector picture.
    if (int32_t error = AddBrush(&brushid, kind, b->basewidth, b->baseheight, b->rowlength, 0, source, bitmap,
                                 b->transparent, mask, alpha, nullptr, nullptr)) {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        return error;
    }
    if (source) RetainImageSource(source);
    return PushNewId(vm, brushid);
}

// LoadBGPic(id, file, [transparent colour or options], [palette])
int LoadBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    const int argc = GetStackTop(vm);
    qvidinfo id = ReadNewId(vm);
    const char *file = GetFileNameArg(vm, 2, 0, nullptr);
    // The old BGPic goes before the options are read and the file is loaded, so a load that fails
    // later leaves the number empty.
    if (!id.handle) {
        if (int32_t error = DeleteBGPic(vm, &id, 0)) return error;
    }
    // The options' metamethods run script code before the BGPic is made under the id.
    ObjectHold idhold(vm, BGPIC, id);
    PrintProgress(GetMessageText(MSG_LOADINGBGPIC), file, 1);
    bgpicloadinfo o;
    int32_t palette[256];
    const bool haspalette = argc == 4;
    if (haspalette) {
        // With a palette the third argument is not read.
        CheckTableArg(vm, 4);
        ReadPalette(vm, 4, palette);
    } else if (argc == 3 && GetValueType(vm, 3) == VT_TABLE) {
        if (int32_t error = ReadLoadOptions(vm, 3, &o)) return error;
    } else if (argc == 3 && GetValueType(vm, 3) != VT_NIL) {
        o.transparent = CheckIntegerArg(vm, 3);
    }
    // Catches a colour given as a plain third argument as well as one from the options table. With
    // a palette both values are still at their defaults, so the test passes.
    if (o.loadalpha && o.transparent != -1) return ERR_MASKNALPHA;
    loadedimageinfo loaded{};
    if (int32_t error =
            LoadImageSource(file, o.loader, o.adapter, haspalette ? palette : nullptr, -1, 0, o.loadalpha,
                            o.loadtransparency, o.scalewidth, o.scaleheight, o.smoothscale, 1, &loaded))
        return error;
    // A vector picture has no transparent colour.
    const int32_t transparent = loaded.vector              ? -1
                                : loaded.transparent != -1 ? loaded.transparent
                                                           : o.transparent;
    int preload = 0;
    GetRuntimeTags(vm, RTAG_STARTUPPHASE, &preload, 0);
    imagesourceinfo *source = loaded.source;
    // Starts as the loader's alpha plane, but CreateImageBitmaps gets its address and may change
    // it. From here on only this variable is used and freed, not loaded.alpha.
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = loaded.alpha;
    int32_t kind = loaded.vector ? BGPICKIND_RERENDER : BGPICKIND_RASTER;
    // Before the first display the record keeps the decoded picture; the bitmaps come at the display start.
    if (!preload) {
        if (int32_t error = CreateImageBitmaps(vm, loaded.pixels, &o.fill, transparent, loaded.width,
                                               loaded.height, loaded.rowlength, &bitmap, &mask, &alpha)) {
            FreeAlphaBitMap(alpha);
            FreePixelBitMap(o.fill.texture);
            ReleaseImageSource(source);
            return error;
        }
        // A raster picture now lives in its bitmaps, so its source is released; a vector one keeps
        // it. The null stops the error branch below from releasing it a second time.
        if (!loaded.vector) {
            ReleaseImageSource(source);
            source = nullptr;
        }
    }
    bgpicinfo *made = nullptr;
    if (int32_t error = AddBGPic(&id, kind, loaded.width, loaded.height, loaded.rowlength, source, bitmap,
                                 nullptr, transparent, mask, alpha, &o.fill, &made)) {
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        FreePixelBitMap(o.fill.texture);
        if (source) ReleaseImageSource(source);
        return error;
    }
    // AddBGPic has no parameter for the loader, so it is set on the finished record, where
    // BGPicAttribute reads it for the loader's name.
    made->loader = loaded.loader;
    PrintDone();
    return PushNewId(vm, id);
}

// CopyBGPic(source, destination)
int CopyBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo sourceid = GetObjectIDArg(vm, 1);
    bgpicinfo *s = nullptr;
    if (int32_t error = FindBGPic(vm, &sourceid, &s, 0)) return error;
    qvidinfo id = ReadNewId(vm, 2);
    if (!id.handle) {
        // Copying a number onto itself would delete the source before it could be copied.
        if (!sourceid.handle && id.number == sourceid.number) return ERR_WRONGUSAGE;
        if (int32_t error = DeleteBGPic(vm, &id, 0)) return error;
    }
    if (int32_t error = CopyBGPicForLayers(vm, s, &id)) return error;
    return PushNewId(vm, id);
}

}  // namespace qv
