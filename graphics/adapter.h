// The display-adapter seam of the graphics core: the operation table that a display-adapter plug-in
// fills, in plain C layout, and the calls through it. With no adapter installed every bitmap is a software
// buffer (graphics/pixelbuffer.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "graphics/pixelbuffer.h"

namespace qv {

struct bitmapinfo;

extern "C" {

// One entry of an adapter tag list (16 bytes); a tag of 0 ends the list.
struct adaptertaginfo {
    int32_t tag;
    int32_t pad;
    int64_t value;
};

// What the adapter's LockBitMap reports of a locked bitmap.
struct adapterlockinfo {
    void *pixels;
    int32_t rowstride;
    int32_t width;
    int32_t height;
};

// The rectangle block of BltBitMap, zero-filled before use. Blits onto displays use the reserved fields.
struct blitinfo {
    int32_t sourcex, sourcey, targetx, targety, width, height;
    intptr_t reserved1[2];
    void *mask;   // the adapter handle of a mask bitmap, or NULL
    void *alpha;  // the adapter handle of an alpha bitmap, or NULL
    intptr_t reserved2[4];
};

// Extra data of a display blit (plug-in interface): a 32-byte block the adapter gets a copy of, 16 more
// bytes and a value.
struct blitextrainfo {
    const void *data;  // 32 bytes, or NULL
    uint8_t bytes[16];
    int32_t value;
};

// The record of BltBitMap onto a display window (plug-in interface, 88 bytes on 64-bit systems).
struct displayblitinfo {
    int32_t sourcex, sourcey, targetx, targety, width, height;
    int32_t scaledwidth, scaledheight;
    int32_t smooth;  // the display's smooth-scale setting
    void *mask;      // adapter handles, or NULL
    void *alpha;
    void *extradata;  // a copy of the extra record's 32 bytes, or NULL
    uint8_t extrabytes[16];
    int32_t extravalue;  // -1 without an extra record
};

// The adapter interface: the calling convention, the capability words and the operation slots in the
// interface's fixed order. A plug-in leaves the slots it does not offer NULL. Requester adapters and timer
// adapters use the same table.
struct displayadapterinfo {
    int32_t callconv;  // ADAPTER_CALLCONV_FOREIGN: entry points cannot be called on this platform
    // ADAPTERF_* bits: the first capability byte, then the second; requester adapters: REQADAPTER_* bits.
    uint32_t flags;
    uint32_t blitcaps;    // BLITCAP_* bits
    uint32_t drawcaps;    // DRAWCAP_* bits: what the adapter does itself with video bitmaps
    int32_t pixelformat;  // the adapter's pixel format, 0-13; also the format of new software buffers
    const char *name;     // the plug-in's name, or NULL

    // Events. 0 or an error code; ForceEventLoopIteration: non-zero when the adapter did the iteration.
    int32_t (*HandleEvents)(intptr_t reserved);
    int32_t (*WaitEvents)(intptr_t reserved);
    int32_t (*ForceEventLoopIteration)(intptr_t reserved);
    // Waits ms milliseconds while handling events: 0, ERR_USERABORT on a quit, or an error code.
    int32_t (*Sleep)(void *vm, int32_t ms);
    // Waits for the window's next refresh; tag 1: the script's frame value.
    int32_t (*VWait)(void *handle, const adaptertaginfo *tags);

    // Windows. flags: the adapter display flags of the display.
    int32_t (*DetermineBorderSizes)(uint32_t flags, int32_t *left, int32_t *right, int32_t *top,
                                    int32_t *bottom);
    // The window's handle, or NULL.
    void *(*OpenDisplay)(const char *title, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t flags, const adaptertaginfo *tags);
    int32_t (*CloseDisplay)(void *handle);
    // Called after the background buffers of the display whose window is handle were reallocated: (handle,
    // width, height, 0, 0). 0 or an error code.
    int32_t (*ChangeBufferSize)(void *handle, int32_t width, int32_t height, intptr_t reserved1,
                                intptr_t reserved2);
    int32_t (*ShowHideDisplay)(void *handle, int32_t show);
    int32_t (*SizeMoveDisplay)(void *handle, int32_t x, int32_t y, int32_t width, int32_t height,
                               int32_t flags, intptr_t reserved);
    int32_t (*SetDisplayTitle)(void *handle, const char *title);
    int32_t (*ActivateDisplay)(void *handle, int32_t flags);
    int32_t (*SetDisplayAttributes)(void *handle, const adaptertaginfo *tags);

    // Pointers. CreatePointer: width x height 0xAARRGGBB pixels; NULL on failure.
    void *(*CreatePointer)(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx, int32_t hoty,
                           intptr_t reserved);
    void (*FreePointer)(void *pointer);
    int32_t (*SetPointer)(void *handle, int32_t kind, void *pointer);
    int32_t (*ShowHidePointer)(void *handle, int32_t show);
    int32_t (*MovePointer)(void *handle, int32_t x, int32_t y);
    int32_t (*GetMousePos)(void *handle, int32_t *x, int32_t *y);
    uint32_t (*GetQualifiers)(void *handle);

    // Drawing. flags: BLTF_* bits (onto display windows DISPBLTF_* bits, info then a displayblitinfo).
    // Returns 0 on success.
    int32_t (*BltBitMap)(void *source, void *target, const blitinfo *info, uint32_t flags,
                         const adaptertaginfo *tags);
    // Colours are 0xAARRGGBB (onto display windows in the adapter's pixel format); flags: ADAPTERDRAW_*.
    int32_t (*RectFill)(void *handle, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                        uint32_t flags, const adaptertaginfo *tags);
    int32_t (*WritePixel)(void *handle, int32_t x, int32_t y, uint32_t colour, uint32_t flags,
                          const adaptertaginfo *tags);
    int32_t (*Line)(void *handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                    uint32_t flags, const adaptertaginfo *tags);

    // Monitors (offered when flags has ADAPTERF_MONITORINFO). Type 0: *array gets {x, y, width, height}
    // entries of 16 bytes ended by one whose width or height is 0; type 1: {width, height, depth} entries
    // of 12 bytes ended likewise. Both are returned through FreeMonitorInfo. 0 or an error code.
    int32_t (*GetMonitorInfo)(int32_t type, int32_t monitor, void **array, intptr_t reserved);
    void (*FreeMonitorInfo)(int32_t type, void *array);
    // width x height 0xAARRGGBB pixels of the window's area, NULL on failure; given back through
    // FreeGrabScreenPixels.
    void *(*GrabScreenPixels)(void *handle, int32_t x, int32_t y, int32_t width, int32_t height,
                              intptr_t reserved1, intptr_t reserved2);
    void (*FreeGrabScreenPixels)(void *pixels);
    // Runs the script's main loop (mainloop (userdata)) inside the adapter's own; its result. Called with
    // (vm, mainloop, vm, 0, 0).
    int32_t (*AdapterMainLoop)(void *vm, int32_t (*mainloop)(void *userdata), void *userdata, int32_t,
                               int32_t);
    // Hardware double buffering of the window.
    int32_t (*BeginDoubleBuffer)(void *handle, const adaptertaginfo *tags);
    int32_t (*EndDoubleBuffer)(void *handle);
    int32_t (*Flip)(void *handle, const adaptertaginfo *tags);
    // Clears the window; non-zero when done.
    int32_t (*Cls)(void *handle, uint32_t colour);

    // Video (hardware) bitmaps.
    void *(*AllocVideoBitMap)(int32_t width, int32_t height, int32_t flags, const adaptertaginfo *tags);
    void (*FreeVideoBitMap)(void *handle);
    // The pixels of a video bitmap, rows of its full width, in the format the adapter reports through tag 2
    // (the address of an int32_t) and with the alpha flag it reports through tag 1 (likewise); NULL on
    // failure. The memory stays the adapter's until FreeVideoPixels.
    void *(*ReadVideoPixels)(void *handle, const adaptertaginfo *tags);
    void (*FreeVideoPixels)(void *pixels);
    int32_t (*DoVideoBitMapMethod)(void *handle, int32_t method, int32_t value, intptr_t argument);
    // Bitmaps of every kind (0 pixels, 1 alpha, 2 mask) when the adapter owns them. Tags: 1 friend
    // bitmap's handle, 2 caller memory to wrap, 3 its bytes per row.
    void *(*AllocBitMap)(int32_t kind, int32_t width, int32_t height, int32_t clear,
                         const adaptertaginfo *tags);
    void (*FreeBitMap)(void *handle);
    // Returns a lock handle, NULL on failure.
    void *(*LockBitMap)(void *handle, int32_t readonly, adapterlockinfo *lock, void *reserved);
    void (*UnLockBitMap)(void *lock);
    // Attributes 0 width, 1 height, 2 bytes per row.
    intptr_t (*GetBitMapAttr)(void *handle, int32_t attribute, void *reserved);

    // Timer adapters: calls callback (userdata) every ms milliseconds; a handle or NULL.
    void *(*RegisterTimer)(int32_t ms, void (*callback)(void *userdata), void *userdata);
    void (*FreeTimer)(void *timer);

    // Requester adapters. handle: the window the requester belongs to, or NULL. Each returns 0 or an error
    // code; what FileRequest, PathRequest, StringRequest and FontRequest return through their out pointer
    // is given back with FreeRequest. Tag lists: 1 the caller's value, 2-4 optional texts and values.
    int32_t (*SystemRequest)(void *handle, const char *title, const char *text, uint32_t flags,
                             int32_t *choice, const adaptertaginfo *tags);
    // mode 0 open, 1 multi-selection, 2 save; *list: NUL-terminated paths ended by an empty one, NULL when
    // cancelled.
    int32_t (*FileRequest)(void *handle, const char *title, int32_t mode, char **list,
                           const adaptertaginfo *tags);
    int32_t (*PathRequest)(void *handle, const char *title, int32_t save, char **path,
                           const adaptertaginfo *tags);
    int32_t (*StringRequest)(void *handle, const char *title, const char *text, uint32_t flags, char **result,
                             const adaptertaginfo *tags);
    // choices: NUL-terminated texts ended by an empty one; *index -1 when cancelled.
    int32_t (*ListRequest)(void *handle, const char *title, const char *text, const char *choices,
                           intptr_t reserved, int32_t *index, const adaptertaginfo *tags);
    // *description: "family|size|colour"; *flags: weight, slant and style bits.
    int32_t (*FontRequest)(void *handle, const char *title, intptr_t reserved, char **description,
                           uint32_t *flags, const adaptertaginfo *tags);
    int32_t (*ColorRequest)(void *handle, const char *title, intptr_t reserved, int32_t *colour,
                            const adaptertaginfo *tags);
    void (*FreeRequest)(void *data);
};

}  // extern "C"

static_assert(std::is_standard_layout_v<displayadapterinfo> && sizeof(adaptertaginfo) == 16);
static_assert(offsetof(blitinfo, mask) == 40 || sizeof(void *) != 8);
static_assert(sizeof(void *) != 8 ||
              (offsetof(displayblitinfo, mask) == 40 && offsetof(displayblitinfo, extradata) == 56 &&
               offsetof(displayblitinfo, extravalue) == 80 && sizeof(displayblitinfo) == 88));

enum : int32_t { ADAPTER_CALLCONV_FOREIGN = 2 };

enum : uint32_t {
    ADAPTERF_DISPLAYVIDEOBITMAPS = 0x2,  // video bitmaps belong to a display
    ADAPTERF_SOFTWAREFALLBACK = 0x4,
    ADAPTERF_SCALEDBLIT = 0x8,     // BltBitMap onto a window scales itself
    ADAPTERF_VIDEOBITMAPS = 0x10,  // offers hardware bitmaps
    ADAPTERF_OWNSBITMAPS = 0x20,   // owns all bitmaps
    ADAPTERF_DOUBLEBUFFER = 0x40,
    ADAPTERF_INVERTEDALPHA = 0x80,  // alpha 0 is opaque
    // The second capability byte:
    ADAPTERF_SLEEP = 0x100,        // Sleep waits
    ADAPTERF_VWAIT = 0x200,        // VWait paces windows
    ADAPTERF_MONITORINFO = 0x400,  // offers monitor information
    ADAPTERF_GRABSCREEN = 0x800,   // GrabScreenPixels grabs
    ADAPTERF_DRAWHIDDEN = 0x1000,  // draws into windows that are not open (hidden)
};

// Flags of BltBitMap onto a display window.
enum : uint32_t { DISPBLTF_SOURCEVIDEO = 0x1, DISPBLTF_SCRATCH = 0x20 };

// The requesters a requester adapter offers (its flags word).
enum : uint32_t {
    REQADAPTER_SYSTEM = 0x2,
    REQADAPTER_FILE = 0x4,
    REQADAPTER_PATH = 0x8,
    REQADAPTER_STRING = 0x10,
    REQADAPTER_LIST = 0x20,
    REQADAPTER_FONT = 0x40,
    REQADAPTER_COLOR = 0x80,
};

enum : uint32_t {
    BLITCAP_PLAIN = 0x1,
    BLITCAP_MASKED = 0x2,
    BLITCAP_ALPHA = 0x4,
    BLITCAP_RECTFILL = 0x8,
    BLITCAP_WRITEPIXEL = 0x10,
    BLITCAP_LINE = 0x20,
};

// Flags of BltBitMap.
enum : uint32_t {
    BLTF_SOURCEVIDEO = 0x1,     // the source is a hardware bitmap (plain copies only)
    BLTF_TARGETSOFTWARE = 0x2,  // the target is not a hardware bitmap of a video-capable adapter
    BLTF_TARGETVIDEO = 0x4,     // the target is a hardware bitmap and the adapter offers them
    BLTF_OPAQUE = 0x8,          // plain copies: an opaque video source, or a target selected in combo mode
    BLTF_PLANEOUTPUT = 0x10,    // the target is the output selected in mask or alpha-channel mode
};

// Flags of RectFill, WritePixel and Line.
enum : uint32_t {
    ADAPTERDRAW_SOFTWARE = 1,    // the target is not a hardware bitmap of a video-capable adapter
    ADAPTERDRAW_VIDEO = 2,       // the target is a hardware bitmap and the adapter offers them
    ADAPTERDRAW_VIDEOPLANE = 6,  // a hardware target selected as output in mask or alpha-channel mode
};

// Installs the adapter's table (NULL uninstalls); the table must outlive its installation. Its pixel
// format becomes the format of new software buffers. Plug-ins install themselves through the display
// library's SetDisplayAdapter (display/library/pluginhooks.h), which calls this; tests of the graphics
// core install their fakes here directly.
void InstallDisplayAdapter(const displayadapterinfo *adapter);
void UninstallDisplayAdapter();

// The installed adapter or NULL.
const displayadapterinfo *GetDisplayAdapter();
// The installed adapter's pixel format, -1 without one.
int32_t GetAdapterPixelFormat();

bool AdapterOwnsBitMaps();
bool AdapterOffersVideoBitMaps();

// The subset of the request bits that the adapter supports for video bitmaps: 8 from ADAPTERF_VIDEOBITMAPS,
// 0x20 from ADAPTERF_DISPLAYVIDEOBITMAPS, 4, 0x10, 0x40, 0x80, 0x200, 0x400 from drawing capabilities
// 0x1, 0x2, 0x4, 0x8, 0x10, 0x20. 0 without an adapter.
uint32_t MapAdapterDrawCaps(uint32_t request);

// Calls into the installed adapter. Without an adapter, without the slot, or for an adapter of the foreign
// calling convention they do nothing and give 0, which callers treat as a failed call.
void *AdapterAllocBitMap(int32_t kind, int32_t width, int32_t height, int32_t clear,
                         const adaptertaginfo *tags);
void AdapterFreeBitMap(void *handle);
void *AdapterLockBitMap(void *handle, int32_t readonly, adapterlockinfo *lock);
void AdapterUnLockBitMap(void *lock);
intptr_t AdapterGetBitMapAttr(void *handle, int32_t attribute);
// The adapter's result (0 on success), or -1 when it could not be called.
int32_t AdapterBltBitMap(void *source, void *target, const blitinfo *info, uint32_t flags);
int32_t AdapterRectFill(void *handle, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                        uint32_t flags);
int32_t AdapterWritePixel(void *handle, int32_t x, int32_t y, uint32_t colour, uint32_t flags);
int32_t AdapterLine(void *handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                    uint32_t flags);
void AdapterFreeVideoBitMap(void *handle);
int32_t AdapterDoVideoBitMapMethod(void *handle, int32_t method, int32_t value, intptr_t argument);
// The adapter's ReadVideoPixels with the alpha flag and pixel format it reports (-1 when it names none);
// NULL when it fails or cannot be called. AdapterFreeVideoPixels gives them back.
void *AdapterReadVideoPixels(void *handle, int32_t *hasalpha, int32_t *format);
void AdapterFreeVideoPixels(void *pixels);
// The adapter's pixels as a lock that LoadPixel reads: rows of rowpixels; bytes per pixel 0 for a format
// that is not 0-13.
bitmaplockinfo DescribeVideoPixels(void *pixels, int32_t format, int32_t rowpixels);

// Copies width x height pixels of the video bitmap into the pixel bitmap target (2- or 4-byte pixels),
// converting them from the adapter's format. When the adapter reports alpha, *alphaplane (may be NULL:
// then the plane is made and freed) receives a new alpha plane of width x height holding it; otherwise it
// is set to NULL. 0, ERR_LOCKBMAP, ERR_READVIDEOPIXELS, ERR_WRONGUSAGE (alpha reported in a format without
// an alpha byte, or a size larger than either bitmap) or ERR_ALLOCALPHA.
int32_t ReadAdapterVideoPixels(bitmapinfo *videobitmap, bitmapinfo *target, int32_t width, int32_t height,
                               bitmapinfo **alphaplane);

// The source of a new video bitmap (AllocPixelBitMap with BMF_VIDEO): a source triple or a 0xAARRGGBB
// array, as a copy, a scaled copy or a transformed copy, for a display. The image operations and
// CreateVideoBitMapFromPixels (graphics/videobitmap.h) fill it.
enum : int32_t { VIDEOREQ_COPY = 0, VIDEOREQ_SCALE = 1, VIDEOREQ_TRANSFORM = 2 };
struct displayarrayinfo;
struct videobitmaprequestinfo {
    bitmapinfo *bitmap, *mask, *alpha;  // NULL when pixels are given
    // When set, the source itself: rows of sourcewidth words; allocation flag 1 says they carry alpha.
    const uint32_t *pixels;
    int32_t sourcewidth, sourceheight;
    int32_t smooth;
    int32_t operation;          // VIDEOREQ_*
    double matrix[4];           // VIDEOREQ_TRANSFORM
    displayarrayinfo *display;  // NULL: the adapter is not told
};
// Allocation flag of a video bitmap that asks the adapter to scale smoothly.
enum : int32_t { BMF_SMOOTHVIDEO = 16 };
// Allocation flag the adapter receives with a source that is already one of its video bitmaps.
constexpr int32_t BMF_VIDEOSOURCE = 2;

// A hardware bitmap of the adapter, or NULL (also when the source's pixels cannot be composed). The
// adapter's AllocVideoBitMap gets the tag list 6 the display's window handle (when the source names a
// display); 1 the pixels: source->pixels, else the source bitmap's own handle when it is a video bitmap
// (flags gain BMF_VIDEOSOURCE), else a 0xAARRGGBB copy of the source's sourcewidth x sourceheight pixels
// (width x height when 0) with its mask or alpha in the alpha bytes (flags gain BMF_TRANSPARENT when
// either was there); then a scale: 2 smooth, 3 source width, 4 source height; a transform: 2, 3, 5 the
// address of a copy of the matrix, 4. No source: no tags. *converted (may be NULL) is set to 1 when
// BMF_TRANSPARENT was gained and the adapter made the bitmap; otherwise it is left as it was.
void *AllocAdapterVideoBitMap(int32_t width, int32_t height, int32_t flags, int32_t *converted,
                              const videobitmaprequestinfo *source);

}  // namespace qv
