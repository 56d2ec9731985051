// GetAttribute's answers about a layer of the current stack.
#include "draw/text/textlayers.h"
#include "draw/text/textlib.h"
#include "images/bgpic.h"
#include "images/mediarecords.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "records/display.h"
#include "scene/layerstack.h"
#include "scene/library/layersinternal.h"
#include "scene/library/layerslib.h"
#include "scene/library/videolayers.h"

namespace qv {

namespace {

// The numbers are sparse, and two places in LayerAttribute depend on their order: ATTRPAUSED must
// stay the highest, as anything above it is refused, and ATTRFONTASCENDER to ATTRFONTAA (30 to 35)
// is tested as one range.
enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRLAYERS = 6,
    ATTRXPOS = 7,
    ATTRYPOS = 8,
    ATTRTYPE = 9,
    ATTRVISIBLE = 10,
    ATTRNUMFRAMES = 11,
    ATTRCURFRAME = 12,
    ATTRLAYERID = 13,
    ATTRDURATION = 14,
    ATTRPOSITION = 18,
    ATTRFORMAT = 19,
    ATTRFONTASCENDER = 30,
    ATTRFONTAA = 35,
    ATTRTEXT = 36,
    ATTRFRAMEDELAY = 37,
    ATTRGROUP = 62,
    ATTRRAWXPOS = 65,
    ATTRRAWYPOS = 66,
    ATTRRAWWIDTH = 67,
    ATTRRAWHEIGHT = 68,
    ATTRCANSEEK = 72,
    ATTRZPOS = 74,
    ATTRID = 82,
    ATTRPLAYING = 83,
    ATTRPAUSED = 84,
};
constexpr int32_t LAYERTYPE = 22;

// The 1 is the count of values pushed, which LayerAttribute hands on as its own result.
int Number(vmstateinfo *vm, double value) {
    PushNumber(vm, value);
    return 1;
}

// Tells for which layer types ATTRID may hand out layer->id; for the others it fails with
// ERR_BADLAYERTYPE.
bool ShowsObject(int32_t type) {
    switch (type) {
        case LAYER_BRUSH:
        case LAYER_ANIM:
        case LAYER_TEXTOBJECT:
        case LAYER_BRUSHPART:
        case LAYER_BGPICPART:
        case LAYER_VECTORPATH:
        case LAYER_VIDEO:
            return true;
        default:
            return false;
    }
}

// Returns the number of values pushed or an error code through the same int. The stack is found
// first, then the layer from argument 2, so a bad layer is reported before an unknown attribute.
int LayerAttribute(vmstateinfo *vm, int32_t attribute) {
    bgpicinfo *bgpic = nullptr;
    if (int32_t error = FindQueryStack(&bgpic)) return error;
    qvLayer *layer = nullptr;
    if (int32_t error = GetLayerArg(vm, 2, bgpic, &layer)) return error;
    if (attribute > ATTRPAUSED) return ERR_UNKNOWNATTR;
    // On a layer-scaled display the current item is drawn at the window's size; scripts read the unscaled
    // one, in the display's own size.
    const layeriteminfo *drawn = layer->unscaled ? layer->unscaled : layer->current, *base = layer->base;
    // LAYER_TEXTOBJECT is left out: typedata is read as textlayerinfo for these two types only,
    // and data stays NULL for the rest.
    const bool text = layer->type == LAYER_TEXTOUT || layer->type == LAYER_PRINT;
    const textlayerinfo *data = text ? static_cast<const textlayerinfo *>(base->typedata) : nullptr;
    switch (attribute) {
        case ATTRWIDTH:
            return Number(vm, drawn->drawnwidth);
        case ATTRHEIGHT:
            return Number(vm, drawn->drawnheight);
        case ATTRXPOS:
            return Number(vm, drawn->drawnx);
        case ATTRYPOS:
            return Number(vm, drawn->drawny);
        // Counts the layers of every BGPic in the list, not just those of the queried stack,
        // though argument 2 must still name a layer there.
        case ATTRLAYERS: {
            int32_t count = 0;
            for (const bgpicinfo *b = BGPicList; b; b = b->next)
                count += CountLayers(b);
            return Number(vm, count);
        }
        case ATTRTYPE:
            return Number(vm, layer->type);
        case ATTRVISIBLE:
            return Number(vm, layer->hidden ? 0 : 1);
        case ATTRNUMFRAMES: {
            if (layer->type == LAYER_VIDEO) return VideoLayerAttribute(vm, layer, attribute);
            if (layer->type != LAYER_ANIM) return ERR_BADLAYERTYPE;
            animinfo *anim = nullptr;
            if (int32_t error = FindAnim(&layer->id, &anim, 2)) return error;
            return Number(vm, anim->framecount);
        }
        case ATTRCURFRAME:
        case ATTRFRAMEDELAY: {
            if (layer->type != LAYER_ANIM) return ERR_NOANMLAYER;
            // Frames are stored from 0 and reported from 1, so a stored frame 0 answers 1.
            if (attribute == ATTRCURFRAME) return Number(vm, base->frame + 1);
            animinfo *anim = nullptr;
            if (int32_t error = FindAnim(&layer->id, &anim, 2)) return error;
            return Number(vm, GetAnimFrameDelay(anim, base->frame));
        }
        // Both give the layer's place in its stack, counted from 1 at the bottom.
        case ATTRLAYERID:
        case ATTRZPOS:
            return Number(vm, GetLayerIndex(bgpic, layer));
        case ATTRDURATION:
        case ATTRPOSITION:
        case ATTRFORMAT:
        case ATTRCANSEEK:
        case ATTRPLAYING:
        case ATTRPAUSED:
            if (layer->type != LAYER_VIDEO) return ERR_BADLAYERTYPE;
            return VideoLayerAttribute(vm, layer, attribute);
        case ATTRTEXT:
            if (!text) return ERR_NOTXTLAYER;
            // A text layer without text answers an empty string, not an error.
            PushString(vm, data && data->item.text ? data->item.text : "");
            return 1;
        case ATTRGROUP:
            PushString(vm, "");
            return 1;
        // The raw values come from the base item, from which the unscaled and display items are
        // made, so the layer's transform does not show in them.
        case ATTRRAWXPOS:
            return Number(vm, base->x);
        case ATTRRAWYPOS:
            return Number(vm, base->y);
        case ATTRRAWWIDTH:
            return Number(vm, base->basewidth);
        case ATTRRAWHEIGHT:
            return Number(vm, base->baseheight);
        case ATTRID:
            if (!ShowsObject(layer->type)) return ERR_BADLAYERTYPE;
            return PushObjectID(vm, &layer->id);
        default:
            break;
    }
    // Font attributes have no case above and arrive here through the default. A layer without a
    // font, or a negative result from PushFontAttribute, ends as ERR_UNKNOWNATTR.
    if (attribute >= ATTRFONTASCENDER && attribute <= ATTRFONTAA) {
        if (!text) return ERR_NOTXTLAYER;
        const int n = data && data->item.font ? PushFontAttribute(vm, data->item.font, attribute) : -1;
        return n < 0 ? ERR_UNKNOWNATTR : n;
    }
    return ERR_UNKNOWNATTR;
}

}  // namespace

// The entry for LAYERTYPE is taken out first, so a repeated call does not register LayerAttribute
// twice.
int AddLayerAttributeAnswer() {
    RemoveLayerAttributeAnswer();
    return AddAttributeAnswer(LAYERTYPE, LayerAttribute, 0);
}

void RemoveLayerAttributeAnswer() {
    RemoveAttributeAnswer(LAYERTYPE);
}

}  // namespace qv
