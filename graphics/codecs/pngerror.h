// libpng's error and warning functions for both directions: an error jumps back to the point saved in the
// library's jump buffer; warnings are silent. The functions that save a jump point own no C++ objects, and
// every value they need after the jump lives in a record, not in a local variable.
#pragma once
#include <png.h>

namespace qv {

[[noreturn]] inline void PNGErrorExit(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

inline void PNGWarning(png_structp, png_const_charp) {}

}  // namespace qv
