// The display wrappers over the adapter, the platform and the built-in window routines.
#include "display/adapterdispatch.h"

namespace qv {

void InstallAdapterDispatch() {}
void UninstallAdapterDispatch() {}
const displayadapterinfo *CallableAdapter() {
    return nullptr;
}
int32_t AdapterForceEventLoopIteration() {
    return 0;
}
int32_t IsDisplayAdapterActive() {
    return 0;
}
int32_t DelayMilliseconds(vmstateinfo *, int32_t) {
    return 0;
}
void GetDisplayMousePos(displayarrayinfo *, int32_t *x, int32_t *y) {
    *x = *y = 0;
}
uint32_t GetDisplayQualifiers(displayarrayinfo *) {
    return 0;
}
int32_t FillDisplayRect(displayarrayinfo *, int32_t, int32_t, int32_t, int32_t, uint32_t) {
    return 0;
}
int32_t PlotDisplayPixel(displayarrayinfo *, int32_t, int32_t, uint32_t) {
    return 0;
}
int32_t DrawDisplayLine(displayarrayinfo *, int32_t, int32_t, int32_t, int32_t, uint32_t) {
    return 0;
}
int32_t ClearDisplay(displayarrayinfo *, uint32_t) {
    return 0;
}
int32_t GrabDisplayPixels(displayarrayinfo *, int32_t, int32_t, int32_t, int32_t, bitmapinfo **bitmap) {
    *bitmap = nullptr;
    return 0;
}

}  // namespace qv
