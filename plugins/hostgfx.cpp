// The host table of graphics: pictures decoded by the player's own decoders, brushes locked, copied and
// made, bitmaps locked and read, display satellites, icon pictures, and drawing into plain pixel buffers
// with the player's kernels. Each slot hands over to the service that owns the work; slots that can raise
// in the VM go through ForeignSlot, so that their errors go back to the plug-in call's landing point.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "display/displaylist.h"
#include "display/library/pluginhooks.h"
#include "draw/shapes/polygonraster.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/kernels/alphablend.h"
#include "graphics/kernels/copyfill.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/appicons.h"
#include "images/brush.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/do.h"
#include "kernel/vm/foreign.h"
#include "plugins/hosttables.h"

namespace qv {

namespace {

// The tag lists of both sides are 16 bytes an item: a 32-bit tag and a 64-bit value.
static_assert(sizeof(adaptertaginfo) == sizeof(plugintagitem) && offsetof(plugintagitem, value) == 8);
const adaptertaginfo *AdapterTags(const plugintagitem *tags) {
    return reinterpret_cast<const adaptertaginfo *>(tags);
}

// The icon pictures are the player's own records.
static_assert(sizeof(pluginiconimage) == sizeof(appiconimageinfo) &&
              offsetof(pluginiconimage, pixels) == offsetof(appiconimageinfo, pixels) &&
              offsetof(pluginiconimage, width) == offsetof(appiconimageinfo, width) &&
              offsetof(pluginiconimage, flags) == offsetof(appiconimageinfo, flags));
pluginiconimage *IconImages(appiconimageinfo *list) {
    return reinterpret_cast<pluginiconimage *>(list);
}
appiconimageinfo *AppIconImages(pluginiconimage *list) {
    return reinterpret_cast<appiconimageinfo *>(list);
}

// A tag whose value is the address of a record (NULL when absent or 0).
template <typename T>
T *TagPointer(const plugintagitem *tags, uint32_t tag) {
    return reinterpret_cast<T *>(uintptr_t(PluginTagValue(tags, tag, 0)));
}

void StoreTagInt(const plugintagitem *tags, uint32_t tag, int32_t value) {
    if (auto *target = TagPointer<int32_t>(tags, tag)) *target = value;
}

qvidinfo Id(const pluginidinfo *id) {
    return {id->number, id->handle};
}

void WriteId(pluginidinfo *id, const qvidinfo &from) {
    id->number = from.number;
    id->handle = from.handle;
}

// ---- Pixels ----

uint32_t *ScalePixelsForPlugin(const uint32_t *source, uint32_t *destination, const pluginscaleinfo *r) {
    if (!source || !r) return nullptr;
    return static_cast<uint32_t *>(ScalePixels(source, 0, 0, r->sourcewidth, r->sourceheight, destination, 0,
                                               0, r->targetwidth, r->targetheight, r->sourcewidth,
                                               r->targetwidth, PIXFMT_ARGB32, r->smooth));
}

// ---- Brushes and bitmaps ----

// Bytes per row of a lock: planes report bytes, pixel bitmaps pixels.
int32_t LockBytesPerRow(const bitmaplockinfo &lock) {
    return lock.planeflag ? lock.rowstride : lock.rowstride * lock.bytesperpixel;
}

// An adapter that owns the planes counts their rows in its own pixels, which planes do not have: their
// bytes per row come from the plane itself.
int32_t PlaneBytesPerRow(const bitmaplockinfo &lock, const bitmapinfo *plane) {
    if (!plane) return 0;
    return lock.planeflag ? lock.rowstride : int32_t(QueryBitMapAttr(plane, BMATTR_PLANEBYTESPERROW));
}

// A plug-in's lock through either slot. On a brush it holds the brush (its lockcount raised) until the
// plug-in unlocks it, so that nothing frees or replaces its bitmaps under the plug-in's pointers. Such locks
// are listed: a brush freed all the same (the whole store, as the library goes down) lets go of its locks
// there, so that a late unlock touches nothing, whatever brush has the address by then.
struct pluginlockinfo {
    pluginlockinfo *next;
    brushinfo *brush;  // NULL: no brush, or the brush was freed
    bitmaplockinfo pixels, mask, alpha;
};
pluginlockinfo *BrushLocks = nullptr;

void UnlockPlanes(pluginlockinfo *lock) {
    UnlockBitMapPixels(&lock->pixels);
    UnlockBitMapPixels(&lock->mask);
    UnlockBitMapPixels(&lock->alpha);
}

void UnlistLock(pluginlockinfo *lock) {
    for (pluginlockinfo **link = &BrushLocks; *link; link = &(*link)->next) {
        if (*link != lock) continue;
        *link = lock->next;
        break;
    }
    lock->brush = nullptr;
}

void ForgetBrushLocks(brushinfo *brush) {
    pluginlockinfo *lock = BrushLocks;
    while (lock) {
        pluginlockinfo *next = lock->next;
        if (lock->brush == brush) {
            UnlockPlanes(lock);
            UnlistLock(lock);
        }
        lock = next;
    }
}

// A new lock record, holding the brush when there is one.
pluginlockinfo *NewLock(brushinfo *brush) {
    auto *lock = static_cast<pluginlockinfo *>(AllocateMemory(sizeof(pluginlockinfo), 1));
    if (!lock || !brush) return lock;
    SetBrushFreeHook(ForgetBrushLocks);
    lock->brush = brush;
    brush->lockcount++;
    lock->next = BrushLocks;
    BrushLocks = lock;
    return lock;
}

void UnLockBrushForPlugin(void *handle) {
    auto *lock = static_cast<pluginlockinfo *>(handle);
    if (!lock) return;
    UnlockPlanes(lock);
    if (brushinfo *brush = lock->brush) {
        if (brush->lockcount > 0) brush->lockcount--;
        UnlistLock(lock);
    }
    FreeMemory(lock);
}

// A writing lock is a change of the brush: layers that show it keep the picture they have. Only a brush that
// can be locked at all is worth their copy, so its kind is looked at first.
void *LockBrushForPlugin(const pluginidinfo *brush, const plugintagitem *tags, pluginbrushlock *record) {
    if (!brush || !record) return nullptr;
    const int32_t readonly = PluginTagValue(tags, 1, 0) != 0 ? LOCKF_READ : 0;
    const qvidinfo id = Id(brush);
    brushinfo *b = nullptr;
    if (FindBrushRecord(PluginHostVM, &id, &b, 0) || b->kind != BRUSHKIND_RASTER || !b->bitmap ||
        (!readonly && FindBrushRecord(PluginHostVM, &id, &b, FINDBRUSH_MODIFY)))
        return nullptr;
    pluginlockinfo *lock = NewLock(b);
    if (!lock) return nullptr;
    if (!LockBitMapPixels(b->bitmap, readonly, &lock->pixels) ||
        (b->mask && !LockBitMapPixels(b->mask, readonly, &lock->mask)) ||
        (b->alpha && !LockBitMapPixels(b->alpha, readonly, &lock->alpha))) {
        UnLockBrushForPlugin(lock);
        return nullptr;
    }
    record->pixels = lock->pixels.pixels;
    record->bytesperrow = LockBytesPerRow(lock->pixels);
    record->mask = lock->mask.pixels;
    record->maskbytesperrow = PlaneBytesPerRow(lock->mask, b->mask);
    record->alpha = lock->alpha.pixels;
    record->alphabytesperrow = PlaneBytesPerRow(lock->alpha, b->alpha);
    record->format = lock->pixels.pixelformat;
    record->bytesperpixel = lock->pixels.bytesperpixel;
    record->width = b->width;
    record->height = b->height;
    return lock;
}

// Masked-out pixels get alpha 0, an alpha channel gives its values, other brushes are opaque.
uint32_t *GetBrushPixelsForPlugin(const pluginidinfo *brush, const plugintagitem *tags) {
    if (!brush) return nullptr;
    const qvidinfo id = Id(brush);
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t w = 0, h = 0;
    if (!GetBrushBitmaps(PluginHostVM, &id, &bitmap, &mask, &alpha, &w, &h)) return nullptr;
    uint32_t *pixels = ExportBitMapARGB(bitmap, 0, 0, w, h, mask, alpha, -1, 1, LOCKF_READ);
    if (!pixels) return nullptr;
    const int64_t scaling = PluginTagValue(tags, 4, 0);
    if (scaling & 1) {
        const double factor = GetBackingScaleFactorForPlugin();
        const int32_t tw = int32_t(std::clamp(w * factor, 0.0, double(INT32_MAX))),
                      th = int32_t(std::clamp(h * factor, 0.0, double(INT32_MAX)));
        if ((tw != w || th != h) && tw > 0 && th > 0) {
            void *scaled = ScalePixels(pixels, 0, 0, w, h, nullptr, 0, 0, tw, th, w, tw, PIXFMT_ARGB32,
                                       (scaling & 2) != 0);
            FreeMemory(pixels);
            if (!scaled) return nullptr;
            pixels = static_cast<uint32_t *>(scaled), w = tw, h = th;
        }
    }
    StoreTagInt(tags, 1, w);
    StoreTagInt(tags, 2, h);
    StoreTagInt(tags, 3, !mask && !alpha);
    return pixels;
}

void FreePixelsForPlugin(uint32_t *pixels) {
    FreeMemory(pixels);
}

// A numbered brush that exists is replaced, once its new bitmaps exist; nothing is left made on failure.
int32_t CreateBrushForPlugin(vmstateinfo *vm, pluginidinfo *id, const pluginbrushpixels *p) {
    if (!id || !p || !p->pixels) return ERR_WRONGUSAGE;
    if (p->width < 1 || p->height < 1 || p->width > INT32_MAX / 4) return ERR_BADDIMENSIONS;
    if (!vm) vm = PluginHostVM;
    qvidinfo qid = Id(id);
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (int error = CreateBitMapFromARGB(p->pixels, p->transparent, p->width, p->height, p->width * 4,
                                         (p->flags & 1) ? ARGBF_ALPHA : 0, &bitmap, &mask, &alpha))
        return error;
    int32_t error = qid.handle ? 0 : DeleteBrush(vm, &qid, 0);
    if (!error)
        error = AddBrush(&qid, BRUSHKIND_RASTER, p->width, p->height, p->width, 0, nullptr, bitmap,
                         p->transparent, mask, alpha, nullptr, nullptr);
    if (error) {
        FreeBitMapTriple(bitmap, mask, alpha);
        return error;
    }
    WriteId(id, qid);
    return 0;
}

void FreeBrushForPlugin(vmstateinfo *vm, const pluginidinfo *id) {
    if (!id) {
        RaiseError(vm, ERR_WRONGUSAGE);
        return;
    }
    const qvidinfo qid = Id(id);
    if (int32_t error = DeleteBrush(vm, &qid, 1)) RaiseError(vm, error);
}

// The brush whose bitmap has the handle, or NULL.
brushinfo *BrushOfHandle(const void *handle) {
    for (brushinfo *b = BrushList; b; b = b->next)
        if (!b->freed && b->bitmap && b->bitmap->handle == handle) return b;
    return nullptr;
}

// With a bitmap: the brush that owns it (its id written into id); else the bitmap of the brush with the
// id, hardware brushes included (a display adapter knows its own bitmaps).
void *GetBrushBitMapForPlugin(pluginidinfo *id, void *bitmap) {
    if (!id) return nullptr;
    if (bitmap) {
        brushinfo *b = BrushOfHandle(bitmap);
        if (b) WriteId(id, b->header.id);
        return b;
    }
    const qvidinfo qid = Id(id);
    brushinfo *b = nullptr;
    if (FindBrushRecord(PluginHostVM, &qid, &b, FINDBRUSH_HARDWARE) || !b->bitmap) return nullptr;
    return b->bitmap->handle;
}

// The bitmap behind a handle that slot 30 gave out. An adapter that owns bitmaps knows every handle
// itself (*record stays NULL and the handle is used as it is); otherwise the handle must be a brush's
// bitmap, as a stale or foreign one would be read as our buffer record. False when it is neither.
bool ResolveBitMapHandle(void *handle, bitmapinfo **record) {
    *record = nullptr;
    if (!handle) return false;
    if (AdapterOwnsBitMaps()) return true;
    brushinfo *b = BrushOfHandle(handle);
    if (!b) return false;
    *record = b->bitmap;
    return true;
}

void UnLockBitMapForPlugin(void *handle) {
    UnLockBrushForPlugin(handle);
}

// Video bitmaps of an adapter that does not own bitmaps have no buffer of ours to lock. A brush's bitmap is
// locked as the brush is: held, and for writing only once the layers that show the brush have their copy.
void *LockBitMapForPlugin(void *bitmap, int32_t, pluginbitmaplock *record, const plugintagitem *tags) {
    bitmapinfo *resolved = nullptr;
    if (!record || !ResolveBitMapHandle(bitmap, &resolved) || (resolved && resolved->hardware))
        return nullptr;
    const int32_t readonly = PluginTagValue(tags, 1, 0) != 0 ? LOCKF_READ : 0;
    brushinfo *brush = BrushOfHandle(bitmap);
    if (brush && !readonly) {
        const qvidinfo id = brush->header.id;
        if (FindBrushRecord(PluginHostVM, &id, &brush, FINDBRUSH_MODIFY | FINDBRUSH_HARDWARE)) return nullptr;
    }
    pluginlockinfo *lock = NewLock(brush);
    if (!lock) return nullptr;
    bitmaplockinfo &pixels = lock->pixels;
    if (!(resolved ? LockBitMapPixels(resolved, readonly, &pixels)
                   : LockBitMapPixels(bitmap, LOCKF_DATA | readonly, &pixels))) {
        UnLockBrushForPlugin(lock);
        return nullptr;
    }
    record->pixels = pixels.pixels;
    record->bytesperrow = LockBytesPerRow(pixels);
    record->format = pixels.pixelformat;
    record->bytesperpixel = pixels.bytesperpixel;
    record->width = pixels.width;
    record->height = pixels.height;
    return lock;
}

int32_t GetBitMapAttrForPlugin(void *bitmap, int32_t attribute) {
    bitmapinfo *resolved = nullptr;
    if (!ResolveBitMapHandle(bitmap, &resolved)) return 0;
    if (!resolved) return int32_t(GetBitMapDataSize(bitmap, attribute));
    return attribute == 0 ? resolved->width : attribute == 1 ? resolved->height : 0;
}

// Video bitmaps are read through the adapter.
uint32_t *GetBitMapPixelsForPlugin(void *bitmap, int32_t, uint32_t **out, const plugintagitem *tags) {
    if (out) *out = nullptr;
    bitmapinfo *resolved = nullptr;
    if (!ResolveBitMapHandle(bitmap, &resolved)) return nullptr;
    const auto x = int32_t(PluginTagValue(tags, 1, 0)), y = int32_t(PluginTagValue(tags, 2, 0));
    const auto width = int32_t(PluginTagValue(tags, 3, GetBitMapAttrForPlugin(bitmap, 0)));
    const auto height = int32_t(PluginTagValue(tags, 4, GetBitMapAttrForPlugin(bitmap, 1)));
    // Both reads refuse a rectangle that leaves the bitmap.
    uint32_t *pixels = nullptr;
    if (!resolved) {
        pixels = ReadBitMapARGB(static_cast<bitmapinfo *>(bitmap), x, y, width, height, LOCKF_DATA);
    } else {
        int32_t hasalpha = 0;
        ReadBitmapPixels(resolved, x, y, width, height, &hasalpha, &pixels);
    }
    if (out) *out = pixels;
    return pixels;
}

uint32_t ToNativePixel(uint32_t argb, int32_t format) {
    return RGBToPixel(argb, format, 1);
}

uint32_t FromNativePixel(uint32_t pixel, int32_t format) {
    return PixelToRGB(pixel, format, 1);
}

// ---- Displays and icons ----

void *AddDisplayHookForPlugin(const pluginidinfo *display, pluginsatellitefunc callback, void *userdata,
                              const plugintagitem *tags) {
    const qvidinfo id = Id(display);
    return AddDisplaySatellite(&id, reinterpret_cast<satellitecallback>(callback), userdata,
                               AdapterTags(tags), 0);
}

void DetachDisplaySatellite(void *satellite) {
    RemoveDisplaySatellite(static_cast<dispsatelliteinfo *>(satellite));
}

void RefreshSatelliteDisplay(void *satellite) {
    RefreshForSatellite(static_cast<dispsatelliteinfo *>(satellite));
}

int32_t ResizeSatelliteDisplay(void *satellite, int32_t width, int32_t height, const plugintagitem *tags) {
    return ResizeFromSatellite(static_cast<dispsatelliteinfo *>(satellite), width, height, AdapterTags(tags));
}

// The display query answers a satellite when tag 10 says the object is one: the tag goes first, and is
// not counted among the answers.
int32_t GetSatelliteDisplayAttrs(void *satellite, const plugintagitem *tags) {
    size_t count = 0;
    while (tags && tags[count].tag)
        count++;
    auto *list = static_cast<adaptertaginfo *>(AllocateMemory((count + 2) * sizeof(adaptertaginfo), 1));
    if (!list) return -1;
    list[0].tag = 10;
    list[0].value = 1;
    if (count) std::memcpy(list + 1, tags, count * sizeof(adaptertaginfo));
    const int32_t answered = QueryDisplayForPlugin(satellite, list);
    FreeMemory(list);
    return answered < 0 ? -1 : answered - 1;
}

int32_t SetDisplayAdapterForPlugin(plugininfo *plugin, uint32_t flags, const plugintagitem *tags) {
    return SetDisplayAdapter(plugin, flags, AdapterTags(tags));
}

// Without a handle: the adapter's handle of the display with the id (NULL without an adapter, whose
// windows are the platform's); with one: the id of the display that has it.
void *GetDisplayHandleForPlugin(pluginidinfo *id, void *handle) {
    if (!id) return nullptr;
    if (handle) {
        displayarrayinfo *d = FindDisplayByWindow(handle);
        if (!d) return nullptr;
        WriteId(id, d->header.id);
        return handle;
    }
    const qvidinfo qid = Id(id);
    displayarrayinfo *d = nullptr;
    if (!GetDisplayAdapter() || FindDisplay(&qid, &d)) return nullptr;
    return d->window;
}

pluginiconimage *GetApplicationIconImages() {
    return IconImages(GetAppIconsForPlugin());
}

void FreeIconImageList(pluginiconimage *list) {
    FreeAppIconsForPlugin(AppIconImages(list));
}

pluginiconimage *GetIconImages(const pluginidinfo *icon) {
    if (!icon) return nullptr;
    const qvidinfo id = Id(icon);
    return IconImages(GetIconImagesForPlugin(&id));
}

pluginiconimage *GetIconImage(const pluginidinfo *icon, const double *scale, uint32_t flags) {
    if (!icon) return nullptr;
    const qvidinfo id = Id(icon);
    return IconImages(GetIconImageForPlugin(&id, scale, flags));
}

void FreeIconImage(pluginiconimage *image) {
    FreeIconImageForPlugin(AppIconImages(image));
}

// ---- Drawing into plain pixel buffers ----

struct rawtargetinfo {
    int32_t format, bytesperrow, stride;  // stride: pixels per row
};

// Tags 1 (pixel format, default 10) and 2 (bytes per row, required): false when nothing can be drawn.
bool ReadRawTarget(const void *pixels, const plugintagitem *tags, rawtargetinfo *t) {
    t->format = int32_t(PluginTagValue(tags, 1, PIXFMT_ARGB32));
    t->bytesperrow = int32_t(PluginTagValue(tags, 2, 0));
    const int32_t bytes = GetFormatBytesPerPixel(t->format);
    t->stride = bytes ? t->bytesperrow / bytes : 0;
    return pixels && t->bytesperrow > 0 && bytes;
}

// The colour's alpha is a tint's strength with flags bit 0; else the colour is painted.
int32_t Strength(uint32_t colour, uint32_t flags) {
    return (flags & 1) ? int32_t(colour >> 24) : 255;
}

// A rectangle {x, y, width, height} cut to the clip rectangle {x, y, width, height}.
void ClipRect(const int32_t *clip, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
    const int64_t x0 = std::max<int64_t>(*x, clip[0]), y0 = std::max<int64_t>(*y, clip[1]);
    const int64_t x1 = std::min(int64_t{*x} + *width, int64_t{clip[0]} + clip[2]);
    const int64_t y1 = std::min(int64_t{*y} + *height, int64_t{clip[1]} + clip[3]);
    *x = int32_t(x0), *y = int32_t(y0);
    *width = int32_t(std::max<int64_t>(x1 - x0, 0)), *height = int32_t(std::max<int64_t>(y1 - y0, 0));
}

// The part of the buffer that can be drawn: its rows from the first, as far as the bytes per row reach.
void ClipToRows(const rawtargetinfo &t, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
    const int32_t rows[] = {0, 0, t.stride, INT32_MAX};
    ClipRect(rows, x, y, width, height);
}

void RectFillForPlugin(void *pixels, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                       uint32_t flags, const plugintagitem *tags) {
    rawtargetinfo t;
    if (!ReadRawTarget(pixels, tags, &t)) return;
    if (const auto *clip = TagPointer<const int32_t>(tags, 3)) ClipRect(clip, &x, &y, &width, &height);
    ClipToRows(t, &x, &y, &width, &height);
    if (width < 1 || height < 1) return;
    TintPixelRect(pixels, x, y, width, height, colour, Strength(colour, flags), t.stride, t.format);
}

void WritePixelForPlugin(void *pixels, int32_t x, int32_t y, uint32_t colour, uint32_t flags,
                         const plugintagitem *tags) {
    RectFillForPlugin(pixels, x, y, 1, 1, colour, flags, tags);
}

// a + b / c rounded to the nearest integer (c > 0). The product b of two 33-bit differences needs 128 bits;
// the result lies between two int32 ends.
int64_t AddRatio(int64_t a, __int128 b, __int128 c) {
    return a + int64_t(b >= 0 ? (2 * b + c) / (2 * c) : -((-2 * b + c) / (2 * c)));
}

// Keeps the part of the segment with lo <= u <= hi (u the x or the y of its ends, v the other), moving the
// ends along it; false when no part is left, also for an empty range.
bool ClipSegmentAxis(int64_t *u1, int64_t *v1, int64_t *u2, int64_t *v2, int64_t lo, int64_t hi) {
    if (lo > hi || std::max(*u1, *u2) < lo || std::min(*u1, *u2) > hi) return false;
    const int64_t a = *u1, b = *v1, du = *u2 - *u1, dv = *v2 - *v1;
    auto clamp = [&](int64_t *u, int64_t *v) {
        const int64_t target = std::clamp(*u, lo, hi);
        if (target != *u) {
            const __int128 step = __int128{dv} * (target - a);
            *v = du > 0 ? AddRatio(b, step, du) : AddRatio(b, -step, -__int128{du});
        }
        *u = target;
    };
    clamp(u1, v1);
    clamp(u2, v2);
    return true;
}

// Tag 3 is {left, top, right, bottom} with exclusive right and bottom: x first, then y. The buffer's rows
// clip the line the same way after it.
void LineForPlugin(void *pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                   uint32_t flags, const plugintagitem *tags) {
    rawtargetinfo t;
    if (!ReadRawTarget(pixels, tags, &t)) return;
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    const auto clipto = [&](int64_t left, int64_t top, int64_t right, int64_t bottom) {
        return ClipSegmentAxis(&ax, &ay, &bx, &by, left, right - 1) &&
               ClipSegmentAxis(&ay, &ax, &by, &bx, top, bottom - 1);
    };
    const auto *clip = TagPointer<const int32_t>(tags, 3);
    if ((clip && !clipto(clip[0], clip[1], clip[2], clip[3])) || !clipto(0, 0, t.stride, INT32_MAX)) return;
    x1 = int32_t(ax), y1 = int32_t(ay), x2 = int32_t(bx), y2 = int32_t(by);
    DrawPixelLineRaw(pixels, x1, y1, x2, y2, colour, Strength(colour, flags), t.format, t.stride);
}

// The polygon moves to the buffer's origin: its points are changed so that the smallest x and y are 0, and
// it is filled within the box that holds them.
void PolygonFillForPlugin(void *pixels, int32_t *points, int32_t count, uint32_t colour, uint32_t flags,
                          const plugintagitem *tags) {
    rawtargetinfo t;
    if (!ReadRawTarget(pixels, tags, &t) || !points || count < 1) return;
    int32_t minx = INT32_MAX, miny = INT32_MAX, maxx = INT32_MIN, maxy = INT32_MIN;
    for (int32_t i = 0; i < count; i++) {
        minx = std::min(minx, points[2 * i]), maxx = std::max(maxx, points[2 * i]);
        miny = std::min(miny, points[2 * i + 1]), maxy = std::max(maxy, points[2 * i + 1]);
    }
    // A box wider than an int32 cannot be drawn, nor its points moved.
    const int64_t width = int64_t{maxx} - minx + 1, height = int64_t{maxy} - miny + 1;
    if (width > INT32_MAX || height > INT32_MAX) return;
    for (int32_t i = 0; i < count; i++)
        points[2 * i] -= minx, points[2 * i + 1] -= miny;
    const int32_t transparency = (flags & 1) ? 255 - int32_t(colour >> 24) : 0;
    // The box is cut to the row, which the buffer's bytes per row make known.
    RasterizePolygon(0, 0, int32_t(std::min<int64_t>(width, t.stride)), int32_t(height), pixels, points,
                     count, colour, transparency, 0, 1, nullptr, nullptr, nullptr, nullptr, 0, 1, 0, 0, 0, 0,
                     t.bytesperrow, t.format);
}

// Tag 1 clips the destination rectangle in the plug-in's record; the source moves with its left and top
// edges (in our copy: the record's source stays as given), so the pixels that land are the ones that belong
// there. Then neither buffer is read or written outside its rows, nor the mask or alpha plane that is
// aligned with the source.
void BltBitMapForPlugin(void *source, void *destination, pluginblit *r, int32_t, const plugintagitem *tags) {
    if (!source || !destination || !r) return;
    int64_t sx = r->sourcex, sy = r->sourcey;
    if (const auto *clip = TagPointer<const int32_t>(tags, 1)) {
        const int32_t dx = r->destx, dy = r->desty;
        ClipRect(clip, &r->destx, &r->desty, &r->width, &r->height);
        sx += int64_t{r->destx} - dx;
        sy += int64_t{r->desty} - dy;
    }
    const int32_t bytes = GetFormatBytesPerPixel(r->format);
    if (bytes != 2 && bytes != 4) return;
    const int32_t sourcerow = r->sourcebytesperrow / bytes, destrow = r->destbytesperrow / bytes;
    int64_t dx = r->destx, dy = r->desty, width = r->width, height = r->height;
    const int64_t cutx = std::max({int64_t{0}, -sx, -dx}), cuty = std::max({int64_t{0}, -sy, -dy});
    sx += cutx, dx += cutx, width -= cutx;
    sy += cuty, dy += cuty, height -= cuty;
    width = std::min({width, sourcerow - sx, destrow - dx});
    if (r->alpha) width = std::min<int64_t>(width, r->alphabytesperrow - sx);
    if (r->mask && !r->alpha) width = std::min<int64_t>(width, int64_t{r->maskbytesperrow} * 8 - sx);
    height = std::min({height, INT32_MAX - sy, INT32_MAX - dy});
    if (width < 1 || height < 1) return;
    const auto x = int32_t(sx), y = int32_t(sy), tx = int32_t(dx), ty = int32_t(dy), w = int32_t(width),
               h = int32_t(height);
    if (r->alpha) {
        const alphacompositeinfo job{source,
                                     x,
                                     y,
                                     x,
                                     y,
                                     sourcerow,
                                     destination,
                                     tx,
                                     ty,
                                     destrow,
                                     w,
                                     h,
                                     static_cast<const uint8_t *>(r->alpha),
                                     nullptr,
                                     r->alphabytesperrow,
                                     0,
                                     r->format};
        (bytes == 4 ? CompositeRowHandlers32 : CompositeRowHandlers16)[COMPOSITE_BLEND](&job);
    } else if (r->mask) {
        const maskcopyjobinfo job{source,
                                  destination,
                                  static_cast<const uint8_t *>(r->mask),
                                  x,
                                  y,
                                  tx,
                                  ty,
                                  w,
                                  h,
                                  sourcerow,
                                  r->maskbytesperrow,
                                  destrow};
        (bytes == 4 ? CopyThroughMask32 : CopyThroughMask16)(&job);
    } else {
        const copyjobinfo job{source, destination, x, y, tx, ty, w, h, sourcerow, destrow};
        (bytes == 4 ? CopyRect32 : CopyRect16)(&job);
    }
}

template <auto F>
constexpr auto Slot = ForeignSlot<F>::Call;

}  // namespace

const gfxbaseinfo GfxBaseTable = {
    ProbeImageForPlugin,
    LoadImageForPlugin,
    GetImagePixelsForPlugin,
    FreeImageForPlugin,
    LockBrushForPlugin,
    UnLockBrushForPlugin,
    GetBrushPixelsForPlugin,
    FreePixelsForPlugin,
    AddDisplayHookForPlugin,
    DetachDisplaySatellite,
    Slot<RefreshSatelliteDisplay>,
    Slot<ResizeSatelliteDisplay>,
    CreateBrushForPlugin,
    SetDisplayAdapterForPlugin,
    GetApplicationIconImages,
    FreeIconImageList,
    LockBitMapForPlugin,
    UnLockBitMapForPlugin,
    GetSatelliteDisplayAttrs,
    Slot<RefreshFromAdapter>,
    GetDisplayHandleForPlugin,
    BltBitMapForPlugin,
    RectFillForPlugin,
    WritePixelForPlugin,
    LineForPlugin,
    GetBitMapPixelsForPlugin,
    GetBitMapAttrForPlugin,
    ToNativePixel,
    FromNativePixel,
    Slot<FreeBrushForPlugin>,
    GetBrushBitMapForPlugin,
    PolygonFillForPlugin,
    GetIconImages,
    GetIconImage,
    FreeIconImage,
    ScalePixelsForPlugin,
};

}  // namespace qv
