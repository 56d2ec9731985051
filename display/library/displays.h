// The life of a display: creating its record and picture, opening and closing its window, resizing and
// scaling it, reading its option tables, and the display library's start-up and shutdown. Script thread
// only; the list changes take DisplayMutex (display/displaylist.h).
#pragma once
#include <cstdint>

#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "records/display.h"

namespace qv {

struct vmstateinfo;

// Flags of OpenDisplayWindow.
enum : int32_t { OPENWIN_TOGGLE = 1, OPENWIN_STARTUP = 2, OPENWIN_REOPEN = 4, OPENWIN_NEWMONITOR = 8 };
// Flags of CloseDisplayWindow.
enum : int32_t {
    CLOSEWIN_KEEPHARDWARE = 1,
    CLOSEWIN_KEEPMODE = 2,
    CLOSEWIN_FREEBACKFILL = 4,
    CLOSEWIN_NOFADE = 8,
};
// Flags of ResizeDisplay.
enum : int32_t {
    RESIZE_LOGICAL = 1,
    RESIZE_NOWINDOW = 2,
    RESIZE_SATELLITE = 4,
    RESIZE_SETCURRENT = 8,
    RESIZE_KEEPSCRATCH = 0x10,
    RESIZE_LOGICALUNITS = 0x20,
};
// A scale mode is on and a scale size is set.
inline bool IsDisplayScaled(const displayarrayinfo *d) {
    return (d->scaled || d->layerscaled) && d->scaledwidth > 0 && d->scaledheight > 0;
}
// The picture has a mask or an alpha channel: the window takes its shape.
inline bool HasShape(const bgpicinfo *b) {
    return b && (b->mask || b->alpha);
}

// ---- Holds ----
// A display that a command keeps while script code runs inside it (an options table's __index function, a
// backfill step called by name) is held: a command that code calls may not close, free, open, resize or
// otherwise rebuild it, and gets ERR_WRONGUSAGE, as for a display that is being opened. 0 when not held.
inline int32_t CheckDisplayHeld(vmstateinfo *vm, const displayarrayinfo *display) {
    return IsObjectHeld(vm, display) ? ERR_WRONGUSAGE : 0;
}
// The records an attribute table names (its menu, its BGPic), held from the key that names them until the
// command that reads the table returns: a later key's script code cannot free them under the display.
struct displayreadholds {
    explicit displayreadholds(vmstateinfo *vm) : menu(vm, nullptr), bgpic(vm, nullptr) {}
    ObjectHold menu, bgpic;
    const bgpicinfo *named = nullptr;  // the BGPic of the "bgpic" key, under namedid
    qvidinfo namedid{};
};
// Once the table is read: the BGPic it named is still the one under its id (0), or its FindBGPic error
// (ERR_FINDBGPIC when another picture took the id).
int32_t FindNamedBGPicAgain(vmstateinfo *vm, const displayreadholds *holds);

// ---- Opening, closing, freeing ----
// CreateDisplay's core: a new closed display from the options table at index (0: none), listed; *out is
// the record. 0 or an error code (no record is left behind).
int32_t CreateDisplayRecord(vmstateinfo *vm, const qvidinfo *id, int32_t index, displayarrayinfo **out);
int32_t OpenDisplayWindow(vmstateinfo *vm, displayarrayinfo *display, int32_t openflags);
// blank: the display's buffers hold only 0 and nothing drew since they were made, so a window that
// shows nothing but its buffer needs no first copy (its bitmap starts black).
int32_t OpenDisplayPlatformWindow(vmstateinfo *vm, displayarrayinfo *display, int32_t activate,
                                  int32_t redraw, int32_t blank = 0);
int32_t QueryBorderSizes(displayarrayinfo *display);
// The drag region {0, 0, width, 15} and the size region in the bottom-right corner, unless the script set
// its own, which a scaled display stretches by its scale factors.
void SetDefaultRegions(displayarrayinfo *display);
// Drag and size regions reaching beyond the display are cut to it (each keeps at least one pixel).
void ClampRegions(displayarrayinfo *display);
// The fill the display's settings describe (no cached texture).
fillstyleinfo DisplayFillStyle(const displayarrayinfo *display);
// A free of the backfill that failed (a replaced global) still closes the display: its error goes to
// *backfillerror when given, else it is returned once the display is closed.
int32_t CloseDisplayWindow(vmstateinfo *vm, displayarrayinfo *display, displayarrayinfo *old,
                           int32_t closeflags, int32_t *backfillerror = nullptr);
// Writes the display's place into the preferences when it has "rememberposition" and a number id.
int32_t StoreDisplayPlacement(vmstateinfo *vm, displayarrayinfo *display);
int32_t DeleteDisplay(vmstateinfo *vm, const qvidinfo *id, int32_t reportmissing);
void FreeDisplayData(vmstateinfo *vm, displayarrayinfo *display, int32_t atshutdown);
// blank: the display's picture is known to hold only 0 (see TakeBlankStartupPicture).
int32_t RealizeDisplayBuffers(vmstateinfo *vm, displayarrayinfo *display, int32_t blank = 0);
// 1 when the display's own picture was made black from fresh memory while the declared objects were made
// and is still the one it shows; the display is forgotten either way. Only for the start-up, before
// anything can have drawn.
int32_t TakeBlankStartupPicture(const displayarrayinfo *display);
void ForgetBlankStartupPictures();
// Draws the whole picture into the window (flags are the redraw flags; 0x80: whole window).
void RedrawDisplay(vmstateinfo *vm, displayarrayinfo *display, int32_t flags);

// ---- Size, scaling, backfill ----
int32_t ResizeDisplay(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t smooth, int32_t scaledwidth, int32_t scaledheight,
                      int32_t flags);
int32_t ApplyDisplaySize(displayarrayinfo *display, int32_t nomove);
// The picture of w x h fitted into a window of width x height keeping its aspect.
void FitAspectRect(int32_t width, int32_t height, int32_t w, int32_t h, int32_t *outwidth,
                   int32_t *outheight);
// The scale size and the letterbox margins that centre a picture of w x h in a window of width x height.
void CenterLetterbox(displayarrayinfo *display, int32_t width, int32_t height, int32_t w, int32_t h);
// The backfill an opening display uses: none with an adapter or on the desktop, else its own, else black
// around a full-screen window.
void ChooseBackfill(const displayarrayinfo *display, qvos_backfillstyle *backfill);
// The backfill's BGPic (and brush) of the monitor's size less the menu bar unless hidden: *yoffset is
// where it starts. The ids are kept in the display.
int32_t CreateBackfillBGPic(vmstateinfo *vm, displayarrayinfo *display, const qvos_backfillstyle *backfill,
                            int32_t *yoffset);
// For a backfill with a type: its picture shown by a new backfill display, opened behind the display.
int32_t OpenBackfillDisplay(vmstateinfo *vm, displayarrayinfo *display, const qvos_backfillstyle *backfill);
// Frees the backfill display, BGPic and brush that exist, through the global commands: 0, or the first
// error of those (a script may have replaced them), after all were tried and forgotten.
int32_t FreeBackfillObjects(vmstateinfo *vm, displayarrayinfo *display);

// ---- Option tables ----
int32_t ReadDisplayAttributes(vmstateinfo *vm, int32_t index, displayarrayinfo *display, int32_t creating,
                              int32_t *scalesizegiven, int32_t *orientationgiven, displayreadholds *holds);
int32_t ReadDisplayModeOptions(vmstateinfo *vm, int32_t index, displayarrayinfo *display);
int32_t ReadBackfillTable(vmstateinfo *vm, int32_t index, dispmodeinfo *mode);
// Copies text into a title buffer of 256 bytes, cut at a character boundary.
void CopyDisplayTitle(char *title, const char *text, size_t length);
int32_t ApplyDisplayAttributes(vmstateinfo *vm, int32_t index, displayarrayinfo *display, int32_t noredraw);

// ---- Start-up and shutdown ----
int32_t OpenInitialDisplaysReal(vmstateinfo *vm, displaysettingsinfo *settings);
// *blank (may be NULL): 1 when the display's buffers were made black without a copy and hold only 0.
int32_t FinishDisplayStartup(vmstateinfo *vm, displaysettingsinfo *settings, displayarrayinfo *display,
                             int32_t *blank = nullptr);
int32_t RunMainChunk(vmstateinfo *vm);
// The display becomes current and drawing goes to it; an output selection of the display that was
// current ends.
void MakeCurrentDisplay(vmstateinfo *vm, displayarrayinfo *display);
// GetAttribute's answer for DISPLAY: id 0 or nil is the current display.
int DisplayAttribute(vmstateinfo *vm, int32_t attribute);
int InitDisplayLibrary(vmstateinfo *vm);
void FreeDisplayLibrary(vmstateinfo *vm);

}  // namespace qv
