// The brush record as the graphics core and the libraries above it read it, and the one way the graphics
// core finds a brush: through the operation the brush store installs. Without the store a plain walk of
// BrushList answers (what graphics tests that list their own records rely on).
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct imagesourceinfo;
struct displayarrayinfo;

inline constexpr int32_t BRUSH = 3;

// Brush kinds.
enum : int32_t { BRUSHKIND_RASTER = 0, BRUSHKIND_VECTOR = 1 };
// Flags of FindBrush.
enum : int32_t {
    FINDBRUSH_MODIFY = 1,       // the caller changes it: locked or held ones are refused, layers get a copy
    FINDBRUSH_FREED = 2,        // records freed while layers still show them count too
    FINDBRUSH_NOCOPY = 4,       // with FINDBRUSH_MODIFY: no copy for the layers
    FINDBRUSH_NOVECTOR = 8,     // ERR_BRUSHTYPE for a vector brush
    FINDBRUSH_HARDWARE = 0x10,  // hardware brushes are allowed (else ERR_QVBRUSH)
};
// Hardware content flags: what a hardware bitmap carries instead of a mask or alpha channel.
enum : int32_t { BRUSHHW_MASK = 1, BRUSHHW_ALPHA = 2 };

// One brush. Allocated zero-filled; appended at the tail of BrushList.
struct brushinfo {
    objectheaderinfo header;  // type BRUSH
    brushinfo *next;
    imagesourceinfo *source;  // one reference: vector brushes and pending ones only
    bitmapinfo *bitmap;       // NULL only while pending
    bitmapinfo *mask;         // NULL: none; a set bit is a visible pixel
    bitmapinfo *alpha;        // NULL: none
    int32_t width, height;
    int32_t rowlength;    // pixels per row of the source's pixels
    int32_t lockcount;    // non-zero while an asynchronous drawing object reads it
    int32_t freed;        // freed by the script (or a copy for layers) while layers show it
    int32_t transparent;  // 0xRRGGBB shown through the mask, or -1
    int32_t transformed;  // a vector brush was scaled or transformed
    int32_t kind;         // BRUSHKIND_*
    int32_t cropx, cropy, cropwidth, cropheight;  // pending: the part of the picture to keep
    int32_t hardware;                             // the bitmap is a video bitmap of the display adapter
    int32_t smoothscale;                          // a hardware bitmap is drawn with smooth scaling
    int32_t hwflags;                              // BRUSHHW_*
    qvidinfo displayid;                           // the display a hardware brush was asked for, or zero
    displayarrayinfo *display;                    // the display whose adapter holds the hardware bitmap
    uint32_t *savedpixels;                        // a hardware brush's pixels while its display reopens
    const void *loader;                           // the loader plug-in that decoded the picture, or NULL
    void *vectoritems;                            // paths of a brush made from vector paths, or NULL
    int32_t layerown;  // a layer's own picture, made when it became a drawing target (freed is set too)
};

// The list the store owns; tests of the graphics core may list records of their own.
extern brushinfo *BrushList;

// Installed by the brush store.
struct brushstoreopsinfo {
    // FindBrush as below.
    int32_t (*findbrush)(vmstateinfo *vm, const qvidinfo *id, brushinfo **brush, int32_t flags);
};
// The table must outlive its installation; NULL uninstalls.
void SetBrushStoreOps(const brushstoreopsinfo *ops);

// The error of an id that names no brush: ERR_FINDARRAY for an automatic id, else ERR_FINDBRUSH with the
// number as the error number.
int32_t BrushNotFound(const qvidinfo *id);

// The brush with the id (FINDBRUSH_* flags). ERR_FINDARRAY for an automatic id, ERR_FINDBRUSH with the
// number; with the store also ERR_BRUSHTYPE, ERR_QVBRUSH and ERR_LOCKEDOBJ.
int32_t FindBrush(vmstateinfo *vm, const qvidinfo *id, brushinfo **brush, int32_t flags);

}  // namespace qv
