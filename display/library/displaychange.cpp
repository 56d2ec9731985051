// Changing a live display from an attribute table with the least disturbance: the table is read into a
// work copy first (a reading error changes nothing), and the window is made again only when a setting
// that only a new window can take changed.
#include <cstddef>
#include <cstring>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/blit.h"
#include "graphics/coordinates.h"
#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "images/showbgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"

namespace qv {

namespace {

// Flags that only a new window takes.
constexpr uint32_t kWindowFlags = 0x2 | 0x4 | 0x20 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x40000 | 0x80000 |
                                  0x100000 | 0x200000 | 0x1000000 | 0x10000000;

// A copy of the whole record: a playing video's threads queue frames on it meanwhile, under its frame
// mutex, which the copy holds too.
void CopyDisplayRecord(displayarrayinfo *to, const displayarrayinfo *d) {
    auto *mutex = static_cast<qvos_mutex *>(d->framemutex);
    if (mutex) LockMutex(mutex);
    std::memcpy(to, d, sizeof *to);
    if (mutex) UnlockMutex(mutex);
}

int32_t ReadWorkCopy(vmstateinfo *vm, int32_t index, const displayarrayinfo *d, displayarrayinfo *c,
                     int32_t *scalesizegiven, displayreadholds *holds) {
    CopyDisplayRecord(c, d);
    c->width = d->shownbgpic->basewidth;
    c->height = d->shownbgpic->baseheight;
    return ReadDisplayAttributes(vm, index, c, 0, scalesizegiven, nullptr, holds);
}

// The display takes what the table changed in its work copy c, against o, the display as the reading began;
// the rest stays as the display is now: the script code that the table's keys ran may have changed it
// (handlers installed, a double buffer ended), and an older copy would bring back what that code freed.
// Words are taken whole, so that no pointer or number is made of two values.
void MergeWorkCopy(displayarrayinfo *d, const displayarrayinfo *c, const displayarrayinfo *o) {
    // A playing video's threads queue frames on the display meanwhile, under its frame mutex: the merge
    // leaves the mutex and the queue as they are now (a frame queued when the copy was made may be freed).
    constexpr size_t queuestart = offsetof(displayarrayinfo, framemutex);
    constexpr size_t queueend = offsetof(displayarrayinfo, frames) + sizeof(displayarrayinfo::frames);
    constexpr size_t word = sizeof(void *);
    static_assert(queuestart + sizeof(void *) == offsetof(displayarrayinfo, frames));
    static_assert(queuestart % word == 0 && queueend % word == 0 && sizeof(displayarrayinfo) % word == 0);
    auto *to = reinterpret_cast<unsigned char *>(d);
    const auto *changed = reinterpret_cast<const unsigned char *>(c);
    const auto *before = reinterpret_cast<const unsigned char *>(o);
    for (size_t at = 0; at < sizeof *d; at += word) {
        if (at >= queuestart && at < queueend) continue;
        if (std::memcmp(changed + at, before + at, word) != 0) std::memcpy(to + at, changed + at, word);
    }
    // Two titles merged word by word still end inside the buffer.
    d->title[sizeof d->title - 1] = 0;
}

bool SameGradient(const qvgradientinfo &a, const qvgradientinfo &b) {
    if (a.style != b.style || a.startcolor != b.startcolor || a.endcolor != b.endcolor ||
        a.numcolors != b.numcolors || a.angle != b.angle || a.centerx != b.centerx ||
        a.centery != b.centery || a.balance != b.balance || a.border != b.border)
        return false;
    for (int32_t i = 0; i < a.numcolors && i < kMaxGradientColors; i++)
        if (a.colors[i].color != b.colors[i].color || a.colors[i].position != b.colors[i].position)
            return false;
    return true;
}

// A picture the display made of a fill takes the fill the table gave: painted into the BGPic's bitmaps and
// the display's background buffer, which the redraw shows.
int32_t ApplyNewFill(vmstateinfo *vm, displayarrayinfo *d) {
    bgpicinfo *b = d->shownbgpic;
    const fillstyleinfo &f = b->fill;
    if (f.style == FILLNONE ||
        (d->fillstyle == f.style && d->fillcolor == f.fillcolor && SameGradient(d->gradient, f.gradient) &&
         d->texturebrush.number == f.texturebrush.number && d->texturebrush.handle == f.texturebrush.handle &&
         d->texturex == f.texturex && d->texturey == f.texturey))
        return 0;
    const fillstyleinfo fill = DisplayFillStyle(d);
    if (int32_t error = RefillBGPic(vm, b, &fill)) return error;
    bitmapinfo *buffer = d->displaybitmap;
    if (buffer && buffer->width == b->width && buffer->height == b->height)
        BlitBitMap(b->bitmap, 0, 0, buffer, 0, 0, b->width, b->height);
    return 0;
}

}  // namespace

int32_t ApplyDisplayAttributes(vmstateinfo *vm, int32_t index, displayarrayinfo *d, int32_t noredraw) {
    if (int32_t error = CheckDisplayHeld(vm, d)) return error;
    // The table is read into a work copy that replaces the record afterwards: script code that its keys
    // run must leave the record and what the table names as they are.
    ObjectHold hold(vm, d);
    displayreadholds holds(vm);
    // The table readers raise their errors through this function: the work copies go however it is left.
    struct workcopies {
        displayarrayinfo *c, *o;
        ~workcopies() {
            FreeMemory(c);
            FreeMemory(o);
        }
    } copies{static_cast<displayarrayinfo *>(AllocateMemory(sizeof(displayarrayinfo), 0)),
             static_cast<displayarrayinfo *>(AllocateMemory(sizeof(displayarrayinfo), 0))};
    displayarrayinfo *c = copies.c, *o = copies.o;
    if (!c || !o) return ERR_MEM;
    CopyDisplayRecord(o, d);
    int32_t scalesizegiven = 0;
    int32_t error = ReadWorkCopy(vm, index, d, c, &scalesizegiven, &holds);
    if (!error) error = FindNamedBGPicAgain(vm, &holds);
    // Switching a scale mode off: the display first goes back to its picture's size. Layer scaling stays on
    // through that resize, whose scale size then equals the picture's: the layers get their unscaled
    // graphics back, which they would otherwise keep.
    if (!error && (d->scaled || d->layerscaled) && IsDisplayScaled(d) && !(c->scaled || c->layerscaled)) {
        d->scalefactoron = 0;
        d->scalefactor = d->userscalefactor = 1.0;
        d->dirty.count = c->dirty.count;  // as the table's reading marked it
        d->scaled = 0;
        d->flags &= ~DISPFLAG_AUTOSCALE;
        if (!d->layerscaled) d->scaledwidth = d->scaledheight = 0;
        std::memset(d->scaledoffsets, 0, sizeof d->scaledoffsets);
        bgpicinfo *b = d->shownbgpic;
        error = ResizeDisplay(vm, d, 0, 0, b->basewidth, b->baseheight, d->smoothscale, 0, 0,
                              RESIZE_NOWINDOW | RESIZE_KEEPSCRATCH);
        d->layerscaled = 0;
        d->flags &= ~DISPFLAG_LAYERSCALE;
        d->scaledwidth = d->scaledheight = 0;
        std::memset(d->scaledoffsets, 0, sizeof d->scaledoffsets);
        if (!error && d->state == DISPSTATE_OPEN) error = PlaceDisplayWindow(d, 1);
        if (!error) {
            CopyDisplayRecord(o, d);
            error = ReadWorkCopy(vm, index, d, c, &scalesizegiven, &holds);
            if (!error) error = FindNamedBGPicAgain(vm, &holds);
        }
    }
    if (error) return error;
    bgpicinfo *b = d->shownbgpic;
    if (!(c->scaled || c->layerscaled)) {
        c->scaledwidth = c->scaledheight = 0;
        std::memset(c->scaledoffsets, 0, sizeof c->scaledoffsets);
    }
    bool sizechanged = c->width != b->basewidth || c->height != b->baseheight;
    // A display with a scale factor shows a new picture of another size at that factor, unless the table
    // sizes it itself; one of the same size keeps the window as it is (the user may have resized it).
    if (c->shownbgpic != b && sizechanged && c->scalefactoron && IsDisplayScaled(c) && !scalesizegiven) {
        c->scaledwidth = TruncateSaturated(c->width * c->scalefactor);
        c->scaledheight = TruncateSaturated(c->height * c->scalefactor);
        std::memset(c->scaledoffsets, 0, sizeof c->scaledoffsets);
    }
    bool scalechanged =
        IsDisplayScaled(c) && (c->scaledwidth != d->scaledwidth || c->scaledheight != d->scaledheight);
    int32_t logicalwidth = c->width, logicalheight = c->height;
    if (IsDisplayScaled(c)) {
        c->width = scalechanged ? c->scaledwidth : d->width;
        c->height = scalechanged ? c->scaledheight : d->height;
    } else if (!sizechanged) {
        c->width = d->width;
        c->height = d->height;
    }
    // KEEPPOSITION keeps a coordinate; "not given" keeps it while the window keeps that side's length,
    // else centres it.
    const bool keepx = c->x == POSITION_KEEP || (c->x == POSITION_NOTGIVEN && c->width == o->width);
    const bool keepy = c->y == POSITION_KEEP || (c->y == POSITION_NOTGIVEN && c->height == o->height);
    if (keepx) c->x = o->x, c->xpending = o->xpending;
    if (keepy) c->y = o->y, c->ypending = o->ypending;
    if (c->x == POSITION_NOTGIVEN) c->x = POSITION_CENTER;
    if (c->y == POSITION_NOTGIVEN) c->y = POSITION_CENTER;
    MergeWorkCopy(d, c, o);
    const bool framechanged = ((d->flags ^ o->flags) & DISPFLAG_BORDERLESS) != 0;
    if (framechanged) {
        QueryBorderSizes(d);
        if ((d->flags & DISPFLAG_BORDERLESS) && (o->borderleft || o->bordertop)) {
            d->lastframeleft = o->borderleft;
            d->lastframetop = o->bordertop;
        }
    }
    // Layer scaling renders the picture through its layers: drawing from now on must make layers.
    if (d->layerscaled) error = EnableDisplayLayers(d);
    const bool bgpicchanged = d->shownbgpic != b;
    if (!error && bgpicchanged) error = TakeShownBGPic(vm, d, b);
    if (!error) error = ApplyNewFill(vm, d);
    if (!error && sizechanged) {
        int32_t x = keepx ? POSITION_KEEP : d->x == o->x ? POSITION_CENTER : d->x;
        int32_t y = keepy ? POSITION_KEEP : d->y == o->y ? POSITION_CENTER : d->y;
        error = ResizeDisplay(
            vm, d, x, y, logicalwidth, logicalheight, d->smoothscale, 0, 0,
            RESIZE_LOGICAL | RESIZE_NOWINDOW | RESIZE_KEEPSCRATCH | (scalechanged ? RESIZE_SETCURRENT : 0));
    }
    if (!error && scalechanged)
        error = ResizeDisplay(vm, d, 0, 0, d->scaledwidth, d->scaledheight, d->smoothscale, 0, 0,
                              RESIZE_NOWINDOW | RESIZE_KEEPSCRATCH);
    if (!error && d->state == DISPSTATE_OPEN) {
        // The position is the frame's: a window that gets its frame back moves by it, so that its content
        // stays where the bare window showed it. The bare window may have had a part of the frame (a menu
        // bar): the window moves by what the frame adds to it.
        const bool gainsframe = framechanged && !(d->flags & DISPFLAG_BORDERLESS) && d->x == o->x && d->y == o->y;
        bool shifted = false;
        if (gainsframe) {
            const bool known = d->borderleft != o->borderleft || d->bordertop != o->bordertop;
            const int32_t left = known ? d->borderleft : d->lastframeleft;
            const int32_t top = known ? d->bordertop : d->lastframetop;
            shifted = known || left || top;
            if (shifted) d->x -= left - o->borderleft, d->y -= top - o->bordertop;
        }
        bool newwindow =
            framechanged || ((d->flags ^ o->flags) & kWindowFlags) != 0 ||
            ((sizechanged || scalechanged || bgpicchanged) && (HasShape(b) || HasShape(d->shownbgpic)));
        if (newwindow) {
            int32_t activate = d->activate;
            error = CloseDisplayWindow(vm, d, o, CLOSEWIN_KEEPHARDWARE | CLOSEWIN_KEEPMODE);
            // The closed window was the old copy's: the display takes over its closed state.
            d->window = o->window;
            d->windowbitmap = o->windowbitmap;
            d->windowwidth = o->windowwidth;
            d->windowheight = o->windowheight;
            if (o->placement != d->placement) FreeMemory(o->placement);
            if (!error) error = OpenDisplayPlatformWindow(vm, d, activate, 1);
            // A display that never had a frame learns its size only now that the window has one: the
            // window moves by it afterwards.
            if (!error && gainsframe && !shifted &&
                (d->borderleft != o->borderleft || d->bordertop != o->bordertop)) {
                d->x -= d->borderleft - o->borderleft;
                d->y -= d->bordertop - o->bordertop;
                error = PlaceDisplayWindow(d, 0);
            }
            d->fullscreen = o->fullscreen;
        } else {
            int32_t mx = 0, my = 0, mw = 0, mh = 0;
            GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
            if (d->x != o->x) d->x = ResolveSpecialX(d->x, d->width + d->borderwidth, mw, 0) + mx;
            if (d->y != o->y) d->y = ResolveSpecialY(d->y, d->height + d->borderheight, mh, 0) + my;
            if (d->x != o->x || d->y != o->y) error = PlaceDisplayWindow(d, 0);
            if (!error && (sizechanged || scalechanged)) error = PlaceDisplayWindow(d, 1);
            if (std::strcmp(d->title, o->title) != 0) SetDisplayWindowTitle(d);
            // New region lists, or a new size for the ones there are, are cut to the window as on opening.
            const bool regions = d->dragcount != o->dragcount || d->sizecount != o->sizecount ||
                                 std::memcmp(d->dragregions, o->dragregions, sizeof d->dragregions) != 0 ||
                                 std::memcmp(d->sizeregions, o->sizeregions, sizeof d->sizeregions) != 0;
            if (regions || sizechanged) {
                SetDefaultRegions(d);
                ClampRegions(d);
                if (!GetDisplayAdapter() && Platform && Platform->RefreshWindowRegions)
                    Platform->RefreshWindowRegions(d);
            }
            if (!noredraw) RedrawDisplay(vm, d, 0);
            // Each window has its own menu bar here: it is built again for the new menu.
            if (d->menu != o->menu && !d->fullscreen && !GetDisplayAdapter() && Platform &&
                Platform->RebuildDisplayMenus)
                Platform->RebuildDisplayMenus(d);
            d->xpending = d->ypending = 0;
        }
    }
    // The picture the display made stays under its id, the script's from now on (d no longer owns one);
    // only pictures the script freed while they were shown go.
    if (bgpicchanged) FreeOrphanedBGPics(vm);
    return error;
}

}  // namespace qv
