// The style keys of TEXTOUT and PRINT layers: read into a copy of the layer's text, which then makes the
// layer again at its stack position, and reported back in the same vocabulary.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

#include "draw/text/textlayers.h"
#include "draw/text/textlib.h"
#include "draw/text/textrender.h"
#include "draw/text/textsettings.h"
#include "graphics/coordinates.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/layerrecords.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/library/layersinternal.h"

namespace qv {

namespace {

constexpr int32_t kMaxLayerTabs = 31;

bool IsTextLayerType(int32_t type) {
    return type == LAYER_TEXTOUT || type == LAYER_PRINT;
}

// A symbolic position (within its window) of those given.
bool IsOneOf(int32_t value, std::initializer_list<int32_t> bases) {
    for (int32_t base : bases)
        if (value > base - 5000 && value < base + 5000) return true;
    return false;
}

// The text a layer that becomes a text layer starts from: its own when it shows text, else the current
// text settings; a new PRINT layer takes the display's cursor, margins and tab stops.
textlayerinfo *StartText(const qvLayer *layer, int32_t newtype) {
    const bool wastext = IsTextLayerType(layer->type) && layer->base->typedata;
    textiteminfo fresh{};
    const textiteminfo *from = &fresh;
    int32_t raw = 0;
    if (wastext) {
        const auto *old = static_cast<const textlayerinfo *>(layer->base->typedata);
        from = &old->item, raw = old->raw;
    } else {
        const textsettingsinfo *settings = GetTextSettings();
        fresh.style = settings->style;
        fresh.font = settings->font ? settings->font : GetCurrentFont();
        fresh.align = LEFT;
        fresh.encoding = DefaultTextEncoding;
    }
    textlayerinfo *text = MakeTextLayerData(from, raw);
    if (!text) return nullptr;
    const displayarrayinfo *display = CurrentDisplay();
    if (newtype == LAYER_PRINT && layer->type != LAYER_PRINT && display) {
        textiteminfo &item = text->item;
        item.cursorx = display->cursorx, item.cursory = display->cursory;
        item.leftmargin = display->leftmargin, item.wrapwidth = display->rightmargin;
        item.tabcount = std::clamp(display->tabcount, 0, kTextTabStops);
        std::copy(display->tabstops, display->tabstops + item.tabcount, item.tabstops);
    }
    // The layer draws shadow and edge itself: the glyphs are drawn without them.
    text->item.style.style &= ~int32_t(STYLEBIT_SHADOW | STYLEBIT_EDGE);
    return text;
}

// "tabs": a list from index 0 of at most 31 positions, sorted.
int32_t ReadTabs(vmstateinfo *vm, int t, textiteminfo *item, int32_t *changed) {
    if (!PushTableField(vm, t, "tabs")) return 0;
    const int list = GetStackTop(vm);
    int32_t error = GetValueType(vm, list) == VT_TABLE ? 0 : ERR_TABEXPECTED2;
    int32_t count = 0;
    while (!error) {
        GetTableIndexRaw(vm, list, count);
        const int type = GetValueType(vm, -1);
        if (type == VT_NIL) {
            SetStackTop(vm, -2);
            break;
        }
        if (count >= kMaxLayerTabs) {
            error = ERR_INTERNAL;
        } else if (!IsNumber(vm, -1)) {
            error = ERR_NUMTABLEARG;
        } else {
            item->tabstops[count++] = TruncateSaturated(GetNumberValue(vm, -1));
        }
        SetStackTop(vm, -2);
    }
    SetStackTop(vm, -2);
    if (error) {
        SetErrorString("tabs");
        return error;
    }
    std::sort(item->tabstops, item->tabstops + count);
    item->tabcount = count;
    *changed = 1;
    return 0;
}

// "fontsize", "font", "fontengine", "fontcache": the font opened again through the font cache, each
// missing value taken from the layer's present font.
int32_t ReadFont(vmstateinfo *vm, int t, textiteminfo *item, int32_t *changed) {
    fontinfo *current = item->font ? item->font : GetCurrentFont();
    if (!current) return ERR_WRONGUSAGE;
    int32_t size = current->size, engine = current->kind == FONTKIND_INBUILT ? 4 : 0, cache = 1;
    int sizegiven = 0, enginegiven = 0, namegiven = 0, linked = 0;
    GetTableFieldInt(vm, t, "fontsize", &size, &sizegiven);
    GetTableFieldInt(vm, t, "fontengine", &engine, &enginegiven);
    GetTableFieldInt(vm, t, "fontcache", &cache, nullptr);
    char *name = nullptr;
    GetTableFieldStringCopy(vm, t, "font", 2, &linked, &name, nullptr, &namegiven);
    if (!sizegiven && !enginegiven && !namegiven) return 0;
    if (namegiven && !name) return ERR_MEM;
    const char *own = current->requestedname[0] ? current->requestedname : current->name;
    fontinfo *font = nullptr;
    const int32_t error =
        OpenFontCached(name ? name : own, size, engine, cache, current->usepoints, name ? linked : 0, &font);
    FreeMemory(name);
    if (error) return error;
    item->font = font;
    *changed = 1;
    return 0;
}

// "text" replaces the text (with its own copy).
int32_t ReadText(vmstateinfo *vm, int t, textiteminfo *item, int *found) {
    char *copy = nullptr;
    size_t length = 0;
    GetTableFieldStringCopy(vm, t, "text", 0, nullptr, &copy, &length, found);
    if (!*found) return 0;
    if (!copy) return ERR_MEM;
    char *text = new (std::nothrow) char[length + 1];
    if (text) {
        std::memcpy(text, copy, length);
        text[length] = 0;
    }
    FreeMemory(copy);
    if (!text) return ERR_MEM;
    delete[] item->text;
    item->text = text;
    return 0;
}

int32_t ReadKeys(vmstateinfo *vm, int t, const qvLayer *layer, int32_t newtype, textlayerinfo *text,
                 textlayerreadinfo *r) {
    textiteminfo &item = text->item;
    int32_t changed = 0;
    auto integer = [&](const char *key, int32_t *to) {
        int found = 0;
        GetTableFieldInt(vm, t, key, to, &found);
        if (found) changed = 1;
        return found;
    };
    int32_t colour = 0;
    if (GetTableFieldColor(vm, t, "color", &colour, nullptr))
        item.style.colour = uint32_t(colour), changed = 1;
    uint32_t style = uint32_t(item.style.style);
    ReadLayerStyleBits(vm, t, "fontstyle", "fontstyleclear", &style, &changed, &r->shadow, &r->border);
    item.style.style = int32_t(style);
    if (integer("encoding", &item.encoding) && (item.encoding < 0 || item.encoding > 1))
        return ERR_WRONGUSAGE;
    if (integer("rightmargin", &item.wrapwidth) && item.wrapwidth < 0) return ERR_WRONGUSAGE;
    if (newtype == LAYER_PRINT) {
        if (integer("leftmargin", &item.leftmargin) && item.leftmargin < 0) return ERR_WRONGUSAGE;
        int32_t cursor = 0;
        if (integer("cursorx", &cursor)) {
            if (IsOneOf(cursor, {CENTER, LEFT, RIGHT})) return ERR_NOCOORDCST;
            item.cursorx = cursor < item.leftmargin || cursor > item.wrapwidth ? item.leftmargin : cursor;
            r->cursorgiven = 1;
        }
        if (integer("cursory", &cursor)) {
            if (IsOneOf(cursor, {CENTER, TOP, BOTTOM})) return ERR_NOCOORDCST;
            item.cursory = cursor;
            r->cursorgiven = 1;
        }
        if (int32_t error = ReadTabs(vm, t, &item, &changed)) return error;
    } else {
        integer("align", &item.align);
    }
    if (int32_t error = ReadFont(vm, t, &item, &changed)) return error;
    int found = 0;
    if (int32_t error = ReadText(vm, t, &item, &found)) return error;
    if (found) changed = 1;
    if (!found && !IsTextLayerType(layer->type)) return ERR_MISSINGPARAMTR;
    ClampTextStyle(&item.style);
    if (changed) {
        // Laid out again from the new values.
        FreeTextItemTables(&item);
        r->itemchanged = 1;
    }
    return 0;
}

}  // namespace

int32_t ReadTextLayerKeys(vmstateinfo *vm, int t, const qvLayer *layer, int32_t newtype,
                          textlayerreadinfo *r) {
    r->text = StartText(layer, newtype);
    if (!r->text) return ERR_MEM;
    if (newtype != layer->type) {
        r->itemchanged = 1;
        // The other kind lays the text out by its own rules (PRINT at the margins and tab stops): the
        // recorded line breaks and tab stops do not hold for it.
        FreeTextItemTables(&r->text->item);
    }
    return ReadKeys(vm, t, layer, newtype, r->text, r);
}

void FreeTextLayerRead(textlayerreadinfo *r) {
    FreeTextLayerData(r->text);
    r->text = nullptr;
}

int32_t RecreateTextLayer(vmstateinfo *vm, int32_t position, int32_t type, const textlayerreadinfo *r,
                          int32_t x, int32_t y, const transforminfo *T, displayoptionsinfo *O) {
    textiteminfo item = r->text->item;
    item.x = type == LAYER_PRINT && r->cursorgiven ? TEXT_ATCURSOR : x;
    item.y = y;
    transforminfo local = *T;
    // The new layer replaces the one at the position (which goes with it) and takes its buttons and clip.
    return RenderText(vm, reinterpret_cast<void *>(intptr_t{position}), nullptr, &item, type, r->text->raw,
                      &local, O, RENDERTEXT_ATPOSITION, nullptr);
}

void PushTextLayerKeys(vmstateinfo *vm, const layeriteminfo *base) {
    const auto *text = static_cast<const textlayerinfo *>(base->typedata);
    if (!text) return;
    const textiteminfo &item = text->item;
    SetTableFieldUInt(vm, "color", item.style.colour);
    SetTableFieldUInt(vm, "fontstyle", LayerStyleBitsForTable(uint32_t(item.style.style)));
    SetTableFieldInt(vm, "align", item.align);
    SetTableFieldInt(vm, "leftmargin", item.leftmargin);
    SetTableFieldInt(vm, "rightmargin", item.wrapwidth);
    SetTableFieldInt(vm, "encoding", item.encoding);
    SetTableFieldString(vm, "text", item.text ? item.text : "");
    if (const fontinfo *font = item.font) {
        SetTableFieldInt(vm, "fontsize", font->size);
        SetTableFieldString(vm, "font", font->requestedname[0] ? font->requestedname : font->name);
    }
}

}  // namespace qv
