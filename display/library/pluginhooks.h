// What plug-ins reach of displays through the host: satellites (a plug-in's hook on a display, told of
// drawing, refreshes and size changes, feeding input back), installing the display and requester adapters
// while the start-up lets plug-ins register, questions about a display, and the input a display adapter
// reports for the windows it owns.
//
// Threads: PostSatelliteInput, HandleAdapterInput, HandleAdapterInputForPlugin, WakeEventLoop and
// RemoveDisplaySatellite may be called from any thread. Off the script thread a report that changes a
// display is carried to the script thread whole (queue event 24, run there in queue order), so only the
// script thread ever writes a display; the display is looked up under DisplayMutex for the result code.
// Everything else: script thread only.
#pragma once
#include <cstdint>

#include "graphics/adapter.h"
#include "records/display.h"

namespace qv {

struct vmstateinfo;
struct plugininfo;

// The library's virtual machine and thread (InitDisplayLibrary): the entries without a vm use them.
void NoteDisplayScriptThread(vmstateinfo *vm);

using satellitecallback = intptr_t (*)(dispsatelliteinfo *satellite, int32_t message, void *data,
                                       void *userdata);

// A new satellite on the display, or NULL (recording, no such display, a BGPic with transparency, hardware
// double buffering, out of memory). Tags: 1 and 2 store the drawing width and height at the tag's
// address, 6 and 7 the BGPic's; 3 wants-refresh, 4 the tag-4 value and 5 draws take the value.
dispsatelliteinfo *AddDisplaySatellite(const qvidinfo *id, satellitecallback callback, void *userdata,
                                       const adaptertaginfo *tags, int32_t foreign);
void RemoveDisplaySatellite(dispsatelliteinfo *satellite);
// Redraws the satellite's display for that satellite alone.
void RefreshForSatellite(dispsatelliteinfo *satellite);

// The record of PostSatelliteInput: for a file drop bytes 8 to 15 hold the file list instead of c.
struct satelliteinputinfo {
    int32_t a, b, c, pad;
};
enum : int32_t {
    SATINPUT_MOVE = 0,
    SATINPUT_LEFT = 1,
    SATINPUT_RIGHT = 2,
    SATINPUT_MIDDLE = 3,
    SATINPUT_WHEEL = 4,
    SATINPUT_KEY = 5,
    SATINPUT_CHARACTER = 6,
    SATINPUT_DROP = 7,
    SATINPUT_RAWKEY = 8,
};
void PostSatelliteInput(dispsatelliteinfo *satellite, int32_t kind, const void *record);
// The display of the satellite takes that size (tags 1 and 2: the scaled size); its satellites are not
// called back. 0, ERR_FINDDISPLAY or ResizeDisplay's error.
int32_t ResizeFromSatellite(dispsatelliteinfo *satellite, int32_t width, int32_t height,
                            const adaptertaginfo *tags);
// Redraws the display whose window is the adapter's handle: 0 or ERR_FINDDISPLAY.
int32_t RefreshFromAdapter(void *window);
// Answers the tags about the display of a window handle (of a satellite with tag 10 set): the count of
// known tags, or -1 when there is no such display.
int32_t QueryDisplayForPlugin(void *object, const adaptertaginfo *tags);

// Installs the plug-in's adapter table with these adapter flags (bit 0: exclusive); tag 1 the pixel format
// (default 10), tags 2 and 3 two further parameters. 0, ERR_OLDAPPLET, ERR_WRONGUSAGE (no capability, a
// format outside 0-13) or ERR_SETADAPTER (outside the registration window, or after an exclusive one).
int32_t SetDisplayAdapter(plugininfo *plugin, uint32_t flags, const adaptertaginfo *tags);
// The same for a requester adapter; flags: the REQADAPTER_* requesters it offers (bit 0: exclusive).
int32_t SetRequesterAdapter(plugininfo *plugin, uint32_t flags);
// Uninstalls both adapters (the end of the program, tests).
void ClearPluginAdapters();

// The record of HandleAdapterInput: the window, then 32-bit fields (sub-type 11: x, y and the file list
// at byte 16; sub-type 1: {function, argument}; 32 and up: the record is the event's data).
struct adapterinputinfo {
    void *window;
    int32_t a, b, c, d;
};
enum : int32_t {
    ADAPTERINPUT_QUIT = 0,
    ADAPTERINPUT_RUN = 1,
    ADAPTERINPUT_WAKE = 2,
    ADAPTERINPUT_MOUSE = 3,
    ADAPTERINPUT_KEY = 4,
    ADAPTERINPUT_CLOSE = 5,
    ADAPTERINPUT_RESIZED = 6,
    ADAPTERINPUT_MOVED = 7,
    ADAPTERINPUT_SHOWN = 8,
    ADAPTERINPUT_ACTIVE = 9,
    ADAPTERINPUT_CHARACTER = 10,
    ADAPTERINPUT_DROP = 11,
    ADAPTERINPUT_RAWKEY = 12,
    ADAPTERINPUT_WHEEL = 13,
};
// 0, ERR_MEM, ERR_ADDSYSEVENT (the queue ran out of memory), ERR_FINDDISPLAY (an unknown window, except
// for keys and characters, which are ignored) or ResizeDisplay's error. Every report wakes the loop.
int32_t HandleAdapterInput(vmstateinfo *vm, int32_t subtype, void *record);
int32_t HandleAdapterInputForPlugin(int32_t subtype, void *record);
// Wakes the event loop: the adapter's when one is installed, else the platform's.
void WakeEventLoop();

}  // namespace qv
