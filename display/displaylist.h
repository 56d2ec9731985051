// The display list and the lookups and bookkeeping every display operation uses: finding a display by id
// or window, the monitors a display lies on, the display's input state and the drawing state saved while
// an off-screen target is selected. The records are in records/display.h.
#pragma once
#include <cstdint>

#include "kernel/util.h"  // TruncateSaturated
#include "platform/platformops.h"
#include "records/display.h"

namespace qv {

struct vmstateinfo;
struct qvos_mutex;

// Head of the display list, in creation order.
extern displayarrayinfo *DisplayList;
// Held while a display is linked into or unlinked from the list, while the list is torn down and while
// satellites are attached or detached. Created by InitDisplayRecords.
extern qvos_mutex *DisplayMutex;
// The settings record while the initial displays open, else NULL.
extern displaysettingsinfo *StartupSettings;
// Head of the menu objects.
extern menuarrayinfo *MenuList;

// Holds DisplayMutex, when there is one, for a scope (it is recursive).
class displaylock {
  public:
    displaylock();
    ~displaylock();
    displaylock(const displaylock &) = delete;
    displaylock &operator=(const displaylock &) = delete;
};

// Creates DisplayMutex and installs the current display and output in the graphics core. 0 or ERR_MEM.
// Calling it again does nothing.
int32_t InitDisplayRecords();
// Uninstalls them and frees the mutex; the list must be empty.
void FreeDisplayRecords();
// Installs the platform's table: its window operations go to the graphics core. NULL uninstalls.
void SetPlatformOps(const platformopsinfo *ops);

// Append to and unlink from DisplayList under DisplayMutex.
void LinkDisplay(displayarrayinfo *display);
void UnlinkDisplay(displayarrayinfo *display);

// The display whose handle and number equal the id's. ERR_FINDARRAY for an automatic id that is not
// listed, ERR_FINDDISPLAY with the number for a number.
int32_t FindDisplay(const qvidinfo *id, displayarrayinfo **display);
// The display whose window is the handle, or NULL; any thread (walks the list under DisplayMutex).
displayarrayinfo *FindDisplayByWindow(const void *window);

// The monitors: from a display adapter that offers monitor information, else from the platform. A new
// list (FreeMonitorList) or NULL when none can be had.
monitornodeinfo *QueryMonitorList(displayarrayinfo *display);
void FreeMonitorList(monitornodeinfo *list);
int32_t CountMonitors(displayarrayinfo *display);
// The rectangle of the display's monitor; every out may be NULL and is 0 on failure. 0 or
// ERR_GETMONITORINFO when the display's monitor is not in the list.
int32_t GetDisplayMonitorRect(displayarrayinfo *display, int32_t *x, int32_t *y, int32_t *width,
                              int32_t *height);
// The index of the last monitor that the window rectangle intersects; 0 when none.
int32_t MonitorUnderDisplay(displayarrayinfo *display);
// The index of the monitor with the largest intersection with the window rectangle, the first on a tie;
// 0 when none intersects.
int32_t FindBestMonitorForDisplay(displayarrayinfo *display);

// KEEPPOSITION and "not given" (200000): a coordinate that leaves the window where it is while the window
// keeps its size.
inline bool KeepsWindowPlace(int32_t v) { return v == POSITION_KEEP || v == POSITION_NOTGIVEN; }

// While the display's scale factor is on, multiplies a given x or y (NULL: none) above 0 that is not a
// special position by the scale factor, truncated and saturated.
void ScaleUserPosition(const displayarrayinfo *display, int32_t *x, int32_t *y);

// Clears the key states and mouse buttons, the platform's keyboard state when no display adapter is
// installed, and the pressed and hover states of the shown BGPic's buttons.
void ResetDisplayInputState(displayarrayinfo *display);

// Keeps the layer flag, text cursor and margins when an off-screen target of that kind is selected
// (nothing when already kept): layers go off unless the target is a BGPic, the cursor to 0, 0 and the
// margins to 0 and targetwidth - 1. Restore puts them back.
void SaveDisplayOutputState(displayarrayinfo *display, int32_t targetkind, int32_t targetwidth);
void RestoreDisplayOutputState(displayarrayinfo *display);

// With video bitmaps: the display for a hardware bitmap ({0, NULL} = the current one), whose window must
// exist (ERR_QVBMCLOSEDISP), FindDisplay's errors otherwise. Without video bitmaps *display is NULL and
// the result 0.
int32_t FindDisplayForHardwareBitMap(const qvidinfo *id, displayarrayinfo **display);

}  // namespace qv
