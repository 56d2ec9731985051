// Text objects: a text rendered once into a picture and kept, so that scripts show it many times, scale
// and turn it, and insert it as a layer; finding one with copy-on-write towards the layers that show it,
// duplicating, freeing late while layers still show it, showing it, and the edge picture of text layers.
// Script thread only.
#pragma once
#include <cstdint>

#include "draw/text/textlayers.h"
#include "graphics/displayoptions.h"
#include "kernel/objects.h"
#include "kernel/objecttypes.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct qvLayer;
struct layeriteminfo;

struct textobjectinfo {
    objectheaderinfo header;  // type TEXTOBJECT
    textobjectinfo *next;
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t width, height;
    int32_t basewidth, baseheight;  // the size when it was made
    int32_t xoffset, yoffset;       // the picture's corner relative to the text origin, <= 0
    int32_t lockcount;
    int32_t freed;        // freed by the script (or a copy private to layers) while layers show it
    textlayerinfo *text;  // the object's own copy of the item that rendered it
    transforminfo transform;
    int32_t targetwidth, targetheight;  // 0: the base size
    double angle;
};

extern textobjectinfo *TextObjectList;

// Flags of FindTextObject.
enum : int32_t {
    FINDTEXT_MODIFY = 1,    // the caller changes it: locked ones fail, layers keep a private copy
    FINDTEXT_FREED = 2,     // freed-flagged ones are found too
    FINDTEXT_NODETACH = 4,  // with FINDTEXT_MODIFY: the layers keep showing the object itself
};

// 0, ERR_FINDARRAY (automatic id), ERR_FINDTEXTOBJECT (a number) or ERR_LOCKEDOBJ; copy errors pass.
int32_t FindTextObject(vmstateinfo *vm, const qvidinfo *id, textobjectinfo **out, int32_t flags);
// A complete copy appended under id; an automatic id (any handle) becomes the copy's own address. 0 or
// ERR_MEM.
int32_t DuplicateTextObject(vmstateinfo *vm, textobjectinfo *source, qvidinfo *id);
// Frees every freed-flagged object that no layer uses any more.
void FreeOrphanedTextObjects(vmstateinfo *vm);
void FreeTextObjectContents(vmstateinfo *vm, textobjectinfo *object);
// Renders the item into a new object appended under id: a handle (automatic) becomes the object's address,
// a number first frees the object of that number.
int32_t CreateTextObjectFrom(vmstateinfo *vm, qvidinfo *id, textiteminfo *item, int32_t raw);
// The script frees it: marked freed while layers show it, else unlinked and freed.
int32_t DeleteTextObject(vmstateinfo *vm, const qvidinfo *id, int32_t missingok);
void FreeAllTextObjects(vmstateinfo *vm);

// Inserts a layer of type TEXTOBJECT showing the object. 0 or an error.
int32_t InsertTextObjectLayer(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t width,
                              int32_t height, int32_t lx, int32_t ly, int32_t lw, int32_t lh,
                              const transforminfo *T, displayoptionsinfo *O, int32_t position, int32_t flags);
// Flags of DisplayTextObjectAt.
enum : int32_t { SHOWTEXT_NODRAW = 1, SHOWTEXT_LAYERONLY = 4, SHOWTEXT_ATPOSITION = 8 };
// Shows the object at x, y: inserted as a layer with layers on, else drawn. optindex: the script's
// options table (0 none), read when T is NULL.
int32_t DisplayTextObjectAt(vmstateinfo *vm, int32_t position, const qvidinfo *id, int32_t x, int32_t y,
                            const transforminfo *T, int32_t optindex, int32_t flags);
// The edge picture of a text layer's item in colour c and size s: W = w + 2s + 1, H = h + 2s + 1 with the
// item at (s, s). 0, ERR_BITMAP, ERR_ALLOCALPHA, ERR_ALLOCMASK or ERR_MEM with nothing left allocated.
int32_t RenderTextLayerEdge(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, uint32_t c, int32_t s,
                            int32_t *x, int32_t *y, int32_t *width, int32_t *height, bitmapinfo **bitmap,
                            bitmapinfo **mask, bitmapinfo **alpha);
// The layer type table's edge builder of text layers: 1 when the edge cache was built.
int32_t BuildTextLayerEdge(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item);
// Renders the object again at its transform, replacing its picture. 0 or an error (the old one stays).
int32_t RerenderTextObject(vmstateinfo *vm, textobjectinfo *object);
// Registers the TEXTOBJECT layer type and the edge builder of the text layer types.
void RegisterTextObjectLayerType();

}  // namespace qv
