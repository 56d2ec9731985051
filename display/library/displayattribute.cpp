// GetAttribute's answers for displays: what the display record holds about its window, picture, scaling
// and monitor.
#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/library/displays.h"
#include "draw/text/textsettings.h"
#include "graphics/displayrecords.h"
#include "graphics/drawsettings.h"
#include "graphics/layerops.h"
#include "graphics/pointerdispatch.h"
#include "graphics/sprites.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// Answers a script's question about one display by pushing the value onto the VM stack and
// returning how many values it pushed, or an error code. The display is resolved first, from
// argument 2 or as the current one. The yes/no styles are then read straight from the flag bits,
// and the other attributes go through one switch. Cases with a plain number set a value that is
// pushed at a shared exit, while strings, object ids and answers of several values push for
// themselves and return early. The shown picture may be null, so cases that read its fields test
// for it.
enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRMAXWIDTH = 2,
    ATTRMAXHEIGHT = 3,
    ATTRBGPIC = 4,
    ATTRLAYERS = 6,
    ATTRXPOS = 7,
    ATTRYPOS = 8,
    ATTRCURSORX = 21,
    ATTRCURSORY = 22,
    ATTRFONTASCENDER = 30,
    ATTRFONTDESCENDER = 31,
    ATTRFONTNAME = 32,
    ATTRFONTSIZE = 33,
    ATTRFONTSCALABLE = 34,
    ATTRFONTAA = 35,
    ATTRPOINTER = 38,
    ATTRBORDERLEFT = 24,
    ATTRBORDERTOP = 25,
    ATTRBORDERRIGHT = 26,
    ATTRBORDERBOTTOM = 27,
    ATTRHOSTWIDTH = 28,
    ATTRHOSTHEIGHT = 29,
    ATTRSTATE = 40,
    ATTRACTIVE = 41,
    ATTRMODE = 42,
    ATTRSCALEMODE = 43,
    ATTRSCALEWIDTH = 44,
    ATTRSCALEHEIGHT = 45,
    ATTRBORDERLESS = 46,
    ATTRFIXED = 47,
    ATTRSIZEABLE = 48,
    ATTRNOHIDE = 49,
    ATTRNOMODESWITCH = 50,
    ATTRTITLE = 51,
    ATTRMARGINLEFT = 52,
    ATTRMARGINRIGHT = 53,
    ATTROUTPUTDEVICE = 54,
    ATTRDOUBLEBUFFER = 55,
    ATTRHOSTDEPTH = 56,
    ATTRNOCLOSE = 61,
    ATTRMASKMODE = 63,
    ATTRALPHAINTENSITY = 64,
    ATTRRAWWIDTH = 67,
    ATTRRAWHEIGHT = 68,
    ATTRLAYERSON = 69,
    ATTRORIENTATION = 70,
    ATTRKEYBOARD = 71,
    ATTRDENSITY = 77,
    ATTRXDPI = 78,
    ATTRYDPI = 79,
    ATTRMONITOR = 86,
    ATTRADAPTER = 87,
    ATTRMENU = 88,
    ATTRHOSTMONITORS = 89,
    ATTRMAXIMIZED = 92,
    ATTRHOSTTITLEBARHEIGHT = 93,
    ATTRHOSTTASKBAR = 94,
    ATTRSPRITES = 95,
    ATTRHOSTSCALEX = 96,
    ATTRHOSTSCALEY = 97,
    ATTRHOSTSCALE = 100,
};

// Object types the output device names.
constexpr int32_t OBJECT_DOUBLEBUFFER = 38;

// The current text font; before the font engines start, the built-in default font: topaz 8 (baseline 6
// of a height of 8), neither scalable nor anti-aliased.
struct textfontinfo {
    // Points at the font's own name or at a literal and is not copied, so it is good only as long
    // as the font record is.
    const char *name;
    int32_t size, height, baseline, scalable, antialias;
};
textfontinfo CurrentTextFont() {
    // Asked anew on every call, so an answer follows a change of font at once. The values stand in
    // the order name, size, height, baseline, scalable, anti-alias.
    const fontinfo *f = GetCurrentFont();
    if (!f) return {"topaz", 8, 8, 6, 0, 0};
    return {f->name, f->size, f->height, f->baseline, f->scalable, f->antialiascapable};
}

// The style-flag bit each yes/no attribute reads.
int32_t StyleBit(int32_t attribute) {
    // These are bit numbers in the display's flags; the FlagKeys table in displayattrs.cpp holds
    // masks for the same bits, so noclose is 14 here and 0x4000 there, nohide 5 and 0x20. The two
    // must change together. The -1 sends the caller on to its switch.
    switch (attribute) {
        case ATTRBORDERLESS:
            return 0;
        case ATTRSIZEABLE:
            return 1;
        case ATTRFIXED:
            return 2;
        case ATTRNOMODESWITCH:
            return 3;
        case ATTRNOHIDE:
            return 5;
        case ATTRNOCLOSE:
            return 14;
        default:
            return -1;
    }
}

// The id 0 or nil names the current display.
int32_t FindAttributeDisplay(vmstateinfo *vm, displayarrayinfo **display) {
    // Nil is tested before the id is read and becomes number 0 without a handle, so that it takes
    // the same path as an explicit 0.
    qvidinfo id = GetValueType(vm, 2) == VT_NIL ? qvidinfo{0, nullptr} : GetObjectIDArg(vm, 2);
    // An id with a handle is never taken for the current display, even if its number is 0.
    if (!id.handle && id.number == 0) {
        *display = CurrentDisplay();
        if (*display) return 0;
    }
    // Without a current display the zero id is looked up like any other, and FindDisplay's result
    // is what the caller gets.
    return FindDisplay(&id, display);
}

// An object's id, or -1 for none. Every object record starts with its header.
int PushObjectOrNone(vmstateinfo *vm, const void *object) {
    if (!object) {
        PushNumber(vm, -1);
        return 1;
    }
    // The cast relies on the header being the first member: a record passed here with its header
    // elsewhere would give a wrong id.
    return PushObjectID(vm, &static_cast<const objectheaderinfo *>(object)->id);
}

// What drawing goes to: the double buffer, the display itself, a selected BGPic, or another selected object
// with the kind of target (its picture, mask or alpha channel).
int PushOutputDevice(vmstateinfo *vm, const displayarrayinfo *d) {
    // Only the current display asks CurrentOutput(); for another one the selection kept in its
    // record counts.
    const bgpicinfo *output = d == CurrentDisplay() ? CurrentOutput() : d->selection;
    const qvidinfo none = {0, nullptr};
    int32_t type = DISPLAY, kind = 0;
    const qvidinfo *id = &d->header.id;
    // A double buffer wins over a selection and is reported without an id: its type, 0, 0.
    if (d->swdoublebuffer || d->hwdoublebuffer) {
        type = OBJECT_DOUBLEBUFFER, id = &none;
    } else if (d->outputkind != OUTPUT_DISPLAY && output) {
        // A BGPic target answers kind 0. For other objects the type comes from selectedtype and
        // outputkind itself is the third value. With no selected output the display set up above
        // stays the answer.
        type = d->outputkind == OUTPUT_BGPIC ? BGPIC : output->selectedtype;
        id = &output->header.id;
        kind = d->outputkind == OUTPUT_BGPIC ? 0 : d->outputkind;
    }
    PushNumber(vm, type);
    // The address is compared, not the content: id points at none in the double buffer case alone.
    if (id == &none)
        PushNumber(vm, 0);
    else
        PushObjectID(vm, id);
    PushNumber(vm, kind);
    return 3;
}

double HostScale() {
    // A platform without this function counts as unscaled. The factor is not asked per display,
    // and the X, Y and combined attributes share it.
    return Platform && Platform->GetBackingScaleFactor ? Platform->GetBackingScaleFactor() : 1.0;
}

int32_t ScaleMode(const displayarrayinfo *d) {
    // Auto scaling would win if both were set; ReadDisplayAttributes clears both flags before it
    // sets the one a scalemode key asks for.
    if (d->scaled) return SCALEMODE_AUTO;
    return d->layerscaled ? SCALEMODE_LAYER : SCALEMODE_NONE;
}

}  // namespace

int DisplayAttribute(vmstateinfo *vm, int32_t attribute) {
    displayarrayinfo *d = nullptr;
    if (int32_t error = FindAttributeDisplay(vm, &d)) return error;
    const bgpicinfo *b = d->shownbgpic;
    // Bit 0 is a valid answer (borderless), so the test is against negative, not zero. With flags
    // 0x4001, noclose shifts by 14 and gives 1, while sizeable shifts by 1 and gives 0.
    if (int32_t bit = StyleBit(attribute); bit >= 0) {
        PushNumber(vm, (d->flags >> bit) & 1);
        return 1;
    }
    // A double holds the int32 fields exactly and also a fractional host scale.
    double value = 0;
    switch (attribute) {
        case ATTRWIDTH:
            // Width and height are the picture's base size. The record's own width and height,
            // which become the scale size on a scaled display, are the raw attributes.
            value = b ? b->basewidth : 0;
            break;
        case ATTRHEIGHT:
            value = b ? b->baseheight : 0;
            break;
        case ATTRRAWWIDTH:
            value = d->width;
            break;
        case ATTRRAWHEIGHT:
            value = d->height;
            break;
        case ATTRXPOS:
            value = d->x;
            break;
        case ATTRYPOS:
            value = d->y;
            break;
        case ATTRMAXWIDTH:
        case ATTRMAXHEIGHT:
        case ATTRHOSTWIDTH:
        case ATTRHOSTHEIGHT: {
            int32_t width = 0, height = 0;
            if (int32_t error = GetDisplayMonitorRect(d, nullptr, nullptr, &width, &height)) return error;
            // The largest content is the monitor less the frame: 1920 with a borderwidth of 16
            // gives 1904. Widening to 64 bits keeps the subtraction from overflowing.
            if (attribute == ATTRMAXWIDTH) value = int64_t(width) - d->borderwidth;
            if (attribute == ATTRMAXHEIGHT) value = int64_t(height) - d->borderheight;
            if (attribute == ATTRHOSTWIDTH) value = width;
            if (attribute == ATTRHOSTHEIGHT) value = height;
            break;
        }
        case ATTRBGPIC:
            // Leaves the switch with no id pushed; the -1 is filled in after it.
            if (!b) break;
            return PushObjectID(vm, &b->header.id);
        case ATTRLAYERS:
            value = b ? CountLayers(b) : 0;
            break;
        case ATTRCURSORX:
            value = d->cursorx;
            break;
        case ATTRCURSORY:
            value = d->cursory;
            break;
        case ATTRMARGINLEFT:
            value = d->leftmargin;
            break;
        case ATTRMARGINRIGHT:
            value = d->rightmargin;
            break;
        case ATTRBORDERLEFT:
            value = d->borderleft;
            break;
        case ATTRBORDERTOP:
            value = d->bordertop;
            break;
        case ATTRBORDERRIGHT:
            // borderwidth is left and right together: a total of 16 with 8 on the left leaves 8
            // for the right. The bottom border is derived the same way from borderheight.
            value = int64_t(d->borderwidth) - d->borderleft;
            break;
        case ATTRBORDERBOTTOM:
            value = int64_t(d->borderheight) - d->bordertop;
            break;
        case ATTRSTATE:
            value = d->state;
            break;
        case ATTRMODE:
            value = d->fullscreen ? DISPMODE_FULLSCREEN : DISPMODE_WINDOWED;
            break;
        case ATTRSCALEMODE:
            value = ScaleMode(d);
            break;
        case ATTRSCALEWIDTH:
            // Without scaling the display's own size is the answer, as the scale fields are 0 once
            // scaling was switched off.
            value = IsDisplayScaled(d) ? d->scaledwidth : d->width;
            break;
        case ATTRSCALEHEIGHT:
            value = IsDisplayScaled(d) ? d->scaledheight : d->height;
            break;
        case ATTRTITLE:
            PushString(vm, d->title);
            return 1;
        case ATTRFONTASCENDER:
            value = CurrentTextFont().baseline;
            break;
        case ATTRFONTDESCENDER:
            // For the built-in font this is 8 - 6 = 2.
            value = CurrentTextFont().height - CurrentTextFont().baseline;
            break;
        case ATTRFONTNAME:
            PushString(vm, CurrentTextFont().name);
            return 1;
        case ATTRFONTSIZE:
            value = CurrentTextFont().size;
            break;
        case ATTRFONTSCALABLE:
            value = CurrentTextFont().scalable;
            break;
        case ATTRFONTAA:
            value = CurrentTextFont().antialias;
            break;
        case ATTRPOINTER: {
            const auto *pointer = static_cast<const pointerinfo *>(d->pointer);
            // A pointer the script freed while it was shown is gone for the script.
            return PushObjectOrNone(vm, pointer && !pointer->freed ? pointer : nullptr);
        }
        // Whether the window has the keys, as the window system last said: a full screen that HideDisplay
        // leaves on the screen keeps them.
        case ATTRACTIVE:
            // A closed display answers 0 whatever windowactive still holds.
            value = d->state != DISPSTATE_CLOSED && d->windowactive ? 1 : 0;
            break;
        case ATTROUTPUTDEVICE:
            return PushOutputDevice(vm, d);
        case ATTRMASKMODE:
            value = DrawSettings.maskmode;
            break;
        case ATTRALPHAINTENSITY:
            value = DrawSettings.alphaintensity;
            break;
        case ATTRADAPTER:
            PushString(vm, DisplayAdapterName());
            return 1;
        case ATTRMENU:
            return PushObjectOrNone(vm, d->menu);
        case ATTRHOSTTITLEBARHEIGHT:
            value = Platform && Platform->GetPlatformAttribute
                        ? static_cast<double>(Platform->GetPlatformAttribute(PLATFORMATTR_MENUBARHEIGHT, d))
                        : 0;
            break;
        case ATTRHOSTSCALEX:
        case ATTRHOSTSCALEY:
        case ATTRHOSTSCALE:
            value = HostScale();
            break;
        case ATTRDOUBLEBUFFER:
            value = (d->swdoublebuffer || d->hwdoublebuffer) ? 1 : 0;
            break;
        case ATTRHOSTDEPTH:
            value = 32;
            break;
        case ATTRLAYERSON:
            value = d->layers;
            break;
        case ATTRORIENTATION:
            value = d->orientation;
            break;
        // Density and keyboard are not known on this platform: the record keeps them at 0.
        case ATTRDENSITY:
            value = d->reserved[0];
            break;
        case ATTRKEYBOARD:
            value = d->reserved[1];
            break;
        case ATTRXDPI:
            value = d->dpix;
            break;
        case ATTRYDPI:
            value = d->dpiy;
            break;
        case ATTRMONITOR:
            // Monitors count from 0 in the code and from 1 for scripts; the monitor key in
            // ReadDisplayAttributes takes the 1 off again.
            value = FindBestMonitorForDisplay(d) + 1;
            break;
        case ATTRHOSTMONITORS:
            value = CountMonitors(d);
            break;
        case ATTRMAXIMIZED:
            break;
        case ATTRHOSTTASKBAR:
            // The returned count must match the number of pushes, so the loop and the 5 below
            // belong together.
            for (int i = 0; i < 5; i++)
                PushNumber(vm, 0);
            return 5;
        case ATTRSPRITES:
            value = CountSpritesOnScreen(b);
            break;
        default:
            return ERR_UNKNOWNATTR;
    }
    // The case for a shown picture has already returned, so this is reached for the attribute only
    // when b was null. PushObjectOrNone uses the same -1 for none.
    if (attribute == ATTRBGPIC) value = -1;  // no picture shown
    PushNumber(vm, value);
    return 1;
}

}  // namespace qv
