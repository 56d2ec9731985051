// The display wrappers over the adapter, the platform and the built-in window routines, and the service
// of the display's satellites.
#include "display/adapterdispatch.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

#include "display/displaylist.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/displaywindow.h"
#include "graphics/framepacing.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/pointerdispatch.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/os/timer.h"
#include "kernel/vm/foreign.h"
#include "platform/shell/pump.h"

namespace qv {

namespace {

// Calls an adapter slot. Entry points of the foreign calling convention go through CallForeignFunction,
// which cannot call them here and yields 0; a slot the adapter left empty yields 0 as well.
template <typename R, typename... P>
R CallSlot(const displayadapterinfo *adapter, R (*slot)(P...), std::type_identity_t<P>... args) {
    // The parameter types come from the slot alone, so callers may pass literals such as 0u or
    // nullptr and have them converted. Callers see the 0 of an uncallable slot as an ordinary
    // answer: a null handle from OpenDisplay becomes ERR_WINDOW, while 0 from CloseDisplay counts
    // as success.
    if (!slot || adapter->callconv == ADAPTER_CALLCONV_FOREIGN) {
        int result = 0;
        if (slot) {
            // The array holds the address of each argument, not its value, followed by a null.
            void *argv[] = {static_cast<void *>(&args)..., nullptr};
            result = CallForeignFunction(reinterpret_cast<void *>(slot), sizeof...(P), argv);
        }
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_pointer_v<R>)
            return reinterpret_cast<R>(static_cast<intptr_t>(result));
        else
            return static_cast<R>(result);
    }
    return CallPluginCallback(slot, args...);
}

bool IsOpen(const displayarrayinfo *display) {
    return display->state == DISPSTATE_OPEN;
}

// Whether the adapter draws into the display's window now: open, or hidden with a window when it offers
// drawing into hidden windows.
bool AdapterDraws(const displayadapterinfo *adapter, const displayarrayinfo *display) {
    // A closed display without the flag, or without a window, gets no adapter drawing; the drawing
    // functions then return 0 and still serve the satellites.
    return IsOpen(display) || ((adapter->flags & ADAPTERF_DRAWHIDDEN) && display->window);
}

// One walk over a display's satellites, each served once. The walk restarts at the head each time, so a
// callback may change the list; what was served is the walk's own, so a callback that starts another walk
// (a refresh or a resize of its own) neither repeats nor drops anyone of this one.
class satellitewalk {
  public:
    explicit satellitewalk(displayarrayinfo *display) : display_(display) {}
    // The next satellite not yet served (only the one being refreshed when that is set); NULL at the end.
    dispsatelliteinfo *Next() {
        for (dispsatelliteinfo *s = display_->satellites; s; s = s->next) {
            // The stored pointers are only compared, never followed, so an entry may outlive the
            // satellite it names.
            if (std::find(served_.begin(), served_.end(), s) != served_.end()) continue;
            if (display_->refreshsatellite && s != display_->refreshsatellite) continue;
            // Recorded before it is handed out, so a walk started again from the head during or
            // after the callback moves on to the next one.
            served_.push_back(s);
            return s;
        }
        return nullptr;
    }

  private:
    displayarrayinfo *display_;
    std::vector<const dispsatelliteinfo *> served_;
};

// The satellites get the same data record in turn. It usually lives on the caller's stack, so a
// callback must not keep the pointer.
void TellSatellites(displayarrayinfo *display, int32_t message, void *data) {
    if (!display->satellites) return;
    satellitewalk walk(display);
    while (dispsatelliteinfo *s = walk.Next())
        CallSatellite(s, message, data);
}

uint32_t AdapterColour(const displayadapterinfo *adapter, uint32_t colour) {
    return RGBToPixel(colour, adapter->pixelformat, 1);
}

// Makes sure the bitmap of the display's scaled blit copies has the size; the old one is kept when it has.
// 0 or ERR_BITMAP. The display's own scratch bitmap stays at its picture's size.
int32_t EnsureBlitScratchBitMap(displayarrayinfo *display, int32_t width, int32_t height) {
    // A run of blits at one size reuses the bitmap: 640 by 480 twice allocates once, and a
    // following 800 by 600 replaces it. The old contents are not cleared, so the caller has to
    // draw the full area.
    bitmapinfo *scratch = display->blitscratchbitmap;
    if (scratch && scratch->width == width && scratch->height == height) return 0;
    FreePixelBitMap(scratch);
    // The field is overwritten even when the allocation fails. It then holds null instead of the
    // freed bitmap, and the next call tries again.
    display->blitscratchbitmap = AllocPixelBitMap(width, height, 0, nullptr);
    return display->blitscratchbitmap ? 0 : ERR_BITMAP;
}

// Describes one blit to each satellite in terms of the bitmap it asked for: the original source,
// or the picture as shown after scaling. scaledwidth and scaledheight are 0 when the blit is not
// scaled, and shown is then the same bitmap as source.
void ServeBlitSatellites(displayarrayinfo *display, bitmapinfo *source, bitmapinfo *shown, int32_t sx,
                         int32_t sy, int32_t tx, int32_t ty, int32_t width, int32_t height,
                         int32_t scaledwidth, int32_t scaledheight, int32_t flags, bool withadapter) {
    satellitewalk walk(display);
    while (dispsatelliteinfo *s = walk.Next()) {
        satelliteblitinfo info{};
        bool takesshown = s->draws & SATELLITE_SHOWN;
        info.bitmap = takesshown ? shown : source;
        // False also for a SATELLITE_SHOWN satellite when nothing was scaled, because shown is
        // then source and the original offsets still apply.
        const bool copy = info.bitmap != source;
        // Take a 100 by 50 area at 10,20 scaled to 200 by 100. A satellite taking the shown
        // picture gets source 0,0 with 200 by 100 and a target of 200 by 100; another gets source
        // 10,20 with 100 by 50 and a target of 100 by 50.
        info.sourcex = copy ? 0 : sx;
        info.sourcey = copy ? 0 : sy;
        info.sourcewidth = copy ? scaledwidth : width;
        info.sourceheight = copy ? scaledheight : height;
        info.targetx = tx;
        info.targety = ty;
        info.targetwidth = takesshown && scaledwidth ? scaledwidth : width;
        info.targetheight = takesshown && scaledheight ? scaledheight : height;
        bitmaplockinfo lock{};
        bool locked = false;
        // A hardware bitmap is passed by handle, others by locked pixels. If the lock fails the
        // satellite is still called, with pixels left null.
        if (info.bitmap->hardware) {
            info.handle = info.bitmap->handle;
        } else if (LockBitMapPixels(info.bitmap, LOCKF_READ, &lock)) {
            locked = true;
            info.pixels = lock.pixels;
            // The stride is counted in pixels, so a stride of 100 at 4 bytes per pixel gives 400
            // bytes.
            info.bytesperrow = lock.rowstride * lock.bytesperpixel;
            info.pixelformat = lock.pixelformat;
        }
        info.width = info.bitmap->width;
        info.height = info.bitmap->height;
        // The mask is built only when no adapter is installed and the caller has not ruled it out;
        // otherwise it stays null.
        if (!withadapter && !(flags & DISPBLT_NOVIDEOMASK))
            info.videomask = CreateVideoAreaMask(info.bitmap, display);
        CallSatellite(s, SATMSG_BLIT, &info);
        FreeMaskBitMap(info.videomask);
        // The lock covers the callback, so the pixels, like the mask freed above, are valid only
        // while the callback runs.
        if (locked) UnlockBitMapPixels(&lock);
    }
}

// Draws one blit to the display through the adapter, the hardware buffer or the window routines,
// then reports it to the satellites. The order is: find out who needs a scaled copy, make it,
// draw, serve the satellites. An error while making the copy returns before anything is drawn or
// reported.
int32_t DispatchBlit(bitmapinfo *source, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                     int32_t ty, int32_t width, int32_t height, int32_t scaledwidth, int32_t scaledheight,
                     int32_t flags, bitmapinfo *mask, bitmapinfo *alpha, const blitextrainfo *extra) {
    // Goes straight to the window routine, past both the adapter and the satellites.
    if (flags & DISPBLT_BUILTIN) {
        BltToDisplayWindow(source, sx, sy, display, tx, ty, width, height, scaledwidth, scaledheight, flags);
        return 0;
    }
    const displayadapterinfo *adapter = GetDisplayAdapter();
    bool satellites = false, shownsatellite = false;
    if (!(flags & DISPBLT_NOSATELLITES)) {
        // The satellites are examined before drawing because a single one that wants the shown
        // picture forces a scaled copy, even if the adapter can scale by itself.
        for (const dispsatelliteinfo *s = display->satellites; s; s = s->next) {
            satellites = true;
            if (s->draws & SATELLITE_SHOWN) shownsatellite = true;
        }
    }
    // Both sizes must be nonzero; with only one given the blit counts as unscaled.
    const bool scaled = scaledwidth && scaledheight;
    const bool adapterscales = adapter && (adapter->flags & ADAPTERF_SCALEDBLIT);
    bitmapinfo *shown = source;
    bool usecopy = false;
    if (scaled && ((adapter && !adapterscales) || shownsatellite)) {
        if (EnsureBlitScratchBitMap(display, scaledwidth, scaledheight) != 0) return ERR_BITMAP;
        int32_t error =
            ScaleBitmaps(source, nullptr, nullptr, sx, sy, display->blitscratchbitmap, width, height,
                         scaledwidth, scaledheight, display->smoothscale, display, nullptr, nullptr, nullptr);
        if (error != 0) return error;
        shown = display->blitscratchbitmap;
        // An adapter that scales still draws from the source, and the copy then serves only the
        // satellites. In the other cases the copy already exists, so the display is drawn from it
        // as well.
        usecopy = !adapterscales;
    }
    // With the copy in use, the offsets become 0,0 and the size becomes the scaled one: 100 by 50
    // at 10,20 scaled to 200 by 100 is drawn as 200 by 100 from 0,0.
    bitmapinfo *blitsource = usecopy ? shown : source;
    const int32_t bsx = usecopy ? 0 : sx, bsy = usecopy ? 0 : sy;
    const int32_t bwidth = usecopy ? scaledwidth : width, bheight = usecopy ? scaledheight : height;

    int32_t result = 0;
    if (adapter) {
        if (AdapterDraws(adapter, display)) {
            displayblitinfo record{};
            record.sourcex = bsx;
            record.sourcey = bsy;
            record.targetx = tx;
            record.targety = ty;
            record.width = bwidth;
            record.height = bheight;
            record.scaledwidth = scaledwidth;
            record.scaledheight = scaledheight;
            record.smooth = display->smoothscale;
            record.mask = mask ? mask->handle : nullptr;
            record.alpha = alpha ? alpha->handle : nullptr;
            // The adapter gets a pointer to this local copy, which ends with the block, so it may
            // use the data only during the call. If extra->data is set it must hold at least 32
            // bytes. extravalue stays -1 when the caller passes no extra.
            uint8_t extradata[32];
            record.extravalue = -1;
            if (extra) {
                if (extra->data) {
                    std::memcpy(extradata, extra->data, sizeof extradata);
                    record.extradata = extradata;
                }
                std::memcpy(record.extrabytes, extra->bytes, sizeof record.extrabytes);
                record.extravalue = extra->value;
            }
            // DISPBLTF_SCRATCH marks a source that is already scaled, since the record carries the
            // scaled size in either case.
            uint32_t adapterflags =
                (blitsource->hardware ? DISPBLTF_SOURCEVIDEO : 0u) | (usecopy ? DISPBLTF_SCRATCH : 0u);
            result = CallSlot(adapter, adapter->BltBitMap, blitsource->handle, display->window,
                              reinterpret_cast<const blitinfo *>(&record), adapterflags, nullptr);
        }
    } else if (display->hwdoublebuffer) {
        if (IsOpen(display)) BltToHardwareBuffer(blitsource, bsx, bsy, display, tx, ty, bwidth, bheight);
    } else {
        const int32_t builtinflags = usecopy ? (flags | DISPBLT_SCRATCH) : flags;
        // When the copy is drawn the scaled sizes are passed as 0, so the picture is not scaled a
        // second time.
        BltToDisplayWindow(blitsource, bsx, bsy, display, tx, ty, bwidth, bheight, usecopy ? 0 : scaledwidth,
                           usecopy ? 0 : scaledheight, builtinflags);
    }
    // Passes the original source and area beside the shown picture, because each satellite chooses
    // between the two.
    if (satellites)
        ServeBlitSatellites(display, source, shown, sx, sy, tx, ty, width, height, scaled ? scaledwidth : 0,
                            scaled ? scaledheight : 0, flags, adapter != nullptr);
    return result;
}

// Waits for the next frame by the adapter's own wait if it offers one and the display has a
// window, otherwise by the frame limiter. Satellites that want refreshes are told afterwards. The
// result is the adapter's, or 0.
int32_t DispatchWait(vmstateinfo *vm, displayarrayinfo *display, int32_t frame) {
    if (!display) return 0;
    const displayadapterinfo *adapter = GetDisplayAdapter();
    int32_t result = 0;
    if (adapter && (adapter->flags & ADAPTERF_VWAIT) && display->window) {
        // The tag list ends with an entry whose tag is 0.
        const adaptertaginfo tags[] = {{1, 0, frame}, {0, 0, 0}};
        result = CallSlot(adapter, adapter->VWait, display->window, tags);
    } else {
        LimitFrameRate(vm, display, 0);
        // The refresh shows what was drawn: the window's view is drawn now, not at the next pump.
        if (IsOpen(display)) PresentDisplayView(display);
    }
    if (!display->satellites) return result;
    bool inactive = false;
    satellitewalk walk(display);
    while (dispsatelliteinfo *s = walk.Next()) {
        if (s->wantsrefresh)
            CallSatellite(s, SATMSG_VWAIT, nullptr);
        else
            inactive = true;
    }
    // Runs only for a display that is not open, with no adapter, and with at least one satellite
    // that takes no wait message. The limiter call above has already been made in this case.
    if (inactive && !adapter && !IsOpen(display)) LimitFrameRate(vm, display, 1);
    return result;
}

// Initialized by position, so the order must follow the fields of the ops type.
constexpr displaydispatchopsinfo DispatchOps = {DispatchBlit, DispatchWait};

// ---- Pointers: the adapter's pointer slots when an adapter is installed, else the platform's ----
int32_t CreateImage(const uint32_t *pixels, int32_t hotx, int32_t hoty, void **image, int32_t *width,
                    int32_t *height) {
    // No system takes pointers bigger than a screen; the limit also keeps the size from wrapping.
    constexpr int64_t MAXPIXELS = int64_t{1} << 26;
    *image = nullptr;
    // The product is formed in 64 bits, so 100000 by 100000 is rejected instead of wrapping. The
    // limit of 2^26 pixels equals 8192 by 8192, which at 4 bytes each is 2^28 bytes and fits an
    // int.
    if (!pixels || *width < 1 || *height < 1 || int64_t{*width} * *height > MAXPIXELS) return ERR_POINTERIMG;
    if (const displayadapterinfo *adapter = GetDisplayAdapter())
        *image = CallSlot(adapter, adapter->CreatePointer, pixels, *width, *height, hotx, hoty, intptr_t{0});
    else if (Platform && Platform->CreatePointerCursor)
        *image = Platform->CreatePointerCursor(pixels, *width, *height, hotx, hoty);
    // With neither an adapter nor a platform routine the image is still null, so that case ends in
    // the same error as a failed creation.
    return *image ? 0 : ERR_POINTERIMG;
}

// The image goes to whichever side is installed now, so it has to be freed while the side that
// created it is still in place.
void FreeImage(void *image) {
    if (const displayadapterinfo *adapter = GetDisplayAdapter())
        CallSlot(adapter, adapter->FreePointer, image);
    else if (Platform && Platform->FreePointerCursor)
        Platform->FreePointerCursor(image);
}

void Warp(displayarrayinfo *display, int32_t x, int32_t y) {
    if (const displayadapterinfo *adapter = GetDisplayAdapter())
        CallSlot(adapter, adapter->MovePointer, display->window, x, y);
    else if (Platform && Platform->MoveSystemPointer)
        Platform->MoveSystemPointer(display, x, y);
}

void SetVisibility(displayarrayinfo *display, int32_t show) {
    if (const displayadapterinfo *adapter = GetDisplayAdapter()) {
        CallSlot(adapter, adapter->ShowHidePointer, display->window, show ? 1 : 0);
        return;
    }
    // The platform has separate routines for showing and hiding, and either may be absent; the
    // adapter has one slot that takes 1 or 0.
    if (!Platform) return;
    if (auto op = show ? Platform->ShowDisplayPointer : Platform->HideDisplayPointer) op(display);
}

void Install(displayarrayinfo *display, void *image, int32_t kind) {
    if (const displayadapterinfo *adapter = GetDisplayAdapter()) {
        CallSlot(adapter, adapter->SetPointer, display->window, kind, image);
        // With an adapter, installing a pointer also makes it visible, even if it was hidden
        // before.
        CallSlot(adapter, adapter->ShowHidePointer, display->window, 1);
    } else if (Platform && Platform->SetDisplayPointer) {
        Platform->SetDisplayPointer(display, image, kind);
    }
}

int32_t IsShown(const pointerinfo *pointer) {
    for (const displayarrayinfo *d = DisplayList; d; d = d->next)
        if (d->pointer == pointer) return 1;
    // The current display is checked on its own, which covers one that is not in DisplayList.
    const displayarrayinfo *current = CurrentDisplay();
    return current && current->pointer == pointer ? 1 : 0;
}

// Clears the pointer from each listed display and from the current one, so none of them refers to
// it after its owner drops it. The argument is only compared, never followed.
void Forget(const pointerinfo *pointer) {
    for (displayarrayinfo *d = DisplayList; d; d = d->next)
        if (d->pointer == pointer) d->pointer = nullptr;
    displayarrayinfo *current = CurrentDisplay();
    if (current && current->pointer == pointer) current->pointer = nullptr;
}

constexpr displaypointeropsinfo PointerOps = {CreateImage, FreeImage, Warp,  SetVisibility,
                                              Install,     IsShown,   Forget};

}  // namespace

// Only the addresses are handed over. The tables are static, so they stay valid until
// UninstallAdapterDispatch replaces them with null.
void InstallAdapterDispatch() {
    SetDisplayDispatchOps(&DispatchOps);
    SetDisplayPointerOps(&PointerOps);
}

void UninstallAdapterDispatch() {
    SetDisplayDispatchOps(nullptr);
    SetDisplayPointerOps(nullptr);
}

// Translates the display's state into the adapter's flag word. The first three flags keep their
// own bits; the others are mapped one by one. A fullscreen display with DISPFLAG_NOHIDE, for
// example, adds 0x400 and 0x8, which makes 0x408.
uint32_t AdapterDisplayFlags(const displayarrayinfo *d) {
    uint32_t f = d->flags & (DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_FIXED);
    if (d->flags & DISPFLAG_NOHIDE) f |= 0x8;
    if (d->flags & DISPFLAG_NOCLOSE) f |= 0x10;
    if (d->scaled) f |= 0x20;
    if (d->layerscaled) f |= 0x40;
    if (d->layers) f |= 0x80;
    if (d->swdoublebuffer) f |= 0x100;
    if (d->hwdoublebuffer) f |= 0x200;
    if (d->fullscreen) f |= 0x400;
    if (d->flags & DISPFLAG_DISABLEBLANKER) f |= 0x800;
    if (d->flags & DISPFLAG_ALWAYSONTOP) f |= 0x1000;
    return f;
}

void GetDisplayBorderSizes(displayarrayinfo *d, int32_t *left, int32_t *right, int32_t *top,
                           int32_t *bottom) {
    *left = *right = *top = *bottom = 0;
    // The sizes were zeroed above, so an empty slot or a missing platform routine reports no
    // border.
    if (const displayadapterinfo *a = GetDisplayAdapter()) {
        CallSlot(a, a->DetermineBorderSizes, AdapterDisplayFlags(d), left, right, top, bottom);
    } else if (Platform && Platform->DetermineBorderSizes) {
        Platform->DetermineBorderSizes(d, left, right, top, bottom);
    }
}

// Opens the display's window through the adapter and stores the handle and the adapter's two
// answers. On failure nothing in the display has changed.
int32_t OpenAdapterDisplay(vmstateinfo *vm, displayarrayinfo *d) {
    const displayadapterinfo *a = GetDisplayAdapter();
    if (!a) return ERR_WINDOW;
    int32_t fullrefresh = 0, transitions = 0;
    const bgpicinfo *b = d->shownbgpic;
    // Room for the twelve possible tags and the terminator. A further tag needs a larger array,
    // because add does not check the bound.
    adaptertaginfo tags[13];
    int32_t n = 0;
    auto add = [&](int32_t tag, int64_t value) { tags[n++] = {tag, 0, value}; };
    // A shown background picture decides the size sent in the tags; without one the display's own
    // size is used.
    add(1, b ? b->width : d->width);
    add(2, b ? b->height : d->height);
    // Tags 3 and 4 carry addresses the adapter can write its answers to. They point at locals, so
    // they are valid only during OpenDisplay, and the answers stay 0 if it writes nothing.
    add(3, reinterpret_cast<intptr_t>(&fullrefresh));
    add(4, reinterpret_cast<intptr_t>(&transitions));
    add(5, reinterpret_cast<intptr_t>(vm));
    add(6, d->monitor);
    if (d->fullscreen) {
        add(7, d->mode.scrwidth);
        add(8, d->mode.scrheight);
        add(9, d->mode.scrdepth);
    }
    if (d->scaledwidth) add(10, d->scaledwidth);
    if (d->scaledheight) add(11, d->scaledheight);
    add(12, d->smoothscale);
    tags[n] = {0, 0, 0};
    void *handle =
        CallSlot(a, a->OpenDisplay, d->title, d->x, d->y, d->width, d->height, AdapterDisplayFlags(d), tags);
    if (!handle) return ERR_WINDOW;
    // Taken only after the adapter has returned, so the adapter is not called with the lock held.
    displaylock lock;  // adapter threads look displays up by their window
    d->window = handle;
    d->adapterfullrefresh = fullrefresh;
    d->adaptertransitions = transitions;
    return 0;
}

int32_t CloseAdapterDisplay(displayarrayinfo *w) {
    const displayadapterinfo *a = GetDisplayAdapter();
    if (!a || !w->window) return 0;
    // On an error the window stays set, so the display still counts as having one and closing can
    // be tried again.
    if (int32_t error = CallSlot(a, a->CloseDisplay, w->window)) return error;
    displaylock lock;
    w->window = nullptr;
    return 0;
}

int32_t PlaceDisplayWindow(displayarrayinfo *d, int32_t size) {
    if (const displayadapterinfo *a = GetDisplayAdapter()) {
        if (!d->window) return 0;
        // A width and height of 0 go to the adapter when only the position is to change. The
        // platform has a separate routine for each case instead.
        return CallSlot(a, a->SizeMoveDisplay, d->window, d->x, d->y, size ? d->width : 0,
                        size ? d->height : 0, 0, intptr_t{0});
    }
    if (size) {
        if (Platform && Platform->SizeMoveDisplay) Platform->SizeMoveDisplay(d);
    } else if (Platform && Platform->MoveResizeDisplayWindow) {
        Platform->MoveResizeDisplayWindow(d);
    }
    return 0;
}

void SetDisplayWindowTitle(displayarrayinfo *d) {
    if (const displayadapterinfo *a = GetDisplayAdapter()) {
        if (d->window) CallSlot(a, a->SetDisplayTitle, d->window, static_cast<const char *>(d->title));
    } else if (Platform && Platform->SetDisplayTitle) {
        Platform->SetDisplayTitle(d);
    }
}

void ActivateDisplayWindow(displayarrayinfo *d, int32_t focus) {
    // Reduces any nonzero value to 1, so both the adapter and the platform see only 0 or 1.
    focus = focus != 0;
    if (const displayadapterinfo *a = GetDisplayAdapter()) {
        if (d->window) CallSlot(a, a->ActivateDisplay, d->window, focus);
    } else if (Platform && Platform->FocusDisplayWindow) {
        Platform->FocusDisplayWindow(d, focus);
    }
}

int32_t ShowHideDisplayWindow(displayarrayinfo *d, int32_t show) {
    if (const displayadapterinfo *a = GetDisplayAdapter())
        return d->window ? CallSlot(a, a->ShowHideDisplay, d->window, show ? 1 : 0) : 0;
    // The platform's argument has the opposite sense to the adapter's: showing passes 0 here, but
    // 1 to the adapter.
    if (Platform && Platform->ShowHideDisplay) return Platform->ShowHideDisplay(d, show ? 0 : 1);
    return 0;
}

// Delivers one message to a satellite and returns its answer, or 0 when it has no callback.
intptr_t CallSatellite(dispsatelliteinfo *satellite, int32_t message, void *data) {
    if (!satellite->callback) return 0;
    if (satellite->foreign) {
        // The foreign call takes the addresses of the four arguments, ended by a null, rather than
        // their values.
        void *argv[] = {&satellite, &message, &data, &satellite->userdata, nullptr};
        return CallForeignFunction(reinterpret_cast<void *>(satellite->callback), 4, argv);
    }
    return satellite->callback(satellite, message, data, satellite->userdata);
}

// The return value tells the caller whether an adapter is installed, not what its slot did.
int32_t AdapterForceEventLoopIteration() {
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (!adapter) return 0;
    CallSlot(adapter, adapter->ForceEventLoopIteration, 0);
    return 1;
}

int32_t IsDisplayAdapterActive() {
    return GetDisplayAdapter() ? 1 : 0;
}

// The result is never null: "inbuilt" stands for no adapter and an empty string for an adapter
// without a name.
const char *DisplayAdapterName() {
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (!adapter) return "inbuilt";
    return adapter->name ? adapter->name : "";
}

// An installed adapter handles the delay only if it sets ADAPTERF_SLEEP; otherwise the built-in
// Sleep is used.
int32_t DelayMilliseconds(vmstateinfo *vm, int32_t ms) {
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (adapter && (adapter->flags & ADAPTERF_SLEEP))
        return CallSlot(adapter, adapter->Sleep, static_cast<void *>(vm), ms);
    return Sleep(vm, ms);
}

void GetDisplayMousePos(displayarrayinfo *display, int32_t *x, int32_t *y) {
    *x = display->mousex;
    *y = display->mousey;
    // A display that is not open reports the position stored above. The same values remain if the
    // adapter's slot is empty or the platform has no attribute routine.
    if (!IsOpen(display)) return;
    if (const displayadapterinfo *adapter = GetDisplayAdapter()) {
        CallSlot(adapter, adapter->GetMousePos, display->window, x, y);
    } else if (Platform && Platform->GetPlatformAttribute) {
        *x = static_cast<int32_t>(Platform->GetPlatformAttribute(PLATFORMATTR_MOUSEX, display));
        *y = static_cast<int32_t>(Platform->GetPlatformAttribute(PLATFORMATTR_MOUSEY, display));
    }
}

uint32_t GetDisplayQualifiers(displayarrayinfo *display) {
    if (!IsOpen(display)) return display->qualifiers;
    if (const displayadapterinfo *adapter = GetDisplayAdapter())
        return CallSlot(adapter, adapter->GetQualifiers, display->window);
    // Without a platform routine the stored qualifiers are returned, as for a display that is not
    // open. An adapter's answer is taken as it is, so its empty slot reads as 0.
    return Platform && Platform->GetQualifiers ? Platform->GetQualifiers(display) : display->qualifiers;
}

// Fills the rectangle on one target: the adapter, the hardware buffer or the window. The
// satellites are told afterwards even if the adapter or the buffer was skipped because the display
// is not open. The result is the adapter's, and 0 for the other targets.
int32_t FillDisplayRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t colour) {
    int32_t result = 0;
    if (const displayadapterinfo *adapter = GetDisplayAdapter()) {
        if (AdapterDraws(adapter, display))
            result = CallSlot(adapter, adapter->RectFill, display->window, x, y, width, height,
                              AdapterColour(adapter, colour), 0u, nullptr);
    } else if (display->hwdoublebuffer) {
        if (IsOpen(display)) FillHardwareBufferRect(display, x, y, width, height, colour);
    } else {
        FillDisplayWindowRect(display, x, y, width, height, colour);
    }
    // Satellites get the colour as the caller gave it, not converted to the adapter's pixel
    // format.
    satelliterectinfo data{x, y, width, height, colour};
    TellSatellites(display, SATMSG_RECTFILL, &data);
    return result;
}

int32_t PlotDisplayPixel(displayarrayinfo *display, int32_t x, int32_t y, uint32_t colour) {
    int32_t result = 0;
    if (const displayadapterinfo *adapter = GetDisplayAdapter()) {
        if (AdapterDraws(adapter, display))
            result = CallSlot(adapter, adapter->WritePixel, display->window, x, y,
                              AdapterColour(adapter, colour), 0u, nullptr);
    } else if (display->hwdoublebuffer) {
        // The hardware buffer draws a single pixel as a filled rectangle of 1 by 1.
        if (IsOpen(display)) FillHardwareBufferRect(display, x, y, 1, 1, colour);
    } else {
        PlotDisplayWindowPixel(display, x, y, colour);
    }
    satellitepixelinfo data{x, y, colour};
    TellSatellites(display, SATMSG_PIXEL, &data);
    return result;
}

// Chooses its target and serves the satellites in the same order as FillDisplayRect. Both end
// points are passed on unchanged, without clipping or sorting.
int32_t DrawDisplayLine(displayarrayinfo *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        uint32_t colour) {
    int32_t result = 0;
    if (const displayadapterinfo *adapter = GetDisplayAdapter()) {
        if (AdapterDraws(adapter, display))
            result = CallSlot(adapter, adapter->Line, display->window, x1, y1, x2, y2,
                              AdapterColour(adapter, colour), 0u, nullptr);
    } else if (display->hwdoublebuffer) {
        if (IsOpen(display)) DrawHardwareBufferLine(display, x1, y1, x2, y2, colour);
    } else {
        DrawDisplayWindowLine(display, x1, y1, x2, y2, colour);
    }
    satellitelineinfo data{x1, y1, x2, y2, colour};
    TellSatellites(display, SATMSG_LINE, &data);
    return result;
}

int32_t ClearDisplay(displayarrayinfo *display, uint32_t colour) {
    if (const displayadapterinfo *adapter = GetDisplayAdapter())
        return CallSlot(adapter, adapter->Cls, display->window, colour);
    return ClearHardwareBuffer(display, colour);
}

// Copies an area of the display into a new bitmap. *bitmap is cleared first, so it is null when
// the size is refused or the grab fails.
int32_t GrabDisplayPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                          bitmapinfo **bitmap) {
    *bitmap = nullptr;
    // The row length in bytes must fit an int.
    if (width < 1 || height < 1 || width > INT32_MAX / 4) return ERR_GRABSCREEN;
    const displayadapterinfo *adapter = GetDisplayAdapter();
    // An installed adapter without ADAPTERF_GRABSCREEN is passed over, and the platform's routine
    // does the grab.
    if (adapter && (adapter->flags & ADAPTERF_GRABSCREEN)) {
        void *pixels = CallSlot(adapter, adapter->GrabScreenPixels, display->window, x, y, width, height,
                                intptr_t{0}, intptr_t{0});
        if (!pixels) return ERR_GRABSCREEN;
        // The width limit above keeps this product in range: the largest width, 536870911, gives
        // 2147483644 bytes.
        int32_t error = CreateBitMapFromARGB(static_cast<const uint32_t *>(pixels), -1, width, height,
                                             width * 4, 0, bitmap, nullptr, nullptr);
        // The adapter made the buffer, so its own slot releases it, whether or not the bitmap
        // could be created.
        CallSlot(adapter, adapter->FreeGrabScreenPixels, pixels);
        return error;
    }
    uint32_t *pixels = Platform && Platform->GrabScreenPixels
                           ? Platform->GrabScreenPixels(display, x, y, width, height)
                           : nullptr;
    if (!pixels) return ERR_GRABSCREEN;
    int32_t error = CreateBitMapFromARGB(pixels, -1, width, height, width * 4, 0, bitmap, nullptr, nullptr);
    // The platform's buffer is released with FreeMemory, so its grab routine must allocate with
    // the matching allocator.
    FreeMemory(pixels);
    return error;
}

}  // namespace qv
