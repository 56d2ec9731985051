// The draw style: how shapes are filled and edged. Vector paths keep a copy of it beside their vector
// style, so the record lives apart from the draw library that owns the global one.
#pragma once
#include <cstdint>

#include "graphics/displayoptions.h"
#include "kernel/gradientinfo.h"
#include "kernel/objects.h"
#include "records/display.h"

namespace qv {

// Form style flags (the text library's values); other bits are stored unchanged.
enum : uint32_t {
    FORMSTYLE_NORMAL = 1,
    FORMSTYLE_ANTIALIAS = 16,
    FORMSTYLE_SHADOW = 32,
    FORMSTYLE_EDGE = 64
};

// Shadow directions run clockwise from SHDWNORTH (0) to SHDWNORTHWEST (7); the start value is south-east.
constexpr int32_t kDefaultShadowDir = 3;

struct drawstyleinfo {
    int32_t fillstyle;   // FILLNONE .. FILLTEXTURE
    uint32_t formstyle;  // FORMSTYLE_* flags
    qvgradientinfo gradient;
    qvidinfo texture;      // the texture brush
    int32_t bordersize;    // 1..64
    uint32_t bordercolor;  // 0xRRGGBB
    int32_t shadowsize;    // 1..64
    int32_t shadowdir;     // SHDWNORTH .. SHDWNORTHWEST
    uint32_t shadowcolor;  // 0xRRGGBB, the top byte a transparency
    int32_t linewidth;     // at least 1
    int32_t texturex, texturey;
};

// A style cleared and set to the start values.
void SetDefaultDrawStyle(drawstyleinfo *style);
// Restores the invariants in place: line width at least 1, shadow and border sizes within 1..64, a shadow
// direction outside 0..7 becomes south-east and an unknown fill style FILLNONE.
void ClampDrawStyle(drawstyleinfo *style);

}  // namespace qv
