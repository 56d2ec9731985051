/*
 * Passes each mask request on to one installed function pointer, so nothing here depends directly
 * on the video library.
 */
#include "graphics/videoareamask.h"

namespace qv {

namespace {
videoareamaskfunc Maker = nullptr;
}  // namespace

void SetVideoAreaMaskMaker(videoareamaskfunc maker) {
    Maker = maker;
}

bitmapinfo *CreateVideoAreaMask(const bitmapinfo *bitmap, const displayarrayinfo *display) {
    return Maker ? Maker(bitmap, display) : nullptr;
}

}  // namespace qv
