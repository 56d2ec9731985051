// The display wrappers: every operation that touches a display's window goes to the display-adapter
// plug-in when one is installed and offers it, else to the platform or the graphics core's built-in
// routines, and drawing is reported to the display's satellites. The blit and the refresh wait are entered
// through the graphics core (graphics/displaydispatch.h), which InstallAdapterDispatch connects here.
// Script thread only.
#pragma once
#include <cstdint>

#include "graphics/adapter.h"
#include "graphics/displaydispatch.h"
#include "records/display.h"

namespace qv {

struct bitmapinfo;
struct vmstateinfo;

// Connects BlitBitMapToDisplay, WaitDisplayRefresh and the pointer operations of the graphics core
// (graphics/pointerdispatch.h) to the wrappers (NULL tables before: the built-in routines alone).
// Uninstall disconnects them.
void InstallAdapterDispatch();
void UninstallAdapterDispatch();

// 1 when the adapter was asked to run one event-loop iteration, else 0 (the caller does it itself).
int32_t AdapterForceEventLoopIteration();
// 1 when a display adapter is installed.
int32_t IsDisplayAdapterActive();
// The installed display adapter's plug-in name ("" when its table names none), "inbuilt" without one.
const char *DisplayAdapterName();
// Waits ms milliseconds while handling events: 0, ERR_USERABORT on a quit, or an error code.
int32_t DelayMilliseconds(vmstateinfo *vm, int32_t ms);

// The window itself: the adapter's slot when an adapter is installed, else the platform's window
// operation. The adapter display flags describe the display to the adapter (plug-in interface).
uint32_t AdapterDisplayFlags(const displayarrayinfo *display);
// Border sizes of a window with the display's flags: left, right, top, bottom.
void GetDisplayBorderSizes(displayarrayinfo *display, int32_t *left, int32_t *right, int32_t *top,
                           int32_t *bottom);
// Opens the display's window through the adapter at the display's position and size: 0, or ERR_WINDOW when
// the adapter gives no handle. Stores the adapter's full-refresh and transitions answers.
int32_t OpenAdapterDisplay(vmstateinfo *vm, displayarrayinfo *display);
// Closes the window of the record (the display, or its copy from before an attribute change): 0 or the
// adapter's error; the handle is forgotten either way when it closed.
int32_t CloseAdapterDisplay(displayarrayinfo *window);
// Puts the window frame at the display's x, y; with size also gives it the display's width and height.
// 0 or the adapter's error.
int32_t PlaceDisplayWindow(displayarrayinfo *display, int32_t size);
void SetDisplayWindowTitle(displayarrayinfo *display);
// Brings the window to the front, taking the focus when focus is non-zero; also after a modal requester.
void ActivateDisplayWindow(displayarrayinfo *display, int32_t focus);
// Shows (show 1) or hides (minimises) the window: 0 or the adapter's or platform's error.
int32_t ShowHideDisplayWindow(displayarrayinfo *display, int32_t show);

// The mouse position in the display's window; a display that is not open reports its stored position.
void GetDisplayMousePos(displayarrayinfo *display, int32_t *x, int32_t *y);
// The qualifier bits; a display that is not open reports its stored bits.
uint32_t GetDisplayQualifiers(displayarrayinfo *display);

// Drawing onto the display's window; colours are 0xAARRGGBB. Satellites are told in every case. 0 or the
// adapter's error code.
int32_t FillDisplayRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t colour);
int32_t PlotDisplayPixel(displayarrayinfo *display, int32_t x, int32_t y, uint32_t colour);
int32_t DrawDisplayLine(displayarrayinfo *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        uint32_t colour);
// Non-zero when the window was cleared; on 0 the caller clears in software.
int32_t ClearDisplay(displayarrayinfo *display, uint32_t colour);
// A new bitmap of the screen pixels of the window's area: 0 or ERR_GRABSCREEN (or ERR_MEM).
int32_t GrabDisplayPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                          bitmapinfo **bitmap);

// Messages to satellites.
enum : int32_t {
    SATMSG_BLIT = 0,
    SATMSG_RECTFILL = 1,
    SATMSG_LINE = 2,
    SATMSG_PIXEL = 3,
    SATMSG_VWAIT = 5,
};

// What a satellite's message 0 describes: its bitmap and the rectangles as that satellite sees them.
struct satelliteblitinfo {
    bitmapinfo *bitmap;  // the unscaled source, or the picture as shown
    void *handle;        // the bitmap's adapter handle, or NULL with pixel data
    void *pixels;        // the bitmap's pixels when it has no handle (locked for the callback)
    int32_t width, height, bytesperrow, pixelformat;
    int32_t sourcex, sourcey, sourcewidth, sourceheight;
    int32_t targetx, targety, targetwidth, targetheight;
    bitmapinfo *videomask;  // areas covered by videos playing on the display, or NULL
};
struct satelliterectinfo {
    int32_t x, y, width, height;
    uint32_t colour;
};
struct satellitelineinfo {
    int32_t x1, y1, x2, y2;
    uint32_t colour;
};
struct satellitepixelinfo {
    int32_t x, y;
    uint32_t colour;
};

// Calls the satellite's callback (one of the foreign calling convention cannot be called here: 0).
intptr_t CallSatellite(dispsatelliteinfo *satellite, int32_t message, void *data);
// Satellite flags (dispsatelliteinfo::draws): the satellite takes the picture as shown, not the source.
enum : int32_t { SATELLITE_SHOWN = 1 };

}  // namespace qv
