/*
 * Fills a draw style with its start values, or forces an existing one back into range, touching
 * nothing but the record passed in.
 */
#include "draw/vector/drawstyle.h"

#include <cstring>

namespace qv {

void SetDefaultDrawStyle(drawstyleinfo *style) {
    // The texture brush and its offsets get their start value from this alone; no assignment below
    // sets them.
    memset(style, 0, sizeof *style);
    style->fillstyle = FILLNONE;
    style->formstyle = FORMSTYLE_NORMAL;
    style->gradient.style = GRADIENT_LINEAR;
    style->gradient.startcolor = 0x0000FF;
    style->gradient.endcolor = 0x000000;
    style->bordersize = 2;
    style->bordercolor = 0x0093DD;
    style->shadowsize = 4;
    style->shadowdir = kDefaultShadowDir;
    style->shadowcolor = 0x000000;
    style->linewidth = 1;
}

void ClampDrawStyle(drawstyleinfo *style) {
    auto clamp64 = [](int32_t v) { return v < 1 ? 1 : v > 64 ? 64 : v; };
    if (style->linewidth < 1) style->linewidth = 1;
    // A size of 0 becomes 1 and one of 200 becomes 64.
    style->shadowsize = clamp64(style->shadowsize);
    style->bordersize = clamp64(style->bordersize);
    if (style->shadowdir < SHDWNORTH || style->shadowdir > SHDWNORTHWEST)
        style->shadowdir = kDefaultShadowDir;
    if (style->fillstyle < FILLNONE || style->fillstyle > FILLTEXTURE) style->fillstyle = FILLNONE;
}

}  // namespace qv
