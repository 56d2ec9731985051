// The TEXTOUT and PRINT layer types: their items keep the text, and the layer stack's redraw renders it
// again at the new transform through RenderText.
#include "draw/text/textlayers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "draw/text/textobjects.h"
#include "graphics/layerrecords.h"
#include "kernel/errorcodes.h"
#include "scene/layeritems.h"

namespace qv {
namespace {

// A recorded table without entries (a text that never wrapped) stays a table: replayed, it keeps a
// scaled redraw from breaking lines of its own.
int32_t *CopyTable(const int32_t *table, int32_t count) {
    if (!table) return nullptr;
    count = std::max(count, 0);
    auto *copy = new (std::nothrow) int32_t[size_t(std::max(count, 1))]();
    if (copy) std::copy(table, table + count, copy);
    return copy;
}

int32_t RenderTextLayer(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *,
                        const transforminfo *T, int32_t flags) {
    const auto *data = static_cast<const textlayerinfo *>(item->typedata);
    if (!data) return 0;
    // The item's anchor point, scaled already for a display pass; the recorded tables stay the data's.
    textiteminfo text = data->item;
    text.x = item->x;
    text.y = item->y;
    textiteminfo *tables = &static_cast<textlayerinfo *>(item->typedata)->item;
    int32_t error = RenderText(vm, layer, nullptr, &text, layer->type, data->raw, T, nullptr,
                               flags | RENDERTEXT_LAYERITEM, nullptr);
    tables->wraptable = text.wraptable, tables->wrapcount = text.wrapcount;
    tables->tabtable = text.tabtable, tables->tabtablecount = text.tabtablecount;
    return error;
}

const layertypeinfo TextLayerType{RenderTextLayer, CopyTextItem, FreeTextItem, BuildTextLayerEdge};

}  // namespace

void FreeTextLayerData(textlayerinfo *data) {
    if (!data) return;
    delete[] data->item.text;
    FreeTextItemTables(&data->item);
    delete data;
}

textlayerinfo *MakeTextLayerData(const textiteminfo *item, int32_t raw) {
    auto *data = new (std::nothrow) textlayerinfo{*item, raw};
    if (!data) return nullptr;
    data->item.text = nullptr;
    data->item.wraptable = CopyTable(item->wraptable, item->wrapcount);
    data->item.tabtable = CopyTable(item->tabtable, item->tabtablecount);
    const char *text = item->text ? item->text : "";
    size_t length = strlen(text);
    char *own = new (std::nothrow) char[length + 1];
    if (own) memcpy(own, text, length + 1);
    data->item.text = own;
    if (!own || (item->wraptable && !data->item.wraptable) || (item->tabtable && !data->item.tabtable)) {
        FreeTextLayerData(data);
        return nullptr;
    }
    if (!data->item.wraptable) data->item.wrapcount = 0;
    if (!data->item.tabtable) data->item.tabtablecount = 0;
    return data;
}

int32_t CopyTextItem(const layeriteminfo *item, layeriteminfo *copy) {
    const auto *data = static_cast<const textlayerinfo *>(item->typedata);
    copy->typedata = data ? MakeTextLayerData(&data->item, data->raw) : nullptr;
    return data && !copy->typedata ? ERR_MEM : 0;
}

void FreeTextItem(vmstateinfo *, layeriteminfo *item) {
    FreeTextLayerData(static_cast<textlayerinfo *>(item->typedata));
    item->typedata = nullptr;
}

void RegisterTextLayerTypes() {
    RegisterLayerType(LAYER_TEXTOUT, &TextLayerType);
    RegisterLayerType(LAYER_PRINT, &TextLayerType);
}

bool TextLayersRegistered(int32_t kind) {
    return GetLayerType(kind) == &TextLayerType;
}

}  // namespace qv
