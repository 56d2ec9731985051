#include "graphics/displayrecords.h"

#include "kernel/errorcodes.h"

namespace qv {

videorecordinginfo *VideoRecording = nullptr;

namespace {

// Until the display library installs its table.
displayarrayinfo *LocalDisplay = nullptr;
bgpicinfo *LocalOutput = nullptr;
constexpr displayrecordopsinfo LocalRecords = {
    [] { return LocalDisplay; },
    [](displayarrayinfo *display) { LocalDisplay = display; },
    [] { return LocalOutput; },
    [](bgpicinfo *output) { LocalOutput = output; },
    [](displayarrayinfo *, int32_t, int32_t, int32_t, int32_t, bitmapinfo **bitmap) {
        *bitmap = nullptr;
        // The bitmap is cleared before the error returns, so a caller never holds an unset
        // pointer. The cast gives the lambda the return type that the table's function pointer
        // needs.
        return int32_t(ERR_GRABSCREEN);
    },
    [](displayarrayinfo *, int32_t *, int32_t *, int32_t *, int32_t *) { return int32_t(ERR_GETMONITORINFO); },
};
const displayrecordopsinfo *RecordOps = &LocalRecords;

int32_t NoSprites(const bgpicinfo *, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
int32_t NoLayerUse(int32_t, const void *) {
    return 0;
}
void NothingHeld(const clipregioninfo *) {}
void NoSpriteHolds(vmstateinfo *, const clipregioninfo *) {}
// With 0 layers ReadEffects skips its upper clamp: an "insertpos" of 5 stays 5.
int32_t NoLayers(const bgpicinfo *) {
    return 0;
}

// Entries follow the field order of picturestoreopsinfo. NothingHeld fills two slots, the layers'
// and the active region's, because their signatures match.
constexpr picturestoreopsinfo NoStore = {NoSprites,     NoLayerUse,  NothingHeld,
                                         NoSpriteHolds, NothingHeld, NoLayers};
const picturestoreopsinfo *StoreOps = &NoStore;

}  // namespace

void SetDisplayRecordOps(const displayrecordopsinfo *ops) {
    // Switching tables carries nothing over: LocalDisplay and LocalOutput keep their last values
    // and show again after NULL.
    RecordOps = ops ? ops : &LocalRecords;
}

void SetPictureStoreOps(const picturestoreopsinfo *ops) {
    StoreOps = ops ? ops : &NoStore;
}

const picturestoreopsinfo *PictureStore() {
    return StoreOps;
}

displayarrayinfo *CurrentDisplay() {
    return RecordOps->currentdisplay();
}

void SetCurrentDisplay(displayarrayinfo *display) {
    RecordOps->setcurrentdisplay(display);
}

bgpicinfo *CurrentOutput() {
    return RecordOps->currentoutput();
}

void SetCurrentOutput(bgpicinfo *output) {
    RecordOps->setcurrentoutput(output);
}

int32_t GrabScreenPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                         bitmapinfo **bitmap) {
    return RecordOps->grabscreen(display, x, y, width, height, bitmap);
}

int32_t DisplayMonitorArea(displayarrayinfo *display, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
    return RecordOps->monitorrect(display, x, y, width, height);
}

}  // namespace qv
