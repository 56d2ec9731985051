// The backfill of a full-screen display: a picture of the monitor's size (a colour, a gradient, a tiled
// brush or a picture placed on a colour) shown by a borderless display of its own behind the full-screen
// window. The objects are made and freed through the script commands of their libraries, by name, so that
// they are ordinary objects of those libraries; their ids are kept in the display they back.
#include <cstring>
#include <initializer_list>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/adapter.h"
#include "graphics/blit.h"
#include "graphics/coordinates.h"
#include "graphics/displayvideos.h"
#include "graphics/geometry.h"
#include "images/bgpic.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

// One argument of a command called by name.
struct callarginfo {
    enum { NIL, NUMBER, TEXT, ID } kind;
    double number;
    const char *text;
    qvidinfo id;
};

callarginfo Nil() {
    return {callarginfo::NIL, 0, nullptr, {}};
}
callarginfo Number(double n) {
    return {callarginfo::NUMBER, n, nullptr, {}};
}
callarginfo Text(const char *t) {
    return {callarginfo::TEXT, 0, t, {}};
}
callarginfo Id(const qvidinfo &id) {
    return {callarginfo::ID, 0, nullptr, id};
}

// What a backfill display is made with.
struct backfilloptionsinfo {
    int32_t y, monitor;
    qvidinfo bgpic;
};

struct namedcallinfo {
    const char *name;
    const callarginfo *args;
    int32_t nargs;
    const backfilloptionsinfo *options;  // pushed as one more argument, a table, when given
    void *made;                          // the automatic id the command returned
    int32_t error;
};

void PushBackfillDisplayOptions(vmstateinfo *vm, const backfilloptionsinfo *o) {
    PushNewTable(vm);
    SetTableFieldInt(vm, "y", o->y);
    SetTableFieldInt(vm, "borderless", 1);
    SetTableFieldInt(vm, "fixed", 1);
    SetTableFieldID(vm, "bgpic", &o->bgpic);
    SetTableFieldInt(vm, "hidepointer", 1);
    SetTableFieldInt(vm, "monitor", o->monitor);
    SetTableFieldInt(vm, "__backfill", 1);
}

void RunNamedCall(vmstateinfo *vm, void *data) {
    auto *c = static_cast<namedcallinfo *>(data);
    char lower[64];
    CopyString(lower, sizeof lower, c->name);
    LowerString(lower);
    PushString(vm, lower);
    GetTableValue(vm, VM_GLOBALS_INDEX);
    if (GetValueType(vm, -1) != VT_FUNCTION) {
        SetStackTop(vm, -2);
        char text[80];
        CopyString(text, sizeof text, c->name);
        std::strncat(text, "()", sizeof text - std::strlen(text) - 1);
        SetErrorString(text);
        c->error = ERR_FUNCDECLA;
        return;
    }
    for (int32_t i = 0; i < c->nargs; i++) {
        const callarginfo &a = c->args[i];
        if (a.kind == callarginfo::NUMBER) {
            PushNumber(vm, a.number);
        } else if (a.kind == callarginfo::TEXT) {
            PushString(vm, a.text);
        } else if (a.kind == callarginfo::ID) {
            PushObjectID(vm, &a.id);
        } else {
            PushNil(vm);
        }
    }
    if (c->options) PushBackfillDisplayOptions(vm, c->options);
    c->error = CallFunction(vm, c->nargs + (c->options ? 1 : 0), 1);
    if (!c->error && GetValueType(vm, -1) == VT_LIGHTUSERDATA) c->made = GetUserData(vm, -1);
    SetStackTop(vm, -2);
}

// Calls the global command of that name; an error it raises comes back as its code, as does a missing
// command (ERR_FUNCDECLA). *made (may be NULL) gets the automatic id it returned.
int32_t CallCommandByName(vmstateinfo *vm, const char *name, std::initializer_list<callarginfo> args,
                          void **made, const backfilloptionsinfo *options = nullptr) {
    namedcallinfo call = {name, args.begin(), static_cast<int32_t>(args.size()), options, nullptr, 0};
    int32_t raised = RunCommandScript(vm, RunNamedCall, &call);
    int32_t error = raised ? raised : call.error;
    if (made) *made = error ? nullptr : call.made;
    if (!error && made && !*made) error = ERR_WRONGUSAGE;
    return error;
}

// Frees the object through its library's command and forgets it: 0, or the command's error.
int32_t FreeByName(vmstateinfo *vm, const char *name, qvidinfo *id) {
    if (!id->handle) return 0;
    const int32_t error = CallCommandByName(vm, name, {Id(*id)}, nullptr);
    *id = {};
    return error;
}

// The brush drawn onto the picture of a picture backfill at its place, clipped.
int32_t DrawBackfillPicture(vmstateinfo *vm, displayarrayinfo *d, const qvos_backfillstyle *k) {
    brushinfo *brush = nullptr;
    bgpicinfo *bgpic = nullptr;
    if (int32_t error = FindBrush(vm, &d->backfillbrush, &brush, 0)) return error;
    if (int32_t error = FindBGPic(vm, &d->backfillbgpic, &bgpic, FINDBGPIC_MODIFY)) return error;
    int32_t sx = 0, sy = 0, width = brush->width, height = brush->height;
    int32_t tx = ResolveSpecialX(k->x, brush->width, bgpic->basewidth, 0);
    int32_t ty = ResolveSpecialY(k->y, brush->height, bgpic->baseheight, 0);
    if (!ClipBlitRect(nullptr, &sx, &sy, &tx, &ty, &width, &height, brush->width, brush->height,
                      bgpic->basewidth, bgpic->baseheight, 0))
        return 0;
    if (brush->alpha)
        BlitAlpha(brush->bitmap, sx, sy, bgpic->basebitmap, tx, ty, width, height, brush->alpha);
    else if (brush->mask)
        BlitMasked(brush->bitmap, sx, sy, bgpic->basebitmap, tx, ty, width, height, brush->mask);
    else
        BlitBitMap(brush->bitmap, sx, sy, bgpic->basebitmap, tx, ty, width, height);
    return 0;
}

}  // namespace

void ChooseBackfill(const displayarrayinfo *d, qvos_backfillstyle *k) {
    if (GetDisplayAdapter() || d->mode.desktop) {
        InitBackfillStyle(k);
        k->hidetitlebar = 1;
    } else if (d->mode.backfill.type != BACKFILL_NONE) {
        *k = d->mode.backfill;
    } else if (d->mode.mode == DISPMODE_FULLSCREEN || d->mode.mode == DISPMODE_FAKEFULLSCREEN ||
               d->fakefullscreen) {
        // Around a full-screen window the screen is black unless the script asks otherwise.
        InitBackfillStyle(k);
        k->type = BACKFILL_COLOR;
        k->startcolor = 0;
        k->hidetitlebar = 1;
    } else {
        InitBackfillStyle(k);
    }
}

int32_t CreateBackfillBGPic(vmstateinfo *vm, displayarrayinfo *d, const qvos_backfillstyle *k,
                            int32_t *yoffset) {
    int32_t mw = 0, mh = 0;
    if (GetDisplayMonitorRect(d, nullptr, nullptr, &mw, &mh)) return ERR_GETMONITORINFO;
    int32_t offset = 0;
    if (!k->hidetitlebar && Platform && Platform->GetPlatformAttribute)
        offset = static_cast<int32_t>(Platform->GetPlatformAttribute(PLATFORMATTR_MENUBARHEIGHT, d));
    int32_t width = mw, height = mh - offset;
    if (height < 1) return ERR_BADDIMENSIONS;
    void *made = nullptr;
    int32_t error = 0;
    if (k->type == BACKFILL_TEXTURE || k->type == BACKFILL_PICTURE) {
        if (k->brushfile[0]) {
            // Loading the picture is no start-up step: the console says nothing about it.
            int quiet = 0;
            GetRuntimeTags(vm, RTAG_QUIET, &quiet, 0);
            SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
            if (k->type == BACKFILL_TEXTURE)
                error = CallCommandByName(vm, "LoadBrush", {Nil(), Text(k->brushfile)}, &made);
            else
                error = CallCommandByName(
                    vm, "LoadBrush",
                    {Nil(), Text(k->brushfile), Number(static_cast<int32_t>(k->transparent))}, &made);
            SetRuntimeTags(vm, RTAG_QUIET, quiet, 0);
        } else {
            error = CallCommandByName(vm, "CopyBrush", {Number(k->brush), Nil()}, &made);
        }
        if (error) return error;
        d->backfillbrush = {0, made};
        if (k->type == BACKFILL_PICTURE && k->scalepicture)
            if ((error = CallCommandByName(
                     vm, "ScaleBrush",
                     {Id(d->backfillbrush), Number(width), Number(height), Number(k->smoothscale)}, nullptr)))
                return error;
    }
    double start = static_cast<int32_t>(k->startcolor), end = static_cast<int32_t>(k->endcolor);
    bool gradient = k->type == BACKFILL_GRADIENT;
    if (k->type == BACKFILL_PICTURE) {
        if (k->startcolor == 0xFFFFFFFFu) start = 0;
        gradient = k->endcolor != 0xFFFFFFFFu;
    }
    if (k->type == BACKFILL_TEXTURE)
        error = CallCommandByName(vm, "CreateTexturedBGPic",
                                  {Nil(), Id(d->backfillbrush), Number(width), Number(height)}, &made);
    else if (gradient)
        error = CallCommandByName(
            vm, "CreateGradientBGPic",
            {Nil(), Number(0), Number(start), Number(end), Number(width), Number(height)}, &made);
    else
        error = CallCommandByName(vm, "CreateBGPic", {Nil(), Number(width), Number(height), Number(start)},
                                  &made);
    if (error) return error;
    d->backfillbgpic = {0, made};
    if (k->type == BACKFILL_PICTURE)
        if ((error = DrawBackfillPicture(vm, d, k))) return error;
    *yoffset = offset;
    return 0;
}

int32_t OpenBackfillDisplay(vmstateinfo *vm, displayarrayinfo *d, const qvos_backfillstyle *k) {
    if (k->type == BACKFILL_NONE) return 0;
    int32_t offset = 0;
    if (int32_t error = CreateBackfillBGPic(vm, d, k, &offset)) return error;
    backfilloptionsinfo options = {offset, d->monitor + 1, d->backfillbgpic};
    void *made = nullptr;
    if (int32_t error = CallCommandByName(vm, "CreateDisplay", {Nil()}, &made, &options)) return error;
    d->backfillid = {0, made};
    displayarrayinfo *backfill = nullptr;
    if (int32_t error = FindDisplay(&d->backfillid, &backfill)) return error;
    backfill->fullscreen = d->fullscreen;
    backfill->fakefullscreen = d->fakefullscreen;
    backfill->backeddisplay = d;
    // Behind the display it backs: the focus it gets goes on to the display.
    return OpenDisplayPlatformWindow(vm, backfill, 0, 1);
}

int32_t FreeBackfillObjects(vmstateinfo *vm, displayarrayinfo *d) {
    // Each is freed whatever the one before gave: a failed free (a replaced global) leaves no other behind.
    const int32_t display = FreeByName(vm, "FreeDisplay", &d->backfillid);
    const int32_t bgpic = FreeByName(vm, "FreeBGPic", &d->backfillbgpic);
    const int32_t brush = FreeByName(vm, "FreeBrush", &d->backfillbrush);
    return display ? display : bgpic ? bgpic : brush;
}

}  // namespace qv
