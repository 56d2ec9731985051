// Software pixel buffers.
#include "graphics/pixelbuffer.h"

#include <atomic>

#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

std::atomic<uint32_t> TestSeamCaps{0};

// Format of new buffers: the adapter's when it names a pixel format, else bytes A, R, G, B.
int32_t NewBufferFormat() {
    int32_t format = GetAdapterPixelFormat();
    return GetFormatBytesPerPixel(format) ? format : PIXFMT_BGRA32;
}

}  // namespace

bitmapdatainfo *AllocPixelBuffer(int32_t width, int32_t height, int32_t flags, int32_t *transparent,
                                 int32_t *video, const void *request) {
    (void)request;  // only for video memory, which this platform never supplies
    if (width < 0 || height < 0) return nullptr;
    int32_t format = NewBufferFormat();
    int64_t bpp = GetFormatBytesPerPixel(format);
    int64_t padded = (static_cast<int64_t>(width) + 3) & ~int64_t{3};
    int64_t bytesperrow = padded * bpp;
    if (bytesperrow > kMaxBitMapBytes) return nullptr;
    int64_t size = bytesperrow * height;  // below 2^31 * 2^31: no overflow in 64 bits
    if (size <= 0 || size > kMaxBitMapBytes) return nullptr;

    auto *buffer = static_cast<bitmapdatainfo *>(AllocateMemory(sizeof(bitmapdatainfo), 1));
    if (!buffer) return nullptr;
    // Fills draw nothing in the 24-bit formats, so such a buffer is cleared here or it would show whatever
    // the memory held before.
    const int clear = (flags & BMF_CLEAR) || bpp == 3 ? 1 : 0;
    buffer->pixels = AllocatePictureMemory(static_cast<size_t>(size), clear, &buffer->mapped);
    if (!buffer->pixels) {
        FreeMemory(buffer);
        return nullptr;
    }
    buffer->kind = BITMAP_PIXELS;
    buffer->pixelformat = format;
    buffer->bytesperpixel = static_cast<int32_t>(bpp);
    buffer->bytesperrow = static_cast<int32_t>(bytesperrow);
    buffer->width = width;
    buffer->height = height;
    if (transparent) *transparent = flags & 1;
    if (video) *video = buffer->foreign;
    return buffer;
}

void FreePixelBuffer(bitmapdatainfo *buffer) {
    if (!buffer) return;
    if (!buffer->foreign) FreePictureMemory(buffer->pixels, buffer->mapped);
    FreeMemory(buffer);
}

int32_t LockPixelBuffer(bitmapdatainfo *buffer, bitmaplockinfo *lock) {
    lock->lockhandle = 0;
    if (!buffer || buffer->foreign || buffer->bytesperpixel <= 0) return 0;
    lock->lockhandle = 1;
    lock->pixels = buffer->pixels;
    lock->height = buffer->height;
    lock->bytesperpixel = buffer->bytesperpixel;
    lock->width = buffer->width;
    lock->rowstride = buffer->bytesperrow / buffer->bytesperpixel;
    lock->pixelformat = buffer->pixelformat;
    return 1;
}

void UnlockPixelBuffer(bitmaplockinfo *lock) {
    (void)lock;
}

uint32_t QueryVideoCaps(uint32_t request) {
    if (!AdapterOffersVideoBitMaps()) return 0;
    return MapAdapterDrawCaps(request) | (request & TestSeamCaps.load(std::memory_order_relaxed));
}

void SetVideoCapsTestSeam(uint32_t bits) {
    TestSeamCaps.store(bits, std::memory_order_relaxed);
}

int32_t GetScreenDepth() {
    int32_t depth = GetFormatDepth(GetAdapterPixelFormat());
    return depth ? depth : 32;
}

int32_t BeginHardwareDoubleBuffer() {
    return 0;
}
int32_t EndHardwareDoubleBuffer() {
    return 0;
}
int32_t FlipHardwareDoubleBuffer() {
    return 0;
}

}  // namespace qv
