// How the graphics core reaches the records of the libraries above it: it reads the display and BGPic
// records through their header, and asks for the current display and output, and for what sprites and
// layers use, only through the operation tables those libraries install at start. Without the store's
// table no sprite or layer uses anything.
#pragma once
#include <cstdint>

#include "records/display.h"

namespace qv {

struct vmstateinfo;

// Installed by the display library.
struct displayrecordopsinfo {
    // The current display, NULL when there is none.
    displayarrayinfo *(*currentdisplay)();
    void (*setcurrentdisplay)(displayarrayinfo *display);
    // The output record that drawing goes to, NULL when there is none.
    bgpicinfo *(*currentoutput)();
    void (*setcurrentoutput)(bgpicinfo *output);
    // A new bitmap of the screen pixels of the rectangle, read through the display's adapter or platform.
    int32_t (*grabscreen)(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                          bitmapinfo **bitmap);
    // The rectangle of the display's monitor; 0 or ERR_GETMONITORINFO.
    int32_t (*monitorrect)(displayarrayinfo *display, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
};

// Installed by the BGPic store.
struct picturestoreopsinfo {
    // 1 when a sprite-list entry of the output overlaps the rectangle.
    int32_t (*isrectundersprites)(const bgpicinfo *output, int32_t x, int32_t y, int32_t width,
                                  int32_t height);
    // 1 when a layer of some BGPic uses the object of that type (for a clip region: draws through it).
    int32_t (*isobjectusedbylayer)(int32_t type, const void *object);
    // Every layer item lets go of the clip region.
    void (*forgetclipregioninlayers)(const clipregioninfo *region);
    // The shown BGPic's sprites that are drawn through the region lose it and are shown again.
    void (*forgetclipregioninsprites)(vmstateinfo *vm, const clipregioninfo *region);
    // Every BGPic, and every display's selection and double-buffer record, that has the region active
    // lets go of it.
    void (*forgetactiveclipregion)(const clipregioninfo *region);
    // The number of layers in the BGPic's stack, 0 for NULL.
    int32_t (*countlayers)(const bgpicinfo *bgpic);
};

// The tables must outlive their installation; NULL uninstalls.
void SetDisplayRecordOps(const displayrecordopsinfo *ops);
void SetPictureStoreOps(const picturestoreopsinfo *ops);
// Never NULL: without an installed table, one that answers "none".
const picturestoreopsinfo *PictureStore();

// A pointer picture drawn into a recording; the recording does not own it.
struct recordedpointerinfo {
    bitmapinfo *bitmap, *mask, *alpha;
};
// A display video recording. No recording is ever started: VideoRecording stays NULL, and the graphics
// core keeps its paths for one.
struct videorecordinginfo {
    int32_t deferrefreshes;
    int32_t pendingframe;        // set to 1 when a refresh was deferred
    int32_t recordspointer = 0;  // the mouse pointer is drawn into the video
    int32_t pointerhidden = 0;
    recordedpointerinfo pointer = {};  // the pointer drawn now
    recordedpointerinfo systempointer = {}, busypointer = {};
};
// NULL: none runs.
extern videorecordinginfo *VideoRecording;

// Through the installed table; without one the graphics core keeps the two pointers itself. NULL when
// there is none.
displayarrayinfo *CurrentDisplay();
void SetCurrentDisplay(displayarrayinfo *display);
bgpicinfo *CurrentOutput();
void SetCurrentOutput(bgpicinfo *output);
// Through the installed table; without one there is no screen to read: ERR_GRABSCREEN and
// ERR_GETMONITORINFO.
int32_t GrabScreenPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                         bitmapinfo **bitmap);
int32_t DisplayMonitorArea(displayarrayinfo *display, int32_t *x, int32_t *y, int32_t *width, int32_t *height);

}  // namespace qv
