// Bitmap records: allocation, locking, attributes and freeing, delegated to the display adapter when it
// owns bitmaps.
#include "graphics/bitmap.h"

#include <cstddef>
#include <cstring>

#include "graphics/adapter.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/primitives.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// The software buffer behind a bitmap, or NULL when its handle belongs to the adapter.
bitmapdatainfo *SoftwareData(const bitmapinfo *bitmap) {
    // A handle does not say what it points to, so its type is worked out from the adapter's
    // present abilities. Casting an adapter's handle to bitmapdatainfo would read memory of
    // another layout.
    if (!bitmap || AdapterOwnsBitMaps()) return nullptr;
    // The hardware flag alone is not enough: without an adapter that offers video bitmaps, such a
    // record still has a software buffer behind it.
    if (bitmap->hardware && AdapterOffersVideoBitMaps()) return nullptr;
    return static_cast<bitmapdatainfo *>(bitmap->handle);
}

// Row length in pixels; planes count one byte or one bit per pixel.
long RowPixels(const bitmapdatainfo *data) {
    // NewPlane leaves bytesperpixel at 0, so planes fall through to the next line: a mask row of
    // 14 bytes counts as 112 pixels, an alpha row of 104 bytes as 104.
    if (data->bytesperpixel > 0) return data->bytesperrow / data->bytesperpixel;
    return data->kind == BITMAP_MASK ? 8L * data->bytesperrow : data->bytesperrow;
}

// Completes a new record around its handle, or frees it when there is none.
bitmapinfo *Finish(bitmapinfo *bitmap, void *handle, int32_t kind, int32_t width, int32_t height) {
    // Takes over the record: on failure it is freed here, so the allocators can return the result
    // as it is.
    if (!handle) {
        FreeMemory(bitmap);
        return nullptr;
    }
    bitmap->handle = handle;
    bitmap->kind = kind;
    bitmap->width = width;
    bitmap->height = height;
    return bitmap;
}

// A software plane: memory wraps the caller's rows (bytesperrow as given, at least minbytes), else rows of
// bytesperrow are allocated. NULL when the layout is impossible or memory runs out.
bitmapdatainfo *NewPlane(int32_t kind, int32_t width, int32_t height, int32_t clear, void *memory,
                         int64_t bytesperrow, int64_t minbytes) {
    // Rows come from 32-bit sizes, so the product stays below 2^63.
    if (bytesperrow < minbytes || bytesperrow * height > kMaxBitMapBytes) return nullptr;
    // An empty plane is refused only when its rows would have to be allocated; wrapped memory may
    // have height 0.
    if (!memory && bytesperrow * height == 0) return nullptr;
    auto *data = static_cast<bitmapdatainfo *>(AllocateMemory(sizeof(bitmapdatainfo), 1));
    if (!data) return nullptr;
    data->pixels = memory;
    // Remembers who owns the rows, which FreePlane needs to decide whether to free them.
    data->foreign = memory ? 1 : 0;
    if (!memory) {
        data->pixels = AllocateMemory(static_cast<size_t>(bytesperrow * height), clear ? 1 : 0);
        if (!data->pixels) {
            FreeMemory(data);
            return nullptr;
        }
    }
    data->kind = kind;
    data->width = width;
    data->height = height;
    data->bytesperrow = static_cast<int32_t>(bytesperrow);
    return data;
}

// Tag list for an adapter's AllocBitMap: friend handle, caller memory and its bytes per row, end.
struct planetags {
    // Three tags at most, so the zero-filled array keeps at least one empty item as the end mark.
    adaptertaginfo items[4];
    // With no tags the adapter gets a null list instead of one holding only the end mark.
    const adaptertaginfo *List() const { return items[0].tag ? items : nullptr; }
};

planetags PlaneTags(const bitmapinfo *friendbitmap, void *memory, int32_t bytesperrow) {
    planetags tags{};
    int n = 0;
    if (friendbitmap) {
        // The adapter receives the friend's handle, not the record around it.
        tags.items[n++] = {1, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(friendbitmap->handle))};
    }
    if (memory) {
        tags.items[n++] = {2, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(memory))};
        tags.items[n++] = {3, 0, bytesperrow};
    }
    return tags;
}

void FreePlane(bitmapinfo *bitmap) {
    if (!bitmap) return;
    if (AdapterOwnsBitMaps()) {
        AdapterFreeBitMap(bitmap->handle);
    } else if (auto *data = static_cast<bitmapdatainfo *>(bitmap->handle)) {
        // Wrapped rows stay with the caller; only the bookkeeping around them is freed.
        if (!data->foreign) FreeMemory(data->pixels);
        FreeMemory(data);
    }
    FreeMemory(bitmap);
}

bitmapinfo *NewRecord() {
    // The record starts zero-filled, so hardware and transparent are 0 unless an allocator sets
    // them.
    return static_cast<bitmapinfo *>(AllocateMemory(sizeof(bitmapinfo), 1));
}

}  // namespace

int64_t AlphaBytesPerRow(int64_t width) {
    // Rounds up to a multiple of 4: width 5 gives 8, width 8 stays 8.
    return width < 0 ? -1 : (width + 3) & ~int64_t{3};
}
int64_t MaskBytesPerRow(int64_t rowpixels) {
    // Adds 15, takes whole bytes and drops the odd one: 16 pixels give 31 >> 3 = 3, then 2 bytes;
    // 17 give 32 >> 3 = 4 bytes.
    return rowpixels < 0 ? -1 : ((rowpixels + 15) >> 3) & ~int64_t{1};
}

bitmapinfo *AllocPixelBitMap(int32_t width, int32_t height, int32_t flags,
                             const videobitmaprequestinfo *source) {
    if (width < 0 || height < 0) return nullptr;
    bitmapinfo *bitmap = NewRecord();
    if (!bitmap) return nullptr;
    void *handle;
    // Passed by address to two of the three allocators, so the record stores whatever value they
    // leave here.
    int32_t transparent = flags & BMF_TRANSPARENT;
    if ((flags & BMF_VIDEO) && AdapterOffersVideoBitMaps()) {
        handle = AllocAdapterVideoBitMap(width, height, flags, &transparent, source);
        // Set before the handle is checked, which does no harm because Finish frees the record
        // when the handle is null.
        bitmap->hardware = 1;
    } else if (AdapterOwnsBitMaps()) {
        // Also with BMF_VIDEO: a bitmap of ours could not be locked or freed through the adapter.
        handle = AdapterAllocBitMap(BITMAP_PIXELS, width, height, 0, nullptr);
    } else {
        // The buffer allocator also gets the hardware field and may set it, so that flag can stand
        // on a bitmap whose pixels lie in software.
        handle = AllocPixelBuffer(width, height, flags, &transparent, &bitmap->hardware, source);
        flags &= ~BMF_CLEAR;  // cleared already
    }
    bitmap->transparent = transparent;
    bitmap = Finish(bitmap, handle, BITMAP_PIXELS, width, height);
    // Only adapter bitmaps still carry the flag here. They are cleared by drawing, which needs the
    // finished record and so has to follow Finish.
    if (bitmap && (flags & BMF_CLEAR)) FillBitMapRect(bitmap, 0, 0, width, height, 0);
    return bitmap;
}

bitmapinfo *AllocAlphaBitMap(int32_t width, int32_t height, int32_t clear, void *memory,
                             int32_t bytesperrow) {
    if (width < 0 || height < 0) return nullptr;
    bitmapinfo *bitmap = NewRecord();
    if (!bitmap) return nullptr;
    void *handle;
    if (AdapterOwnsBitMaps()) {
        handle = AdapterAllocBitMap(BITMAP_ALPHA, width, height, clear ? 1 : 0,
                                    PlaneTags(nullptr, memory, bytesperrow).List());
    } else {
        // The caller's row length is taken unrounded for wrapped memory; NewPlane refuses it when
        // it is shorter than the width.
        int64_t bpr = memory ? bytesperrow : AlphaBytesPerRow(width);
        handle = NewPlane(BITMAP_ALPHA, width, height, clear, memory, bpr, width);
    }
    return Finish(bitmap, handle, BITMAP_ALPHA, width, height);
}

bitmapinfo *AllocMaskBitMap(const bitmapinfo *friendbitmap, int32_t width, int32_t height, int32_t clear,
                            void *memory, int32_t bytesperrow) {
    if (width < 0 || height < 0) return nullptr;
    // A friend of another kind is ignored, not refused: the mask is then laid out from its own
    // width.
    if (friendbitmap && friendbitmap->kind != BITMAP_PIXELS) friendbitmap = nullptr;
    bitmapinfo *bitmap = NewRecord();
    if (!bitmap) return nullptr;
    void *handle;
    if (AdapterOwnsBitMaps()) {
        handle = AdapterAllocBitMap(BITMAP_MASK, width, height, clear,
                                    PlaneTags(friendbitmap, memory, bytesperrow).List());
    } else {
        int64_t rowpixels = width;
        if (friendbitmap) {
            // Cover the friend's padded row, and never less than the mask's own width.
            long friendrow = QueryBitMapAttr(friendbitmap, BMATTR_ROWPIXELS);
            if (friendrow > rowpixels) rowpixels = friendrow;
        }
        // A mask 100 pixels wide beside a friend row of 128 pixels gets 143 >> 3 = 17, then 16
        // bytes per row; without the friend it gets 14.
        int64_t bpr = memory ? bytesperrow : MaskBytesPerRow(rowpixels);
        // The minimum comes from the mask's own width, without padding: 100 pixels need at least
        // 13 bytes, even in wrapped memory.
        handle = NewPlane(BITMAP_MASK, width, height, clear, memory, bpr, (int64_t{width} + 7) / 8);
    }
    return Finish(bitmap, handle, BITMAP_MASK, width, height);
}

void FreePixelBitMap(bitmapinfo *bitmap) {
    if (!bitmap) return;
    // The tests follow the order of AllocPixelBitMap, so the handle goes back to where it came
    // from. This relies on the adapter's abilities being the same as at allocation.
    if (bitmap->hardware && AdapterOffersVideoBitMaps()) {
        AdapterFreeVideoBitMap(bitmap->handle);
    } else if (AdapterOwnsBitMaps()) {
        AdapterFreeBitMap(bitmap->handle);
    } else {
        FreePixelBuffer(static_cast<bitmapdatainfo *>(bitmap->handle));
    }
    FreeMemory(bitmap);
}

void FreeAlphaBitMap(bitmapinfo *bitmap) {
    FreePlane(bitmap);
}
void FreeMaskBitMap(bitmapinfo *bitmap) {
    FreePlane(bitmap);
}

void FreeBitMapTriple(bitmapinfo *&bitmap, bitmapinfo *&mask, bitmapinfo *&alpha) {
    FreePixelBitMap(bitmap);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
    // Clearing the caller's variables makes a repeated call do nothing, since each free accepts
    // null.
    bitmap = mask = alpha = nullptr;
}

int32_t LockBitMapPixels(void *bitmap, int32_t flags, bitmaplockinfo *lock) {
    // Cleared first, so that after an early failure UnlockBitMapPixels finds nothing to release.
    lock->lockhandle = 0;
    lock->planeflag = 0;
    if (!bitmap) return 0;
    if (AdapterOwnsBitMaps()) {
        // The flag is the only sign of what the untyped pointer is: a bare handle with it, a
        // record without it.
        void *handle = (flags & LOCKF_DATA) ? bitmap : static_cast<bitmapinfo *>(bitmap)->handle;
        adapterlockinfo adapterlock{};
        void *lockhandle = AdapterLockBitMap(handle, flags & LOCKF_READ, &adapterlock);
        if (!lockhandle) return 0;
        lock->lockhandle = reinterpret_cast<uintptr_t>(lockhandle);
        lock->pixels = adapterlock.pixels;
        lock->rowstride = adapterlock.rowstride;
        lock->width = adapterlock.width;
        lock->height = adapterlock.height;
        // The format is the adapter's, whatever the bitmap's kind, and the bytes per pixel follow
        // from it.
        lock->pixelformat = GetAdapterPixelFormat();
        lock->bytesperpixel = GetFormatBytesPerPixel(lock->pixelformat);
        return 1;
    }
    if (flags & LOCKF_DATA) {
        auto *data = static_cast<bitmapdatainfo *>(bitmap);
        // Pixel buffers have a lock of their own. Planes are plain memory, so below they only get
        // a token handle of 1.
        if (data->kind == BITMAP_PIXELS) return LockPixelBuffer(data, lock);
        if (data->kind != BITMAP_ALPHA && data->kind != BITMAP_MASK) return 0;
        lock->pixels = data->pixels;
        lock->width = data->width;
        lock->height = data->height;
        lock->rowstride = data->bytesperrow;
        lock->bytesperpixel = 1;
        lock->pixelformat = data->kind == BITMAP_ALPHA ? PIXFMT_ALPHA8 : PIXFMT_MASK1;
        lock->lockhandle = 1;
        // Keeps UnlockBitMapPixels from passing a plane to UnlockPixelBuffer, which never locked
        // it.
        lock->planeflag = 1;
        return 1;
    }
    auto *record = static_cast<bitmapinfo *>(bitmap);
    bitmapdatainfo *data = SoftwareData(record);
    if (record->kind == BITMAP_PIXELS) return LockPixelBuffer(data, lock);
    if ((record->kind != BITMAP_ALPHA && record->kind != BITMAP_MASK) || !data) return 0;
    // For a plane locked through its record, only the address and stride are filled in. Size and
    // format are not written, so take them from the record.
    lock->pixels = data->pixels;
    lock->rowstride = data->bytesperrow;
    lock->lockhandle = 1;
    lock->planeflag = 1;
    return 1;
}

void UnlockBitMapPixels(bitmaplockinfo *lock) {
    if (!lock->lockhandle) return;
    if (AdapterOwnsBitMaps()) {
        AdapterUnLockBitMap(reinterpret_cast<void *>(lock->lockhandle));
    } else if (!lock->planeflag) {
        UnlockPixelBuffer(lock);
    }
    // A second unlock of the same structure then returns at once.
    lock->lockhandle = 0;
}

long QueryBitMapAttr(const bitmapinfo *bitmap, int32_t id) {
    if (!bitmap) return 0;
    // These ids are answered from the record alone, whoever owns the pixels.
    switch (id) {
        case BMATTR_WIDTH:
            return bitmap->width;
        case BMATTR_HEIGHT:
            return bitmap->height;
        case BMATTR_HARDWARE:
            return bitmap->hardware;
        case BMATTR_TRANSPARENT:
            return bitmap->transparent;
        case BMATTR_HANDLE:
            return static_cast<long>(reinterpret_cast<intptr_t>(bitmap->handle));
        case BMATTR_SOFTWAREHARDWARE:
            // True only for the flag without an adapter offering video bitmaps, the case in which
            // SoftwareData still returns a buffer.
            return bitmap->hardware && !AdapterOffersVideoBitMaps();
        default:
            break;
    }
    if (AdapterOwnsBitMaps()) {
        switch (id) {
            case BMATTR_BYTESPERROW:
            case BMATTR_PLANEBYTESPERROW:
                return AdapterGetBitMapAttr(bitmap->handle, 2);
            case BMATTR_ROWPIXELS: {
                int32_t bpp = GetFormatBytesPerPixel(GetAdapterPixelFormat());
                // A format with no whole bytes per pixel answers 0 instead of dividing by zero.
                return bpp ? AdapterGetBitMapAttr(bitmap->handle, 2) / bpp : 0;
            }
            case BMATTR_ALPHAMEMORY:
            case BMATTR_MASKMEMORY: {
                adapterlockinfo adapterlock{};
                // The adapter gives the address only through a lock, so one is taken and released
                // just to read it.
                void *lockhandle = AdapterLockBitMap(bitmap->handle, 0, &adapterlock);
                if (!lockhandle) return 0;
                AdapterUnLockBitMap(lockhandle);
                return static_cast<long>(reinterpret_cast<intptr_t>(adapterlock.pixels));
            }
            case BMATTR_PIXELFORMAT:
                return GetAdapterPixelFormat();
            default:
                break;
        }
    } else {
        // Null for a video bitmap held by the adapter, so the ids below answer 0 for it.
        const bitmapdatainfo *data = SoftwareData(bitmap);
        switch (id) {
            case BMATTR_BYTESPERROW:
            case BMATTR_PLANEBYTESPERROW:
                return data ? data->bytesperrow : 0;
            case BMATTR_ALPHAMEMORY:
            case BMATTR_MASKMEMORY:
            case BMATTR_PIXELMEMORY:
                return data ? static_cast<long>(reinterpret_cast<intptr_t>(data->pixels)) : 0;
            case BMATTR_ROWPIXELS:
                return data ? RowPixels(data) : 0;
            case BMATTR_PIXELFORMAT:
                return data ? data->pixelformat : 0;
            default:
                break;
        }
    }
    // The rest are the buffer record's values as the platform's attribute query answers them.
    return GetPlatformBitMapAttr(bitmap, id);
}

long GetPlatformBitMapAttr(const bitmapinfo *bitmap, int32_t attribute) {
    const bitmapdatainfo *data = SoftwareData(bitmap);
    // Ids that the adapter branch of QueryBitMapAttr passes on, such as BMATTR_PIXELMEMORY, end
    // here with 0 because no software buffer stands behind the handle.
    if (!data) return 0;
    switch (attribute) {
        case BMATTR_ROWPIXELS:
            return RowPixels(data);
        case BMATTR_PIXELFORMAT:
            return data->pixelformat;
        case BMATTR_PIXELMEMORY:
            return static_cast<long>(reinterpret_cast<intptr_t>(data->pixels));
        default:
            return 0;
    }
}

long GetBitMapDataSize(void *handle, int32_t attribute) {
    // The number goes to the adapter unchanged, so it may answer more attributes than the two
    // known below.
    if (AdapterOwnsBitMaps()) return AdapterGetBitMapAttr(handle, attribute);
    const auto *data = static_cast<const bitmapdatainfo *>(handle);
    if (!data) return 0;
    if (attribute == 0) return data->width;
    if (attribute == 1) return data->height;
    return 0;
}

void *GetBitMapHandle(const bitmapinfo *bitmap) {
    return bitmap ? bitmap->handle : nullptr;
}

void SetVideoBitMapTransparent(bitmapinfo *bitmap, intptr_t argument) {
    // The flag is set once and not taken back here, so the adapter is told at most once per
    // bitmap, and not at all if it was allocated transparent.
    if (!bitmap || !bitmap->hardware || bitmap->transparent) return;
    if (AdapterOffersVideoBitMaps()) AdapterDoVideoBitMapMethod(bitmap->handle, 1, 1, argument);
    bitmap->transparent = 1;
}

uint32_t ToAdapterColor(uint32_t colour, int32_t force) {
    if (!force) {
        const displayadapterinfo *adapter = GetDisplayAdapter();
        if (!adapter || !(adapter->flags & ADAPTERF_INVERTEDALPHA)) return colour;
    }
    // For example 0x00123456 becomes 0xFF123456, 0x40123456 becomes 0xBF123456 and 0xFF123456
    // becomes 0x00123456.
    return colour < 0x1000000 ? colour | 0xFF000000u : colour ^ 0xFF000000u;
}

uint32_t ReadLockedPixel(const bitmaplockinfo *lock, int32_t x, int32_t y) {
    int32_t bpp = GetFormatBytesPerPixel(lock->pixelformat);
    // Rejects formats without a pixel size and locks whose size disagrees with their format. The
    // coordinates are not checked, so x and y must lie inside the bitmap.
    if (bpp == 0 || bpp != lock->bytesperpixel || !lock->pixels) return 0;
    // The stride counts pixels here, not bytes as for planes: with stride 104 and 4 bytes per
    // pixel, (3, 2) lies at (208 + 3) * 4 = 844. Widening y first keeps the product out of 32-bit
    // arithmetic.
    const auto *p =
        static_cast<const uint8_t *>(lock->pixels) + (static_cast<ptrdiff_t>(y) * lock->rowstride + x) * bpp;
    uint32_t value = 0;
    if (bpp == 2) {
        uint16_t v;
        // Copying the bytes avoids reading through a pointer that may not be aligned for the type.
        std::memcpy(&v, p, 2);
        value = v;
    } else if (bpp == 3) {
        // Three-byte pixels are assembled by hand, the first byte ending up in bits 16 to 23.
        value = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    } else {
        std::memcpy(&value, p, 4);
    }
    return PixelToRGB(value, lock->pixelformat, 0);
}

}  // namespace qv
