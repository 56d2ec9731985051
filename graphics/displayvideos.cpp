/*
 * Passes each question or notice about videos on a display to the installed function table. With
 * no table, queries answer null or 0 and notices do nothing, so drawing code can call these
 * functions unconditionally. The table is kept by pointer and must stay valid while installed.
 */
#include "graphics/displayvideos.h"

namespace qv {

namespace {
const displayvideoopsinfo *Ops = nullptr;
}  // namespace

void SetDisplayVideoOps(const displayvideoopsinfo *ops) {
    Ops = ops;
}

bitmapinfo *CreateVideoAreaMask(const bitmapinfo *bitmap, const displayarrayinfo *display, int32_t dx,
                                int32_t dy) {
    // Null also tells BltToDisplayWindow to copy without a mask; a mask that does come back
    // belongs to the caller.
    return Ops ? Ops->CreateVideoAreaMask(bitmap, display, dx, dy) : nullptr;
}

int32_t IsVideoOnDisplay(const displayarrayinfo *display, int32_t ignorelayers, int32_t bglayers) {
    return Ops ? Ops->IsVideoOnDisplay(display, ignorelayers, bglayers) : 0;
}

int32_t IsPointInVideo(const displayarrayinfo *display, int32_t x, int32_t y) {
    return Ops ? Ops->IsPointInVideo(display, x, y) : 0;
}

void RescaleDisplayVideos(vmstateinfo *vm, displayarrayinfo *display, int32_t flags) {
    if (Ops) Ops->RescaleDisplayVideos(vm, display, flags);
}

void SuspendDisplayVideos(displayarrayinfo *display) {
    if (Ops) Ops->SuspendDisplayVideos(display);
}

void ResumeDisplayVideos(displayarrayinfo *display) {
    if (Ops) Ops->ResumeDisplayVideos(display);
}

void RedrawDisplayVideos(displayarrayinfo *display) {
    if (Ops) Ops->RedrawDisplayVideos(display);
}

void DisplayVideosResized(displayarrayinfo *display) {
    // This entry, StopDisplayVideos and DisplayFreed may be null in an installed table. The other
    // entries are called unchecked, so a table must fill them.
    if (Ops && Ops->DisplayVideosResized) Ops->DisplayVideosResized(display);
}

void StopVideosOnDisplay(vmstateinfo *vm, displayarrayinfo *display) {
    if (Ops && Ops->StopDisplayVideos) Ops->StopDisplayVideos(vm, display);
}

void StopVideosOfFreedDisplay(vmstateinfo *vm, displayarrayinfo *display) {
    if (Ops && Ops->DisplayFreed) Ops->DisplayFreed(vm, display);
}

}  // namespace qv
