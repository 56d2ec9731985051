// Colour arithmetic, frame pacing, picture probing and rectangle intersection.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "graphics/bitmap.h"
#include "graphics/codecs/pictureformat.h"
#include "graphics/collision.h"
#include "graphics/displayvideos.h"
#include "graphics/drawsettings.h"
#include "graphics/framepacing.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/outputselection.h"
#include "graphics/pixelbuffer.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// GetRandomColor's 246 colours, 4 bits a channel (0xRGB); some occur twice.
constexpr uint16_t RANDOM_COLOURS[] = {
    0xCCC, 0x000, 0xFFF, 0x888, 0xA20, 0xD50, 0xEB0, 0x080, 0x6B0, 0x170, 0x5BC, 0x367, 0x07B, 0x048, 0xE88,
    0xB55, 0xE72, 0xC64, 0x820, 0xFB7, 0x90F, 0x60C, 0xB70, 0x950, 0xFA5, 0xD84, 0x9B9, 0x686, 0x4A7, 0x175,
    0x333, 0xEEE, 0x666, 0x000, 0x777, 0x240, 0x620, 0x510, 0x750, 0x540, 0x350, 0x030, 0x256, 0x133, 0x035,
    0x024, 0x744, 0x522, 0x731, 0x632, 0x410, 0x753, 0x407, 0x306, 0x530, 0x420, 0x752, 0x642, 0x454, 0x343,
    0x253, 0x032, 0x111, 0x777, 0xFF0, 0xEE0, 0xDD0, 0xCC0, 0xBB0, 0xAA0, 0x990, 0x880, 0x770, 0x660, 0x550,
    0x440, 0x330, 0x220, 0x110, 0xF00, 0xE00, 0xD00, 0xC00, 0xB00, 0xA00, 0x900, 0x800, 0x700, 0x600, 0x500,
    0x400, 0x300, 0x200, 0x0F0, 0x0E0, 0x0D0, 0x0C0, 0x0B0, 0x0A0, 0x090, 0x080, 0x070, 0x060, 0x050, 0x040,
    0x030, 0x020, 0x010, 0x00F, 0x00E, 0x00D, 0x00C, 0x00B, 0x00A, 0x009, 0x008, 0x007, 0x006, 0x005, 0x004,
    0x003, 0x002, 0x0FF, 0x0EE, 0x0DD, 0x0CC, 0x0BB, 0x0AA, 0x099, 0x088, 0x077, 0x066, 0x055, 0x044, 0x033,
    0x022, 0x011, 0xF0F, 0xE0E, 0xD0D, 0xC0C, 0xB0B, 0xA0A, 0x909, 0x808, 0x707, 0x606, 0x505, 0x404, 0x303,
    0x202, 0x101, 0xFFF, 0xFFE, 0xFFD, 0xFFC, 0xFFB, 0xFFA, 0xFF9, 0xFF8, 0xFF7, 0xFF6, 0xFF5, 0xFF4, 0xFF3,
    0xFF2, 0xFF1, 0xFF0, 0xFFF, 0xEEE, 0xDDD, 0xCCC, 0xBBB, 0xAAA, 0x999, 0x888, 0x777, 0x666, 0x555, 0x444,
    0x333, 0x222, 0x111, 0xF77, 0xF87, 0xFA7, 0xFB7, 0xFC7, 0xFD7, 0xFF7, 0xEF7, 0xDF7, 0xBF7, 0xAF7, 0x9F7,
    0x8F7, 0x7F8, 0x7F9, 0x7FA, 0x7FC, 0x7FD, 0x7FE, 0x7EF, 0x7DF, 0x7CF, 0x7BF, 0x79F, 0x78F, 0x77F, 0x97F,
    0xA7F, 0xB7F, 0xC7F, 0xE7F, 0xF7F, 0xF00, 0xF20, 0xF50, 0xF70, 0xFA0, 0xFC0, 0xFE0, 0xDF0, 0xBF0, 0x8F0,
    0x6F0, 0x3F0, 0x1F0, 0x0F1, 0x0F4, 0x0F6, 0x0F9, 0x0FB, 0x0FD, 0x0EF, 0x0BF, 0x09F, 0x07F, 0x04F, 0x02F,
    0x00F, 0x30F, 0x50F, 0x80F, 0xA0F, 0xC0F,
};
// GetRandomColor scales its random number by a literal 246, so this check stops the table from
// changing size while that literal stays behind. A colour that occurs twice is twice as likely to
// be drawn.
static_assert(sizeof RANDOM_COLOURS / sizeof RANDOM_COLOURS[0] == 246);

constexpr size_t OPTION_SIZE = 256;

// Shared body of Red, Green and Blue, which differ just in the shift. For 0x80FF4010, shift 16
// gives 255, shift 8 gives 64 and shift 0 gives 16; the mask drops the top byte, so an alpha value
// there has no influence.
int ColourByte(vmstateinfo *vm, int shift) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushNumber(vm, (uint32_t(CheckIntegerArg(vm, 1)) >> shift) & 0xFF);
    return 1;
}

}  // namespace

int Red(vmstateinfo *vm) {
    return ColourByte(vm, 16);
}

int Green(vmstateinfo *vm) {
    return ColourByte(vm, 8);
}

int Blue(vmstateinfo *vm) {
    return ColourByte(vm, 0);
}

int RGB(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    // Not clamped: each value keeps all its bits, shifted in place.
    uint32_t r = uint32_t(CheckIntegerArg(vm, 1)), g = uint32_t(CheckIntegerArg(vm, 2)),
             b = uint32_t(CheckIntegerArg(vm, 3));
    // A value above 255 runs into the channel above it: a green of 256 sets bit 16, which Red then
    // reads as 1. The cast to a signed type means that a result with bit 31 set is pushed as a
    // negative number.
    PushNumber(vm, int32_t(r << 16 | g << 8 | b));
    return 1;
}

int ARGB(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    uint32_t alpha = uint32_t(CheckIntegerArg(vm, 1)), colour = uint32_t(CheckIntegerArg(vm, 2));
    // Pushed from the unsigned value, so an alpha of 128 or more stays positive: ARGB(255,
    // 0xFFFFFF) gives 4294967295. The shift keeps the low eight bits of alpha, and bits already in
    // the colour's top byte are merged with them, not replaced.
    PushNumber(vm, double(alpha << 24 | colour));
    return 1;
}

int MixRGB(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    uint32_t c1 = uint32_t(CheckIntegerArg(vm, 1)), c2 = uint32_t(CheckIntegerArg(vm, 2));
    double ratio = GetNumberOrPercentArg(vm, 3, 255, 0, nullptr);
    // The negated form also rejects NaN, for which both comparisons are false. The error code
    // leaves through the same int that otherwise counts the values pushed.
    if (!(ratio >= 0 && ratio <= 255)) return ERR_WRONGUSAGE;
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double a = double((c1 >> shift) & 0xFF), b = double((c2 >> shift) & 0xFF);
        // The channel moves from the first colour towards the second by ratio/256, rounded down.
        // Ratio 0 gives the first colour. At ratio 128, going from 0 to 255 adds 127, and going
        // from 255 to 0 takes off 128, so both end at 127. The sum stays within 0 to 255, so no
        // channel disturbs its neighbour. The top bytes of both colours are dropped.
        result |= uint32_t(a + std::floor((b - a) * ratio / 256)) << shift;
    }
    PushNumber(vm, result);
    return 1;
}

int GetRandomColor(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // The math library seeds the generator.
    uint32_t c = RANDOM_COLOURS[size_t(drand48() * 246)];
    // Multiplying by 17 repeats the four bits in both halves of the byte (0xD becomes 0xDD), so
    // 0xD50 turns into 0xDD5500 and 0xFFF into full white.
    PushNumber(vm, ((c >> 8) & 0xF) * 17 << 16 | ((c >> 4) & 0xF) * 17 << 8 | (c & 0xF) * 17);
    return 1;
}

int GetRealColor(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    uint32_t colour = uint32_t(CheckIntegerArg(vm, 1));
    // What the displays' pixel format keeps of each channel.
    int32_t depth = GetScreenDepth();
    // The masks keep 5, 6 and 5 bits a channel at depth 16 and 5 each at depth 15: 0x123456
    // becomes 0x103450 or 0x103050. Other depths return the colour as given, top byte included.
    if (depth == 16)
        colour &= 0xF8FCF8;
    else if (depth == 15)
        colour &= 0xF8F8F8;
    PushNumber(vm, colour);
    return 1;
}

int GetPen(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    // Clamping keeps the palette index below in range: pen 300 reads entry 255 and pen -5 reads
    // entry 0.
    int32_t pen = std::clamp(CheckIntegerArg(vm, 1), 0, 255);
    const bgpicinfo *output = CurrentOutput();
    // Without an output or a palette the result is 4294967295, which cannot be mistaken for a
    // palette colour because those are cut to 24 bits.
    PushNumber(vm, output && output->palette ? output->palette[pen] & 0xFFFFFF : 0xFFFFFFFFu);
    return 1;
}

int SetFPSLimit(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t fps = CheckIntegerArg(vm, 1);
    // Zero and negative limits select 60, so GetFPSLimit reports 60 after SetFPSLimit(0).
    DrawSettings.fpslimit = fps > 0 ? fps : 60;
    return 0;
}

int GetFPSLimit(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, DrawSettings.fpslimit);
    return 1;
}

int VWait(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    WaitCurrentDisplayRefresh(vm, 0);
    return 0;
}

int IsPicture(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const char *name = GetFileNameArg(vm, 1, 0, nullptr);
    char loaders[OPTION_SIZE] = "", adapters[OPTION_SIZE] = "";
    if (GetValueType(vm, 2) > VT_NIL) {
        CheckTableArg(vm, 2);
        // The readers raise their own errors.
        int found;
        GetTableFieldString(vm, 2, "loader", loaders, sizeof loaders, &found);
        GetTableFieldString(vm, 2, "adapter", adapters, sizeof adapters, &found);
    }
    int32_t vector = 0, format = IMGFMT_UNKNOWN, width = 0, height = 0, alpha = 0, transparency = 0;
    int recognised =
        ProbePicture(name, loaders, adapters, &vector, &format, &width, &height, &alpha, &transparency);
    // A failed probe may have written a format, so it is reset here. The table is pushed in either
    // case, after the flag, and scripts get two results even for a file that isn't a picture.
    if (!recognised) format = IMGFMT_UNKNOWN;
    PushNumber(vm, recognised);
    PushNewTable(vm);
    SetTableFieldInt(vm, "format", format);
    SetTableFieldInt(vm, "width", width);
    SetTableFieldInt(vm, "height", height);
    SetTableFieldInt(vm, "alpha", alpha);
    SetTableFieldInt(vm, "vector", vector);
    SetTableFieldInt(vm, "transparency", transparency);
    return 2;
}

int Intersection(vmstateinfo *vm) {
    CheckArgs(vm, 8, 8, 0, 0);
    // In 64 bits: a rectangle's far edge may lie beyond the largest int.
    int64_t v[8];
    for (int i = 0; i < 8; i++)
        v[i] = CheckIntegerArg(vm, i + 1);
    int64_t r[4] = {0, 0, 0, 0};
    if (RectsOverlap(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), int32_t(v[4]), int32_t(v[5]),
                     int32_t(v[6]), int32_t(v[7]))) {
        // The overlap starts at the larger near edge and ends at the smaller far edge. The sizes
        // subtract r[0] and r[1], so these must be set first. For 0,0,10,10 and 5,5,10,10 the
        // result is 5,5,5,5; rectangles that don't overlap leave four zeros.
        r[0] = std::max(v[0], v[4]);
        r[1] = std::max(v[1], v[5]);
        r[2] = std::min(v[0] + v[2], v[4] + v[6]) - r[0];
        r[3] = std::min(v[1] + v[3], v[5] + v[7]) - r[1];
    }
    for (int64_t value : r)
        PushNumber(vm, double(value));
    return 4;
}

int DumpVideoTime(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // No video recorder exists on this platform.
    PushNumber(vm, -1);
    return 1;
}

}  // namespace qv
