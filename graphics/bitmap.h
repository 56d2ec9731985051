// The bitmap record: a picture's kind and size and a handle to its pixel memory, which is either a
// software buffer (graphics/pixelbuffer.h) or a bitmap of the installed display adapter.
//
// Delegation: with an adapter that owns bitmaps (ADAPTERF_OWNSBITMAPS) every allocation, free, lock and
// attribute query of every kind goes to the adapter; hardware bitmaps exist only with an adapter that
// offers them (ADAPTERF_VIDEOBITMAPS); everything else is a software buffer drawn into by the kernels
// between LockBitMapPixels and UnlockBitMapPixels.
#pragma once
#include <cstdint>

#include "graphics/pixelbuffer.h"

namespace qv {

struct videobitmaprequestinfo;  // graphics/adapter.h

// One allocation, zero-filled at creation.
struct bitmapinfo {
    int32_t kind;  // BITMAP_PIXELS, BITMAP_ALPHA or BITMAP_MASK
    void *handle;  // the adapter's bitmap, or a bitmapdatainfo
    int32_t width, height;
    int32_t hardware;     // 1: a video bitmap of the adapter
    int32_t transparent;  // pixel bitmaps: flags bit 0; video bitmaps: they carry their own mask or alpha
};

// Allocation flags.
// BMF_CLEAR: the pixels start as 0 (black), which fresh memory gives without writing to it.
enum : int32_t { BMF_TRANSPARENT = 1, BMF_VIDEO = 8, BMF_CLEAR = 16 };
// Lock flags.
enum : int32_t { LOCKF_READ = 1, LOCKF_DATA = 2 };

// Attribute ids of QueryBitMapAttr.
enum : int32_t {
    BMATTR_WIDTH = 0,
    BMATTR_BYTESPERROW = 1,
    BMATTR_PLANEBYTESPERROW = 2,
    BMATTR_ALPHAMEMORY = 3,
    BMATTR_MASKMEMORY = 4,
    BMATTR_ROWPIXELS = 13,
    BMATTR_HEIGHT = 14,
    BMATTR_HARDWARE = 18,
    BMATTR_TRANSPARENT = 19,
    BMATTR_HANDLE = 20,
    BMATTR_PIXELFORMAT = 21,
    BMATTR_SOFTWAREHARDWARE = 22,  // a hardware bitmap held in software
    BMATTR_PIXELMEMORY = 23,
};

// Alpha planes: one byte per pixel, rows padded to 4 bytes. Masks: one bit per pixel, leftmost pixel in
// bit 7, rows padded to 16 bits. -1 when the width is negative.
int64_t AlphaBytesPerRow(int64_t width);
int64_t MaskBytesPerRow(int64_t rowpixels);

// Each returns NULL when nothing could be allocated (nothing is left allocated). Negative sizes and
// buffers over kMaxBitMapBytes are refused.
// source (may be NULL) describes the initial contents of a video bitmap (flag BMF_VIDEO) and is used only
// there.
bitmapinfo *AllocPixelBitMap(int32_t width, int32_t height, int32_t flags,
                             const videobitmaprequestinfo *source);
// With memory, the plane wraps it (bytes per row as given, never freed); else it is allocated, cleared
// when clear is non-zero.
bitmapinfo *AllocAlphaBitMap(int32_t width, int32_t height, int32_t clear, void *memory, int32_t bytesperrow);
// A mask made for a friend pixel bitmap covers the friend's padded row.
bitmapinfo *AllocMaskBitMap(const bitmapinfo *friendbitmap, int32_t width, int32_t height, int32_t clear,
                            void *memory, int32_t bytesperrow);
// NULL does nothing.
void FreePixelBitMap(bitmapinfo *bitmap);
void FreeAlphaBitMap(bitmapinfo *bitmap);
void FreeMaskBitMap(bitmapinfo *bitmap);
// Frees a picture's pixel, mask and alpha planes (any may be NULL) and clears the three pointers.
void FreeBitMapTriple(bitmapinfo *&bitmap, bitmapinfo *&mask, bitmapinfo *&alpha);

// Non-zero on success. bitmap is a bitmapinfo, or with LOCKF_DATA a bare data handle. Planes locked in
// software report pixels and row stride in bytes and set planeflag. Every lock is released before the
// operation that took it returns.
int32_t LockBitMapPixels(void *bitmap, int32_t flags, bitmaplockinfo *lock);
void UnlockBitMapPixels(bitmaplockinfo *lock);

// 0 for a NULL bitmap and for ids nobody answers.
long QueryBitMapAttr(const bitmapinfo *bitmap, int32_t id);
// For plug-ins: 0 width, 1 height of a data handle (the adapter answers when it owns bitmaps).
long GetBitMapDataSize(void *handle, int32_t attribute);
void *GetBitMapHandle(const bitmapinfo *bitmap);
// Marks a hardware bitmap as carrying its own transparency before it is drawn into.
void SetVideoBitMapTransparent(bitmapinfo *bitmap, intptr_t argument);
// Attributes of a software buffer that the platform layer answers: 13 row length in pixels, 21 pixel
// format, 23 pixel address; 0 for any other number or a bitmap that is not a software buffer.
long GetPlatformBitMapAttr(const bitmapinfo *bitmap, int32_t attribute);

// A colour for an adapter with the inverted alpha convention (always with force): no alpha bits give
// alpha 0xFF, other alpha bytes are inverted. Otherwise unchanged.
uint32_t ToAdapterColor(uint32_t colour, int32_t force);
// 0xRRGGBB of the locked pixel (x, y) for formats 0-13, else 0.
uint32_t ReadLockedPixel(const bitmaplockinfo *lock, int32_t x, int32_t y);

}  // namespace qv
