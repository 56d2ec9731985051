#include "scene/layerstack.h"

#include <cstring>

#include "display/records.h"
#include "graphics/displayoptions.h"
#include "images/layers_standin.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

void InsertLayer(bgpicinfo *bgpic, qvLayer *layer, int32_t position) {
    qvLayer *below = nullptr;  // the layer the new one goes above; NULL at the bottom
    if (position == 1) {
        below = nullptr;
    } else if (position >= 2) {
        below = GetLayerByIndex(bgpic, position - 1);
        if (!below) below = bgpic->layers.last;
    } else {
        below = bgpic->layers.last;
    }
    qvLayer *above = below ? below->next : bgpic->layers.first;
    layer->prev = below, layer->next = above;
    (below ? below->next : bgpic->layers.first) = layer;
    (above ? above->prev : bgpic->layers.last) = layer;
}

int32_t ResolveInsertPosition(const bgpicinfo *bgpic, displayoptionsinfo *O, int32_t position) {
    if (!O || O->insertpos <= 0) return position;
    const int32_t top = CountLayers(bgpic) + 1;
    if (O->insertpos > top) O->insertpos = top;
    return O->insertpos;
}

int32_t AssignLayerName(bgpicinfo *bgpic, qvLayer *layer, const char *name) {
    const size_t length = strnlen(name, LAYERNAME_MAX + 1);
    if (length > static_cast<size_t>(LAYERNAME_MAX)) return ERR_NAMETOOLONG;
    for (const qvLayer *l = bgpic->layers.first; l; l = l->next)
        if (l->name && CompareNoCase(l->name, name) == 0) return ERR_NAMEUSED;
    auto *copy = static_cast<char *>(AllocateMemory(length + 1, 0));
    if (!copy) return ERR_MEM;
    memcpy(copy, name, length + 1);
    FreeMemory(layer->name);
    layer->name = copy;
    return 0;
}

int32_t FindLayerByName(const bgpicinfo *bgpic, const char *name) {
    int32_t n = 1;
    for (const qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next, n++)
        if (l->name && CompareNoCase(l->name, name) == 0) return n;
    return 0;
}

qvLayer *GetLayerByIndex(const bgpicinfo *bgpic, int32_t n) {
    if (!bgpic || n < 1) return nullptr;
    qvLayer *l = bgpic->layers.first;
    while (l && --n > 0)
        l = l->next;
    return l;
}

int32_t GetLayerIndex(const bgpicinfo *bgpic, const qvLayer *layer) {
    int32_t n = 1;
    for (const qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next, n++)
        if (l == layer) return n;
    return -1;
}

}  // namespace qv
