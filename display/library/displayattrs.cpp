// Reading a display's option tables: the attribute keys of CreateDisplay and SetDisplayAttributes, the
// mode keys and the backfill table, and the names of display modes and backfill types.
#include <cstring>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "display/library/menus.h"
#include "graphics/adapter.h"
#include "graphics/displayrecords.h"
#include "images/bgpic.h"
#include "images/fills.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

// Turns the option tables of a script into fields of a display record. ReadDisplayAttributes
// leads: it reads regions, flags, place, scaling, menu and monitor, then the picture or the size
// and fill, then the title, and last works out the values that depend on several keys.
// ReadDisplayModeOptions does the same for the mode keys and hands the backfill to
// ReadBackfillTable. Fields are written as the keys are read, so an error leaves the record partly
// changed, which is why ApplyDisplayAttributes passes a work copy. The holds carry the named
// picture and menu back to the caller, who checks the picture once more with FindNamedBGPicAgain.
struct flagkeyinfo {
    const char *key;
    // A mask, not a bit number, and unsigned because nativeunits takes the top bit.
    uint32_t bit;
};

// The bits are shared with StyleBit in displayattribute.cpp and kWindowFlags in displaychange.cpp,
// so a changed value has to be changed there too.
constexpr flagkeyinfo FlagKeys[] = {
    {"borderless", 0x1},
    {"sizeable", 0x2},
    {"fixed", 0x4},
    {"nohide", 0x20},
    {"nomodeswitch", 0x8},
    {"smoothscale", 0x80},
    {"active", 0x400},
    {"hidepointer", 0x10},
    {"usequartz", 0x2000},
    {"noclose", 0x4000},
    {"keepproportions", 0x8000},
    {"fitscale", 0x10000},
    {"keepscreenon", 0x40000},
    {"hidefromtaskbar", 0x80000},
    {"hideoptionsmenu", 0x100000},
    {"nohardwarescale", 0x200000},
    {"disableblanker", 0x1000000},
    {"rememberposition", 0x8000000},
    {"maximized", 0x10000000},
    {"traprmb", 0x20000000},
    {"noscaleengine", 0x40000000},
    {"nativeunits", 0x80000000},
    {"noliveresize", 0x20000},
    {"alwaysontop", 0x400000},
    {"singlemenu", 0x800000},
};

// A size of this value is replaced by the monitor's. It is negative, so it has to be replaced
// before sizes are checked for being at least 1 and before negative scale sizes are taken as
// percentages.
constexpr int32_t kNative = -110000;

// 1 for true or a non-zero number, 0 for false or 0, -1 when absent.
int32_t ReadFlagKey(vmstateinfo *vm, int32_t t, const char *key) {
    if (!PushTableField(vm, t, key)) return -1;
    // A value that is neither a boolean nor a number, such as a table, counts as on.
    int32_t on = GetValueType(vm, -1) == VT_BOOLEAN ? GetBooleanValue(vm, -1)
                 : IsNumber(vm, -1)                 ? GetNumberValue(vm, -1) != 0
                                                    : 1;
    SetStackTop(vm, -2);
    return on;
}

int32_t MonitorSize(displayarrayinfo *d, int32_t *width, int32_t *height) {
    return GetDisplayMonitorRect(d, nullptr, nullptr, width, height);
}

// A region list from index 0 up to the first nil entry; nothing is written beyond the 64 entries.
int32_t ReadRegionList(vmstateinfo *vm, int32_t t, const char *key, qvreginfo *regions, int32_t *count,
                       int32_t *given) {
    // Without the key the caller's list, count and given mark stay as they are. On an error count
    // and given also stay, but entries read before the bad one are already written to regions.
    if (!PushTableField(vm, t, key)) return 0;
    int32_t list = AbsoluteIndex(vm, -1);
    int32_t error = 0, n = 0;
    if (GetValueType(vm, list) != VT_TABLE) {
        SetStackTop(vm, -2);
        return ERR_WRONGUSAGE;
    }
    for (;; n++) {
        GetTableIndexRaw(vm, list, n);
        if (GetValueType(vm, -1) == VT_NIL) {
            SetStackTop(vm, -2);
            break;
        }
        // The nil test comes first, so a full list of 64 passes: index 64 is then nil and ends it.
        // A 65th entry is refused before it could be written.
        if (n >= MAX_DISPLAYREGIONS) {
            SetStackTop(vm, -2);
            error = ERR_WRONGUSAGE;
            break;
        }
        // An entry that is no table is the type error of the argument that holds the options.
        if (GetValueType(vm, -1) != VT_TABLE) {
            // Two values come off here, the entry and the list, because this return skips the
            // shared pop after the loop.
            SetStackTop(vm, -3);
            SetErrorNumber(t);
            return ERR_TABEXPECTED;
        }
        int32_t entry = AbsoluteIndex(vm, -1);
        // f records which of the four coordinates were given, so that a missing one is told apart
        // from a 0. The type may be left out, as its default is the one value accepted.
        int32_t type = 14, x = 0, y = 0, width = 0, height = 0, f[4] = {0, 0, 0, 0};
        GetTableFieldInt(vm, entry, "type", &type, nullptr);
        GetTableFieldInt(vm, entry, "x", &x, &f[0]);
        GetTableFieldInt(vm, entry, "y", &y, &f[1]);
        GetTableFieldInt(vm, entry, "width", &width, &f[2]);
        GetTableFieldInt(vm, entry, "height", &height, &f[3]);
        SetStackTop(vm, -2);
        if (error) break;
        // The order decides which error is reported: without a height it is the missing parameter,
        // with a height of 0 it is wrong usage.
        if (type != 14)
            error = ERR_WRONGUSAGE;
        else if (!f[0] || !f[1] || !f[2] || !f[3])
            error = ERR_MISSINGPARAMTR;
        else if (x < 0 || y < 0 || width < 1 || height < 1)
            error = ERR_WRONGUSAGE;
        if (error) break;
        regions[n] = {type, x, y, width, height};
    }
    // The entry or the closing nil is off the stack by now on each way out of the loop, so this
    // takes off the list.
    SetStackTop(vm, -2);
    if (error) return error;
    *count = n;
    *given = n > 0;
    return 0;
}

// "menu": a menu object, or -1 for none; displays of an adapter have no menus.
int32_t ReadMenuKey(vmstateinfo *vm, int32_t t, displayarrayinfo *d, ObjectHold *hold) {
    if (!PushTableField(vm, t, "menu")) return 0;
    // The push only tested whether the key is there; the value is read again below as an id.
    SetStackTop(vm, -2);
    if (GetDisplayAdapter()) return ERR_DISPLAYADAPTERSUPPORT;
    qvidinfo id{};
    GetTableFieldID(vm, t, "menu", &id, nullptr);
    // The adapter test above comes first, so on an adapter even -1 is refused.
    if (id.number == -1 && !id.handle) {
        d->menu = nullptr;
        return 0;
    }
    int32_t error = FindMenu(&id, &d->menu);
    // The menu is held only once it is found, so that script code run by later keys cannot take it
    // away before the record is used.
    if (!error) hold->Reset(d->menu);
    return error;
}

// The window size and the fill of the picture a display makes, checked.
int32_t ReadSizeAndFill(vmstateinfo *vm, int32_t t, displayarrayinfo *d, int32_t creating) {
    int found = 0;
    int32_t value, error;
    GetTableFieldInt(vm, t, "width", &d->width, &found);
    GetTableFieldInt(vm, t, "height", &d->height, &found);
    // A live display whose picture was not made from a fill has nothing to refill, so its fill
    // keys are passed over.
    if (creating || d->fillstyle != FILLNONE) {
        if (GetTableFieldInt(vm, t, "fillstyle", &value, &found)) {
            if (value < 1 || value > 3) return ERR_WRONGUSAGE;
            d->fillstyle = value;
        }
        if (GetTableFieldColor(vm, t, "color", &value, &found)) d->fillcolor = static_cast<uint32_t>(value);
        // Tested after the fillstyle key was read, so a style given in this table already decides
        // which further keys are read.
        if (d->fillstyle == FILLGRADIENT)
            if ((error = ReadGradientOptions(vm, t, &d->gradient, 0, 0))) return error;
        if (d->fillstyle == FILLTEXTURE) {
            GetTableFieldID(vm, t, "texturebrush", &d->texturebrush, &found);
            GetTableFieldInt(vm, t, "texturex", &d->texturex, &found);
            GetTableFieldInt(vm, t, "texturey", &d->texturey, &found);
        }
    }
    if (d->width == kNative || d->height == kNative) {
        int32_t w, h;
        if (MonitorSize(d, &w, &h)) return ERR_GETMONITORINFO;
        if (d->width == kNative) d->width = w;
        if (d->height == kNative) d->height = h;
    }
    // Checked after the native size was filled in, which as a raw value would fail here.
    if (d->width < 1 || d->height < 1) return ERR_WRONGUSAGE;
    return 0;
}

// The display shows an existing BGPic that no other display shows.
int32_t TakeBGPic(vmstateinfo *vm, const qvidinfo *id, displayarrayinfo *d, int32_t creating,
                  displayreadholds *holds) {
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(vm, id, &b, 0)) return error;
    // A new display may not take a picture that is shown anywhere; a live one may name the picture
    // it already shows.
    if (IsBGPicShown(b) && (creating || b != d->shownbgpic)) return ERR_MULTIBGPIC;
    holds->bgpic.Reset(b);
    // The record and the id are both kept, so that FindNamedBGPicAgain can tell whether the id
    // still leads to this same picture.
    holds->named = b;
    holds->namedid = *id;
    d->shownbgpic = b;
    // The picture was there before the display, so the display does not count as its owner.
    d->ownsbgpic = 0;
    d->width = b->basewidth;
    d->height = b->baseheight;
    d->fillstyle = b->fill.style;
    d->fillcolor = b->fill.fillcolor;
    d->gradient = b->fill.gradient;
    d->texturebrush = b->fill.texturebrush;
    d->texturex = b->fill.texturex;
    d->texturey = b->fill.texturey;
    return 0;
}

}  // namespace

void CopyDisplayTitle(char *title, const char *text, size_t length) {
    // At most 255 bytes and the closing zero are written, so title must have room for 256. The
    // loop below looks at text[n], the first byte cut off: if a three-byte character starts at
    // 254, text[255] continues it, n drops to 254, and the whole character is left out.
    size_t n = length < 255 ? length : 255;
    // Never end inside a UTF-8 sequence: back off over continuation bytes.
    if (n < length)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    std::memcpy(title, text, n);
    title[n] = 0;
}

// Meant to run after the whole table was read, since the keys may have run script code that freed
// the picture or put another one under its id.
int32_t FindNamedBGPicAgain(vmstateinfo *vm, const displayreadholds *holds) {
    if (!holds->named) return 0;
    // Held, the picture can only have gone where its library does not know the hold.
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(vm, &holds->namedid, &b, 0)) return error;
    // Another record under the same id counts as not found, because the display record already
    // points at the first one.
    if (b == holds->named) return 0;
    if (holds->namedid.handle) return ERR_FINDARRAY;
    SetErrorNumber(holds->namedid.number);
    return ERR_FINDBGPIC;
}

int32_t ReadBackfillTable(vmstateinfo *vm, int32_t t, dispmodeinfo *mode) {
    if (!PushTableField(vm, t, "backfill")) return 0;
    int32_t b = AbsoluteIndex(vm, -1);
    // A backfill that is no table is passed over without an error, and the style stays as the
    // caller set it.
    if (GetValueType(vm, b) != VT_TABLE) {
        SetStackTop(vm, -2);
        return 0;
    }
    qvos_backfillstyle &k = mode->backfill;
    InitBackfillStyle(&k);
    int32_t error = 0;
    int found = 0;
    char name[32];
    if (GetTableFieldString(vm, b, "type", name, sizeof name, &found)) {
        k.type = FindBackfillNumber(name);
        // The error is kept rather than returned, so that the one pop at the end takes the table
        // off the stack.
        if (!k.type) error = ERR_WRONGUSAGE;
    }
    int32_t value;
    if (GetTableFieldColor(vm, b, "color", &value, &found)) k.startcolor = value;
    // color and startcolor set the same field; read second, startcolor wins when both are given.
    if (GetTableFieldColor(vm, b, "startcolor", &value, &found)) k.startcolor = value;
    if (GetTableFieldColor(vm, b, "endcolor", &value, &found)) k.endcolor = value;
    struct {
        const char *key;
        int *field;
    } ints[] = {{"x", &k.x},
                {"y", &k.y},
                {"brush", &k.brush},
                {"scalepicture", &k.scalepicture},
                {"hidetitlebar", &k.hidetitlebar},
                {"smoothscale", &k.smoothscale}};
    for (auto &i : ints)
        if (GetTableFieldInt(vm, b, i.key, &value, &found)) *i.field = value;
    // A file name cut to fit would name another file.
    char file[sizeof k.brushfile + 1];
    if (GetTableFieldString(vm, b, "brushfile", file, sizeof file, &found)) {
        // The buffer is one byte larger than brushfile, so a name that is too long still shows as
        // too long after being cut. A name that exactly fills brushfile is refused too, as its
        // closing zero would not fit. An earlier error is kept over this one.
        if (std::strlen(file) >= sizeof k.brushfile)
            error = error ? error : ERR_NAMETOOLONG;
        else
            std::memcpy(k.brushfile, file, std::strlen(file) + 1);
    }
    SetStackTop(vm, -2);
    return error;
}

int32_t ReadDisplayModeOptions(vmstateinfo *vm, int32_t t, displayarrayinfo *d) {
    int found = 0;
    char name[32];
    if (GetTableFieldString(vm, t, "mode", name, sizeof name, &found)) {
        d->mode.mode = FindDisplayModeNumber(name);
        // An unknown name gives 0, which is already in the record when the error returns.
        if (!d->mode.mode) return ERR_WRONGUSAGE;
    }
    int32_t value;
    struct {
        const char *key;
        int *field;
    } ints[] = {{"scrwidth", &d->mode.scrwidth},
                {"scrheight", &d->mode.scrheight},
                {"scrdepth", &d->mode.scrdepth},
                {"desktop", &d->mode.desktop}};
    for (auto &i : ints) {
        if (GetTableFieldInt(vm, t, i.key, &value, &found)) *i.field = value;
    }
    if (d->mode.scrwidth == kNative || d->mode.scrheight == kNative) {
        int32_t w, h;
        if (MonitorSize(d, &w, &h)) return ERR_GETMONITORINFO;
        if (d->mode.scrwidth == kNative) d->mode.scrwidth = w;
        if (d->mode.scrheight == kNative) d->mode.scrheight = h;
    }
    // Set to defaults even when the table has no backfill, so that none from an earlier call stays
    // in the mode.
    InitBackfillStyle(&d->mode.backfill);
    return ReadBackfillTable(vm, t, &d->mode);
}

// Returns 0 or an error code. The two given marks are optional and may be null, while holds is
// needed: the menu and picture readers store in it.
int32_t ReadDisplayAttributes(vmstateinfo *vm, int32_t t, displayarrayinfo *d, int32_t creating,
                              int32_t *scalesizegiven, int32_t *orientationgiven, displayreadholds *holds) {
    // Values pushed during the reading would shift a relative index. ReadRegionList also reports t
    // as the argument number in its type error.
    t = AbsoluteIndex(vm, t);
    int found = 0;
    int32_t value, error;
    if (scalesizegiven) *scalesizegiven = 0;
    if (orientationgiven) *orientationgiven = 0;
    // While a video is recorded, a live display passes over this whole block and takes just its
    // picture, size and fill.
    if (creating || !VideoRecording) {
        if ((error = ReadRegionList(vm, t, "dragregion", d->dragregions, &d->dragcount, &d->draggiven)))
            return error;
        std::memcpy(d->userdragregions, d->dragregions, sizeof d->dragregions);
        if ((error = ReadRegionList(vm, t, "sizeregion", d->sizeregions, &d->sizecount, &d->sizegiven)))
            return error;
        std::memcpy(d->usersizeregions, d->sizeregions, sizeof d->sizeregions);
        // A key that is absent gives -1 and leaves its flag as it was, which lets a live display
        // change one flag alone.
        for (const flagkeyinfo &f : FlagKeys) {
            int32_t on = ReadFlagKey(vm, t, f.key);
            if (on == 1)
                d->flags |= f.bit;
            else if (on == 0)
                d->flags &= ~f.bit;
        }
        int32_t on = ReadFlagKey(vm, t, "nocyclermenu");
        if (on >= 0) d->flags2 = on ? d->flags2 | 1u : d->flags2 & ~1u;
        int fx = 0, fy = 0;
        int32_t x = d->x, y = d->y;
        GetTableFieldInt(vm, t, "x", &x, &fx);
        GetTableFieldInt(vm, t, "y", &y, &fy);
        // A new display has no place to keep: KEEPPOSITION and "not given" leave its default. A live one
        // keeps them for ApplyDisplayAttributes, which knows whether the window changes its size.
        if (creating && KeepsWindowPlace(x)) fx = 0;
        if (creating && KeepsWindowPlace(y)) fy = 0;
        if (fx) d->x = x, d->xpending = 1;
        if (fy) d->y = y, d->ypending = 1;
        // Only coordinates the table gave are passed on; a kept one is already in the record's
        // terms.
        if (!creating) ScaleUserPosition(d, fx ? &d->x : nullptr, fy ? &d->y : nullptr);
        const char *keys[2] = {"scalewidth", "scaleheight"};
        int32_t *fields[2] = {&d->scaledwidth, &d->scaledheight};
        for (int i = 0; i < 2; i++) {
            if (!GetTableFieldIntOrPercent(vm, t, keys[i], 1, &value, &found)) continue;
            // 0 is what switching scaling off writes, so it cannot be asked for as a size.
            // Negative values are percentages and are worked out at the end.
            if (value == 0) return ERR_WRONGUSAGE;
            *fields[i] = value;
            if (scalesizegiven) *scalesizegiven = 1;
        }
        if (GetTableFieldInt(vm, t, "scalemode", &value, &found)) {
            if (value < 0 || value > 2) return ERR_WRONGUSAGE;
            // Both flags go first, so that at most one scale mode is on afterwards.
            d->flags &= ~(DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE);
            if (value == 1) d->flags |= DISPFLAG_AUTOSCALE;
            if (value == 2) d->flags |= DISPFLAG_LAYERSCALE;
            // d->scaled still tells the mode before this table, as it is set from the flags only
            // at the end.
            if (value == 0) {
                // The next frame of an auto-scaled double buffer was never copied: Flip copies it whole.
                if (d->scaled && d->scaledwidth > 0 && (d->swdoublebuffer || d->dbsuspended) &&
                    d->dirty.rects)
                    d->dirty.count = d->dirty.capacity;
                // This also drops a scalewidth or scaleheight read from the same table above,
                // since the scale mode is read after them.
                d->scaledwidth = d->scaledheight = 0;
                std::memset(d->scaledoffsets, 0, sizeof d->scaledoffsets);
            }
        }
        if (GetTableFieldInt(vm, t, "orientation", &value, &found)) {
            d->orientation = value;
            if (orientationgiven) *orientationgiven = 1;
        }
        if ((error = ReadMenuKey(vm, t, d, &holds->menu))) return error;
        if (GetTableFieldInt(vm, t, "monitor", &value, &found)) {
            if (value > 1 && !CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
            if (value < 1) return ERR_MONITORRANGE;
            // Scripts count monitors from 1, the record from 0. The upper end is checked last,
            // against CountMonitors.
            d->monitor = value - 1;
            // On another monitor a coordinate the table does not give is centred there.
            if (!creating) {
                // x is the value as the table gave it, before ScaleUserPosition could change d->x.
                // A given KEEPPOSITION is therefore not centred here and stays for
                // ApplyDisplayAttributes.
                if (!fx || x == POSITION_NOTGIVEN) d->x = DISPLAY_CENTER, d->xpending = 1;
                if (!fy || y == POSITION_NOTGIVEN) d->y = DISPLAY_CENTER, d->ypending = 1;
            }
        }
    }
    // A display made on an existing BGPic takes its size and fill from it.
    int bgpicgiven = 0;
    qvidinfo id{};
    GetTableFieldID(vm, t, "bgpic", &id, &bgpicgiven);
    if (bgpicgiven && (error = TakeBGPic(vm, &id, d, creating, holds))) return error;
    // On a live display the size and fill keys are read on top of the values a new picture
    // brought; on a new display the picture settles them.
    if (!creating || !bgpicgiven) {
        if ((error = ReadSizeAndFill(vm, t, d, creating))) return error;
        // The title and the scale values below are left alone too while a video is recorded.
        if (!creating && VideoRecording) return 0;
    }
    if (PushTableField(vm, t, "title")) {
        size_t length = 0;
        const char *text = IsString(vm, -1) ? GetStringValue(vm, -1) : nullptr;
        if (text) length = GetStringLength(vm, -1);
        SetStackTop(vm, -2);
        if (!text) {
            SetErrorString("title");
            return ERR_STRTABLEARG;
        }
        CopyDisplayTitle(d->title, text, length);
    }
    // Has to come before the percentages, or the native value would be read as 110000 percent.
    if (d->scaledwidth == kNative || d->scaledheight == kNative) {
        int32_t w, h;
        if (MonitorSize(d, &w, &h)) return ERR_GETMONITORINFO;
        if (d->scaledwidth == kNative) d->scaledwidth = w;
        if (d->scaledheight == kNative) d->scaledheight = h;
    }
    // A negative size is a percentage of the width, which is final by now: -150 with a width of
    // 640 gives 960. ReadWorkCopy puts the picture's base size there first, so on a live display
    // the percentage is of the picture, not of an already scaled window.
    if (d->scaledwidth < 0)
        d->scaledwidth = TruncateSaturated(-static_cast<double>(d->scaledwidth) * d->width / 100);
    if (d->scaledheight < 0)
        d->scaledheight = TruncateSaturated(-static_cast<double>(d->scaledheight) * d->height / 100);
    // Worked out from the flags on every call, so flags that were kept and flags just read end in
    // the same state.
    d->scaled = (d->flags & DISPFLAG_AUTOSCALE) != 0;
    d->layerscaled = (d->flags & DISPFLAG_LAYERSCALE) != 0;
    d->smoothscale = (d->flags & DISPFLAG_SMOOTHSCALE) != 0;
    d->fullscreenscale = 0;
    // Also checks a monitor kept from before. With two monitors 0 and 1 pass, so a script's 3,
    // stored as 2, is refused.
    if (d->monitor >= CountMonitors(d)) return ERR_MONITORRANGE;
    return 0;
}

}  // namespace qv
