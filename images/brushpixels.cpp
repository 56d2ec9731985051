// Brush pixels as script numbers 0xAARRGGBB: whole brushes to and from tables, and single pixels.
#include "images/brushpixels.h"

#include <cmath>
#include <vector>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "images/brush.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// Accepted as the kind argument of RGBArrayToBrush; with another value, including the default -1,
// the new brush is requested without mask or alpha.
constexpr int32_t KIND_MASK = 28, KIND_ALPHA = 30;

// Masks hold one bit per pixel with the leftmost pixel in the highest bit: x 10 is in byte 1,
// shifted right by 5. The caller must keep x and y inside the plane, as nothing is checked here.
bool MaskBit(const planeinfo &mask, int32_t x, int32_t y) {
    return (mask.pixels[size_t(y) * size_t(mask.bytesperrow) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

// Changes one bit and keeps the other seven pixels of the byte: for x 10 the bit is 0x80 >> 2, or
// 0x20.
void SetMaskBit(const planeinfo &mask, int32_t x, int32_t y, bool on) {
    uint8_t &byte = mask.pixels[size_t(y) * size_t(mask.bytesperrow) + size_t(x >> 3)];
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

// Returns a reference, so the same helper reads and writes. Rows are bytesperrow apart, which may
// exceed the width.
uint8_t &AlphaByte(const planeinfo &alpha, int32_t x, int32_t y) {
    return alpha.pixels[size_t(y) * size_t(alpha.bytesperrow) + size_t(x)];
}

// A table number as a 32-bit pixel: truncated toward zero and taken modulo 2^32 (-1 is 0xFFFFFFFF); NaN
// and the infinities are 0.
uint32_t PixelValue(double n) {
    if (!std::isfinite(n)) return 0;
    double r = std::fmod(std::trunc(n), 4294967296.0);
    // fmod keeps the sign of its first argument, and converting a negative double to an unsigned
    // type is undefined. So -256 becomes 4294967040, which is 0xFFFFFF00.
    if (r < 0) r += 4294967296.0;
    return static_cast<uint32_t>(r);
}

// The pixel position of (x, y) in the brush, false when outside it.
bool ResolvePixel(const brushinfo *b, int32_t *x, int32_t *y) {
    *x = ResolveSpecialX(*x, 1, b->width, 0);
    *y = ResolveSpecialY(*y, 1, b->height, 0);
    // Special positions may resolve to a place beyond the brush, so the range is tested on the
    // resolved values, not on the script's.
    return *x >= 0 && *y >= 0 && *x < b->width && *y < b->height;
}

}  // namespace

// BrushToRGBArray(id [, invert])
int BrushToRGBArray(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    const int32_t invert = GetOptionalIntegerArg(vm, 2, 0);
    PushNewTable(vm);
    const int t = GetStackTop(vm);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrush(vm, &id, &b, 0)) return error;
    if (!b->bitmap) return ERR_LOCKBMAP;
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(b->bitmap, LOCKF_READ, &lock)) return ERR_LOCKBMAP;
    // Taken for absent planes as well; the tests on pixels below tell whether a plane is there.
    const planeinfo mask = GetPlane(b->mask), alpha = GetPlane(b->alpha);
    int index = 0;
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++) {
            // Alpha decides before the mask, and a brush with neither is opaque. A mask yields
            // just 0 or 255.
            uint32_t top = alpha.pixels  ? AlphaByte(alpha, x, y)
                           : mask.pixels ? (MaskBit(mask, x, y) ? 255 : 0)
                                         : 255;
            if (invert) top = 255 - top;
            // A double holds every 32-bit integer exactly, so the pixel reaches the script
            // unchanged.
            PushNumber(vm, double((ReadLockedPixel(&lock, x, y) & 0xFFFFFF) | (top << 24)));
            // Indices start at 0 and run row by row: in a brush 4 pixels wide, pixel (1, 2) lands
            // at index 9.
            SetTableIndexRaw(vm, t, index++);
        }
    UnlockBitMapPixels(&lock);
    return 1;
}

// RGBArrayToBrush(id, table, width, height [, kind [, invert]])
int RGBArrayToBrush(vmstateinfo *vm) {
    CheckArgs(vm, 4, 6, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    qvidinfo id = isnil ? qvidinfo{0, vm} : qvidinfo{number, nullptr};
    CheckTableArg(vm, 2);
    const int32_t width = CheckIntegerArg(vm, 3), height = CheckIntegerArg(vm, 4);
    const int32_t kind = GetOptionalIntegerArg(vm, 5, -1), invert = GetOptionalIntegerArg(vm, 6, 0);
    // Refused before the old brush is deleted, so bad dimensions leave it as it was.
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    if (!isnil)
        if (int32_t error = DeleteBrush(vm, &id, 0)) return error;
    const int32_t flags = BLANK_CLEAR | BLANK_NOFILL | (kind == KIND_MASK ? BLANK_MASK : 0) |
                          (kind == KIND_ALPHA ? BLANK_ALPHA : 0);
    brushinfo *b = nullptr;
    if (int32_t error = CreateBlankBrush(&id, width, height, 0, flags, nullptr, &b)) return error;
    // At most one of the two planes is requested above, and the loop writes to whichever has
    // pixels.
    const planeinfo mask = GetPlane(b->mask), alpha = GetPlane(b->alpha);
    // Collects the colours of one row for a single bitmap write; mask and alpha values go to their
    // planes directly, pixel by pixel.
    std::vector<uint32_t> row(size_t(width), 0);
    int32_t error = 0;
    int index = 0;  // the brush's bitmap holds under 2^31 bytes: its pixel count fits
    for (int32_t y = 0; y < height && !error; y++) {
        for (int32_t x = 0; x < width; x++) {
            GetTableIndexRaw(vm, 2, index++);
            const int type = GetValueType(vm, -1);
            const double n = type == VT_NUMBER ? GetNumberValue(vm, -1) : 0;
            // Takes the value off the stack again, after type and number have been read, so the
            // stack does not grow with each pixel.
            SetStackTop(vm, -2);
            if (type != VT_NUMBER) {
                // A nil means the table is shorter than width times height. Other types, numeric
                // strings included, are refused too, with a different error.
                error = type == VT_NIL ? ERR_NOTENOUGHPIXELS : ERR_NUMCALLBACK;
                break;
            }
            const uint32_t value = PixelValue(n);
            row[size_t(x)] = value & 0xFFFFFF;
            uint32_t opacity = value >> 24;
            if (invert) opacity = 255 - opacity;
            // A mask knows no partial opacity, so 1 counts as much as 255.
            if (mask.pixels) SetMaskBit(mask, x, y, opacity != 0);
            if (alpha.pixels) AlphaByte(alpha, x, y) = uint8_t(opacity);
        }
        // A brush whose rows could not all be written is not left half filled.
        if (!error && !WriteARGBToBitMap(row.data(), 0, 0, width * 4, b->bitmap, 0, y, width, 1))
            error = ERR_LOCKBMAP;
    }
    if (error) {
        DeleteBrush(vm, &b->header.id, 0);
        return error;
    }
    if (!isnil) return 0;
    PushLightUserData(vm, id.handle);
    return 1;
}

// ReadBrushPixel(id, x, y): colour, transparency
int ReadBrushPixel(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    brushinfo *b = nullptr;
    if (int32_t error = FindBrush(vm, &id, &b, 0)) return error;
    // An outside position is no error: the script gets 4294967295, which no real colour reaches
    // because those are cut to 24 bits, and -1.
    if (!b->bitmap || !ResolvePixel(b, &x, &y)) {
        PushNumber(vm, 4294967295.0);
        PushNumber(vm, -1);
        return 2;
    }
    PushNumber(vm, ReadBitMapPixel(b->bitmap, x, y, 0) & 0xFFFFFF);
    const planeinfo alpha = GetPlane(b->alpha);
    // The second result follows the plane the brush has, and -1 reports that it has neither.
    if (b->mask)
        PushNumber(vm, ReadBitMapPixel(b->mask, x, y, 1));
    else if (alpha.pixels)
        PushNumber(vm, AlphaByte(alpha, x, y));
    else
        PushNumber(vm, -1);
    return 2;
}

// WriteBrushPixel(id, x, y, colour [, transparency])
int WriteBrushPixel(vmstateinfo *vm) {
    CheckArgs(vm, 4, 5, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    const uint32_t colour = uint32_t(CheckIntegerArg(vm, 4));
    const int32_t transparency = GetOptionalIntegerArg(vm, 5, -1);
    // Checked before the lookup, so a brush that is the current output target is refused.
    if (int32_t error = CheckBrushNotOutput(&id)) return error;
    brushinfo *b = nullptr;
    if (int32_t error = FindBrush(vm, &id, &b, FINDBRUSH_MODIFY | FINDBRUSH_NOVECTOR)) return error;
    // Writing outside the brush is ignored silently, the counterpart of the special values
    // ReadBrushPixel returns.
    if (!b->bitmap || !ResolvePixel(b, &x, &y)) return 0;
    WriteBitMapPixel(b->bitmap, x, y, colour & 0xFFFFFF, 0);
    // -1 is the default and leaves mask and alpha alone, so only the colour changes.
    if (transparency == -1) return 0;
    const planeinfo alpha = GetPlane(b->alpha);
    if (b->mask) {
        WriteBitMapPixel(b->mask, x, y, transparency ? MASKVISIBLE : MASKINVISIBLE, 1);
    } else if (alpha.pixels) {
        // Out-of-range values are clamped: 300 is stored as 255 and -5 as 0.
        AlphaByte(alpha, x, y) = uint8_t(transparency < 0 ? 0 : transparency > 255 ? 255 : transparency);
    }
    return 0;
}

}  // namespace qv
