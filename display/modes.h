// Screen modes of a monitor, the check whether a display may switch between windowed and full screen, and
// the script commands on modes and monitors.
#pragma once
#include <cstdint>

#include "platform/platformops.h"
#include "records/display.h"

namespace qv {

struct vmstateinfo;

// The screen modes of the display's monitor, sorted by width, then height: a new array (FreeMemory) and
// its length. 0, ERR_NODISPMODES, ERR_MEM or the adapter's error code.
int32_t GetDisplayModeList(displayarrayinfo *display, screenmodeinfo **list, int32_t *count);
// 1 when the display may toggle full screen now.
int32_t CanSwitchDisplayMode(displayarrayinfo *display);

// What ChangeDisplayMode runs to reopen the display's window with open flags; installed by the code that
// opens displays. Without one the command gives ERR_UNSUPPORTEDFEAT.
using displaywindowopenerfunc = int32_t (*)(vmstateinfo *vm, displayarrayinfo *display, int32_t flags);
void SetDisplayWindowOpener(displaywindowopenerfunc open);
// A display adapter's mode-switch request: the display goes to full screen from a window and back, at its
// current size, reopened through the opener. 0 or the opener's error.
int32_t ToggleDisplayModeForAdapter(vmstateinfo *vm, displayarrayinfo *display);
// What ChangeDisplayMode reads its "backfill" option with (the display attributes' reader); without one the
// option is not read.
using backfillreaderfunc = int32_t (*)(vmstateinfo *vm, int32_t index, dispmodeinfo *mode);
void SetBackfillReader(backfillreaderfunc read);

// Commands.
int ChangeDisplayMode(vmstateinfo *vm);
int GetDisplayModes(vmstateinfo *vm);
int GetMonitors(vmstateinfo *vm);

}  // namespace qv
