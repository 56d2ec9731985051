// The display library: its commands, constants and GetAttribute answers, the opening of the displays an
// applet declares, and the library's start-up and shutdown.
#include <algorithm>
#include <cstring>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "display/library/displaycommands.h"
#include "display/library/displays.h"
#include "display/library/menus.h"
#include "display/library/pluginhooks.h"
#include "display/modes.h"
#include "draw/text/textsettings.h"
#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displayrecords.h"
#include "graphics/pointerdispatch.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/outputselect.h"
#include "images/showbgpic.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/eventqueue.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/platformhooks.h"
#include "kernel/os/timer.h"
#include "kernel/registry.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "media/anim/animobjects.h"
#include "scene/sprite/spritestore.h"

namespace qv {

namespace {
// The desktop's picture as the last desktop display found it at start-up.
bitmapinfo *DesktopBitMap = nullptr;
}  // namespace

// A selection of the display that stops being current ends: its output record would outlive its turn.
void MakeCurrentDisplay(vmstateinfo *vm, displayarrayinfo *d) {
    // A display made current again, d equal to the previous one, keeps its running selection. For
    // another display the old selection ends while the previous display is still the current one.
    displayarrayinfo *previous = CurrentDisplay();
    if (previous && previous != d && HasOutputSelection(previous)) EndOutputSelection(vm, previous, 0);
    SetCurrentDisplay(d);
    // Output goes to the double buffer only when one exists and software or hardware double
    // buffering is switched on. In every other case it goes to the picture the display shows, so a
    // leftover buffer alone does not redirect drawing.
    SetCurrentOutput(d->doublebuffer && (d->swdoublebuffer || d->hwdoublebuffer) ? d->doublebuffer
                                                                                 : d->shownbgpic);
}

namespace {

// Creates a display under a number, or with nil under a handle. A numeric id starts with a null
// handle and the nil form with a non-null placeholder, and the handle in the finished record
// decides what the script gets back: nothing for a number, one light user data for a handle.
int CreateDisplayCommand(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    if (VideoRecording) return ERR_VIDRECMULTI;
    qvidinfo id = {0, reinterpret_cast<void *>(1)};
    if (GetValueType(vm, 1) != VT_NIL) {
        id = {CheckIntegerArg(vm, 1), nullptr};
        // Another CreateDisplay is reading its options for this id: one id names one display.
        if (IsObjectIdHeld(vm, DISPLAY, id)) return ERR_LOCKEDOBJ;
        // A display that already has this number is deleted first, and a failure there ends the
        // command before any new record is made.
        if (int32_t error = DeleteDisplay(vm, &id, 0)) return error;
    }
    // Reading the options can run script code, so the id stays held until this function returns. A
    // nested CreateDisplay for the same number then ends with ERR_LOCKEDOBJ instead of making a
    // second record.
    ObjectHold idhold(vm, DISPLAY, id);
    // Stack index of the options table, where 0 stands for no table.
    int32_t t = 0;
    if (GetStackTop(vm) >= 2 && GetValueType(vm, 2) != VT_NIL) {
        CheckTableArg(vm, 2);
        t = 2;
    }
    displayarrayinfo *d = nullptr;
    if (int32_t error = CreateDisplayRecord(vm, &id, t, &d)) return error;
    if (!d->header.id.handle) return 0;
    PushLightUserData(vm, d->header.id.handle);
    return 1;
}

int FreeDisplayCommand(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (VideoRecording) return ERR_WRONGCMDRECVIDEO;
    qvidinfo id = GetObjectIDArg(vm, 1);
    return DeleteDisplay(vm, &id, 1);
}

// Opens a closed display. The options are written straight into the display's record before the
// window opens, and an error on the way does not put the earlier monitor or place back.
int OpenDisplayCommand(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    if (VideoRecording) return ERR_WRONGCMDRECVIDEO;
    qvidinfo id = GetObjectIDArg(vm, 1);
    displayarrayinfo *d = nullptr;
    if (int32_t error = FindDisplay(&id, &d)) return error;
    // A minimised display counts as open here and is refused too; ShowDisplay is what brings it
    // back.
    if (d->state != DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
    if (int32_t error = CheckDisplayHeld(vm, d)) return error;
    // The options' __index functions and the backfill steps run script code while the display opens.
    ObjectHold hold(vm, d);
    int32_t noselect = 0;
    // The second argument is either an options table or a plain number, which is then the noselect
    // flag alone. Anything else is ignored and leaves noselect at 0.
    if (GetValueType(vm, 2) == VT_TABLE) {
        int found = 0;
        int32_t value;
        GetTableFieldInt(vm, 2, "noselect", &noselect, &found);
        // Scripts count monitors from 1 and the record counts from 0: with two monitors, 2 is
        // stored as 1, while 0 and 3 give ERR_MONITORRANGE.
        if (GetTableFieldInt(vm, 2, "monitor", &value, &found)) {
            if (value > 1) CheckArgs(vm, 0, -1, 6, 0);
            if (value < 1 || value > CountMonitors(d)) return ERR_MONITORRANGE;
            // Only a real change of monitor centres the display, since its old coordinates belong
            // to the other monitor. Naming the monitor it is already on leaves its place alone.
            if (value - 1 != d->monitor) {
                d->monitor = value - 1;
                d->x = d->y = DISPLAY_CENTER;
                d->xpending = d->ypending = 1;
            }
        }
        // The mode options are read once d->monitor is final, so they meet the monitor the display
        // will open on.
        if (int32_t error = ReadDisplayModeOptions(vm, 2, d)) return error;
        // KEEPPOSITION and "not given" (200000) leave the place the display has.
        int32_t x = 0, y = 0;
        // Read after the monitor so that a given coordinate replaces the centring above. Moving to
        // monitor 2 with x = 50 and no y gives x 50 and a centred y. The comma joins both
        // assignments under the one condition.
        if (GetTableFieldInt(vm, 2, "x", &x, &found) && !KeepsWindowPlace(x)) d->x = x, d->xpending = 1;
        if (GetTableFieldInt(vm, 2, "y", &y, &found) && !KeepsWindowPlace(y)) d->y = y, d->ypending = 1;
    } else if (IsNumber(vm, 2)) {
        noselect = CheckIntegerArg(vm, 2);
    }
    // Set before the window opens, because the record carries the wish for activation into
    // OpenDisplayWindow.
    d->activate = (d->flags & DISPFLAG_ACTIVE) != 0;
    if (int32_t error = OpenDisplayWindow(vm, d, 0)) return error;
    if (!noselect && d != CurrentDisplay()) MakeCurrentDisplay(vm, d);
    return 0;
}

// Closes an open or minimised display but keeps its record, so that OpenDisplay can open it again;
// FreeDisplay is the command that removes it.
int CloseDisplayCommand(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (VideoRecording) return ERR_WRONGCMDRECVIDEO;
    qvidinfo id = GetObjectIDArg(vm, 1);
    displayarrayinfo *d = nullptr;
    if (int32_t error = FindDisplay(&id, &d)) return error;
    if (d->state == DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
    if (int32_t error = CheckDisplayHeld(vm, d)) return error;
    // While hardware double buffering is on, or the adapter saved for it is still noted in the
    // record, the window has to stay.
    if (d->hwdoublebuffer || d->dbsavedadapter) return ERR_QVDBFREEDISP;
    return CloseDisplayWindow(vm, d, nullptr, CLOSEWIN_FREEBACKFILL);
}

// The name is what scripts call. The entry with null pointers ends the table, so new commands go
// before it.
constexpr commandinfo DisplayCommands[] = {
    {"ChangeDisplaySize", ChangeDisplaySize},
    {"SetTitle", SetTitle},
    {"MoveDisplay", MoveDisplay},
    {"HideDisplay", HideDisplay},
    {"ShowDisplay", ShowDisplay},
    {"SetDisplayAttributes", SetDisplayAttributes},
    {"CreateDisplay", CreateDisplayCommand},
    {"FreeDisplay", FreeDisplayCommand},
    {"OpenDisplay", OpenDisplayCommand},
    {"CloseDisplay", CloseDisplayCommand},
    {"SelectDisplay", SelectDisplay},
    {"ActivateDisplay", ActivateDisplay},
    {"ChangeDisplayMode", ChangeDisplayMode},
    {"GetDisplayModes", GetDisplayModes},
    {"GetMonitors", GetMonitors},
    {"CreateMenu", CreateMenu},
    {"FreeMenu", FreeMenu},
    {"SelectMenuItem", SelectMenuItem},
    {"DeselectMenuItem", DeselectMenuItem},
    {"IsMenuItemSelected", IsMenuItemSelected},
    {"DisableMenuItem", DisableMenuItem},
    {"EnableMenuItem", EnableMenuItem},
    {"IsMenuItemDisabled", IsMenuItemDisabled},
    {"GetPubScreens", UnsupportedScreenCommand},
    {"ShowScreen", UnsupportedScreenCommand},
    {"HideScreen", UnsupportedScreenCommand},
    {"SetScreenTitle", UnsupportedScreenCommand},
    {"GetFrontScreen", UnsupportedScreenCommand},
    {"SetSubtitle", UnsupportedScreenCommand},
    {nullptr, nullptr},
};
// 29 commands and the closing null entry. Adding or removing a command means changing this number
// as well.
static_assert(sizeof DisplayCommands / sizeof DisplayCommands[0] == 30);

// These numbers are what scripts see and may store. The MENUITEM values are single bits meant to
// be added together: a toggle item that starts selected is 1 + 2 = 3. The entry with a null name
// ends the table.
constexpr constantinfo DisplayConstants[] = {
    {"DISPSTATE_OPEN", nullptr, 1},
    {"DISPSTATE_CLOSED", nullptr, 0},
    {"DISPSTATE_MINIMIZED", nullptr, 2},
    {"DISPMODE_FULLSCREEN", nullptr, 2},
    {"DISPMODE_FULLSCREENSCALE", nullptr, 7},
    {"DISPMODE_WINDOWED", nullptr, 1},
    {"DISPMODE_ASK", nullptr, 3},
    {"DISPMODE_MODEREQUESTER", nullptr, 4},
    {"DISPMODE_FAKEFULLSCREEN", nullptr, 6},
    {"DISPMODE_SYSTEMSCALE", nullptr, 8},
    {"SCALEMODE_NONE", nullptr, 0},
    {"SCALEMODE_AUTO", nullptr, 1},
    {"SCALEMODE_LAYER", nullptr, 2},
    {"KEEPPOSITION", nullptr, 100000},
    {"ORIENTATION_NONE", nullptr, 0},
    {"ORIENTATION_PORTRAIT", nullptr, 1},
    {"ORIENTATION_LANDSCAPE", nullptr, 3},
    {"ORIENTATION_PORTRAITREV", nullptr, 2},
    {"ORIENTATION_LANDSCAPEREV", nullptr, 4},
    {"DENSITY_NONE", nullptr, 0},
    {"DENSITY_LOW", nullptr, 1},
    {"DENSITY_MEDIUM", nullptr, 2},
    {"DENSITY_HIGH", nullptr, 3},
    {"MENUITEM_TOGGLE", nullptr, 1},
    {"MENUITEM_SELECTED", nullptr, 2},
    {"MENUITEM_DISABLED", nullptr, 4},
    {"MENUITEM_RADIO", nullptr, 8},
    {nullptr, nullptr, 0},
};

constexpr eventqueueopsinfo DisplayEventOps = {FreeEventData};

// Tells whether start-up opens this display itself. Hidden displays wait for a command, backfill
// displays are left out, and one that is already open is not opened twice.
bool StartsOpen(const displayarrayinfo *d) {
    return d->state == DISPSTATE_CLOSED && !(d->flags & DISPFLAG_HIDDEN) && !d->backfilldisplay;
}

}  // namespace

namespace {

// A desktop display shows the desktop it covers: its monitor's pixels, grabbed before its window opens, go
// into its BGPic. When the screen cannot be read it keeps its fill.
void GrabDesktopPicture(displayarrayinfo *d) {
    bgpicinfo *b = d->shownbgpic;
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (!b || !b->bitmap || GetDisplayMonitorRect(d, &x, &y, &width, &height)) return;
    FreePixelBitMap(DesktopBitMap);
    if (GrabDisplayPixels(d, x, y, width, height, &DesktopBitMap)) return;
    // The copy is not scaled, so it is cut to what display, picture and grabbed bitmap all cover.
    // With a display and desktop 1920 wide and a picture 1280 wide, the left 1280 columns are
    // copied.
    const int32_t w = std::min({d->width, b->width, DesktopBitMap->width});
    const int32_t h = std::min({d->height, b->height, DesktopBitMap->height});
    BlitBitMap(DesktopBitMap, 0, 0, b->bitmap, 0, 0, w, h);
}

}  // namespace

// Turns what was only declared so far into real bitmaps, ends the console's progress output and
// then makes the buffers of every display. The first error stops it. The caller may pass a null
// blank; otherwise blank is 0 from the start, so an early return never leaves it unset.
int32_t FinishDisplayStartup(vmstateinfo *vm, displaysettingsinfo *, displayarrayinfo *display,
                             int32_t *blank) {
    if (blank) *blank = 0;
    if (int32_t error = CreatePendingBrushBitmaps(vm, 1)) return error;
    if (int32_t error = CreatePendingBGPicBitmaps(vm)) return error;
    if (int32_t error = ConvertSpriteFrames()) return error;
    if (int32_t error = RealizeAnimFrames()) return error;
    if (int32_t error = CreatePendingFontBitmaps()) return error;
    PrintDone();
    PrintProgress(GetMessageText(MSG_ANDACTION), nullptr, 0);
    int quiet = 0;
    // The tag is read here because it is overwritten with 1 a few lines below; a run that was
    // already quiet gets no closing line break.
    GetRuntimeTags(vm, RTAG_QUIET, &quiet, 0);
    if (!quiet) PrintProgress("\n", nullptr, 0);
    CloseConsoleOutput();
    SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
    // A pass of its own, so that all desktop pictures are filled before RealizeDisplayBuffers runs
    // for the first display.
    for (displayarrayinfo *d = DisplayList; d; d = d->next)
        if (d->mode.desktop) GrabDesktopPicture(d);
    for (displayarrayinfo *d = DisplayList; d; d = d->next) {
        const int32_t madeblank = TakeBlankStartupPicture(d);
        if (int32_t error = RealizeDisplayBuffers(vm, d, madeblank)) {
            // The notes about blank pictures serve this loop only, so they are dropped on the
            // error path as well as after the loop.
            ForgetBlankStartupPictures();
            return error;
        }
        // A scaled display's buffers were made again at the scale size, by a copy.
        if (blank && d == display) *blank = madeblank && !IsDisplayScaled(d);
    }
    ForgetBlankStartupPictures();
    return 0;
}

// Opens the displays that should be visible at start, then settles which one is current and where
// drawing goes.
int32_t OpenInitialDisplaysReal(vmstateinfo *vm, displaysettingsinfo *settings) {
    PrintProgress(GetMessageText(MSG_PREPARINGDISPLAY), nullptr, 1);
    // Shared with the code that runs while the windows open; it is cleared on both the error path
    // and the normal one, so the pointer does not outlast this phase.
    StartupSettings = settings;
    int32_t opened = 0;
    for (displayarrayinfo *d = DisplayList; d; d = d->next) {
        if (!StartsOpen(d)) continue;
        d->activate = (d->flags & DISPFLAG_ACTIVE) != 0;
        // Only the first display opened gets OPENWIN_STARTUP. If the first in the list is hidden,
        // the second gets it and the third gets 0.
        int32_t error = OpenDisplayWindow(vm, d, opened ? 0 : OPENWIN_STARTUP);
        if (error) {
            StartupSettings = nullptr;
            return error;
        }
        opened++;
    }
    StartupSettings = nullptr;
    // With no window opened, the start-up work is run directly for the first display, so images
    // and buffers exist even when everything starts hidden.
    if (!opened && DisplayList)
        if (int32_t error = FinishDisplayStartup(vm, settings, DisplayList)) return error;
    displayarrayinfo *current = nullptr;
    // The first display in list order that is flagged active, not hidden and not a backfill wins;
    // later ones with the flag are passed over.
    for (displayarrayinfo *d = DisplayList; d && !current; d = d->next)
        if ((d->flags & DISPFLAG_ACTIVE) && !(d->flags & DISPFLAG_HIDDEN) && !d->backfilldisplay) current = d;
    if (current) {
        SetCurrentDisplay(current);
        if (current->state == DISPSTATE_OPEN) ActivateDisplayWindow(current, 1);
    } else if (!CurrentDisplay()) {
        qvidinfo one = {1, nullptr};
        if (int32_t error = FindDisplay(&one, &current)) return error;
        SetCurrentDisplay(current);
    }
    // SetCurrentDisplay alone does not choose the output. Passing the display that is already
    // current ends no selection and only points drawing at its buffer or picture.
    MakeCurrentDisplay(vm, CurrentDisplay());
    return CreatePendingBrushBitmaps(vm, 0);
}

namespace {
// Takes an untyped pointer to fit the callback of AdapterMainLoop, which is given the vm as the
// data for it.
int32_t RunMainFunction(void *vm) {
    return CallProtected(static_cast<vmstateinfo *>(vm), 0, 0, 0);
}

// GetAttribute for menus: only their count, answered before this; any attribute of one that exists is
// unknown.
int MenuAttribute(vmstateinfo *vm, int32_t) {
    const qvidinfo id = GetObjectIDArg(vm, 2);
    menuarrayinfo *menu = nullptr;
    if (int32_t error = FindMenu(&id, &menu)) return error;
    return ERR_UNKNOWNATTR;
}
}  // namespace

int32_t RunMainChunk(vmstateinfo *vm) {
    // An adapter with its own event loop runs the main chunk inside it.
    const displayadapterinfo *adapter = GetDisplayAdapter();
    // Without an adapter, with one of the foreign calling convention, or with one that has no
    // loop, the chunk runs directly.
    if (adapter && adapter->callconv != ADAPTER_CALLCONV_FOREIGN && adapter->AdapterMainLoop)
        return adapter->AdapterMainLoop(vm, RunMainFunction, vm, 0, 0);
    return RunMainFunction(vm);
}

// Sets up the display records first, then registers commands and constants, and hands the other
// modules pointers to this library's functions. A step that fails ends the start with its error
// code.
int InitDisplayLibrary(vmstateinfo *vm) {
    if (InitDisplayRecords()) return ERR_SEMAPHORE;
    NoteDisplayScriptThread(vm);
    RegisterCommands(vm, nullptr, DisplayCommands, 0);
    if (RegisterCommandTable(DisplayCommands, "display")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<DisplayConstants>);
    SetEventQueueOps(&DisplayEventOps);
    SetDisplayWindowOpener(OpenDisplayWindow);
    SetBackfillReader(ReadBackfillTable);
    SetDisplayAttributesApplier(ApplyDisplayAttributes);
    SetScriptDelay(DelayMilliseconds);
    // Answers already registered for these two types are taken out first, so that the ones added
    // below stand in their place.
    RemoveAttributeAnswer(DISPLAY);
    RemoveAttributeAnswer(MENU);
    if (int error = AddAttributeAnswer(DISPLAY, DisplayAttribute, 1)) return error;
    if (int error = AddAttributeAnswer(MENU, MenuAttribute, 1)) return error;
    // The address of the list head is registered, not its present value, so displays added or
    // removed later are found through it.
    if (int error = RegisterObjectList(reinterpret_cast<void **>(&DisplayList))) return error;
    if (int error = RegisterObjectList(ObjectListKey(&MenuList))) return error;
    return IndexObjectList(ObjectListKey(&MenuList));
}

// Closes the windows, frees the records and then takes back the hooks set at start-up. The display
// mutex is held while the list is taken apart and let go before the fade in and the freeing of
// menus.
void FreeDisplayLibrary(vmstateinfo *vm) {
    if (DisplayMutex) LockMutex(DisplayMutex);
    // One fade for all the screens whose modes go back.
    const bool platform = !GetDisplayAdapter() && Platform;
    void *fade = nullptr;
    bool faded = false;
    // Stops at the first full-screen display, as one fade out covers them all. This is also why
    // the closing calls below pass CLOSEWIN_NOFADE.
    for (const displayarrayinfo *d = DisplayList; d && platform && !faded; d = d->next) {
        if (!d->fullscreen || !Platform->FadeOutDisplay) continue;
        Platform->FadeOutDisplay(&fade, 1);
        faded = true;
    }
    // Backfill displays are skipped in this pass because closing the display they belong to takes
    // them along.
    for (displayarrayinfo *d = DisplayList; d; d = d->next)
        if (d->state != DISPSTATE_CLOSED && !d->backfilldisplay)
            CloseDisplayWindow(vm, d, nullptr, CLOSEWIN_FREEBACKFILL | CLOSEWIN_NOFADE | 0x10);
    // What is still open is a backfill display that a replaced FreeDisplay left behind: closed on its own.
    for (displayarrayinfo *d = DisplayList; d; d = d->next)
        if (d->state != DISPSTATE_CLOSED) CloseDisplayWindow(vm, d, nullptr, CLOSEWIN_NOFADE | 0x10);
    while (displayarrayinfo *d = DisplayList) {
        // The record leaves the list before its data and memory are freed, so the list head never
        // points at a freed display.
        DisplayList = d->next;
        FreeDisplayData(vm, d, 1);
        FreeMemory(d);
    }
    SetCurrentDisplay(nullptr);
    if (DisplayMutex) UnlockMutex(DisplayMutex);
    // Runs only if a fade out took place, and hands back the value that call stored.
    if (faded && Platform->FadeInDisplay) Platform->FadeInDisplay(fade, 1);
    FreeMenus(vm);
    if (platform && Platform->RestoreDefaultPointer) Platform->RestoreDefaultPointer();
    // The pointer images were made by what this library reaches; they go with it.
    ReleasePointerImages();
    SetEventQueueOps(nullptr);
    SetDisplayWindowOpener(nullptr);
    SetScriptDelay(nullptr);
    SetBackfillReader(nullptr);
    RemoveAttributeAnswer(DISPLAY);
    RemoveAttributeAnswer(MENU);
    FreePixelBitMap(DesktopBitMap);
    // The pointer outlives the library's shutdown, so it is cleared to keep a later start from
    // freeing the same bitmap again.
    DesktopBitMap = nullptr;
    FreeDisplayRecords();
}

}  // namespace qv
