// The filter slots of a layer or of a display-options record, and the "filters" reader that layer styles
// and the display options share.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;

// One slot per named filter, in this order.
enum : int32_t {
    LAYERFILTER_BLUR = 0,
    LAYERFILTER_CHARCOAL,
    LAYERFILTER_CONTRAST,
    LAYERFILTER_EDGE,
    LAYERFILTER_EMBOSS,
    LAYERFILTER_GAMMA,
    LAYERFILTER_GRAYSCALE,
    LAYERFILTER_INVERT,
    LAYERFILTER_MODULATE,
    LAYERFILTER_MONOCHROME,
    LAYERFILTER_OILPAINT,
    LAYERFILTER_PIXELATE,
    LAYERFILTER_SEPIATONE,
    LAYERFILTER_SHARPEN,
    LAYERFILTER_SOLARIZE,
    LAYERFILTER_SWIRL,
    LAYERFILTER_TINT,  // integer argument 0 the colour, 1 the level
    LAYERFILTER_WATERRIPPLE,
    LAYERFILTER_XFLIP,
    LAYERFILTER_YFLIP,
    LAYERFILTER_QUANTIZE,
    LAYERFILTER_COUNT,
};

// Integer and level arguments fill intargs from the first on, real arguments realargs.
struct layerfilterinfo {
    uint8_t enabled;
    uint8_t priority;
    int32_t intargs[4];
    float realargs[4];
};

// Reads the "filters" list of the table at t into the slots: 1 when the key is there, else 0. *error gets
// 0, ERR_TABEXPECTED2, ERR_NOFILTERNAME or ERR_UNKNOWNFILTER (with the error string set); mistyped names and
// numbers raise ERR_STRTABLEARG and ERR_NUMTABLEARG naming the key of the bad value ("name", "priority",
// "args"). *changed (may be NULL) is set when the list was read.
// Slots of filters the list does not name keep their state.
int ReadFilterTable(vmstateinfo *vm, int t, layerfilterinfo *slots, int *changed, int *error);

// The slot's filter name, and how many of its arguments are integers (levels included) and reals.
const char *LayerFilterName(int32_t slot);
void LayerFilterArgCounts(int32_t slot, int32_t *ints, int32_t *reals);

// 1 when any slot is enabled.
int HasActiveFilters(const layerfilterinfo *slots);

}  // namespace qv
