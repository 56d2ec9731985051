/*
 * Renders gradients, tiled textures and plain colours into new bitmaps, registers them as brushes
 * or BGPics, and converts gradient settings between script tables and qvgradientinfo. The two
 * script commands check their arguments, delete the object under a given number, render, and hand
 * the bitmap to AddBrush or AddBGPic; if that fails they free it themselves. BGPics also get a
 * fillstyleinfo that describes the fill and is marked rerenderable, while brushes get only the
 * pixels. Both gradient readers end in ReadGradientColors, which restores the script stack through
 * stackscope.
 */
#include "images/fills.h"

#include <cstdio>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/displaysettings.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

// Puts the stack back to where it was when the scope began.
class stackscope {
  public:
    explicit stackscope(vmstateinfo *vm) : vm_(vm), top_(GetStackTop(vm)) {}
    ~stackscope() { SetStackTop(vm_, top_); }
    // A copy would reset the stack a second time, so copying is ruled out.
    stackscope(const stackscope &) = delete;
    stackscope &operator=(const stackscope &) = delete;

  private:
    vmstateinfo *vm_;
    int top_;
};

// A missing field leaves *value as it was, so the caller's default stays.
int32_t ReadFraction(vmstateinfo *vm, int32_t t, const char *key, double *value) {
    double v = 0;
    if (!GetTableFieldNumber(vm, t, key, &v, nullptr)) return 0;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(v >= 0 && v <= 1)) return ERR_WRONGUSAGE;
    *value = v;
    return 0;
}

// Reads colour and position pairs from the table on top of the stack, indexed from 0, up to the
// first nil colour. For {c0, 0, c1, 1} the indices 0 to 3 are read, index 4 is nil and the count
// is 2. It leaves values on the stack on most exits, so the caller must restore the top. Positions
// are not checked for ascending order.
int32_t ReadColorPairs(vmstateinfo *vm, const char *key, qvgradientinfo *g) {
    int32_t count = 0;
    for (;; count++) {
        GetTableIndexRaw(vm, -1, 2 * count);
        if (GetValueType(vm, -1) == VT_NIL) break;
        // Tested only after a further colour was found, so a table with exactly kMaxGradientColors
        // pairs is still accepted.
        if (count == kMaxGradientColors) return ERR_INTERNAL;
        if (!IsNumber(vm, -1)) {
            SetErrorString(key);
            return ERR_NUMTABLEARG;
        }
        uint32_t color = Number32BitView(GetNumberValue(vm, -1));
        // The colour now lies on top of the table, which is why the table is at -2 here and at -1
        // above.
        GetTableIndexRaw(vm, -2, 2 * count + 1);
        if (GetValueType(vm, -1) == VT_NIL) return ERR_MISSINGPARAMTR;
        if (!IsNumber(vm, -1)) {
            SetErrorString(key);
            return ERR_NUMTABLEARG;
        }
        double position = GetNumberValue(vm, -1);
        if (!(position >= 0 && position <= 1)) return ERR_WRONGUSAGE;
        g->colors[count] = {color, position};
        // Drops the colour and the position, so the table is on top again for the next round.
        SetStackTop(vm, -3);
    }
    // A single colour is no gradient. An empty table is accepted and sets numcolors to 0.
    if (count == 1) return ERR_WRONGUSAGE;
    g->numcolors = count;
    return 0;
}

// The default size of a new picture: the current output's base size.
void DefaultSize(int32_t *width, int32_t *height) {
    const bgpicinfo *output = CurrentOutput();
    *width = output ? output->basewidth : 0;
    *height = output ? output->baseheight : 0;
}

// A brush of the rendered bitmap under the id; the bitmap is freed when the brush cannot be added.
int AddBrushOrFree(vmstateinfo *vm, qvidinfo id, bitmapinfo *bitmap, int32_t width, int32_t height) {
    // id is a local copy that AddBrush gets by address, so PushNewId below sees whatever AddBrush
    // left in it.
    if (int32_t error = AddBrush(&id, BRUSHKIND_RASTER, width, height, width, 0, nullptr, bitmap, -1, nullptr,
                                 nullptr, nullptr, nullptr)) {
        FreePixelBitMap(bitmap);
        return error;
    }
    return PushNewId(vm, id);
}

}  // namespace

int32_t ReadGradientColors(vmstateinfo *vm, int32_t t, qvgradientinfo *g, const char *centerxkey,
                           const char *centerykey, const char *balancekey, const char *borderkey,
                           const char *colorskey, int32_t *found) {
    // The pushes below would shift the meaning of a relative index.
    t = AbsoluteIndex(vm, t);
    // Centre, balance and border are looked up for these two styles only, so g->style must be set
    // before the call. For other styles the keys are ignored, even with values out of range.
    if (g->style == GRADIENT_RADIAL || g->style == GRADIENT_CONICAL) {
        const char *keys[] = {centerxkey, centerykey, balancekey, borderkey};
        double *fields[] = {&g->centerx, &g->centery, &g->balance, &g->border};
        for (int i = 0; i < 4; i++)
            if (int32_t error = ReadFraction(vm, t, keys[i], fields[i])) return error;
    }
    stackscope scope(vm);
    // Without a colour table g keeps its colours and *found is left alone, so the caller has to
    // initialise it.
    if (!PushTableField(vm, t, colorskey)) return 0;
    if (GetValueType(vm, -1) != VT_TABLE) {
        SetErrorNumber(t);  // the options table's argument
        RaiseErrorAlways(vm, ERR_TABEXPECTED);
    }
    if (int32_t error = ReadColorPairs(vm, colorskey, g)) return error;
    if (found && g->numcolors) *found = 1;
    return 0;
}

// index is the argument of the angle, and the optional table follows at index + 1. The style is
// saved across the reset. Styles 0 and 1 are short forms of the linear gradient: 1 becomes
// GRADIENT_LINEAR with angle 90, 0 the same with angle 0, and neither reads the angle argument.
int32_t ReadGradientArgs(vmstateinfo *vm, int32_t index, qvgradientinfo *g) {
    int32_t style = g->style;
    ResetGradientInfo(g, 0);
    g->style = style;
    if (style == 0 || style == 1) {
        g->style = GRADIENT_LINEAR;
        g->angle = style == 1 ? 90 : 0;
    } else if (style == GRADIENT_LINEAR || style == GRADIENT_CONICAL) {
        g->angle = GetOptionalIntegerArg(vm, index, 0);
    }
    if (GetStackTop(vm) <= index) return 0;
    CheckTableArg(vm, index + 1);
    return ReadGradientColors(vm, index + 1, g, "centerx", "centery", "balance", "border", "colors", nullptr);
}

int32_t ReadGradientOptions(vmstateinfo *vm, int32_t t, qvgradientinfo *g, int32_t keep, int32_t reset) {
    if (reset) ResetGradientInfo(g, keep);
    // The readers raise ERR_NUMTABLEARG for a value that is no number.
    int32_t value = 0;
    // Absent fields leave g unchanged. The style is read first because ReadGradientColors decides
    // by it which keys to look up.
    if (GetTableFieldInt(vm, t, "gradientstyle", &value, nullptr)) g->style = value;
    if (GetTableFieldColor(vm, t, "gradientstartcolor", &value, nullptr)) g->startcolor = uint32_t(value);
    if (GetTableFieldColor(vm, t, "gradientendcolor", &value, nullptr)) g->endcolor = uint32_t(value);
    if (GetTableFieldInt(vm, t, "gradientangle", &value, nullptr)) g->angle = value;
    return ReadGradientColors(vm, t, g, "gradientcenterx", "gradientcentery", "gradientbalance",
                              "gradientborder", "gradientcolors", nullptr);
}

// Expects the destination table on top of the stack and leaves it there. The keys are the prefix
// plus the field name, so the prefix "gradient" gives the names ReadGradientOptions reads.
void PushGradientFields(vmstateinfo *vm, const char *prefix, const qvgradientinfo *g) {
    char key[256];
    // Each call overwrites the same buffer, so a returned key must be used before the next call.
    auto name = [&](const char *field) {
        std::snprintf(key, sizeof key, "%s%s", prefix, field);
        return key;
    };
    SetTableFieldInt(vm, name("style"), g->style);
    SetTableFieldUInt(vm, name("startcolor"), g->startcolor);
    SetTableFieldUInt(vm, name("endcolor"), g->endcolor);
    SetTableFieldInt(vm, name("angle"), g->angle);
    SetTableFieldNumber(vm, name("centerx"), g->centerx);
    SetTableFieldNumber(vm, name("centery"), g->centery);
    SetTableFieldNumber(vm, name("balance"), g->balance);
    SetTableFieldNumber(vm, name("border"), g->border);
    if (!g->numcolors) return;
    // Room for the key, the new table and one number at a time.
    CheckStackSpace(vm, 3);
    PushString(vm, name("colors"));
    PushNewTable(vm);
    int32_t count = g->numcolors < kMaxGradientColors ? g->numcolors : kMaxGradientColors;
    // The same layout ReadColorPairs expects: pair 1 has its colour at index 2 and its position at
    // index 3.
    for (int32_t i = 0; i < count; i++) {
        PushNumber(vm, g->colors[i].color);
        SetTableIndexRaw(vm, -2, 2 * i);
        PushNumber(vm, g->colors[i].position);
        SetTableIndexRaw(vm, -2, 2 * i + 1);
    }
    // Key and colour table are on top, so the destination is at -3; this removes both.
    SetTableValue(vm, -3);
}

qvidinfo ReadNewId(vmstateinfo *vm, int index) {
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, index, &isnil);
    // A nil id asks for a new object. The VM pointer serves as a non-null handle to mark this, and
    // the create functions test the handle for it.
    if (isnil) return {0, vm};
    return {number, nullptr};
}

// Returns the number of values pushed: 0 for an object with a number, whose id the script already
// knows.
int PushNewId(vmstateinfo *vm, const qvidinfo &id) {
    if (!id.handle) return 0;
    PushLightUserData(vm, id.handle);
    return 1;
}

int CreateGradientObject(vmstateinfo *vm, int32_t brush) {
    // The brush command puts the size before the colours.
    const int style = brush ? 4 : 2, widthindex = brush ? 2 : 5;
    qvidinfo id = ReadNewId(vm);
    qvgradientinfo gradient{};
    gradient.style = CheckIntegerArg(vm, style);
    gradient.startcolor = static_cast<uint32_t>(CheckIntegerArg(vm, style + 1));
    gradient.endcolor = static_cast<uint32_t>(CheckIntegerArg(vm, style + 2));
    int32_t width, height;
    DefaultSize(&width, &height);
    width = GetOptionalIntegerArg(vm, widthindex, width);
    height = GetOptionalIntegerArg(vm, widthindex + 1, height);
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    if (int32_t error = ReadGradientArgs(vm, 7, &gradient)) return error;
    // Deleting comes after the arguments are read, so a bad size or gradient table leaves the old
    // object in place.
    if (!id.handle) {
        if (int32_t error = brush ? DeleteBrush(vm, &id, 0) : DeleteBGPic(vm, &id, 0)) return error;
    }
    // DrawGradient writes every pixel, black for a style it does not know.
    bitmapinfo *bitmap = AllocPixelBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    DrawGradient(bitmap, 0, 0, width, height, &gradient);
    if (brush) return AddBrushOrFree(vm, id, bitmap, width, height);
    fillstyleinfo fill{};
    fill.style = FILLGRADIENT;
    fill.gradient = gradient;
    fill.rerenderable = 1;
    if (int32_t error = AddBGPic(&id, BGPICKIND_RERENDER, width, height, width, nullptr, bitmap, nullptr, -1,
                                 nullptr, nullptr, &fill, nullptr)) {
        FreePixelBitMap(bitmap);
        return error;
    }
    return PushNewId(vm, id);
}

int CreateTexturedObject(vmstateinfo *vm, int32_t brush) {
    qvidinfo id = ReadNewId(vm);
    qvidinfo brushid = GetObjectIDArg(vm, 2);
    int32_t width, height;
    DefaultSize(&width, &height);
    width = GetOptionalIntegerArg(vm, 3, width);
    height = GetOptionalIntegerArg(vm, 4, height);
    int32_t x = GetOptionalIntegerArg(vm, 5, 0), y = GetOptionalIntegerArg(vm, 6, 0);
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    // The destination is deleted before the texture is looked up, so making brush 5 from brush 5
    // would destroy its own source.
    if (brush && !id.handle && !brushid.handle && id.number == brushid.number) return ERR_WRONGUSAGE;
    if (!id.handle) {
        if (int32_t error = brush ? DeleteBrush(vm, &id, 0) : DeleteBGPic(vm, &id, 0)) return error;
    }
    brushinfo *texture = nullptr;
    if (int32_t error = FindBrush(vm, &brushid, &texture, 0)) return error;
    bitmapinfo *bitmap = AllocPixelBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    TileBitMap(bitmap, 0, 0, width, height, texture->bitmap, x, y, texture->width, texture->height, 0, 0);
    if (brush) return AddBrushOrFree(vm, id, bitmap, width, height);
    fillstyleinfo fill{};
    fill.style = FILLTEXTURE;
    fill.texturebrush = brushid;
    fill.texturex = x, fill.texturey = y;
    fill.texturewidth = texture->width, fill.textureheight = texture->height;
    fill.rerenderable = 1;
    bitmapinfo *mask = nullptr, *alpha = nullptr;
    // The fill gets its own copy of the texture, so it does not depend on the source brush's
    // bitmap staying alive. Only the bitmap is passed in, without mask or alpha.
    int32_t error = CopyBitmapArea(texture->bitmap, nullptr, nullptr, 0, 0, texture->width, texture->height,
                                   0, 0, nullptr, nullptr, &fill.texture, &mask, &alpha);
    if (!error)
        error = AddBGPic(&id, BGPICKIND_RERENDER, width, height, width, nullptr, bitmap, nullptr, -1, nullptr,
                         nullptr, &fill, nullptr);
    if (error) {
        FreePixelBitMap(fill.texture);
        FreePixelBitMap(bitmap);
        return error;
    }
    return PushNewId(vm, id);
}

// Does not check the size or delete a picture already under the id, unlike the commands above. The
// bitmap is freed here when AddBGPic fails.
int32_t CreateColorBGPic(qvidinfo *id, int32_t width, int32_t height, uint32_t colour) {
    bitmapinfo *bitmap = AllocPixelBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    FillBitMapRect(bitmap, 0, 0, width, height, colour);
    fillstyleinfo fill{};
    fill.style = FILLCOLOR;
    fill.fillcolor = colour;
    fill.rerenderable = 1;
    if (int32_t error = AddBGPic(id, BGPICKIND_RASTER, width, height, width, nullptr, bitmap, nullptr, -1,
                                 nullptr, nullptr, &fill, nullptr)) {
        FreePixelBitMap(bitmap);
        return error;
    }
    return 0;
}

}  // namespace qv
