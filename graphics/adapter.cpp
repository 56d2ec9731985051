// The installed display adapter and the calls through its table.
#include "graphics/adapter.h"

#include <cstring>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"

namespace qv {
namespace {

// Borrowed, not copied: the record must stay alive until it is replaced or uninstalled. Null means
// that no adapter is installed. Nothing here guards the pointer against use from several threads.
const displayadapterinfo *Installed = nullptr;

// The adapter when its slot can be called: entry points of the foreign calling convention cannot run on
// this platform, and such a call yields 0.
const displayadapterinfo *Callable() {
    // Only the calls through the table are held back. The queries below read the record directly,
    // so a foreign adapter still reports its format, flags and drawing capabilities.
    if (!Installed || Installed->callconv == ADAPTER_CALLCONV_FOREIGN) return nullptr;
    return Installed;
}

// The pointer travels as an integer in the tag's 64-bit value, so what it points to must outlive
// the adapter call that reads the tag.
adaptertaginfo PointerTag(int32_t tag, const void *pointer) {
    return {tag, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer))};
}

}  // namespace

// Replaces an earlier adapter without telling it. Handles and pixels it gave out should be
// released before, because the free calls go to whichever adapter is installed at that moment.
void InstallDisplayAdapter(const displayadapterinfo *adapter) {
    Installed = adapter;
}
void UninstallDisplayAdapter() {
    Installed = nullptr;
}

const displayadapterinfo *GetDisplayAdapter() {
    return Installed;
}
int32_t GetAdapterPixelFormat() {
    return Installed ? Installed->pixelformat : -1;
}

bool AdapterOwnsBitMaps() {
    return Installed && (Installed->flags & ADAPTERF_OWNSBITMAPS);
}
bool AdapterOffersVideoBitMaps() {
    return Installed && (Installed->flags & ADAPTERF_VIDEOBITMAPS);
}

// Answers with the subset of the requested bits that the adapter supports, in the request's own
// numbering. Bits without a row in the table are dropped, and without an adapter the answer is 0.
uint32_t MapAdapterDrawCaps(uint32_t request) {
    if (!Installed) return 0;
    struct row {
        uint32_t request;
        bool fromflags;
        uint32_t bit;
    };
    // Each row pairs a request bit with the adapter's bit and the word that holds it. A request of
    // 0x14 against drawcaps of 0x2 matches only the 0x10 row, so the answer is 0x10.
    static constexpr row kRows[] = {
        {0x8, true, ADAPTERF_VIDEOBITMAPS},
        {0x20, true, ADAPTERF_DISPLAYVIDEOBITMAPS},
        {0x4, false, 0x1},
        {0x10, false, 0x2},
        {0x40, false, 0x4},
        {0x80, false, 0x8},
        {0x200, false, 0x10},
        {0x400, false, 0x20},
    };
    uint32_t answer = 0;
    for (const row &r : kRows) {
        uint32_t word = r.fromflags ? Installed->flags : Installed->drawcaps;
        if ((request & r.request) && (word & r.bit)) answer |= r.request;
    }
    return answer;
}

// A missing adapter, a foreign one and an empty slot all give null here, just as a failed
// allocation would.
void *AdapterAllocBitMap(int32_t kind, int32_t width, int32_t height, int32_t clear,
                         const adaptertaginfo *tags) {
    const displayadapterinfo *a = Callable();
    return a && a->AllocBitMap ? a->AllocBitMap(kind, width, height, clear, tags) : nullptr;
}

void AdapterFreeBitMap(void *handle) {
    const displayadapterinfo *a = Callable();
    if (a && a->FreeBitMap) a->FreeBitMap(handle);
}

void *AdapterLockBitMap(void *handle, int32_t readonly, adapterlockinfo *lock) {
    const displayadapterinfo *a = Callable();
    return a && a->LockBitMap ? a->LockBitMap(handle, readonly, lock, nullptr) : nullptr;
}

void AdapterUnLockBitMap(void *lock) {
    const displayadapterinfo *a = Callable();
    if (a && a->UnLockBitMap) a->UnLockBitMap(lock);
}

intptr_t AdapterGetBitMapAttr(void *handle, int32_t attribute) {
    const displayadapterinfo *a = Callable();
    return a && a->GetBitMapAttr ? a->GetBitMapAttr(handle, attribute, nullptr) : 0;
}

// The drawing calls return -1 when there is nothing to call, so that a caller can fall back
// instead of taking 0 for an answer.
int32_t AdapterBltBitMap(void *source, void *target, const blitinfo *info, uint32_t flags) {
    const displayadapterinfo *a = Callable();
    return a && a->BltBitMap ? a->BltBitMap(source, target, info, flags, nullptr) : -1;
}

int32_t AdapterRectFill(void *handle, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                        uint32_t flags) {
    const displayadapterinfo *a = Callable();
    return a && a->RectFill ? a->RectFill(handle, x, y, width, height, colour, flags, nullptr) : -1;
}

int32_t AdapterWritePixel(void *handle, int32_t x, int32_t y, uint32_t colour, uint32_t flags) {
    const displayadapterinfo *a = Callable();
    return a && a->WritePixel ? a->WritePixel(handle, x, y, colour, flags, nullptr) : -1;
}

int32_t AdapterLine(void *handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                    uint32_t flags) {
    const displayadapterinfo *a = Callable();
    return a && a->Line ? a->Line(handle, x1, y1, x2, y2, colour, flags, nullptr) : -1;
}

void AdapterFreeVideoBitMap(void *handle) {
    const displayadapterinfo *a = Callable();
    if (a && a->FreeVideoBitMap) a->FreeVideoBitMap(handle);
}

int32_t AdapterDoVideoBitMapMethod(void *handle, int32_t method, int32_t value, intptr_t argument) {
    const displayadapterinfo *a = Callable();
    return a && a->DoVideoBitMapMethod ? a->DoVideoBitMapMethod(handle, method, value, argument) : 0;
}

namespace {

// Byte offset of the alpha byte within a 32-bit pixel word of the format.
int32_t AlphaShift(int32_t format) {
    // The result is a count of bits for a right shift: 0x80FF0000 >> 24 gives an alpha of 0x80. In
    // the other formats alpha is taken from the lowest byte.
    return format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32 ? 24 : 0;
}

// The adapter's pixels into the locked target, through 0xRRGGBB.
void CopyVideoPixels(const bitmaplockinfo &from, const bitmaplockinfo &target, int32_t width,
                     int32_t height) {
    // Checks no bounds: the caller must have made sure that both sides cover width by height.
    // Alpha is lost on the way through RGB and is fetched separately.
    for (int32_t j = 0; j < height; j++)
        for (int32_t i = 0; i < width; i++)
            StorePixel(
                target, i, j,
                RGBToPixel(PixelToRGB(LoadPixel(from, i, j), from.pixelformat, 0), target.pixelformat, 0));
}

}  // namespace

// Copies the top left width by height pixels of a video bitmap into target and, if the adapter
// reports alpha, builds a plane from it. A plane stored in alphaplane belongs to the caller. The
// colours are copied first, so an alpha error can come back with the target already written.
int32_t ReadAdapterVideoPixels(bitmapinfo *videobitmap, bitmapinfo *target, int32_t width, int32_t height,
                               bitmapinfo **alphaplane) {
    // Cleared before the first check, so that every error return leaves null there.
    if (alphaplane) *alphaplane = nullptr;
    if (!videobitmap || !target || width < 1 || height < 1 || width > videobitmap->width ||
        height > videobitmap->height)
        return ERR_WRONGUSAGE;
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(target, 0, &lock)) return ERR_LOCKBMAP;
    // The copy loop trusts the lock, so its size must cover the area and its pixel size must agree
    // with its format.
    if (GetFormatBytesPerPixel(lock.pixelformat) != lock.bytesperpixel || lock.width < width ||
        lock.height < height) {
        UnlockBitMapPixels(&lock);
        return ERR_WRONGUSAGE;
    }
    int32_t hasalpha, format;
    // Both variables may start unset, because the callee gives them defaults before it can return.
    void *pixels = AdapterReadVideoPixels(videobitmap->handle, &hasalpha, &format);
    if (!pixels) {
        UnlockBitMapPixels(&lock);
        return ERR_READVIDEOPIXELS;
    }
    // The row length is the whole video bitmap's width, not the copied width: with 100 of 320
    // pixels copied, the next row still starts 320 further on.
    const bitmaplockinfo from = DescribeVideoPixels(pixels, format, videobitmap->width);
    // A format we cannot read would leave the target unwritten while reporting success.
    const bool readable = from.bytesperpixel != 0;
    if (readable) CopyVideoPixels(from, lock, width, height);
    // The target is finished here, but the adapter's pixels must stay until the alpha has been
    // read from them.
    UnlockBitMapPixels(&lock);
    int32_t error = readable ? 0 : ERR_WRONGUSAGE;
    if (!error && hasalpha) {
        bitmapinfo *plane = nullptr;
        if (GetFormatBytesPerPixel(format) != 4) {
            error = ERR_WRONGUSAGE;
        } else if (!(plane = AllocAlphaBitMap(width, height, 0, nullptr, 0))) {
            error = ERR_ALLOCALPHA;
        } else if (planeinfo out = GetPlane(plane); !out.pixels) {
            // The plane is cleared after it is freed, or the hand-over below would pass on or free
            // it a second time.
            FreeAlphaBitMap(plane);
            plane = nullptr;
            error = ERR_ALLOCALPHA;
        } else {
            // The cast below keeps only the lowest eight bits after the shift, so colour bits
            // above the alpha fall away.
            const int32_t shift = AlphaShift(format);
            for (int32_t j = 0; j < height; j++) {
                uint8_t *row = out.pixels + static_cast<ptrdiff_t>(j) * out.bytesperrow;
                for (int32_t i = 0; i < width; i++) {
                    row[i] = static_cast<uint8_t>(LoadPixel(from, i, j) >> shift);
                }
            }
        }
        // A caller that wants no plane still gets errors from building it; the finished plane is
        // then simply freed.
        if (plane) {
            if (alphaplane)
                *alphaplane = plane;
            else
                FreeAlphaBitMap(plane);
        }
    }
    AdapterFreeVideoPixels(pixels);
    return error;
}

// The adapter writes its answers through the pointers in tags 1 and 2, and the zero tag ends the
// list. The defaults of 0 and -1 stand when there is nothing to call. A non-null result has to go
// back through AdapterFreeVideoPixels.
void *AdapterReadVideoPixels(void *handle, int32_t *hasalpha, int32_t *format) {
    *hasalpha = 0;
    *format = -1;
    const displayadapterinfo *a = Callable();
    if (!a || !a->ReadVideoPixels) return nullptr;
    const adaptertaginfo tags[3] = {PointerTag(1, hasalpha), PointerTag(2, format), {0, 0, 0}};
    return a->ReadVideoPixels(handle, tags);
}

// Wraps raw adapter pixels so that LoadPixel can read them. The stride counts pixels, and width
// and height stay 0, so whoever uses this description must bound the coordinates.
bitmaplockinfo DescribeVideoPixels(void *pixels, int32_t format, int32_t rowpixels) {
    bitmaplockinfo lock{};
    lock.pixels = pixels;
    lock.pixelformat = format;
    lock.bytesperpixel = GetFormatBytesPerPixel(format);
    lock.rowstride = rowpixels;
    return lock;
}

void AdapterFreeVideoPixels(void *pixels) {
    const displayadapterinfo *a = Callable();
    if (a && a->FreeVideoPixels) a->FreeVideoPixels(pixels);
}

// Turns the request into a tag list and lets the adapter allocate. The image comes from one of
// three places: ready pixels first, then the handle of a hardware bitmap, else an ARGB image
// composed here for the duration of the call.
void *AllocAdapterVideoBitMap(int32_t width, int32_t height, int32_t flags, int32_t *converted,
                              const videobitmaprequestinfo *source) {
    const displayadapterinfo *a = Callable();
    if (!a || !a->AllocVideoBitMap) return nullptr;
    // 6, 1, 2, 3, 5, 4 and the end.
    adaptertaginfo tags[7] = {};
    // A transform with a window and an image fills six entries. The seventh is then still zero and
    // ends the list.
    int n = 0;
    uint32_t *composed = nullptr;
    // Declared out here because its tag holds only a pointer: inside the block below it would be
    // gone before the adapter reads it.
    double matrix[4];
    bool merged = false;
    if (source) {
        if (source->display) tags[n++] = PointerTag(6, source->display->window);
        bitmapinfo *bitmap = source->bitmap;
        if (source->pixels) {
            tags[n++] = PointerTag(1, source->pixels);
        } else if (bitmap && bitmap->hardware && AdapterOffersVideoBitMaps()) {
            tags[n++] = PointerTag(1, bitmap->handle);
            // Set only in this branch, where tag 1 carries a bitmap handle instead of a pointer to
            // pixels.
            flags |= BMF_VIDEOSOURCE;
        } else if (bitmap) {
            // A source size of zero or less falls back to the size of the new bitmap.
            const int32_t w = source->sourcewidth > 0 ? source->sourcewidth : width;
            const int32_t h = source->sourceheight > 0 ? source->sourceheight : height;
            composed = ComposeARGBImage(bitmap, source->mask, source->alpha, w, h);
            if (!composed) return nullptr;
            tags[n++] = PointerTag(1, composed);
            // True only when a mask or alpha plane was folded into the composed image; the bitmap
            // must then be requested as transparent.
            merged = source->mask || source->alpha;
            if (merged) flags |= BMF_TRANSPARENT;
        }
        if (source->operation == VIDEOREQ_SCALE || source->operation == VIDEOREQ_TRANSFORM) {
            tags[n++] = {2, 0, source->smooth};
            tags[n++] = {3, 0, source->sourcewidth};
            if (source->operation == VIDEOREQ_TRANSFORM) {
                // The adapter gets its own copy: the caller's record is not the adapter's to keep.
                std::memcpy(matrix, source->matrix, sizeof matrix);
                tags[n++] = PointerTag(5, matrix);
            }
            tags[n++] = {4, 0, source->sourceheight};
        }
    }
    void *handle = a->AllocVideoBitMap(width, height, flags, tags);
    // Must follow the adapter call, which reads the composed image through tag 1. It runs whether
    // or not the allocation worked.
    FreeMemory(composed);
    // Only ever set to 1, never cleared, so the caller has to start it at 0.
    if (handle && merged && converted) *converted = 1;
    return handle;
}

}  // namespace qv
