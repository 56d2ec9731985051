// Screen modes, the full-screen toggle check and the commands on modes and monitors.
#include "display/modes.h"
#include "kernel/errorcodes.h"

namespace qv {

void SetDisplayWindowOpener(displaywindowopenerfunc) {}
int32_t GetDisplayModeList(displayarrayinfo *, screenmodeinfo **list, int32_t *count) {
    *list = nullptr;
    *count = 0;
    return ERR_NODISPMODES;
}
int32_t CanSwitchDisplayMode(displayarrayinfo *) {
    return 0;
}
int ChangeDisplayMode(vmstateinfo *) {
    return 0;
}
int GetDisplayModes(vmstateinfo *) {
    return 0;
}
int GetMonitors(vmstateinfo *) {
    return 0;
}

}  // namespace qv
