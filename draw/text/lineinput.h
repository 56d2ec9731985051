// The line editor's cursor: the text library does not link the shape renderer, so the player installs
// the box drawer that shows the editor's cursor as a BOX layer.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;

// Inserts a filled box of the colour at x, y as the top layer of the current output. 0 or an error code.
using lineinputcursorfunc = int32_t (*)(vmstateinfo *vm, int32_t x, int32_t y, int32_t width, int32_t height,
                                        uint32_t colour);
// NULL restores the built-in box layer.
void SetLineInputCursorDrawer(lineinputcursorfunc drawer);

}  // namespace qv
