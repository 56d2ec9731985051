/*
 * Hooks the brush store into the rest of the program and takes it out again. InitBrushLibrary
 * registers the command table and the constants, installs callbacks for attribute queries and the
 * clipboard, and registers the head of the brush list; FreeBrushLibrary frees the brushes first
 * and then withdraws the callbacks. Between the two calls, attribute queries reach brush records
 * through BrushAttribute, and the clipboard turns brushes into ARGB pixels and back through
 * ClipboardOps. Commands and callbacks share one return convention: an error code on failure,
 * otherwise zero or the number of results pushed.
 */
#include "images/brushlib.h"

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "images/brush.h"
#include "images/brushcommands.h"
#include "images/brushconvert.h"
#include "images/brushfilters.h"
#include "images/brushload.h"
#include "images/brushpixels.h"
#include "images/brushselect.h"
#include "images/displayobject.h"
#include "images/doublebuffer.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "records/display.h"
#include "system/streams/loaderselect.h"
#include "system/system/requesters.h"

namespace qv {

namespace {

// BrushAttribute answers exactly these numbers and returns ERR_UNKNOWNATTR for the rest, so a new
// value here needs its own case there.
enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRTRANSPARENTCOLOR = 5,
    ATTRTYPE = 9,
    ATTRHASMASK = 16,
    ATTRHASALPHA = 17,
    ATTRHARDWARE = 73,
    ATTRDISPLAY = 85,
    ATTRLOADER = 91,
};

// FreeBrush(id)
int FreeBrush(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    // The last argument is 1 here, while the commands that replace a brush under an existing id
    // pass 0.
    return DeleteBrush(vm, &id, 1);
}

// Hands the brush over as one ARGB buffer, with the mask and alpha planes passed to the export
// together with the bitmap. The size and alpha outputs are set only on success, and nothing here
// frees the buffer once it is handed over.
int BrushToClipboardPixels(vmstateinfo *vm, const qvidinfo *id, uint32_t **pixels, int32_t *width,
                           int32_t *height, int32_t *alpha) {
    brushinfo *b = nullptr;
    if (int32_t error = FindBrush(vm, id, &b, 0)) return error;
    if (!b->bitmap) return ERR_BITMAP;
    *pixels = ExportBitMapARGB(b->bitmap, 0, 0, b->width, b->height, b->mask, b->alpha, -1, 1, LOCKF_READ);
    if (!*pixels) return ERR_MEM;
    *width = b->width, *height = b->height;
    *alpha = b->mask || b->alpha;
    return 0;
}

int ClipboardPixelsToBrush(vmstateinfo *, const uint32_t *pixels, int32_t width, int32_t height,
                           void **handle) {
    int32_t flags = 0;
    // Stops at the first pixel that is not opaque: 0xFF102030 passes, while 0x80102030 has a top
    // byte of 128 and requests an alpha channel. The 64-bit product matters for large sizes, as
    // 50000 by 50000 does not fit a signed 32-bit integer.
    for (int64_t i = 0; i < int64_t{width} * height && !flags; i++)
        if ((pixels[i] >> 24) != 255) flags = ARGBF_ALPHA;
    bitmapinfo *bitmap = nullptr, *alpha = nullptr;
    if (int error =
            CreateBitMapFromARGB(pixels, -1, width, height, width * 4, flags, &bitmap, nullptr, &alpha))
        return error;
    // Number 0 with a non-null handle is the form the commands also use for a nil id; the handle
    // to return is read from id after AddBrush.
    qvidinfo id{0, &id};
    if (int32_t error = AddBrush(&id, BRUSHKIND_RASTER, width, height, width, 0, nullptr, bitmap, -1, nullptr,
                                 alpha, nullptr, nullptr)) {
        // Without a brush record nobody owns the two bitmaps, so they are released here.
        FreePixelBitMap(bitmap);
        FreeAlphaBitMap(alpha);
        return error;
    }
    *handle = id.handle;
    return 0;
}

// Static storage keeps the address given to SetClipboardBrushOps valid until FreeBrushLibrary
// replaces it with null.
constexpr clipboardbrushopsinfo ClipboardOps = {BrushToClipboardPixels, ClipboardPixelsToBrush};

// The commands in the library's order.
constexpr commandinfo BrushCommands[] = {
    {"CreateBrush", CreateBrush},
    {"DisplayBrush", DisplayBrush},
    {"DisplayBrushPart", DisplayBrushPart},
    {"ScaleBrush", ScaleBrush},
    {"FreeBrush", FreeBrush},
    {"TintBrush", TintBrush},
    {"ReplaceColors", ReplaceColors},
    {"InvertBrush", InvertBrush},
    {"FlipBrush", FlipBrush},
    {"MixBrush", MixBrush},
    {"BrushToGray", BrushToGray},
    {"RotateBrush", RotateBrush},
    {"GetBrushLink", GetBrushLink},
    {"SelectBrush", SelectBrush},
    {"CopyBrush", CopyBrush},
    {"SetBrushTransparency", SetBrushTransparency},
    {"LoadBrush", LoadBrushCommand},
    {"SelectMask", SelectMask},
    {"SetMaskMode", SetMaskMode},
    {"SaveBrush", SaveBrushCommand},
    {"SelectAlphaChannel", SelectAlphaChannel},
    {"SetAlphaIntensity", SetAlphaIntensity},
    {"DeleteAlphaChannel", DeleteAlphaChannel},
    {"CropBrush", CropBrush},
    {"InvertMask", InvertMask},
    {"InvertAlphaChannel", InvertAlphaChannel},
    {"FloodFill", FloodFill},
    {"DeleteMask", DeleteMask},
    {"BeginDoubleBuffer", BeginDoubleBuffer},
    {"EndDoubleBuffer", EndDoubleBuffer},
    {"Flip", Flip},
    {"ConvertToBrush", ConvertToBrush},
    {"GrabDesktop", GrabDesktop},
    {"TransformBrush", TransformBrush},
    {"TrimBrush", TrimBrush},
    {"RasterizeBrush", RasterizeBrush},
    {"BlurBrush", BlurBrush},
    {"EmbossBrush", EmbossBrush},
    {"EdgeBrush", EdgeBrush},
    {"SharpenBrush", SharpenBrush},
    {"SolarizeBrush", SolarizeBrush},
    {"GammaBrush", GammaBrush},
    {"ContrastBrush", ContrastBrush},
    {"ModulateBrush", ModulateBrush},
    {"SepiaToneBrush", SepiaToneBrush},
    {"CharcoalBrush", CharcoalBrush},
    {"SwirlBrush", SwirlBrush},
    {"PixelateBrush", PixelateBrush},
    {"BrushToMonochrome", BrushToMonochrome},
    {"ChangeBrushTransparency", ChangeBrushTransparency},
    {"CreateShadowBrush", CreateShadowBrush},
    {"CreateBorderBrush", CreateBorderBrush},
    {"WaterRippleBrush", WaterRippleBrush},
    {"OilPaintBrush", OilPaintBrush},
    {"BrushToRGBArray", BrushToRGBArray},
    {"RGBArrayToBrush", RGBArrayToBrush},
    {"PerspectiveDistortBrush", PerspectiveDistortBrush},
    {"ArcDistortBrush", ArcDistortBrush},
    {"PolarDistortBrush", PolarDistortBrush},
    {"BarrelDistortBrush", BarrelDistortBrush},
    {"CreateGradientBrush", CreateGradientBrush},
    {"CreateTexturedBrush", CreateTexturedBrush},
    {"ReadBrushPixel", ReadBrushPixel},
    {"WriteBrushPixel", WriteBrushPixel},
    {"QuantizeBrush", QuantizeBrush},
    {"ReduceAlphaChannel", ReduceAlphaChannel},
    {"IsBrushEmpty", IsBrushEmpty},
    {nullptr, nullptr},
};

// Needs static storage and constant values because InitBrushLibrary uses the array as a template
// argument. A null name ends the list.
constexpr constantinfo BrushConstants[] = {
    {"MASKVISIBLE", nullptr, 0},    {"MASKINVISIBLE", nullptr, 1},  {"MASKVANILLACOPY", nullptr, 2},
    {"MASKXOR", nullptr, 3},        {"MASKAND", nullptr, 4},        {"MASKOR", nullptr, 5},
    {"VANILLACOPY", nullptr, -1},   {"SELMODE_NORMAL", nullptr, 0}, {"SELMODE_COMBO", nullptr, 1},
    {"SELMODE_LAYERS", nullptr, 2}, {nullptr, nullptr, 0},
};

}  // namespace

int BrushAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrush(vm, &id, &b, FINDBRUSH_FREED | FINDBRUSH_HARDWARE)) return error;
    double value;
    switch (attribute) {
        case ATTRWIDTH:
            value = b->width;
            break;
        case ATTRHEIGHT:
            value = b->height;
            break;
        case ATTRTRANSPARENTCOLOR:
            value = b->transparent;
            break;
        case ATTRTYPE:
            value = b->kind;
            break;
        case ATTRHASMASK:
            // LoadBrush drops the alpha plane of a hardware brush and records its transparency in
            // hwflags, so the flags answer for hardware brushes and the plane pointers for
            // software ones.
            value = b->hardware ? (b->hwflags & BRUSHHW_MASK) != 0 : b->mask != nullptr;
            break;
        case ATTRHASALPHA:
            value = b->hardware ? (b->hwflags & BRUSHHW_ALPHA) != 0 : b->alpha != nullptr;
            break;
        case ATTRHARDWARE:
            value = b->hardware;
            break;
        case ATTRDISPLAY:
            // Only a hardware brush tied to a display returns that display's id; otherwise the
            // answer is the number -1.
            if (b->hardware && b->display) return PushObjectID(vm, &b->display->header.id);
            value = -1;
            break;
        case ATTRLOADER:
            // The one text answer, so it returns before the shared PushNumber below.
            PushString(vm, GetLoaderName(b->loader));
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
    PushNumber(vm, value);
    return 1;
}

int InitBrushLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, BrushCommands, 0);
    if (RegisterCommandTable(BrushCommands, "brush")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<BrushConstants>);
    // Removing an earlier answer first means a repeated start does not meet its own registration.
    RemoveAttributeAnswer(BRUSH);
    if (int error = AddAttributeAnswer(BRUSH, BrushAttribute, 1)) return error;
    InstallBrushStore();
    InstallOutputSelection();
    SetClipboardBrushOps(&ClipboardOps);
    // Passes the address of the list head rather than its present value, so the registry can
    // follow the list as brushes come and go.
    return RegisterObjectList(reinterpret_cast<void **>(&BrushList));
}

void FreeBrushLibrary(vmstateinfo *vm) {
    // Goes first, while the store and the output selection are still installed.
    FreeAllBrushes(vm);
    RemoveAttributeAnswer(BRUSH);
    SetClipboardBrushOps(nullptr);
    UninstallOutputSelection();
    UninstallBrushStore();
}

}  // namespace qv
