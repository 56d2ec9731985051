// Software pixel buffers: the memory behind a bitmap when no display adapter owns bitmaps, and the
// built-in answers to the video-bitmap questions that an adapter would otherwise answer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

enum : int32_t { BITMAP_PIXELS = 0, BITMAP_ALPHA = 1, BITMAP_MASK = 2 };

// Buffers larger than this are refused: byte offsets within a buffer must fit in 32 bits.
inline constexpr int64_t kMaxBitMapBytes = 0x7FFFFFFF;

// One software buffer, zero-filled at creation.
struct bitmapdatainfo {
    int32_t kind;           // BITMAP_PIXELS, BITMAP_ALPHA or BITMAP_MASK
    int32_t width, height;  // as requested, not padded
    void *pixels;           // row 0; rows follow from top to bottom
    int32_t bytesperrow;
    int32_t bytesperpixel;  // 2, 3 or 4 for pixel buffers; 0 in planes
    int32_t pixelformat;    // 0-13 for pixel buffers; 0 in planes
    int32_t foreign;        // 1: the memory is not this record's own (never freed, never locked in software)
    size_t mapped = 0;      // pixels mapped for the record itself (AllocatePictureMemory), else 0
};

// A bitmap's pixels as locked for direct access.
struct bitmaplockinfo {
    void *pixels;           // first pixel of the buffer
    uintptr_t lockhandle;   // 0: not locked; software locks use 1
    int32_t pixelformat;    // 0-15
    int32_t bytesperpixel;  // 2, 3 or 4; 1 for planes
    int32_t rowstride;      // pixel bitmaps: in pixels; planes: in bytes
    int32_t width, height;
    int32_t planeflag;  // 1: a plane locked in software, nothing to unlock
};

// A new pixel buffer of kind 0, or NULL (nothing left allocated). Rows are padded to a multiple of 4
// pixels and the memory is not cleared. Flags bit 0 comes back in *transparent; bit 3 asks for video
// memory first, which this platform never supplies, so *video is always 0. Out-parameters may be NULL;
// request describes a wanted video bitmap and is only for the video-memory hook.
bitmapdatainfo *AllocPixelBuffer(int32_t width, int32_t height, int32_t flags, int32_t *transparent,
                                 int32_t *video, const void *request);
// Frees the memory (unless foreign) and the record; NULL does nothing.
void FreePixelBuffer(bitmapdatainfo *buffer);
// 1 with the lock filled (row stride in pixels), or 0 with lockhandle 0 for NULL or a foreign buffer.
int32_t LockPixelBuffer(bitmapdatainfo *buffer, bitmaplockinfo *lock);
// Ends a software lock: nothing to do.
void UnlockPixelBuffer(bitmaplockinfo *lock);

// The requested capability bits that the display adapter offers for video bitmaps; 0 without an adapter
// that offers them.
uint32_t QueryVideoCaps(uint32_t request);
// Test seam, for tests only: request bits that QueryVideoCaps answers too while an adapter offering video
// bitmaps is installed. Blending video bitmaps (bit 0x2) has no source in an adapter's capability words, so
// the program never answers it; tests set it to reach the code that waits for it. 0 turns the seam off.
void SetVideoCapsTestSeam(uint32_t bits);
// Bits per pixel of the adapter's pixel format, 32 without one.
int32_t GetScreenDepth();
// Built-in hardware double buffering does nothing and succeeds, so callers double-buffer in software.
int32_t BeginHardwareDoubleBuffer();
int32_t EndHardwareDoubleBuffer();
int32_t FlipHardwareDoubleBuffer();

}  // namespace qv
