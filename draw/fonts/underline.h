// Where the outline engines put a run's underline: the font's own position and thickness (FreeType's
// underline_position is the bar's centre, in font units above the baseline), in whole rows. Shared by the
// built-in TrueType engine and the platform's engine, so that one font underlines alike in both.
#pragma once
#include <cmath>
#include <cstdint>

namespace qv {

struct underlinerowsinfo {
    int32_t top;   // the bar's first row below the baseline, at least 1
    int32_t rows;  // its thickness, at least 1
};

// position and thickness in font units; scale: pixels per font unit vertically.
inline underlinerowsinfo UnderlineRows(double position, double thickness, double scale) {
    auto whole = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e6 ? int32_t(std::round(v)) : 0; };
    underlinerowsinfo u{};
    u.rows = whole(thickness * scale);
    if (u.rows < 1) u.rows = 1;
    // The row under the baseline is left to the glyphs' overshoot: a bar there would merge with them.
    u.top = whole(-position * scale - u.rows / 2.0);
    if (u.top < 1) u.top = 1;
    return u;
}

}  // namespace qv
