// stand-in (kernel/standins.h): display pointer fields and headless platform pointer calls.
#include "graphics/pointer_standin.h"

#include <cstddef>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr int MAXDISPLAYS = 16;
// A slot is free while its display field is NULL. Records never move, so a returned pointer keeps
// addressing the same slot, even after ForgetDisplayPointers has emptied it.
displaypointerinfo Displays[MAXDISPLAYS];

}  // namespace

displaypointerinfo *DisplayPointer(const displayarrayinfo *display, int32_t create) {
    if (!display) return nullptr;
    displaypointerinfo *free = nullptr;
    // The scan runs on past a free slot, because the display's own record may lie behind it; only
    // the first free one is remembered.
    for (displaypointerinfo &d : Displays) {
        if (d.display == display) return &d;
        if (!d.display && !free) free = &d;
    }
    // With all 16 slots taken, a further display gets NULL, and the calls below then do nothing
    // for it.
    if (!create || !free) return nullptr;
    *free = {};
    free->display = display;
    free->visible = 1;
    return free;
}

int32_t IsPointerOnDisplay(const pointerinfo *pointer) {
    for (const displaypointerinfo &d : Displays)
        if (d.display && pointer && d.pointer == pointer) return 1;
    return 0;
}

void ForgetDisplayPointers() {
    for (displaypointerinfo &d : Displays)
        d = {};
}

int32_t CreatePointerImage(const uint32_t *pixels, int32_t hotx, int32_t hoty, void **image, int32_t *width,
                           int32_t *height) {
    // No window system takes pointers bigger than a screen; the limit also keeps the size from wrapping.
    constexpr uint64_t MAXPIXELS = uint64_t{1} << 26;
    // The sides are tested before the product: as unsigned numbers -1 x -1 would multiply to 1 and
    // pass. 8192 x 8192 is exactly 1 << 26 and is still allowed.
    if (!pixels || *width < 1 || *height < 1 || uint64_t(*width) * uint64_t(*height) > MAXPIXELS)
        return ERR_POINTERIMG;
    const size_t bytes = size_t(*width) * size_t(*height) * sizeof(uint32_t);
    auto *made = static_cast<pointerimageinfo *>(AllocateMemory(sizeof(pointerimageinfo), 1));
    auto *copy = static_cast<uint32_t *>(AllocateMemory(bytes, 0));
    // One of the two may have been allocated, so both are given back; *image keeps its old value
    // on failure.
    if (!made || !copy) {
        FreeMemory(made);
        FreeMemory(copy);
        return ERR_POINTERIMG;
    }
    std::memcpy(copy, pixels, bytes);
    *made = {copy, *width, *height, hotx, hoty};
    *image = made;
    return 0;
}

void FreePointerImage(void *image) {
    auto *made = static_cast<pointerimageinfo *>(image);
    if (!made) return;
    // Records showing the image drop it before its memory goes, so none is left with a dangling
    // pointer.
    for (displaypointerinfo &d : Displays)
        if (d.image == made) d.image = nullptr;
    FreeMemory(made->pixels);
    FreeMemory(made);
}

void WarpDisplayPointer(displayarrayinfo *display, int32_t x, int32_t y) {
    if (displaypointerinfo *d = DisplayPointer(display, 1)) d->x = x, d->y = y;
}

void SetPointerVisibility(displayarrayinfo *display, int32_t show) {
    if (displaypointerinfo *d = DisplayPointer(display, 1)) d->visible = show != 0;
}

void InstallDisplayPointer(displayarrayinfo *display, const void *image, int32_t kind) {
    displaypointerinfo *d = DisplayPointer(display, 1);
    if (!d) return;
    // The record only borrows the image; FreePointerImage clears it here.
    d->image = static_cast<const pointerimageinfo *>(image);
    d->kind = kind;
    d->visible = 1;
}

}  // namespace qv
