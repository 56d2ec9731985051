// The reader of the standard display-options table and its shadow and border sub-readers.
#include "graphics/displayoptions.h"

#include <cmath>
#include <cstring>

#include "graphics/displayrecords.h"
#include "graphics/outputselection.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

// A level 0..255 from a number or a number text, "N%" being N percent of 255: 1 with *level, 0 when the
// key is absent. Mistyped values raise ERR_STRORNUM or ERR_PERCENTFORMAT.
int ReadLevel(vmstateinfo *vm, int t, const char *key, int32_t *level) {
    if (!PushTableField(vm, t, key)) return 0;
    double value = GetNumberOrPercentValue(vm, GetStackTop(vm), t, 255, 0, nullptr);
    SetStackTop(vm, -2);
    *level = !(value >= 0) ? 0 : value > 255 ? 255 : int32_t(value);
    return 1;
}

// A number that must be finite: NaN and infinities would reach the matrix and the pixel kernels.
int ReadFinite(vmstateinfo *vm, int t, const char *key, double *value, int *bad) {
    if (!GetTableFieldNumber(vm, t, key, value, nullptr)) return 0;
    if (!std::isfinite(*value)) *bad = 1;
    return 1;
}

bool IsFiniteMatrix(const double m[4]) {
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(m[i])) return false;
    return true;
}

void BuildMatrix(transforminfo *T, int32_t width, int32_t height) {
    MakeTransformMatrix(&T->matrix, T->width, T->height, width, height, T->scalex, T->scaley, T->rotate);
}

// Step 4 of the reader: "transform", or the scale, size and rotation keys.
int ReadGeometry(vmstateinfo *vm, int t, int32_t width, int32_t height, int32_t smoothscale, transforminfo *T,
                 int32_t flags) {
    double m[4];
    if (GetTableFieldMatrix(vm, t, "transform", m, nullptr)) {
        if (m[0] == 0 || m[3] == 0 || !IsFiniteMatrix(m)) return ERR_WRONGUSAGE;
        std::memcpy(T->explicitmatrix.m, m, sizeof m);
        T->matrix = T->explicitmatrix;
        T->explicitflag = 1;
        return 0;
    }
    int bad = 0;
    int request = ReadFinite(vm, t, "scalex", &T->scalex, &bad);
    if (request && T->scalex == 0) return ERR_WRONGUSAGE;
    int scaley = ReadFinite(vm, t, "scaley", &T->scaley, &bad);
    if (scaley && T->scaley == 0) return ERR_WRONGUSAGE;
    if (bad) return ERR_WRONGUSAGE;
    request |= scaley;
    // An explicit size only when no factor was given.
    if (!request && !(flags & DISPOPT_NOSIZE)) {
        request |= GetTableFieldInt(vm, t, "width", &T->width, nullptr);
        request |= GetTableFieldInt(vm, t, "height", &T->height, nullptr);
    }
    if (T->width || T->height) request = 1;
    if (!(flags & DISPOPT_NOROTATE)) {
        double rotate;
        if (ReadFinite(vm, t, "rotate", &rotate, &bad)) {
            if (bad) return ERR_WRONGUSAGE;
            T->rotate = std::fmod(rotate, 360);
            request = 1;
        }
        if ((flags & DISPOPT_SMOOTHIFROTATED) && T->rotate != 0) T->smoothscale = smoothscale;
    }
    // The matrix now follows the scale keys, so a matrix the defaults carried no longer holds.
    T->explicitflag = 0;
    if (request) BuildMatrix(T, width, height);
    return 0;
}

// Step 6 of the reader: the insertion and effect options.
int ReadEffects(vmstateinfo *vm, int t, displayoptionsinfo *O) {
    GetTableFieldInt(vm, t, "hidden", &O->hidden, nullptr);
    ReadLevel(vm, t, "transparency", &O->transparency);
    layerfilterinfo &tint = O->filters[LAYERFILTER_TINT];
    if (ReadLevel(vm, t, "tint", &tint.intargs[1])) tint.enabled = tint.intargs[1] != 0;
    GetTableFieldColor(vm, t, "tintcolor", &tint.intargs[0], nullptr);

    int32_t position;
    if (GetTableFieldLayerPos(vm, t, "insertpos", &position, nullptr)) {
        if (position < 0) return ERR_INVINSERT;
        int32_t layers = PictureStore()->countlayers(CurrentOutput());
        if (layers > 0 && position > layers + 1) position = layers + 1;
        O->insertpos = position;
    }
    int error = ReadShadowOptions(vm, t, &O->shadow, nullptr);
    if (error) return error;
    int32_t border[3] = {O->border, int32_t(O->bordercolor), O->bordersize};
    error = ReadBorderOptions(vm, t, 0, border, nullptr);
    if (error) return error;
    O->border = border[0];
    O->bordercolor = uint32_t(border[1]);
    O->bordersize = border[2];
    ReadFilterTable(vm, t, O->filters, nullptr, &error);
    if (error) return error;
    O->needseffects =
        O->hidden || O->transparency || HasActiveFilters(O->filters) || O->shadow.shadow || O->border;

    if (PushTableField(vm, t, "name")) {
        size_t length;
        const char *name = CheckStringField(vm, -1, &length, "name");
        if (length >= DISPLAYOPTIONS_NAMESIZE) {
            SetStackTop(vm, -2);
            return ERR_NAMETOOLONG;
        }
        std::memcpy(O->name, name, length + 1);
        SetStackTop(vm, -2);
    }
    return 0;
}

}  // namespace

int ReadShadowOptions(vmstateinfo *vm, int t, shadowinfo *S, int *found) {
    int given = GetTableFieldInt(vm, t, "shadow", &S->shadow, found);
    if (S->shadow) {
        int32_t colour = int32_t(S->shadowcolor);
        given |= GetTableFieldColor(vm, t, "shadowcolor", &colour, found);
        S->shadowcolor = uint32_t(colour);
        given |= GetTableFieldInt(vm, t, "shadowdir", &S->shadowdir, found);
        given |= GetTableFieldInt(vm, t, "shadowsize", &S->shadowsize, found);
        given |= GetTableFieldNumber(vm, t, "shadowradius", &S->shadowradius, found);
        given |= GetTableFieldNumber(vm, t, "shadowsigma", &S->shadowsigma, found);
    }
    // A table that names no shadow key leaves the shadow as it is, whatever it holds.
    if (!given) return 0;
    // Written so that NaN fails too. A direction other than the eight named ones is kept: the layer draws
    // that shadow unshifted, right under the picture.
    if (!(S->shadowradius >= 1.0 && S->shadowradius < HUGE_VAL) || S->shadowsize < 0 ||
        !(S->shadowsigma > 0 && S->shadowsigma < HUGE_VAL))
        return ERR_WRONGUSAGE;
    return 0;
}

int ReadBorderOptions(vmstateinfo *vm, int t, int textflag, int32_t border[3], int *found) {
    GetTableFieldInt(vm, t, "border", &border[0], found);
    GetTableFieldColor(vm, t, "bordercolor", &border[1], found);
    GetTableFieldInt(vm, t, "bordersize", &border[2], found);
    if (textflag) {
        GetTableFieldColor(vm, t, "edgecolor", &border[1], found);
        GetTableFieldInt(vm, t, "edgesize", &border[2], found);
        GetTableFieldInt(vm, t, "outlinethickness", &border[2], found);
    }
    if (border[0] && border[2] < 1) return ERR_WRONGUSAGE;
    return 0;
}

int ReadDisplayOptions(vmstateinfo *vm, int n, int32_t width, int32_t height, int32_t targetwidth,
                       int32_t targetheight, int32_t smoothscale, transforminfo *T, displayoptionsinfo *O,
                       int32_t flags) {
    if (targetwidth == width) targetwidth = 0;
    if (targetheight == height) targetheight = 0;
    if (flags & DISPOPT_DEFAULTS) {
        *T = DefaultTransformOptions;
        if (O) *O = DefaultDisplayOptions;
        T->width = targetwidth;
        T->height = targetheight;
        if (!(flags & DISPOPT_SMOOTHIFROTATED)) T->smoothscale = smoothscale;
    }
    bool present = n >= 1 && n == GetStackTop(vm);
    if (present && GetValueType(vm, n) != VT_TABLE) {
        if (flags & DISPOPT_NEEDTABLE) {
            SetErrorNumber(n);
            return ERR_TABEXPECTED;
        }
        present = false;
    }
    if (!present) {
        if (targetwidth || targetheight) BuildMatrix(T, width, height);
        return 0;
    }

    int error = ReadGeometry(vm, n, width, height, smoothscale, T, flags);
    if (error) return error;
    GetTableFieldInt(vm, n, "smoothscale", &T->smoothscale, nullptr);
    GetTableFieldNumber(vm, n, "anchorx", &T->anchorx, nullptr);
    GetTableFieldNumber(vm, n, "anchory", &T->anchory, nullptr);
    if (!(T->anchorx >= 0 && T->anchorx <= 1) || !(T->anchory >= 0 && T->anchory <= 1)) return ERR_WRONGUSAGE;
    return O ? ReadEffects(vm, n, O) : 0;
}

}  // namespace qv
