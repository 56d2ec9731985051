// Opening, closing and freeing displays: the record and its picture, the window the platform puts on
// screen for the resolved mode, and the way back.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "display/library/displays.h"
#include "display/modes.h"
#include "display/requesterwrappers.h"
#include "graphics/adapter.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/framepacing.h"
#include "graphics/geometry.h"
#include "graphics/pointerdispatch.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/doublebuffer.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/eventqueue.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/runtime.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

// Display pictures made black from fresh memory while the declared objects are made. Nothing runs that
// could draw into them before the start-up realizes the displays, so their buffers need no copy then.
struct blankpictureinfo {
    const displayarrayinfo *display;
    const bitmapinfo *bitmap;
};
std::vector<blankpictureinfo> BlankStartupPictures;

// Whether drawing the display into its new window copies only its background buffer, pixel for pixel:
// what the platform shows is the window bitmap alone, no plug-in sees the copy, no shape or scaling
// changes it.
bool ShowsOnlyItsBuffer(const displayarrayinfo *d) {
    const bgpicinfo *b = d->shownbgpic;
    return b && !GetDisplayAdapter() && !d->satellites && !VideoRecording && !d->swdoublebuffer &&
           !d->hwdoublebuffer && !d->dbsuspended && !d->bgpictransition && !d->scaled && !d->layerscaled &&
           !b->layers.first && !b->sprites && !b->mask && !b->alpha && !d->windowmask && !d->windowalpha;
}

int32_t OpenOtherFullScreen(const displayarrayinfo *d) {
    for (const displayarrayinfo *o = DisplayList; o; o = o->next)
        if (o != d && o->state != DISPSTATE_CLOSED && !o->backeddisplay && o->fullscreen &&
            o->monitor == d->monitor)
            return 1;
    return 0;
}

// Going full screen: the window with its frame must fit the screen, else it goes bare, else the screen
// size follows the window.
void ResolveFullScreenSize(displayarrayinfo *d) {
    if (d->mode.scrwidth && d->mode.scrheight) return;
    QueryBorderSizes(d);
    int32_t monitorwidth = 0, monitorheight = 0;
    if (GetDisplayMonitorRect(d, nullptr, nullptr, &monitorwidth, &monitorheight)) return;
    int32_t screenwidth = d->mode.scrwidth ? d->mode.scrwidth : monitorwidth;
    int32_t screenheight = d->mode.scrheight ? d->mode.scrheight : monitorheight;
    int32_t wantwidth = d->width + d->borderwidth, wantheight = d->height + d->borderheight;
    if (wantwidth > screenwidth || wantheight > screenheight) {
        if (!(d->flags & DISPFLAG_BORDERLESS) && d->width <= screenwidth && d->height <= screenheight) {
            d->flags |= DISPFLAG_BORDERLESS;
            QueryBorderSizes(d);
            wantwidth = d->width, wantheight = d->height;
        } else {
            if (d->mode.scrwidth && d->mode.scrwidth < wantwidth) d->mode.scrwidth = 0;
            if (d->mode.scrheight && d->mode.scrheight < wantheight) d->mode.scrheight = 0;
        }
    }
    if (!d->mode.scrwidth) d->mode.scrwidth = wantwidth;
    if (!d->mode.scrheight) d->mode.scrheight = wantheight;
}

// The pointer over a new window: hidden over a full screen that asks for it or when the script hid it, else
// the display's own pointer, or the standard one.
void ShowPointerOnOpen(displayarrayinfo *d) {
    const bool fullscreen = d->fullscreen || d->fullscreenscale || d->fakefullscreen;
    if (((d->flags & DISPFLAG_HIDEPOINTER) && fullscreen) || d->pointerhidden)
        SetPointerVisibility(d, 0);
    else if (const auto *pointer = static_cast<const pointerinfo *>(d->pointer))
        InstallDisplayPointer(d, pointer->image, pointer->kind);
    else
        SetPointerVisibility(d, 1);
}

// The user picks one of the monitor's screen modes; the first at least as big as the window is offered.
int32_t AskScreenMode(vmstateinfo *vm, displayarrayinfo *d) {
    screenmodeinfo *modes = nullptr;
    int32_t count = 0;
    if (int32_t error = GetDisplayModeList(d, &modes, &count)) return error;
    std::string choices;
    int32_t initial = -1;
    for (int32_t i = 0; i < count; i++) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "%dx%d", modes[i].width, modes[i].height);
        choices.append(entry).push_back('\0');
        if (initial < 0 && modes[i].width >= d->width && modes[i].height >= d->height) initial = i;
    }
    choices.push_back('\0');
    int32_t index = -1;
    int32_t error = ShowListRequester(vm, d, d->title, GetMessageText(MSG_SELECTDISPLAYMODE), choices.data(),
                                      initial < 0 ? 0 : initial, 1, &index);
    if (!error && (index < 0 || index >= count)) error = ERR_USERABORT;
    if (!error) {
        d->mode.scrwidth = modes[index].width;
        d->mode.scrheight = modes[index].height;
        d->mode.mode = DISPMODE_FULLSCREEN;
    }
    FreeMemory(modes);
    return error;
}

// A fade of the screens that In undoes; In passes an error code through.
struct screenfade {
    void *token = nullptr;
    bool out = false;
    void Out() {
        if (!Platform || !Platform->FadeOutDisplay) return;
        Platform->FadeOutDisplay(&token, 1);
        out = true;
    }
    int32_t In(int32_t error) {
        if (out && Platform->FadeInDisplay) Platform->FadeInDisplay(token, 1);
        out = false;
        return error;
    }
};

// Full screens on monitors other than the first lose (sign -1) or regain (1) their monitor's origin while
// another display changes a screen mode; regained, their open windows move there.
void ShiftFullScreenOrigins(const displayarrayinfo *d, int32_t sign) {
    for (displayarrayinfo *o = DisplayList; o; o = o->next) {
        if (o == d || o->backeddisplay == d || !o->fullscreen || o->monitor == 0) continue;
        int32_t mx = 0, my = 0;
        if (GetDisplayMonitorRect(o, &mx, &my, nullptr, nullptr)) continue;
        o->x += sign * mx;
        o->y += sign * my;
        if (sign > 0 && o->state == DISPSTATE_OPEN) PlaceDisplayWindow(o, 0);
    }
}

// The dock and menu bar step aside while a display covers the screen or some display needs the whole
// screen: hidden altogether when the backfill hides the title bar.
void SetPresentation(bool full, const qvos_backfillstyle &backfill) {
    if (!Platform || !Platform->SetPresentationMode) return;
    bool covered = full || backfill.type != BACKFILL_NONE;
    for (const displayarrayinfo *o = DisplayList; o && !covered; o = o->next)
        covered = o->fullscreen || o->fullscreenscale || o->backfilldisplay || o->mode.desktop;
    Platform->SetPresentationMode(covered ? (backfill.hidetitlebar ? 2 : 1) : 0);
}

// The rest of opening, once the screen is in its mode: the start-up work of the first display, the backfill
// display behind it, the windowed place kept across full screens, a remembered size, and the window.
int32_t OpenWindowForMode(vmstateinfo *vm, displayarrayinfo *d, int32_t openflags, bool full, bool wasfull,
                          const qvos_backfillstyle *backfill) {
    int32_t blank = 0;
    if (openflags & OPENWIN_STARTUP)
        if (int32_t error = FinishDisplayStartup(vm, StartupSettings, d, &blank)) return error;
    if (int32_t error = OpenBackfillDisplay(vm, d, backfill)) return error;
    if (openflags & OPENWIN_REOPEN) {
        // Into full screen the windowed place is kept for the way back; back to a window it returns.
        if (full && !wasfull) {
            d->savedx = d->x, d->savedy = d->y, d->savedflags = d->flags, d->saved = 1;
            d->x = d->y = DISPLAY_CENTER;
            d->xpending = d->ypending = 1;
            d->flags = (d->flags & ~0x7u) | DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
        } else if (full) {
            d->x = d->y = DISPLAY_CENTER;
            d->xpending = d->ypending = 1;
            d->flags = (d->flags & ~0x7u) | DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
        } else if (d->saved) {
            d->x = d->savedx, d->y = d->savedy, d->flags = d->savedflags, d->saved = 0;
            // A kept CENTER (or other special place) lies on the display's monitor, which may have changed
            // meanwhile: it is placed there again.
            d->xpending = ResolveSpecialX(d->x, 0, 1, 0) != d->x;
            d->ypending = ResolveSpecialY(d->y, 0, 1, 0) != d->y;
        } else {
            d->x = d->y = DISPLAY_CENTER;
            d->xpending = d->ypending = 1;
            d->flags &= ~uint32_t{DISPFLAG_BORDERLESS | DISPFLAG_FIXED};
        }
        d->activate = 1;
    }
    if (!full && !d->scaled && !d->layerscaled && d->restorewidth > 0 && d->restoreheight > 0 &&
        (d->restorewidth != d->width || d->restoreheight != d->height)) {
        if (int32_t error = ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, d->restorewidth,
                                          d->restoreheight, d->smoothscale, 0, 0, RESIZE_NOWINDOW))
            return error;
        blank = 0;
        // The script learns the size the window opens at as any other size its window takes.
        PostEvent(d, EVENT_RESIZE, 0, 0, 0, nullptr);
    }
    return OpenDisplayPlatformWindow(vm, d, (d->flags & DISPFLAG_ACTIVE) ? 1 : d->activate, 1, blank);
}

// The option keys of CreateDisplay. A reader that raises (a key of the wrong type) unwinds through here;
// ReadCreateOptions catches it so that the half-made record can be freed.
int32_t ReadCreateKeys(vmstateinfo *vm, int32_t t, displayarrayinfo *d, displayreadholds *holds) {
    int32_t error = 0;
    if ((error = ReadDisplayAttributes(vm, t, d, 1, nullptr, nullptr, holds))) return error;
    int found = 0;
    int32_t value;
    double number;
    if (GetTableFieldInt(vm, t, "hidden", &value, &found) && value) d->flags |= DISPFLAG_HIDDEN;
    if (GetTableFieldInt(vm, t, "layers", &value, &found) && value) d->flags |= DISPFLAG_LAYERS;
    if (GetTableFieldNumber(vm, t, "scalefactor", &number, &found)) {
        // Not finite or not above 0 is no factor at all.
        if (!(number > 0) || number > 1e6) return ERR_WRONGUSAGE;
        d->scalefactor = number;
    }
    GetTableFieldInt(vm, t, "__backfill", &d->backfilldisplay, &found);
    GetTableFieldInt(vm, t, "__resourcemonitor", &d->resourcemonitor, &found);
    GetTableFieldInt(vm, t, "__restorewidth", &d->restorewidth, &found);
    GetTableFieldInt(vm, t, "__restoreheight", &d->restoreheight, &found);
    size_t length = 0;
    char *placement = nullptr;
    GetTableFieldStringCopy(vm, t, "__placement", 0, nullptr, &placement, &length, &found);
    if (placement) {
        d->placement = placement;
        d->placementlength = static_cast<int32_t>(length);
    }
    if ((error = ReadDisplayModeOptions(vm, t, d))) return error;
    return 0;
}

struct createkeysinfo {
    int32_t t;
    displayarrayinfo *d;
    displayreadholds *holds;
    int32_t error;
};

int32_t ReadCreateOptions(vmstateinfo *vm, int32_t t, displayarrayinfo *d, displayreadholds *holds) {
    createkeysinfo call = {t, d, holds, 0};
    int32_t raised = RunCommandScript(
        vm,
        [](vmstateinfo *v, void *data) {
            auto *c = static_cast<createkeysinfo *>(data);
            c->error = ReadCreateKeys(v, c->t, c->d, c->holds);
        },
        &call);
    return raised ? raised : call.error;
}

// The display's own picture: its fill at the window size. The declared display 1 gets BGPic 1, in
// place of a declared one.
// *blank: the picture holds only 0, as fresh memory came, and nothing else can write there yet.
int32_t CreateDisplayPicture(vmstateinfo *vm, displayarrayinfo *d, const qvidinfo *id, int32_t preload,
                             bool *blank) {
    fillstyleinfo fill = DisplayFillStyle(d);
    fill.rerenderable = d->fillstyle == FILLGRADIENT || d->fillstyle == FILLTEXTURE;
    // A desktop display's picture takes the screen's pixels; an adapter may own and draw the bitmaps.
    *blank = FillPaintsBlack(&fill) && !d->mode.desktop && !GetDisplayAdapter();
    qvidinfo bgpicid = {0, reinterpret_cast<void *>(1)};
    if (preload && !id->handle && id->number == 1) {
        bgpicid = {1, nullptr};
        bgpicinfo *existing = nullptr;
        if (d->mode.desktop && !FindBGPic(vm, &bgpicid, &existing, 0)) return ERR_DISPLAYDESKTOP;
        if (int32_t error = DeleteBGPic(vm, &bgpicid, 0)) return error;
    }
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (int32_t error =
            CreateImageBitmaps(vm, nullptr, &fill, -1, d->width, d->height, d->width, &bitmap, &mask, &alpha))
        return error;
    bgpicinfo *b = nullptr;
    if (int32_t error =
            AddBGPic(&bgpicid, fill.rerenderable ? BGPICKIND_RERENDER : BGPICKIND_RASTER, d->width, d->height,
                     d->width, nullptr, bitmap, nullptr, -1, mask, alpha, &fill, &b)) {
        FreePixelBitMap(bitmap);
        return error;
    }
    d->shownbgpic = b;
    d->ownsbgpic = 1;
    return 0;
}

}  // namespace

fillstyleinfo DisplayFillStyle(const displayarrayinfo *d) {
    fillstyleinfo fill{};
    fill.style = d->fillstyle;
    fill.fillcolor = d->fillcolor;
    fill.gradient = d->gradient;
    fill.texturebrush = d->texturebrush;
    fill.texturex = d->texturex;
    fill.texturey = d->texturey;
    return fill;
}

void SetDefaultRegions(displayarrayinfo *d) {
    // The script gives its regions in its own coordinates, the picture's: a scaled display's window is the
    // picture stretched by the scale factors, and so are they.
    const bgpicinfo *b = d->shownbgpic;
    if ((d->scaled || d->layerscaled) && d->scaledwidth > 0 && d->scaledheight > 0 && b && b->basewidth > 0 &&
        b->baseheight > 0) {
        const double sx = double(d->scaledwidth) / b->basewidth, sy = double(d->scaledheight) / b->baseheight;
        for (int32_t list = 0; list < 2; list++) {
            if (!(list ? d->sizegiven : d->draggiven)) continue;
            qvreginfo *r = list ? d->sizeregions : d->dragregions;
            const qvreginfo *given = list ? d->usersizeregions : d->userdragregions;
            for (int32_t i = 0, count = list ? d->sizecount : d->dragcount; i < count; i++) {
                rectinfo rect{given[i].x, given[i].y, given[i].width, given[i].height};
                ScaleRect(&rect, sx, sy);
                r[i] = {given[i].type, rect.x, rect.y, rect.width, rect.height};
            }
        }
    }
    if (!d->draggiven) {
        d->dragregions[0] = {14, 0, 0, d->width, 15};
        d->dragcount = 1;
    }
    if (!d->sizegiven) {
        d->sizeregions[0] = {14, d->width - 10, d->height - 10, 10, 10};
        d->sizecount = 1;
    }
}

void ClampRegions(displayarrayinfo *d) {
    for (int32_t list = 0; list < 2; list++) {
        qvreginfo *r = list ? d->sizeregions : d->dragregions;
        int32_t count = list ? d->sizecount : d->dragcount;
        for (int32_t i = 0; i < count; i++) {
            if (r[i].x >= d->width) r[i].x = d->width - 1;
            if (r[i].y >= d->height) r[i].y = d->height - 1;
            // Scripts may give sizes up to the largest integer: the sums are taken in 64 bits.
            if (int64_t{r[i].x} + r[i].width > d->width) r[i].width = d->width - r[i].x;
            if (int64_t{r[i].y} + r[i].height > d->height) r[i].height = d->height - r[i].y;
            if (r[i].width < 1) r[i].width = 1;
            if (r[i].height < 1) r[i].height = 1;
        }
    }
}

int32_t QueryBorderSizes(displayarrayinfo *d) {
    int32_t left, right, top, bottom;
    GetDisplayBorderSizes(d, &left, &right, &top, &bottom);
    d->borderleft = left;
    d->bordertop = top;
    d->borderwidth = left + right;
    d->borderheight = top + bottom;
    d->bordersknown = 1;
    return 0;
}

void RedrawDisplay(vmstateinfo *vm, displayarrayinfo *d, int32_t) {
    bgpicinfo *b = d->shownbgpic;
    if (!b || d->state != DISPSTATE_OPEN) return;
    // A double-buffered display shows its last finished frame, not the picture being drawn.
    if (DoubleBuffering(d)) {
        PresentDisplayBuffer(vm, d, 1, PRESENT_NODEFER | PRESENT_INBATCH);
        return;
    }
    // During a BGPic transition the layers belong to the new picture; the background buffer holds the old.
    bitmapinfo *background = d->bgpictransition ? d->displaybitmap : RenderDisplayBackground(vm, d, b);
    if (!background) background = b->bitmap;
    int32_t flags =
        PRESENT_NODEFER | PRESENT_INBATCH | (d->scaled && IsDisplayScaled(d) ? PRESENT_SCALED : 0);
    PresentBitMapRect(background, 0, 0, d, 0, 0, b->width, b->height, flags);
    RedrawDisplayVideos(d);
}

int32_t CreateDisplayRecord(vmstateinfo *vm, const qvidinfo *id, int32_t t, displayarrayinfo **out) {
    auto *d = static_cast<displayarrayinfo *>(AllocateMemory(sizeof(displayarrayinfo), 1));
    if (!d) return ERR_MEM;
    d->x = d->y = DISPLAY_CENTER;
    d->width = 640;
    d->height = 480;
    d->outputkind = OUTPUT_DISPLAY;
    d->scalex = d->scaley = 1.0;
    d->scalefactor = d->userscalefactor = 1.0;
    d->backingscalex = d->backingscaley = 1.0;
    d->xpending = d->ypending = 1;
    std::strcpy(d->title, "Quarvelle");
    for (evtfuncinfo &e : d->events)
        e = {-1, -1};
    InitDisplayModeInfo(&d->mode);
    d->fillstyle = FILLCOLOR;
    ResetGradientInfo(&d->gradient, 0);

    int32_t error = 0;
    auto fail = [&](int32_t code) {
        FreeDisplayData(vm, d, 0);
        FreeMemory(d);
        return code;
    };
    displayreadholds holds(vm);
    if (t) error = ReadCreateOptions(vm, t, d, &holds);
    // The picture a "bgpic" key named may have gone with script code a later key ran: nothing of it is
    // freed with the record then.
    if (int32_t gone = FindNamedBGPicAgain(vm, &holds)) {
        d->shownbgpic = nullptr;
        if (!error) error = gone;
    }
    if (error) return fail(error);
    if (d->mode.mode == DISPMODE_SYSTEMSCALE) {
        d->userscalefactor = d->scalefactor;
        double backing =
            Platform && Platform->GetBackingScaleFactor ? Platform->GetBackingScaleFactor() : 1.0;
        d->scalefactor *= backing;
        d->mode.mode = DISPMODE_WINDOWED;
        if (d->scalefactor != 1.0) d->scalefactoron = 1;
    }
    if (d->scalefactor != 1.0) {
        double w = d->width * d->scalefactor, h = d->height * d->scalefactor;
        if (w > 32767 || h > 32767 || w < 1 || h < 1) return fail(ERR_WRONGUSAGE);
        d->scaledwidth = TruncateSaturated(w);
        d->scaledheight = TruncateSaturated(h);
        if (!(d->flags & (DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE))) d->flags |= DISPFLAG_AUTOSCALE;
        d->scaled = (d->flags & DISPFLAG_AUTOSCALE) != 0;
        d->layerscaled = (d->flags & DISPFLAG_LAYERSCALE) != 0;
        d->scalefactoron = 1;
        ScaleUserPosition(d, &d->x, &d->y);
    }
    if (d->restorewidth < 0) d->restorewidth = TruncateSaturated(d->width * (-d->restorewidth / 100.0));
    if (d->restoreheight < 0) d->restoreheight = TruncateSaturated(d->height * (-d->restoreheight / 100.0));
    if (d->mode.desktop) {
        if (GetDisplayMonitorRect(d, nullptr, nullptr, &d->width, &d->height))
            return fail(ERR_GETMONITORINFO);
    }
    if (d->backfilldisplay || d->resourcemonitor) d->flags |= DISPFLAG_HIDEFROMTASKBAR;
    if (d->mode.mode == DISPMODE_FULLSCREENSCALE) {
        int32_t mw, mh;
        if (GetDisplayMonitorRect(d, nullptr, nullptr, &mw, &mh)) return fail(ERR_GETMONITORINFO);
        d->scaledwidth = mw, d->scaledheight = mh;
        if (!(d->flags & (DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE))) {
            if (d->flags & DISPFLAG_NOSCALEENGINE) {
                d->restorewidth = mw, d->restoreheight = mh;
                d->scaledwidth = d->scaledheight = 0;
            } else {
                d->flags |= DISPFLAG_AUTOSCALE;
                d->scaled = 1;
            }
        }
        d->flags |= DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
        d->fullscreenscale = 1;
        d->mode.mode = DISPMODE_WINDOWED;
        d->mode.backfill.hidetitlebar = 1;
    }
    if ((d->flags & (uint32_t{DISPFLAG_LAYERSCALE} | DISPFLAG_LAYERS))) d->layers = 1;
    if (!(d->flags & (DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE))) {
        d->scaledwidth = d->scaledheight = 0;
        std::memset(d->scaledoffsets, 0, sizeof d->scaledoffsets);
    }

    int preload = 0;
    GetRuntimeTags(vm, RTAG_STARTUPPHASE, &preload, 0);
    bool blank = false;
    if (!d->shownbgpic && (error = CreateDisplayPicture(vm, d, id, preload, &blank))) return fail(error);
    if (IsDisplayScaled(d)) d->width = d->scaledwidth, d->height = d->scaledheight;
    d->cursorx = d->cursory = 0;
    d->leftmargin = 0;
    d->rightmargin = d->shownbgpic->basewidth - 1;
    // While the declared objects are made their pictures have no bitmaps yet: the first display to open
    // realizes every display.
    if (!preload && (error = RealizeDisplayBuffers(vm, d, blank))) return fail(error);
    if (!GetDisplayAdapter() && Platform && Platform->CreateWindowInfo) {
        if ((error = Platform->CreateWindowInfo(vm, d))) return fail(error);
        if (Platform->GetScreenDPI) Platform->GetScreenDPI(&d->dpix, &d->dpiy);
    }
    if (!(d->framemutex = CreateMutex())) return fail(ERR_SEMAPHORE);
    d->header.type = DISPLAY;
    // Field by field: the caller's id may have unset padding, and SetDisplayAttributes compares the record's
    // words.
    d->header.id.number = id->handle ? 0 : id->number;
    d->header.id.handle = id->handle ? d : id->handle;
    LinkDisplay(d);
    if (preload && blank) BlankStartupPictures.push_back({d, d->shownbgpic->bitmap});
    *out = d;
    return 0;
}

int32_t TakeBlankStartupPicture(const displayarrayinfo *d) {
    int32_t blank = 0;
    for (const blankpictureinfo &p : BlankStartupPictures)
        if (p.display == d && d->ownsbgpic && d->shownbgpic && d->shownbgpic->bitmap == p.bitmap &&
            !d->mode.desktop && !GetDisplayAdapter())
            blank = 1;
    std::erase_if(BlankStartupPictures, [d](const blankpictureinfo &p) { return p.display == d; });
    return blank;
}

void ForgetBlankStartupPictures() {
    std::vector<blankpictureinfo>().swap(BlankStartupPictures);
}

int32_t RealizeDisplayBuffers(vmstateinfo *vm, displayarrayinfo *d, int32_t blank) {
    bgpicinfo *b = d->shownbgpic;
    if (int32_t error = AllocDisplayBuffers(d, b, blank)) return error;
    if (IsDisplayScaled(d)) {
        int32_t width = d->scaledwidth, height = d->scaledheight;
        if (d->flags & DISPFLAG_FITSCALE) {
            int32_t mx, my;
            if (GetDisplayMonitorRect(d, &mx, &my, &d->width, &d->height)) return ERR_GETMONITORINFO;
            d->x = mx, d->y = my;
            d->xpending = d->ypending = 0;
            d->width -= d->borderwidth;
            d->height -= d->borderheight;
            width = d->width, height = d->height;
        }
        if (int32_t error = ResizeDisplay(vm, d, 0, 0, width, height, d->smoothscale, 0, 0, 18)) return error;
    }
    FreePixelBitMap(d->scratchbitmap);
    d->scratchbitmap = AllocPixelBitMap(b->width, b->height, BMF_CLEAR, nullptr);
    if (!d->scratchbitmap) return ERR_BITMAP;
    return 0;
}

int32_t OpenDisplayPlatformWindow(vmstateinfo *vm, displayarrayinfo *d, int32_t activate, int32_t redraw,
                                  int32_t blank) {
    int32_t mx, my, mw, mh;
    if (GetDisplayMonitorRect(d, &mx, &my, &mw, &mh)) return ERR_GETMONITORINFO;
    QueryBorderSizes(d);
    const int32_t wantx = d->x, wanty = d->y;
    const int32_t ox = d->monitor == 0 || d->xpending ? mx : 0, oy = d->monitor == 0 || d->ypending ? my : 0;
    d->xpending = d->ypending = 0;
    d->x = ResolveSpecialX(wantx, d->width + d->borderwidth, mw, 0) + ox;
    d->y = ResolveSpecialY(wanty, d->height + d->borderheight, mh, 0) + oy;
    // A window manager tells a window's frame only once it framed the window: a position such as CENTER
    // that depends on the frame (a menu bar's too) is placed again when the frame turns out to have a size.
    const bool frameunknown =
        (!(d->flags & DISPFLAG_BORDERLESS) || d->menu) && !d->borderwidth && !d->borderheight;
    SetDefaultRegions(d);
    ClampRegions(d);
    // What the window system says while the window is made (a window manager that focuses every new
    // window) is what holds afterwards.
    d->activate = d->windowactive = activate;
    if (GetDisplayAdapter()) {
        if (int32_t error = OpenAdapterDisplay(vm, d)) return error;
    } else {
        if (Platform && Platform->IsScreenModeAvailable && !Platform->IsScreenModeAvailable(d)) {
            char size[32];
            std::snprintf(size, sizeof size, "%dx%d", d->width, d->height);
            SetErrorString(size);
            return ERR_DISPLAYSIZE;
        }
        if (!Platform || !Platform->CreateDisplayWindow) return ERR_WINDOW;
        bgpicinfo *b = d->shownbgpic;
        if (int32_t error =
                Platform->CreateDisplayWindow(d, activate, d->windowmask ? d->windowmask : b->mask,
                                              d->windowalpha ? d->windowalpha : b->alpha))
            return error;
        if (frameunknown && !d->fullscreen) {
            QueryBorderSizes(d);
            const int32_t x = ResolveSpecialX(wantx, d->width + d->borderwidth, mw, 0) + ox;
            const int32_t y = ResolveSpecialY(wanty, d->height + d->borderheight, mh, 0) + oy;
            if ((d->borderwidth || d->borderheight) && (x != d->x || y != d->y)) {
                d->x = x, d->y = y;
                if (int32_t error = PlaceDisplayWindow(d, 0)) return error;
            }
        }
    }
    if (redraw) {
        if (int32_t error = RestoreHardwareBrushes(d)) return error;
        if (d->hwdoublebuffer || d->dbsavedadapter)
            if (int32_t error = CallBeginDoubleBuffer(d)) return error;
    }
    d->state = DISPSTATE_OPEN;
    ResumeDisplayVideos(d);
    ShowPointerOnOpen(d);
    if (!blank || !ShowsOnlyItsBuffer(d)) RedrawDisplay(vm, d, 0x80);
    // The pacing's own clock: the open is the last frame the first VWait counts from.
    FrameClockNow(&d->lastframetime);
    return 0;
}

int32_t OpenDisplayWindow(vmstateinfo *vm, displayarrayinfo *d, int32_t openflags) {
    if (int32_t error = CheckDisplayHeld(vm, d)) return error;
    // The backfill's objects are made and freed by commands called by name, which scripts may replace.
    ObjectHold hold(vm, d);
    if (d->mode.desktop) {
        if (GetDisplayAdapter()) return ERR_DISPLAYADAPTERSUPPORT;
        if (d->scaled || d->layerscaled) return ERR_DDAUTOSCALE;
        d->mode.mode = DISPMODE_WINDOWED;
        d->flags = (d->flags & 0x1000000) | 0x40042d | (d->flags & 0x2000);
    }
    if (d->mode.mode == DISPMODE_ASK) {
        int32_t choice = 0;
        if (int32_t error = ShowSystemRequester(vm, d, d->title, GetMessageText(MSG_SELECTDISPLAYMODE),
                                                GetMessageText(MSG_DISPLAYMODEBUTTONS), 4, 0, &choice))
            return error;
        static constexpr int32_t modes[] = {0, DISPMODE_FULLSCREEN, DISPMODE_WINDOWED,
                                            DISPMODE_MODEREQUESTER};
        if (choice < 1 || choice > 3) return ERR_USERABORT;
        d->mode.mode = modes[choice];
    }
    if (d->mode.mode == DISPMODE_MODEREQUESTER) {
        if (int32_t error = AskScreenMode(vm, d)) return error;
    }
    // Scaled to the whole monitor, a full screen takes the monitor's own mode.
    if ((d->flags & DISPFLAG_FITSCALE) && (d->scaled || d->layerscaled) &&
        d->mode.mode == DISPMODE_FULLSCREEN && !d->mode.scrwidth && !d->mode.scrheight) {
        if (GetDisplayMonitorRect(d, nullptr, nullptr, &d->mode.scrwidth, &d->mode.scrheight))
            return ERR_GETMONITORINFO;
    }
    if (d->mode.mode == DISPMODE_FAKEFULLSCREEN) {
        d->flags |= DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
        d->fakefullscreen = 1;
    } else if (!(openflags & OPENWIN_REOPEN)) {
        d->fakefullscreen = 0;
    }
    const bool full = d->mode.mode == DISPMODE_FULLSCREEN;
    const bool reopen = (openflags & OPENWIN_REOPEN) != 0;
    const bool adapter = GetDisplayAdapter() != nullptr;
    if (full && !reopen) d->flags |= DISPFLAG_BORDERLESS | DISPFLAG_FIXED;
    if (full) ResolveFullScreenSize(d);
    qvos_backfillstyle backfill;
    ChooseBackfill(d, &backfill);
    // A reopen that changes nothing keeps the window: windowed stays windowed, or a full screen keeps the
    // size its monitor has (a change of monitor always reopens).
    if (reopen && !(openflags & OPENWIN_NEWMONITOR)) {
        if (!full && !d->fullscreen) return 0;
        int32_t mw = 0, mh = 0;
        if (full && d->fullscreen && !GetDisplayMonitorRect(d, nullptr, nullptr, &mw, &mh) &&
            d->mode.scrwidth == mw && d->mode.scrheight == mh)
            return 0;
    }
    if ((openflags & OPENWIN_TOGGLE) && full && !d->fullscreen) d->monitor = MonitorUnderDisplay(d);
    if (full && !adapter && OpenOtherFullScreen(d)) {
        SetErrorNumber(d->monitor + 1);
        return ERR_MONITORFULLSCREEN;
    }
    // Screen modes change under the windows: the screens are faded out meanwhile, and full screens on the
    // other monitors keep their place on their monitor, whose origin may move.
    const bool changesscreen = !adapter && (full || reopen);
    screenfade fade;
    if (changesscreen) fade.Out();
    const bool wasfull = d->fullscreen != 0;
    // A free of the old backfill that failed ends no reopen: its error comes after the display opened.
    int32_t freeerror = 0;
    if (reopen) {
        if (d->state != DISPSTATE_CLOSED) {
            int32_t closeflags = (openflags & OPENWIN_NEWMONITOR) ? CLOSEWIN_KEEPHARDWARE
                                                                  : CLOSEWIN_KEEPHARDWARE | CLOSEWIN_KEEPMODE;
            if (int32_t error = CloseDisplayWindow(vm, d, nullptr, closeflags, &freeerror))
                return fade.In(error);
        }
        const int32_t freed = FreeBackfillObjects(vm, d);
        if (!freeerror) freeerror = freed;
        if (wasfull && full && !(openflags & OPENWIN_NEWMONITOR)) d->fullscreen = 1;
        if (openflags & OPENWIN_NEWMONITOR) d->restoremonitor = 0;
    }
    if (changesscreen) ShiftFullScreenOrigins(d, -1);
    SetPresentation(full, backfill);
    bool switched = false;
    if (!adapter) {
        if (full) {
            const int32_t options = (backfill.hidetitlebar ? 1 : 0) | (backfill.type ? 2 : 0);
            if (Platform && Platform->SwitchToBestDisplayMode) {
                if (int32_t error = Platform->SwitchToBestDisplayMode(d, d->mode.scrwidth, d->mode.scrheight,
                                                                      d->mode.scrdepth, options)) {
                    if (changesscreen) ShiftFullScreenOrigins(d, 1);
                    return fade.In(error);
                }
                switched = true;
            }
        } else if (reopen && Platform && Platform->RestoreDisplayMode) {
            Platform->RestoreDisplayMode(d);
        }
    }
    d->fullscreen = full;
    int32_t error = OpenWindowForMode(vm, d, openflags, full, wasfull, &backfill);
    if (error && switched && Platform->RestoreDisplayMode) Platform->RestoreDisplayMode(d);
    if (error) {
        d->fullscreen = 0;
        // A display that did not open leaves no backfill behind.
        FreeBackfillObjects(vm, d);
    }
    if (changesscreen) ShiftFullScreenOrigins(d, 1);
    return fade.In(error ? error : freeerror);
}

int32_t CloseDisplayWindow(vmstateinfo *vm, displayarrayinfo *d, displayarrayinfo *old, int32_t closeflags,
                           int32_t *backfillerror) {
    if (int32_t error = CheckDisplayHeld(vm, d)) return error;
    ObjectHold hold(vm, d);
    // Its videos wait, without drawing, until a window shows the display again.
    SuspendDisplayVideos(d);
    if (closeflags & CLOSEWIN_KEEPHARDWARE) {
        // The adapter's double buffering goes with the window and is begun again on the new one.
        if (d->hwdoublebuffer || d->dbsavedadapter)
            if (int32_t error = CallEndDoubleBuffer(d)) return error;
        if (int32_t error = SaveHardwareBrushes(d)) return error;
    } else {
        FreeDisplayHardwareBrushes(vm, d);
    }
    displayarrayinfo *w = old ? old : d;
    const bool adapter = GetDisplayAdapter() != nullptr;
    // Leaving a full screen gives the monitor its screen mode back, behind a fade.
    const bool leavesfull = !adapter && d->fullscreen && !d->backfilldisplay;
    if (adapter) {
        if (int32_t error = CloseAdapterDisplay(w)) return error;
    }
    screenfade fade;
    if (leavesfull && !(closeflags & (CLOSEWIN_KEEPMODE | CLOSEWIN_NOFADE))) fade.Out();
    if (!adapter && Platform && Platform->DestroyDisplayWindow) Platform->DestroyDisplayWindow(w);
    // Leaving full screen takes the backfill away and gives the monitor its screen mode back.
    int32_t freeerror = 0;
    if (d->fullscreen && !d->backfilldisplay && !(closeflags & CLOSEWIN_KEEPMODE)) {
        freeerror = FreeBackfillObjects(vm, d);
        if (leavesfull) {
            // After a change of monitor the mode to give back is the old monitor's.
            const int32_t monitor = d->monitor;
            if (d->restoremonitor) d->monitor = d->restoremonitor - 1;
            if (Platform && Platform->RestoreDisplayMode) Platform->RestoreDisplayMode(d);
            d->monitor = monitor;
        }
    } else if (closeflags & CLOSEWIN_FREEBACKFILL) {
        freeerror = FreeBackfillObjects(vm, d);
    }
    fade.In(0);
    // The place is taken before the full-screen state goes; a failed write still leaves the display closed.
    int32_t error = StoreDisplayPlacement(vm, d);
    ResetDisplayInputState(d);
    d->state = DISPSTATE_CLOSED;
    d->activate = d->windowactive = 0;
    d->fullscreen = 0;
    if (backfillerror) {
        *backfillerror = freeerror;
        return error;
    }
    return freeerror ? freeerror : error;
}

int32_t DeleteDisplay(vmstateinfo *vm, const qvidinfo *id, int32_t report) {
    displayarrayinfo *d = nullptr;
    if (int32_t error = FindDisplay(id, &d)) return report ? error : 0;
    auto inuse = [d]() -> int32_t {
        if (d == CurrentDisplay()) return ERR_FREEADISPLAY;
        // What draws or plays on the display would go on using the freed record.
        if (HasAsyncDrawOnDisplay(d)) return ERR_ADFFREEDISP;
        if (d->satellites) return ERR_SATFREEDISP;
        if (IsVideoOnDisplay(d, 0, 1)) return ERR_VIDATTACHED;
        return 0;
    };
    if (int32_t error = inuse()) return error;
    if (int32_t error = CheckDisplayHeld(vm, d)) return error;
    // A failed free of the backfill frees the display all the same; its error is the command's.
    int32_t freeerror = 0;
    if (d->state != DISPSTATE_CLOSED) {
        if (int32_t error = CloseDisplayWindow(vm, d, nullptr, CLOSEWIN_FREEBACKFILL, &freeerror))
            return error;
        // The close freed the backfill through commands called by name: script code that may have put the
        // display to use again.
        if (int32_t error = inuse()) return error;
    }
    ForgetEventDisplay(vm, d);
    // A backfill display that a replaced FreeDisplay left behind no longer backs it.
    for (displayarrayinfo *o = DisplayList; o; o = o->next)
        if (o->backeddisplay == d) o->backeddisplay = nullptr;
    UnlinkDisplay(d);
    FreeDisplayData(vm, d, 0);
    FreeMemory(d);
    return freeerror;
}

void FreeDisplayData(vmstateinfo *vm, displayarrayinfo *d, int32_t atshutdown) {
    StopVideosOfFreedDisplay(vm, d);
    TakeBlankStartupPicture(d);
    if (d->shownbgpic && !atshutdown) {
        qvidinfo id = d->shownbgpic->header.id;
        d->shownbgpic = nullptr;
        if (d->ownsbgpic) DeleteBGPic(vm, &id, 0);
        // A picture the script freed while the display showed it goes with the display.
        FreeOrphanedBGPics(vm);
    }
    d->shownbgpic = nullptr;
    for (bitmapinfo **b : {&d->displaybitmap, &d->seconddisplaybitmap, &d->presentbitmap, &d->drawbitmap,
                           &d->scratchbitmap, &d->blitscratchbitmap}) {
        FreePixelBitMap(*b);
        *b = nullptr;
    }
    FreeMaskBitMap(d->windowmask);
    FreeAlphaBitMap(d->windowalpha);
    d->windowmask = d->windowalpha = nullptr;
    FreeMemory(d->placement);
    d->placement = nullptr;
    // The output records of selections and double buffering, and the changed rectangles.
    for (void **p : {reinterpret_cast<void **>(&d->selection), reinterpret_cast<void **>(&d->doublebuffer),
                     reinterpret_cast<void **>(&d->dirty.rects)}) {
        FreeMemory(*p);
        *p = nullptr;
    }
    if (!GetDisplayAdapter() && Platform && Platform->FreeWindowInfo) Platform->FreeWindowInfo(d);
    if (d->framemutex) FreeMutex(static_cast<qvos_mutex *>(d->framemutex));
    d->framemutex = nullptr;
    // Satellites still attached at shutdown (a plug-in that never detached them) and the script's named
    // values go with the display.
    while (dispsatelliteinfo *s = d->satellites) {
        d->satellites = s->next;
        FreeMemory(s);
    }
    d->refreshsatellite = nullptr;
    if (vm) FreeObjectDataList(vm, d->header.data);
    d->header.data = nullptr;
}

}  // namespace qv
