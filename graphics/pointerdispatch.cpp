// The pointer operations the graphics library hands to the display library.
#include "graphics/pointerdispatch.h"

#include "graphics/displayrecords.h"
#include "kernel/errorcodes.h"

namespace qv {

namespace {
// Kept as a pointer, not copied. The calls below test the table but not its entries, so an
// installed table must fill every one.
const displaypointeropsinfo *Ops = nullptr;
void (*Releaser)() = nullptr;
}  // namespace

void SetDisplayPointerOps(const displaypointeropsinfo *ops) {
    Ops = ops;
}

int32_t CreatePointerImage(const uint32_t *pixels, int32_t hotx, int32_t hoty, void **image, int32_t *width,
                           int32_t *height) {
    *image = nullptr;
    // *image is already NULL here, so a caller without a table finds no stale image.
    return Ops ? Ops->CreatePointerImage(pixels, hotx, hoty, image, width, height) : ERR_POINTERIMG;
}

void FreePointerImage(void *image) {
    // Only the table can free an image, so ReleasePointerImages has to run before the table is
    // uninstalled.
    if (image && Ops) Ops->FreePointerImage(image);
}

void WarpDisplayPointer(displayarrayinfo *display, int32_t x, int32_t y) {
    if (display && Ops) Ops->WarpDisplayPointer(display, x, y);
}

void SetPointerVisibility(displayarrayinfo *display, int32_t show) {
    if (display && Ops) Ops->SetPointerVisibility(display, show);
}

void InstallDisplayPointer(displayarrayinfo *display, void *image, int32_t kind) {
    if (display && Ops) Ops->InstallDisplayPointer(display, image, kind);
}

int32_t IsPointerOnDisplay(const pointerinfo *pointer) {
    if (!pointer) return 0;
    if (Ops) return Ops->IsPointerOnDisplay(pointer);
    // Without a table the current display is the one record that can be asked.
    const displayarrayinfo *display = CurrentDisplay();
    return display && display->pointer == pointer ? 1 : 0;
}

void ForgetDisplayPointer(const pointerinfo *pointer) {
    if (!pointer) return;
    if (Ops) {
        Ops->ForgetDisplayPointer(pointer);
        return;
    }
    displayarrayinfo *display = CurrentDisplay();
    // A display that shows another pointer meanwhile keeps it.
    if (display && display->pointer == pointer) display->pointer = nullptr;
}

void SetPointerImageReleaser(void (*release)()) {
    Releaser = release;
}

void ReleasePointerImages() {
    // The releaser stays registered, so a second call runs it again.
    if (Releaser) Releaser();
}

}  // namespace qv
