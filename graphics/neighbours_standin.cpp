// stand-in (kernel/standins.h): the least of the video services that the display-window operations call.
#include "graphics/neighbours_standin.h"

namespace qv {

bitmapinfo *CreateVideoAreaMask(const bitmapinfo *, const displayarrayinfo *) {
    return nullptr;
}

}  // namespace qv
