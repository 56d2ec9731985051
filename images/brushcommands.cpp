#include "images/brushcommands.h"

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/kernels/floodfill.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/transform/transform.h"
#include "images/brush.h"
#include "images/fills.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// An optional integer key of the option table at t, with whether it was there.
int32_t OptionInt(vmstateinfo *vm, int t, const char *key, int32_t def, bool *given = nullptr) {
    int found = 0;
    int32_t value = def;
    GetTableFieldInt(vm, t, key, &value, &found);
    if (given) *given = found != 0;
    return found ? value : def;
}

// The display named by the option table's "display" key ({0, NULL} when absent: the current one) for a
// hardware bitmap.
int32_t HardwareDisplay(vmstateinfo *vm, int t, const qvidinfo *fallback, displayarrayinfo **display) {
    qvidinfo id = fallback ? *fallback : qvidinfo{0, nullptr};
    int found = 0;
    if (t) GetTableFieldID(vm, t, "display", &id, &found);
    return FindDisplayForHardwareBitMap(&id, display);
}

}  // namespace

int32_t FindBrushToChange(vmstateinfo *vm, const qvidinfo *id, brushinfo **brush) {
    if (int32_t error = CheckBrushNotOutput(id)) return error;
    return FindBrushRecord(vm, id, brush, FINDBRUSH_MODIFY | FINDBRUSH_NOVECTOR);
}

// CreateBrush(id, width, height, [colour, [options]])
int CreateBrush(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    qvidinfo id = ReadNewId(vm);
    const int32_t width = CheckIntegerArg(vm, 2), height = CheckIntegerArg(vm, 3);
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    const auto colour = static_cast<uint32_t>(GetOptionalIntegerArg(vm, 4, 0));
    int32_t flags = 0;
    displayarrayinfo *display = nullptr;
    if (GetStackTop(vm) >= 5) {
        CheckTableArg(vm, 5);
        const bool alpha = OptionInt(vm, 5, "alphachannel", 0), mask = OptionInt(vm, 5, "mask", 0);
        if (alpha && mask) return ERR_WRONGUSAGE;
        flags |= (alpha ? BLANK_ALPHA : 0) | (mask ? BLANK_MASK : 0);
        if (OptionInt(vm, 5, "clear", 0)) flags |= BLANK_CLEAR;
        if (OptionInt(vm, 5, "smoothscale", 0)) flags |= BLANK_SMOOTH;
        if (OptionInt(vm, 5, "hardware", 0)) {
            flags |= BLANK_HARDWARE;
            if (int32_t error = HardwareDisplay(vm, 5, nullptr, &display)) return error;
        }
    }
    if (!id.handle) {
        if (int32_t error = DeleteBrush(vm, &id, 0)) return error;
    }
    if (int32_t error = CreateBlankBrush(&id, width, height, colour, flags, display, nullptr)) return error;
    return PushNewId(vm, id);
}

// CopyBrush(source, target, [options])
int CopyBrush(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    qvidinfo sourceid = GetObjectIDArg(vm, 1);
    brushinfo *source = nullptr;
    if (int32_t error = FindBrushRecord(vm, &sourceid, &source, FINDBRUSH_HARDWARE)) return error;
    qvidinfo id = ReadNewId(vm, 2);
    if (!id.handle) {
        if (!sourceid.handle && id.number == sourceid.number) return ERR_WRONGUSAGE;
        if (int32_t error = DeleteBrush(vm, &id, 0)) return error;
    }
    // The options' metamethods run script code: the source is copied after it, into the new id.
    ObjectHold sourcehold(vm, source), idhold(vm, BRUSH, id);
    int32_t hardware = source->hardware, smooth = source->smoothscale;
    const int t = GetStackTop(vm) >= 3 ? 3 : 0;
    if (t) {
        CheckTableArg(vm, 3);
        bool given = false;
        const int32_t asked = OptionInt(vm, 3, "hardware", 0, &given);
        // A hardware brush has no software picture to copy from.
        if (given && !asked && source->hardware) return ERR_WRONGUSAGE;
        hardware = hardware || asked;
        smooth = OptionInt(vm, 3, "smoothscale", smooth);
    }
    displayarrayinfo *display = nullptr;
    if (hardware) {
        const qvidinfo owner = source->display ? source->display->header.id : qvidinfo{0, nullptr};
        if (int32_t error = HardwareDisplay(vm, t, &owner, &display)) return error;
    }
    if (int32_t error = DuplicateBrush(vm, source, &id, hardware, smooth, display, nullptr)) return error;
    return PushNewId(vm, id);
}

// GrabDesktop(id, [options]): the screen area of the current display's monitor.
int GrabDesktop(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    qvidinfo id = ReadNewId(vm);
    if (!id.handle) {
        if (int32_t error = DeleteBrush(vm, &id, 0)) return error;
    }
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return ERR_WRONGUSAGE;
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    if (int32_t error = GetDisplayMonitorRect(display, &mx, &my, &mw, &mh)) return error;
    int32_t x = mx, y = my, width = mw, height = mh;
    // The options' metamethods run script code: the display is grabbed, and the brush made, after it.
    ObjectHold displayhold(vm, display), idhold(vm, BRUSH, id);
    if (GetStackTop(vm) >= 2) {
        CheckTableArg(vm, 2);
        x = OptionInt(vm, 2, "x", x);
        y = OptionInt(vm, 2, "y", y);
        width = OptionInt(vm, 2, "width", width);
        height = OptionInt(vm, 2, "height", height);
    }
    if (x < 0 || y < 0) return ERR_WRONGUSAGE;
    // Cut at the monitor's right and bottom edges, wherever the monitor lies on the desktop.
    if (int64_t{x} + width > int64_t{mx} + mw) width = static_cast<int32_t>(int64_t{mx} + mw - x);
    if (int64_t{y} + height > int64_t{my} + mh) height = static_cast<int32_t>(int64_t{my} + mh - y);
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    bitmapinfo *bitmap = nullptr;
    // Whatever kept the grab from working, the script is told it ran out of memory.
    if (GrabDisplayPixels(display, x, y, width, height, &bitmap)) return ERR_MEM;
    if (int32_t error = AddBrush(&id, BRUSHKIND_RASTER, width, height, width, 0, nullptr, bitmap, -1, nullptr,
                                 nullptr, nullptr, nullptr)) {
        FreePixelBitMap(bitmap);
        return error;
    }
    return PushNewId(vm, id);
}

// CropBrush(id, x, y, width, height)
int CropBrush(vmstateinfo *vm) {
    CheckArgs(vm, 5, 5, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    int32_t width = CheckIntegerArg(vm, 4), height = CheckIntegerArg(vm, 5);
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, &id, &b)) return error;
    x = ResolveSpecialX(x, width, b->width, 0);
    y = ResolveSpecialY(y, height, b->height, 0);
    if (x < 0 || y < 0) return ERR_NEGCOORDS;
    if (x >= b->width || y >= b->height) return ERR_COORDSRANGE;
    if (x + width > b->width) width = b->width - x;
    if (y + height > b->height) height = b->height - y;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (int32_t error = CopyBitmapArea(b->bitmap, b->mask, b->alpha, x, y, width, height, 0, 0, nullptr,
                                       nullptr, &bitmap, &mask, &alpha))
        return error;
    FreePixelBitMap(b->bitmap);
    FreeMaskBitMap(b->mask);
    FreeAlphaBitMap(b->alpha);
    b->bitmap = bitmap, b->mask = mask, b->alpha = alpha;
    b->width = width, b->height = height;
    return 0;
}

// FloodFill(id, x, y, [border colour, [fill colour]])
int FloodFill(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    const auto border = static_cast<uint32_t>(GetOptionalIntegerArg(vm, 4, 0));
    const auto fill = static_cast<uint32_t>(GetOptionalIntegerArg(vm, 5, 0));
    brushinfo *b = nullptr;
    if (int32_t error = FindBrushToChange(vm, &id, &b)) return error;
    x = ResolveSpecialX(x, 1, b->width, 0);
    y = ResolveSpecialY(y, 1, b->height, 0);
    if (x < 0 || y < 0) return ERR_NEGCOORDS;
    if (x >= b->width || y >= b->height) return ERR_COORDSRANGE;
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(b->bitmap, 0, &lock)) return ERR_LOCKBMAP;
    // The fill is opaque like every other pixel of a brush; the border's alpha is not compared.
    floodfilljobinfo job{lock.pixels,
                         b->width,
                         b->height,
                         lock.rowstride,
                         RGBToPixel(border, lock.pixelformat, 0),
                         RGBToPixel(0xFF000000u | fill, lock.pixelformat, 1),
                         0,
                         0};
    int32_t error = 0;
    if (lock.bytesperpixel == 2) {
        error = FloodFill16(&job, x, y);
    } else if (lock.bytesperpixel == 4) {
        // The alpha byte takes no part in the comparison.
        const bool alphalow = lock.pixelformat != 10 && lock.pixelformat != 13;
        error = FloodFill32(&job, x, y, alphalow ? 0xFFFFFF00u : 0x00FFFFFFu);
    }
    UnlockBitMapPixels(&lock);
    return error;
}

// CreateGradientBrush(id, width, height, style, startcolor, endcolor, [angle, [table]])
int CreateGradientBrush(vmstateinfo *vm) {
    CheckArgs(vm, 6, 8, 0, 0);
    return CreateGradientObject(vm, 1);
}

// CreateTexturedBrush(id, texture, width, height, [x, [y]])
int CreateTexturedBrush(vmstateinfo *vm) {
    CheckArgs(vm, 4, 6, 0, 0);
    return CreateTexturedObject(vm, 1);
}

}  // namespace qv
