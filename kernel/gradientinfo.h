// The one description of a multi-colour gradient that declared displays, backgrounds, brushes, layers,
// shapes and the gradient kernel share.
#pragma once
#include <cstdint>

namespace qv {

inline constexpr int32_t kMaxGradientColors = 64;

// Gradient styles; scripts' older forms 0 and 1 are turned into GRADIENT_LINEAR before drawing.
enum : int32_t { GRADIENT_LINEAR = 2, GRADIENT_RADIAL = 3, GRADIENT_CONICAL = 4 };

struct qvgradientcolorinfo {
    uint32_t color;   // 0xRRGGBB
    double position;  // 0..1
};

struct qvgradientinfo {
    int32_t style;
    uint32_t startcolor, endcolor;  // 0xRRGGBB
    int32_t numcolors;              // stops used in colors; 0: from startcolor to endcolor
    int32_t angle;                  // degrees, for GRADIENT_LINEAR and GRADIENT_CONICAL
    qvgradientcolorinfo colors[kMaxGradientColors];
    double centerx, centery;  // fractions of the area (GRADIENT_RADIAL, GRADIENT_CONICAL)
    double balance;           // where the start colour lies on a conical sweep without colour list
    double border;            // the share of the radial radius given over to the end colour
};

}  // namespace qv
