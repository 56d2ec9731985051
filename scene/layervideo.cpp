#include "scene/layervideo.h"

#include <cstring>

#include "display/displaylist.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"

namespace qv {

namespace {

// The video library registers its stop; without it a layer that goes stops nothing.
videolayerstopfunc VideoStopper = nullptr;
videolayerplayingfunc VideoPlaying = nullptr;

// What a video layer keeps across its frames.
struct keptlayerinfo {
    int32_t hidden, transparency;
    layershadowinfo shadow;
    layerborderinfo border;
    layerfilterinfo filters[LAYERFILTER_COUNT];
    int32_t geometricfilter;
    qvidinfo sourceid;
    const void *video;
    char name[LAYERNAME_MAX + 1];  // the whole name: a cut one would no longer find the layer
    bool named;
};

}  // namespace

void SetVideoLayerStopper(videolayerstopfunc stop) {
    VideoStopper = stop;
}

void SetVideoLayerPlayingQuery(videolayerplayingfunc playing) {
    VideoPlaying = playing;
}

bool IsLayerVideoPlaying(const qvLayer *layer) {
    return VideoPlaying && VideoPlaying(layer);
}

void StopLayerVideo(vmstateinfo *vm, qvLayer *layer) {
    if (VideoStopper && layer->type == LAYER_VIDEO) VideoStopper(vm, layer);
}

int32_t ShowVideoLayerFrame(vmstateinfo *vm, displayarrayinfo *display, qvLayer **inout, bitmapinfo *frame) {
    qvLayer *layer = inout ? *inout : nullptr;
    bgpicinfo *bgpic = layer ? FindBGPicOfLayer(layer) : nullptr;
    if (!display || !bgpic || !frame || layer->type != LAYER_VIDEO || !layer->base) {
        FreePixelBitMap(frame);
        return ERR_WRONGUSAGE;
    }
    // A frame replaces the whole layer record. An effect run as an async-draw object follows the
    // replacement (the layer code tells it) and goes on with the new frame. A synchronous run holds the
    // record and draws from its item: a frame that arrives meanwhile is dropped.
    if (layer->effecttarget && !IsUsedByAsyncDraw(layer)) {
        FreePixelBitMap(frame);
        return 0;
    }
    // The frame is drawn as if the display were its own output with layers on.
    displayarrayinfo *saveddisplay = CurrentDisplay();
    bgpicinfo *savedoutput = CurrentOutput();
    const int32_t savedkind = display->outputkind, savedlayers = display->layers;
    SetCurrentDisplay(display);
    display->outputkind = OUTPUT_DISPLAY;
    display->layers = 1;
    SetCurrentOutput(bgpic);

    keptlayerinfo kept{};
    kept.hidden = layer->hidden, kept.transparency = layer->transparency;
    kept.shadow = layer->shadow, kept.border = layer->border;
    std::memcpy(kept.filters, layer->filters, sizeof kept.filters);
    kept.geometricfilter = layer->geometricfilter;
    kept.sourceid = layer->sourceid, kept.video = layer->video;
    if (layer->name) {
        std::strncpy(kept.name, layer->name, LAYERNAME_MAX);
        kept.named = true;
    }
    const transforminfo T = layer->T;
    const qvidinfo id = layer->id;
    qvLayer *below = layer->prev;
    const int32_t position = GetLayerIndex(bgpic, layer);
    const layeriteminfo *base = layer->base;

    int32_t error = 0;
    auto *item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
    if (!item) {
        FreePixelBitMap(frame);
        error = ERR_MEM;
    } else {
        item->x = base->x, item->y = base->y;
        item->basewidth = base->basewidth, item->baseheight = base->baseheight;
        item->partx = base->partx, item->party = base->party;
        const int32_t flags = ADDLAYER_REPLACE | ADDLAYER_KEEPPOSITIONS | ADDLAYER_KEEPFILTERS |
                              ADDLAYER_CALLERDRAWS | (kept.hidden ? ADDLAYER_HIDDEN : 0);
        error =
            AddStackLayer(vm, bgpic, LAYER_VIDEO, &id, base->x, base->y, base->basewidth, base->baseheight,
                          &T, nullptr, frame, nullptr, nullptr, item, position, flags, nullptr);
    }
    if (!error) {
        qvLayer *made = below ? below->next : bgpic->layers.first;
        made->hidden = kept.hidden, made->transparency = kept.transparency;
        made->shadow = kept.shadow, made->border = kept.border;
        std::memcpy(made->filters, kept.filters, sizeof made->filters);
        made->geometricfilter = kept.geometricfilter;
        made->sourceid = kept.sourceid, made->video = kept.video;
        if (kept.named) {
            const size_t length = std::strlen(kept.name);
            made->name = static_cast<char *>(AllocateMemory(length + 1, 0));
            if (made->name) {
                std::memcpy(made->name, kept.name, length + 1);
            } else {
                error = ERR_MEM;
            }
        }
        *inout = made;
        // While a transition uncovers the new BGPic it alone draws the screen. A layer an effect has
        // uncovered only in part is composed over what lies under it, which the composition buffer need
        // not hold where nothing was composed yet.
        if (!error && display->shownbgpic == bgpic && !display->bgpictransition)
            RefreshLayer(vm, bgpic, made, made->effectprepared ? 0 : 1);
    }
    display->outputkind = savedkind, display->layers = savedlayers;
    SetCurrentDisplay(saveddisplay);
    SetCurrentOutput(savedoutput);
    return error;
}

}  // namespace qv
