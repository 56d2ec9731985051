// Anim layers of the layers library: CreateLayer with "frames" makes a blank anim that lives with its
// layer, and ModifyLayerFrames changes the frames of the anim a layer shows, on a copy of its own when the
// anim is still the script's or another layer shows it too.
#include <initializer_list>

#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "images/brush.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "media/anim/animobjects.h"
#include "scene/layerredraw.h"
#include "scene/library/layersinternal.h"

namespace qv {

int32_t CreateAnimLayer(vmstateinfo *vm, int32_t x, int32_t y, int32_t width, int32_t height, int32_t frames,
                        uint32_t colour, int32_t mask, int32_t alpha, int32_t clear) {
    auto *list = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(frames), 1));
    if (!list) return ERR_MEM;
    int32_t error = 0, made = 0;
    for (; made < frames && !error; made++)
        error = MakeBlankFrame(width, height, colour, mask, alpha, clear, &list[made]);
    animinfo *anim = nullptr;
    qvidinfo id{0, &id};
    if (!error)
        error = CreateAnimRecord(&id, width, height, list, frames, mask ? BLANK_TRANSPARENT : -1, alpha, 0, 0,
                                 &anim);
    if (error) {
        for (int32_t i = 0; i < made; i++)
            FreeBitMapTriple(list[i].image, list[i].mask, list[i].alpha);
        FreeMemory(list);
        return error;
    }
    if ((error = InsertAnimLayer(vm, &anim->header.id, x, y, 0))) {
        DisposeAnim(vm, &anim->header.id, 0);
        return error;
    }
    // The anim is the layer's alone: it goes when the layer goes.
    anim->delayedfree = 1;
    return 0;
}

int32_t ChangeAnimLayerFrames(vmstateinfo *vm, qvLayer *layer, int32_t count, int32_t position) {
    animinfo *anim = nullptr;
    if (int32_t error = FindAnim(vm, &layer->id, &anim, FINDANIM_FREED)) return error;
    if (anim->fromdisk) return ERR_ANIMDISK;
    if (!anim->delayedfree || IsObjectUsedByLayer(LAYER_ANIM, &layer->id, layer, nullptr, nullptr)) {
        qvidinfo id{0, &id};
        animinfo *copy = nullptr;
        if (int32_t error = CloneAnim(vm, anim, &id, &copy)) return error;
        copy->delayedfree = 1;
        layer->id = copy->header.id;
        anim = copy;
    }
    const int32_t shown = layer->base ? layer->base->frame : 0;
    const bitmapinfo *noted = shown >= 0 && shown < anim->framecount ? anim->frames[shown].image : nullptr;
    if (int32_t error = ResizeAnimFrameList(vm, &layer->id, count, position, 1)) return error;
    int32_t found = -1;
    for (int32_t i = 0; i < anim->framecount && found < 0; i++)
        if (anim->frames[i].image == noted) found = i;
    for (layeriteminfo *item : {layer->base, layer->unscaled, layer->current})
        if (item) item->frame = found < 0 ? 0 : found;
    if (found < 0) RefreshLayer(vm, CurrentOutput(), layer, 0);
    return 0;
}

}  // namespace qv
