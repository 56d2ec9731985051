// Text layers: the text a TEXTOUT or PRINT layer was made from, kept with the layer so that the layer
// stack can draw it again when the layer's transform or the display's scale changes.
#pragma once
#include <cstdint>

#include "draw/text/textrender.h"

namespace qv {

struct layeriteminfo;

// What a text layer item keeps: the item with its own copy of the text and recorded tables, and whether
// the tag language was off.
struct textlayerinfo {
    textiteminfo item;
    int32_t raw;
};

// A copy of the item (its text and tables duplicated) for a layer item, or NULL when out of memory.
textlayerinfo *MakeTextLayerData(const textiteminfo *item, int32_t raw);
// Frees a copy made by MakeTextLayerData (NULL does nothing).
void FreeTextLayerData(textlayerinfo *data);
// Gives copy (a copy of item by value) its own text data. 0 or ERR_MEM (copy's data is then NULL).
int32_t CopyTextItem(const layeriteminfo *item, layeriteminfo *copy);
// Frees the item's text data.
void FreeTextItem(vmstateinfo *vm, layeriteminfo *item);
// Registers the TEXTOUT and PRINT layer types with the layer stack (again: no change).
void RegisterTextLayerTypes();
// Whether the layer stack draws text of this kind again from its text (the types are registered).
bool TextLayersRegistered(int32_t kind);

}  // namespace qv
