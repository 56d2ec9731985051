// The renderer's internal records: the laid-out runs and the block they make, shared by the layout and
// the rasteriser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "draw/text/textrender.h"

namespace qv {

struct textruninfo {
    int32_t start, length;  // bytes of the layout's buffer
    int32_t x, y;           // relative to the first line's origin; y counts whole line heights
    int32_t wordstart;      // 1: the run begins a word
    textmetricsinfo metrics;
    textstyleinfo style;
};

struct textlayoutinfo {
    std::string buffer;  // the unescaped text
    std::vector<textruninfo> runs;
    fontinfo *font;
    int32_t encoding;
    int32_t width, height;    // the picture, W x H
    int32_t minleft, mintop;  // the picture's corner relative to the origin, <= 0
    int32_t rightend;         // block width before the wrap limit is rightend - minleft
    int32_t endx, endy;       // the pen after the text (PRINT cursor)
    int32_t maxedge;          // largest edge size of EDGE runs, 0 none
    bool boldoritalic, needsalpha, anyantialias;
    bool empty;  // no run left: a 1 x font height picture with an empty mask
};

// The engine draws this style itself (no emulation).
bool EngineDrawsStyle(fontinfo *font, int32_t style);

// Lays the item out into runs and aligns them (the item's tables are recorded or replayed). startx is
// the PRINT start offset (0 otherwise); tabs jump to stops only with tabs set. 0 or an ERR_ code.
int32_t LayoutText(vmstateinfo *vm, textiteminfo *item, int32_t raw, int32_t startx, bool tabs,
                   textlayoutinfo *layout);

// Rasterises the runs into a new picture (pixel bitmap with either a mask or an alpha plane). 0 or an
// ERR_ code with nothing left allocated.
int32_t RasteriseText(const textlayoutinfo &layout, bitmapinfo **bitmap, bitmapinfo **mask,
                      bitmapinfo **alpha);

// Draws a layout of plain anti-aliased runs of the built-in engine in one colour straight onto target,
// the picture's corner at (px, py), within clip: the pixels of its picture composited there, without the
// picture's colour plane and merge. 0 when drawn, -1 when the layout needs the picture, or an ERR_ code.
int32_t DrawTextOnto(const textlayoutinfo &layout, bitmapinfo *target, int32_t px, int32_t py,
                     const textcliprectinfo &clip);

}  // namespace qv
