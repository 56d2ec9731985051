// Layers as targets of an effect: preparing the layer, choosing between drawing straight onto the display
// and drawing into the layer's effect buffer (in-layer mode), the in-layer blits and presentation, and
// giving the layer back its own graphics at the end.
#pragma once
#include <cstdint>

#include "transitions/effect.h"

namespace qv {

struct displayarrayinfo;
struct layeriteminfo;

// Step 8 for layer kinds: the layer numbered by the effect's object id in the output's stack.
int32_t PrepareLayerTarget(effectinfo *effect, displayarrayinfo *display);
// What the layer's current item draws, as the effect's new picture; owned copies for part layers.
int32_t GetEffectLayerBitMaps(effectinfo *effect, qvLayer *layer, bitmapinfo **picture, bitmapinfo **mask,
                              bitmapinfo **alpha, int32_t *width, int32_t *height, int32_t *ownpicture,
                              int32_t *ownmask, int32_t *ownalpha);
// Makes the effect's new picture a copy of its own (of width x height), to draw the emulated BGPic into
// while the layer's own graphics stay untouched: 0 or ERR_BITMAP.
int32_t OwnNewPicture(effectinfo *effect);
// Frees the new picture, mask and alpha that the effect owns and forgets all three.
void DropEffectSources(effectinfo *effect);
// A scroll standing in for a BGPic: its layer's picture (fetched again), composed with that BGPic.
int32_t ComposeScrollLayerPicture(effectinfo *effect);
// Gives the current item the engine's image (and mask or alpha), empty for showing, whole for hiding.
int32_t PrepareInLayerEffect(effectinfo *effect);
// The layer draws its own graphics again; then deferred deletion or hiding.
void RestoreEffectLayer(effectinfo *effect);
// Frees the effect buffers of the layer's items.
void FreeLayerItemImages(qvLayer *layer);
// The BGPic whose stack holds the effect's layer.
bgpicinfo *StackOf(const effectinfo *effect);
// Shadowed, bordered or filtered: an in-layer effect fades such a layer through its presentation.
bool IsDecorated(const qvLayer *layer);

// Flags of BlitEffectRect and PresentEffectStep.
enum : int32_t {
    FXBLIT_COMBINE = 0x1,
    FXBLIT_THROUGH = 0x2,
    FXBLIT_ERASE = 0x4,
    FXBLIT_NOPRESENT = 0x8,
    FXBLIT_NOASYNCCOPY = 0x10,
    FXBLIT_SCALEDPRESENT = 0x20,
    FXBLIT_VISIBLE = 0x40,
    // With FXBLIT_THROUGH: an alpha piece's pixels are copied wherever its alpha is not 0 instead of blended
    // in, for pieces whose alpha goes into the item's cleared alpha plane and is applied by the layer.
    FXBLIT_STENCIL = 0x80,
};

// Uncovers (or with FXBLIT_ERASE hides) a rectangle of the target item's planes from the new picture.
void BlitEffectRect(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *image, bitmapinfo *mask,
                    bitmapinfo *alpha, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sourcewidth,
                    int32_t sourceheight, int32_t targetwidth, int32_t targetheight, bitmapinfo *sourcemask,
                    bitmapinfo *sourcealpha, effectinfo *effect, int32_t flags);
// Shows a rectangle of an in-layer effect at dx, dy of the output.
void PresentEffectStep(effectinfo *effect, bitmapinfo *image, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                       int32_t w, int32_t h, int32_t sourcewidth, int32_t sourceheight, bitmapinfo *mask,
                       bitmapinfo *alpha, int32_t flags);

}  // namespace qv
