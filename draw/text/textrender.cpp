// RenderText's entry and output: the checks, the font scale around the call, and where the picture goes
// (returned to a text object, inserted as a layer, or drawn onto the current output).
#include "draw/text/textrender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "draw/fonts/fontengine.h"
#include "draw/text/textinternal.h"
#include "draw/text/textlayers.h"
#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerfilters.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/safeblit.h"
#include "images/displayobject.h"
#include "images/outputselect.h"
#include "images/showeffects.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "scene/layerstack.h"

namespace qv {
namespace {

// Out-of-range and non-finite values give 0.
int32_t TruncToInt(double v) {
    v = std::trunc(v);
    return std::isfinite(v) && std::fabs(v) < 2.0e9 ? int32_t(v) : 0;
}

int32_t RoundScaled(int32_t value, double factor) {
    double v = std::round(double(value) * factor);
    return std::isfinite(v) && std::fabs(v) < 2.0e9 ? int32_t(v) : value;
}

void FreePicture(bitmapinfo *&bitmap, bitmapinfo *&mask, bitmapinfo *&alpha) {
    FreePixelBitMap(bitmap);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
    bitmap = mask = alpha = nullptr;
}

// Draws the picture onto the current output with layers off.
void DrawPicture(vmstateinfo *vm, displayarrayinfo *display, bitmapinfo *bitmap, bitmapinfo *mask,
                 bitmapinfo *alpha, int32_t x, int32_t y, int32_t width, int32_t height) {
    const bgpicinfo *output = CurrentOutput();
    if (!display || !output) return;
    if (display->outputkind == OUTPUT_BGPIC) {
        if (output == display->shownbgpic) AddDisplayDirtyRect(display, x, y, width, height);
        return;
    }
    if (display->swdoublebuffer && !display->hwdoublebuffer)
        AddDisplayDirtyRect(display, x, y, width, height);
    // A display that shows a scaled copy gets the text like an unscaled one: the safe blit draws into the
    // display buffer and presents the rectangle at the display's scale.
    bitmapinfo *target = display->outputkind == OUTPUT_DISPLAY ? nullptr : display->selectedbitmap;
    SafeBlt(vm, bitmap, 0, 0, target, x, y, width, height, width, height, output->width, output->height,
            SAFEBLT_DISPLAYFIRST | SAFEBLT_RECOMPOSE | SAFEBLT_HARDWAREBUFFER, mask, alpha,
            output->clipregion);
}

// Whether the direct path draws this text: plain, one style, untransformed text without filters or
// transparency straight into the display bitmap or a plain selected brush. It gives the same picture as the
// general path.
bool TakesDirectPath(const textiteminfo *item, int32_t kind, int32_t raw, const transforminfo *T,
                     const displayoptionsinfo *O, int32_t flags, displayarrayinfo *display,
                     const bgpicinfo *output, int32_t *lines) {
    if (flags || (kind != TEXTKIND_OUT && kind != TEXTKIND_PRINT) || !display || !output || output->sprites ||
        !item->text || !item->text[0])
        return false;
    // The general path applies these to the finished picture (with layers on they are the layer's).
    if (O && !display->layers && (O->transparency != 0 || HasActiveFilters(O->filters))) return false;
    if (kind == TEXTKIND_OUT)
        for (int32_t base : {CENTER, LEFT, RIGHT})
            if (item->x >= base - 4999 && item->x <= base + 4999) return false;
    int32_t style = item->style.style;
    if ((style & ~(TEXTSTYLE_NORMAL | TEXTSTYLE_ANTIALIAS)) || !style || (item->style.colour >> 24))
        return false;
    if (output->clipregion && output->clipregion->mask) return false;
    bool textafternewline = false;
    *lines = 1;
    for (const char *p = item->text; *p; p++) {
        if (*p == '\t') return false;
        if (*p == '[') {
            if (p[1] != '[') return false;
            p++;
        } else if (*p == ']' && p[1] == ']') {
            p++;
        } else if (*p == ']' && !raw) {
            return false;  // the general path reports it
        } else if (*p == '\n') {
            ++*lines;
            textafternewline |= p[1] != 0;
        }
    }
    if (T &&
        ((T->anchorx != 0 && *lines > 1) || (T->anchory != 0 && *lines > 1) || !IsIdentityMatrix(&T->matrix)))
        return false;
    if (item->wraptable || (item->align != LEFT && item->align != 0)) return false;
    if (item->wrapwidth && textafternewline) return false;
    if (display->outputkind == OUTPUT_DISPLAY)
        return !display->layers && display->displaybitmap && !display->swdoublebuffer &&
               !display->hwdoublebuffer && !display->refreshbatching &&
               !(display->scaledwidth > 0 && (display->scalex != 1 || display->scaley != 1));
    return display->outputkind == OUTPUT_BRUSH && display->selectedbitmap && !display->selectedmask &&
           !display->selectedalpha;
}

// Measures the text until its ink reaches limit, which the rest cannot undo: the right edge only grows. The
// built-in engine measures on from where it stopped; others measure the whole text at once.
int32_t MeasureToWrap(fontinfo *font, const char *text, int32_t flags, int32_t encoding, int64_t limit,
                      textextentinfo *e) {
    int32_t length = int32_t(strlen(text));
    if (font->kind != FONTKIND_INBUILT) return MeasureFontText(font, text, length, flags, encoding, e);
    textmeasureinfo m;
    StartTextMeasure(&m, flags, encoding);
    int32_t end = 0;
    do {
        // A piece ends after an ASCII byte: a cut inside a sequence would make the measure start again.
        end = std::min(length, end + 64);
        while (end < length && uint8_t(text[end - 1]) >= 0x80)
            end++;
        if (int32_t error = MeasureMoreFontText(font, text, end, &m, e)) return error;
    } while (end < length && e->right < limit);
    return 0;
}

// Shows the rectangle of the display bitmap that text was drawn into, within the clip.
void PresentDrawn(displayarrayinfo *display, const textcliprectinfo &clip, int32_t ux1, int32_t uy1,
                  int32_t ux2, int32_t uy2) {
    if (ux1 >= ux2 || display->outputkind != OUTPUT_DISPLAY) return;
    int32_t x1 = std::max(ux1, clip.x), y1 = std::max(uy1, clip.y);
    int32_t x2 = std::min(ux2, clip.x + clip.width), y2 = std::min(uy2, clip.y + clip.height);
    if (x1 < x2 && y1 < y2)
        PresentBitMapRect(display->displaybitmap, x1, y1, display, x1, y1, x2 - x1, y2 - y1, PRESENT_SCALED);
}

// Frees the wrap and tab tables that a call recorded into the caller's item, when the call ends.
struct droprecordedtables {
    textiteminfo *item;
    bool wrap, tabs;
    ~droprecordedtables() {
        if (wrap) {
            delete[] item->wraptable;
            item->wraptable = nullptr;
            item->wrapcount = 0;
        }
        if (tabs) {
            delete[] item->tabtable;
            item->tabtable = nullptr;
            item->tabtablecount = 0;
        }
    }
};

// Text that reaches its wrap width: laid out as the general path lays it out and drawn straight into the
// target where its picture would give the same pixels (plain anti-aliased OUT text at its own position);
// -1 leaves it to the general path.
int32_t DrawWrapped(vmstateinfo *vm, textiteminfo *item, int32_t kind, int32_t raw, const transforminfo *T,
                    displayarrayinfo *display, bitmapinfo *target, const textcliprectinfo &clip) {
    if (kind != TEXTKIND_OUT || !(item->style.style & TEXTSTYLE_ANTIALIAS) ||
        (T && (T->anchorx != 0 || T->anchory != 0)))
        return -1;
    textiteminfo work = *item;
    textlayoutinfo L{};
    int32_t error = LayoutText(vm, &work, raw, 0, false, &L);
    // The tables recorded by the layout stay only with a layer's item.
    if (work.wraptable != item->wraptable) delete[] work.wraptable;
    if (work.tabtable != item->tabtable) delete[] work.tabtable;
    if (error) return error;
    int32_t px = ResolveSpecialX(item->x, L.width, 0, 0) + L.minleft;
    int32_t py = ResolveSpecialY(item->y, L.height, 0, 0) + L.mintop;
    if (int32_t drawn = DrawTextOnto(L, target, px, py, clip)) return drawn;
    PresentDrawn(display, clip, px, py, px + L.width, py + L.height);
    return 0;
}

// Draws the lines straight into the target, moves the PRINT cursor and shows the drawn area.
int32_t DrawDirect(vmstateinfo *vm, textiteminfo *item, int32_t kind, int32_t raw, const transforminfo *T,
                   displayarrayinfo *display, const bgpicinfo *output, int32_t lines) {
    fontinfo *font = item->font;
    bool print = kind == TEXTKIND_PRINT;
    int32_t fh = font->height, flags = item->style.style & TEXTSTYLE_ANTIALIAS;
    bitmapinfo *target =
        display->outputkind == OUTPUT_DISPLAY ? display->displaybitmap : display->selectedbitmap;
    textcliprectinfo clip{0, 0, std::min(output->width, target->width),
                          std::min(output->height, target->height)};
    if (output->clipregion) {
        const clipregioninfo *r = output->clipregion;
        int32_t x1 = std::max(clip.x, r->x), y1 = std::max(clip.y, r->y);
        int32_t x2 = std::min(clip.x + clip.width, r->x + r->width),
                y2 = std::min(clip.y + clip.height, r->y + r->height);
        clip = {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
    }
    int32_t x0 = print ? item->cursorx : item->x;
    int32_t x = x0,
            y = print ? item->cursory : ResolveSpecialY(item->y, TruncToInt(double(lines) * fh), 0, 0);
    double ax = T ? T->anchorx : 0, ay = T ? T->anchory : 0;
    // With a wrap width the whole text must end before it.
    if (item->wrapwidth) {
        textextentinfo e{};
        if (int32_t error =
                MeasureToWrap(font, item->text, flags, item->encoding, item->wrapwidth - int64_t(x), &e))
            return error;
        if (!(int64_t(x) + e.right < item->wrapwidth))
            return DrawWrapped(vm, item, kind, raw, T, display, target, clip);
    }
    int32_t ux1 = INT32_MAX, uy1 = INT32_MAX, ux2 = INT32_MIN, uy2 = INT32_MIN;
    std::string line;
    const char *p = item->text;
    for (;;) {
        line.clear();
        for (; *p && *p != '\n'; p++) {
            if (*p == '\r') continue;
            if ((*p == '[' || *p == ']') && p[1] == *p) p++;
            line += *p;
        }
        if (!line.empty()) {
            int32_t length = int32_t(line.size());
            textextentinfo e{};
            if (int32_t error = MeasureFontText(font, line.data(), length, flags, item->encoding, &e))
                return error;
            int32_t lx = x - (ax != 0 ? TruncToInt(ax * (e.right - e.left + 1)) : 0);
            int32_t ly = y - (ay != 0 ? TruncToInt(ay * fh) : 0);
            if (int32_t error = RenderFontText(font, target, nullptr, lx, ly, line.data(), length, flags,
                                               item->encoding, &clip, int32_t(item->style.colour & 0xFFFFFF)))
                return error;
            ux1 = std::min(ux1, lx + std::min(e.left, 0));
            uy1 = std::min(uy1, ly);
            ux2 = std::max(ux2, lx + std::max(e.right + 1, e.advance));
            uy2 = std::max(uy2, ly + fh);
            if (print) display->cursorx += e.advance;
        }
        if (!*p) break;
        p++;
        y += fh;
        x = print ? item->leftmargin : x0;
        if (print) {
            display->cursorx = item->leftmargin;
            display->cursory += fh;
        }
    }
    PresentDrawn(display, clip, ux1, uy1, ux2, uy2);
    return 0;
}

}  // namespace

void FreeTextOutput(textoutputinfo *output) {
    FreePicture(output->bitmap, output->mask, output->alpha);
    *output = {};
}

int32_t RenderText(vmstateinfo *vm, void *layer, void *, textiteminfo *item, int32_t kind, int32_t raw,
                   const transforminfo *T, displayoptionsinfo *O, int32_t flags, textoutputinfo *output) {
    if (!item->font) item->font = GetCurrentFont() ? GetCurrentFont() : DefaultFont;
    fontinfo *font = item->font;
    if (!font) return ERR_WRONGUSAGE;
    if ((item->style.style & TEXTSTYLE_ANTIALIAS) && !font->antialiascapable) return ERR_ANTIALIAS;
    const char *text = item->text ? item->text : "";
    if (item->encoding == 1 && !ValidateUTF8(text, strlen(text), nullptr)) return ERR_INVALIDUTF8;

    displayarrayinfo *display = CurrentDisplay();
    if (display && display->selection && !display->selection->modified)
        if (int32_t error = PrepareSelectedTarget(vm)) return error;
    int32_t lines = 1;
    if (TakesDirectPath(item, kind, raw, T, O, flags, display, CurrentOutput(), &lines)) {
        if (kind == TEXTKIND_PRINT) {
            display->cursorx = item->cursorx;
            display->cursory = item->cursory;
        }
        int32_t error = DrawDirect(vm, item, kind, raw, T, display, CurrentOutput(), lines);
        if (error >= 0) return error;  // -1: the text reaches the wrap width, the general path wraps it
    }
    bool layerson = display && display->layers && kind != TEXTKIND_OBJECT;
    bool print = kind == TEXTKIND_PRINT;
    bool layeritem = flags & RENDERTEXT_LAYERITEM;

    // A layer keeps the options a caller that gives none would get.
    displayoptionsinfo localoptions{};
    GetDefaultDisplayOptions(&localoptions);
    if (layerson && !(flags & (RENDERTEXT_ATPOSITION | RENDERTEXT_LAYERITEM))) {
        // Edge, shadow and transparency are drawn by the layer itself. They leave the item too, which the
        // layer keeps: drawn again, the text must not carry them a second time.
        if (!O) O = &localoptions;
        if (item->style.style & TEXTSTYLE_EDGE) {
            O->border = 1;
            O->bordercolor = item->style.edgecolour;
            O->bordersize = item->style.edgesize;
            item->style.style &= ~TEXTSTYLE_EDGE;
        }
        if (item->style.style & TEXTSTYLE_SHADOW) {
            O->shadow.shadow = 1;
            O->shadow.shadowcolor = item->style.shadowcolour;
            O->shadow.shadowsize = item->style.shadowsize;
            O->shadow.shadowdir = item->style.shadowdir;
            item->style.style &= ~TEXTSTYLE_SHADOW;
        }
        if (item->style.colour >> 24) {
            O->transparency = int32_t(item->style.colour >> 24);
            item->style.colour &= 0xFFFFFF;
        }
    }
    // The working copy that the layout and scaling change; the item keeps its values and tables.
    textiteminfo work = *item;
    double sx = 1, sy = 1;
    bool identity = IsIdentityMatrix(T ? &T->matrix : nullptr);
    // The matrix left for the finished bitmaps once the glyphs are drawn at the scale (NULL: none).
    transforminfo rest{};
    const transforminfo *remaining = identity ? nullptr : T;
    if (!identity && font->scalable && (!layerson || layeritem)) {
        const double *m = T->matrix.m;
        bool diagonal = m[1] == 0 && m[2] == 0;
        // What the margins, wrap width, tab stops and effect sizes are scaled by.
        double f = std::fabs(m[0]);
        if (T->explicitflag && !diagonal) {
            // An explicit shear or turn leaves the glyphs unscaled.
        } else if (diagonal && m[0] >= 0 && m[3] >= 0) {
            sx = m[0];
            sy = m[3];
            remaining = nullptr;
        } else if (double cx = std::hypot(m[0], m[1]), cy = std::hypot(m[2], m[3]);
                   cx > 0 && cy > 0 && std::isfinite(cx) && std::isfinite(cy)) {
            // The glyphs are drawn at the lengths of the matrix's columns and the picture is then mirrored
            // and turned by what is left. The matrix itself is read, not the transform's scale and rotate
            // fields: a text object's own transform and a target size in the options set only the matrix.
            sx = cx, sy = cy;
            f = cx;  // the glyphs' scale: a turn must not narrow the wrap width
            rest = *T;
            rest.matrix = {{m[0] / cx, m[1] / cx, m[2] / cy, m[3] / cy}};
            remaining = &rest;
        }
        SetFontScale(font, sx, sy);
        work.leftmargin = RoundScaled(work.leftmargin, f);
        work.wrapwidth = RoundScaled(work.wrapwidth, f);
        if (flags & RENDERTEXT_SCALECURSOR) {
            work.cursorx = RoundScaled(work.cursorx, f);
            work.cursory = RoundScaled(work.cursory, f);
        }
        for (int32_t k = 0; k < kTextTabStops; k++)
            work.tabstops[k] = RoundScaled(work.tabstops[k], f);
        work.style.shadowsize = RoundScaled(work.style.shadowsize, f);
        work.style.edgesize = RoundScaled(work.style.edgesize, f);
        ClampTextStyle(&work.style);
    }
    int32_t startx = 0;
    if (print) {
        startx = work.cursorx - work.leftmargin;
        work.wrapwidth = work.wrapwidth - work.leftmargin + 1;
    }
    bool recordedwrap = !item->wraptable, recordedtabs = !item->tabtable;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    textlayoutinfo L{};
    int32_t error = LayoutText(vm, &work, raw, startx, print, &L);
    item->wraptable = work.wraptable;
    item->wrapcount = work.wrapcount;
    item->tabtable = work.tabtable;
    item->tabtablecount = work.tabtablecount;
    bool rasterise = !(layerson && !identity && !layeritem);
    if (!error && rasterise) error = RasteriseText(L, &bitmap, &mask, &alpha);
    SetFontScale(font, 1, 1);
    // Tables recorded here stay only with a layer item that rendered. They are let go when the call ends,
    // so that a layer inserted below first takes its own copies: every later redraw of that layer, at
    // whatever scale, replays the line breaks and tab stops of this unscaled layout.
    const bool keeptables = !error && layeritem;
    droprecordedtables drop{item, recordedwrap && !keeptables, recordedtabs && !keeptables};
    if (error) {
        FreePicture(bitmap, mask, alpha);
        return error;
    }

    int32_t W = L.width, H = L.height;
    int32_t x = item->x, y = item->y;
    if (print) {
        bool dropped = [&] {
            for (const textruninfo &r : L.runs)
                if (r.y > 0) return true;
            return false;
        }();
        int32_t cx = work.leftmargin + L.endx, cy = work.cursory + L.endy;
        if (display && !(flags & (RENDERTEXT_ATPOSITION | RENDERTEXT_LAYERITEM))) {
            display->cursorx = cx;
            display->cursory = cy;
        }
        if (x == TEXT_ATCURSOR) {
            x = work.leftmargin + (dropped ? 0 : startx);
            y = work.cursory;
        }
    }
    double ax = T ? T->anchorx : 0, ay = T ? T->anchory : 0;
    int32_t px, py;
    // A layer item's x, y is its anchor point: the picture at its new size starts the anchor's share of
    // that size before it, and a turn keeps the anchor point in place.
    const bool aboutanchor = layeritem || (flags & RENDERTEXT_ABOUTANCHOR);
    if (aboutanchor) {
        px = x - TruncToInt(ax * W) + L.minleft;
        py = y - TruncToInt(ay * H) + L.mintop;
    } else if (kind == TEXTKIND_OBJECT) {
        px = x + L.minleft;
        py = y + L.mintop;
    } else {
        px = ResolveSpecialX(x, layerson ? W : TruncToInt(W / sx), 0, ax) + L.minleft;
        py = ResolveSpecialY(y, layerson ? H : TruncToInt(H / sy), 0, ay) + L.mintop;
    }
    // Turned, mirrored or sheared text, or a font that does not scale: the finished picture is transformed
    // (with layers on only for a layer being drawn again; a new layer is rendered by the redraw).
    if (remaining && bitmap && (!layerson || layeritem)) {
        bitmapinfo *tb = nullptr, *tm = nullptr, *ta = nullptr;
        int32_t tx = 0, ty = 0, tw = 0, th = 0;
        const double turnx = aboutanchor ? ax : 0, turny = aboutanchor ? ay : 0;
        error = TransformBitmaps(0, nullptr, bitmap, mask, alpha, 0, 0, px, py, W, H, turnx, turny, remaining,
                                 remaining->smoothscale, display, &tb, &tm, &ta, &tx, &ty, &tw, &th);
        FreePicture(bitmap, mask, alpha);
        if (error) return error;
        bitmap = tb, mask = tm, alpha = ta;
        px = tx, py = ty, W = tw, H = th;
    }
    if (kind == TEXTKIND_OBJECT || (layeritem && (flags & RENDERTEXT_RETURN))) {
        if (output) {
            *output = {bitmap, mask, alpha, W, H, px - x, py - y};
        } else {
            FreePicture(bitmap, mask, alpha);
        }
        return 0;
    }
    if (layeritem && layer) {
        // The redrawn layer takes the new picture.
        ReplaceLayerGraphics(vm, static_cast<qvLayer *>(layer), px, py, W, H, bitmap, mask, alpha, flags);
        return 0;
    }
    if (layerson) {
        item->x = px - L.minleft;
        item->y = py - L.mintop;
        int32_t position = flags & RENDERTEXT_ATPOSITION ? int32_t(reinterpret_cast<intptr_t>(layer)) : -1;
        // The layer keeps the text, so that the redraw can draw it again at a new transform or scale.
        layeriteminfo *li = nullptr;
        if (TextLayersRegistered(kind)) {
            li = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
            if (li) li->typedata = MakeTextLayerData(item, raw);
            if (!li || !li->typedata) {
                FreeMemory(li);
                FreePicture(bitmap, mask, alpha);
                return ERR_MEM;
            }
            li->x = item->x, li->y = item->y, li->basewidth = W, li->baseheight = H;
        }
        qvLayer *added = nullptr;
        if (int32_t error = AddLayer(vm, CurrentOutput(), kind, nullptr, px, py, W, H, T, O, bitmap, mask,
                                     alpha, li, position, flags | ADDLAYER_CALLERDRAWS, &added))
            return error;
        // A layer at a given position is shown by the stack; a plain one on top is ours to show.
        if (!(flags & RENDERTEXT_ATPOSITION)) ShowAddedLayer(vm, added);
        return 0;
    }
    ApplyInsertEffects(O, bitmap, &mask, &alpha, W, H);
    px -= TruncToInt(ax * W);
    py -= TruncToInt(ay * H);
    DrawPicture(vm, display, bitmap, mask, alpha, px, py, W, H);
    FreePicture(bitmap, mask, alpha);
    return 0;
}

}  // namespace qv
