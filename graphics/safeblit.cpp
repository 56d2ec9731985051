// The safe blit and the presentation of display rectangles.
#include "graphics/safeblit.h"

#include <algorithm>
#include <cstdio>

#include "graphics/adapter.h"
#include "graphics/blit.h"
#include "graphics/clipregion.h"
#include "graphics/displayvideos.h"
#include "graphics/drawsettings.h"
#include "graphics/geometry.h"
#include "graphics/kernels/alphablend.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/outputselection.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

displayarrayinfo *Placeholder = nullptr;

// Scratch memory for the clipped plane of a blit when no adapter owns bitmaps; it only grows.
struct maskbufferinfo {
    uint8_t *memory;
    size_t size;
};
maskbufferinfo MaskBuffer = {nullptr, 0};

struct blitrectinfo {
    int32_t sx, sy, tx, ty, width, height;
};

// Whether a blit rectangle lies wholly inside its source and target limits without a clip region to
// apply: clipping would then leave it as it is. Pieces of effects and refreshes are, and skip the clip.
bool InsideLimits(const blitrectinfo &r, int32_t sourcewidth, int32_t sourceheight, int32_t targetwidth,
                  int32_t targetheight) {
    return RectInside(r.sx, r.sy, r.width, r.height, sourcewidth, sourceheight) &&
           RectInside(r.tx, r.ty, r.width, r.height, targetwidth, targetheight);
}

bool Scaled(const displayarrayinfo *display) {
    return display->scaled && display->scaledwidth && display->scaledheight;
}

// What one call holds until it returns: the placeholder display it made current, the clip plane and the
// clip region's shape alone.
class blitscope {
  public:
    ~blitscope() {
        // Most blits make no clip plane: they leave without the calls.
        if (mask) FreeMaskBitMap(mask);
        if (alpha) FreeAlphaBitMap(alpha);
        if (shape) FreeMaskBitMap(shape);
        if (placeholder) SetCurrentDisplay(nullptr);
    }
    bool placeholder = false;
    bitmapinfo *mask = nullptr;
    bitmapinfo *alpha = nullptr;
    bitmapinfo *shape = nullptr;
};

const spriteentryinfo *FirstSpriteOver(const bgpicinfo *output, const blitrectinfo &r) {
    if (!output) return nullptr;
    for (const spriteentryinfo *s = output->sprites; s; s = s->next) {
        if (BoxesOverlap(r.tx, r.ty, r.tx + r.width - 1, r.ty + r.height - 1, s->x, s->y, s->x + s->width - 1,
                         s->y + s->height - 1))
            return s;
    }
    return nullptr;
}

// Draws the source under the sprites: composed in the second display bitmap, then shown there.
void ComposeUnderSprites(vmstateinfo *vm, displayarrayinfo *display, bitmapinfo *source, bitmapinfo *target,
                         const blitrectinfo &r, int32_t sourcewidth, int32_t sourceheight,
                         int32_t targetwidth, int32_t targetheight, int32_t flags, bitmapinfo *mask,
                         bitmapinfo *alpha, const clipregioninfo *region) {
    const bgpicinfo *output = CurrentOutput();
    bitmapinfo *second = display->seconddisplaybitmap;
    if (flags & SAFEBLT_DISPLAYFIRST) {
        if (!display->displaybitmap) return;
        SafeBlt(vm, source, r.sx, r.sy, display->displaybitmap, r.tx, r.ty, r.width, r.height, sourcewidth,
                sourceheight, output->width, output->height, SAFEBLT_NOSPRITES, mask, alpha, region);
        RedrawDisplayRect(vm, display, display->shownbgpic, second, r.tx, r.ty, r.width, r.height, 0);
    } else {
        RedrawDisplayRect(vm, display, display->shownbgpic, second, r.tx, r.ty, r.width, r.height,
                          REDRAW_NOSPRITES);
        SafeBlt(vm, source, r.sx, r.sy, second, r.tx, r.ty, r.width, r.height, sourcewidth, sourceheight,
                output->width, output->height, SAFEBLT_NOSPRITES, mask, alpha, region);
        RedrawDisplayRect(vm, display, display->shownbgpic, second, r.tx, r.ty, r.width, r.height,
                          REDRAW_SPRITESONLY);
    }
    if (flags & SAFEBLT_NOPRESENT) return;
    SafeBlt(vm, second, r.tx, r.ty, target, r.tx, r.ty, r.width, r.height, second->width, second->height,
            targetwidth, targetheight, SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, nullptr, nullptr, nullptr);
}

// Memory for a clipped plane of rows x bytesperrow bytes, wrapped as a plane that does not own it.
bitmapinfo *PlaneInMaskBuffer(bool alpha, int32_t width, int32_t rows, int32_t bytesperrow) {
    int64_t size = int64_t{rows} * bytesperrow;
    if (size <= 0 || size > kMaxBitMapBytes || ReserveBlitMaskBuffer(static_cast<size_t>(size)) != 0)
        return nullptr;
    if (alpha) return AllocAlphaBitMap(width, rows, 0, MaskBuffer.memory, bytesperrow);
    return AllocMaskBitMap(nullptr, width, rows, 0, MaskBuffer.memory, bytesperrow);
}

// The source's mask or alpha plane (without either, all of the source) cut to the clip region's mask, in a
// new plane *out source width x (sy + height) addressed like the source, in memory of its own with
// ownmemory, else in the shared buffer. false when it cannot be made: nothing is drawn then.
bool MakeClipPlane(bitmapinfo *source, const blitrectinfo &r, int32_t sourcewidth, bitmapinfo *mask,
                   bitmapinfo *alpha, const clipregioninfo *region, bool ownmemory, bitmapinfo **out) {
    planeinfo clip = GetPlane(region->mask), sourcemask{}, sourcealpha{};
    if (!PlaneCovers(clip, r.tx - region->x, r.ty - region->y, r.width, r.height)) return false;
    if (mask && !OptionalPlaneCovers(mask, r.sx, r.sy, r.width, r.height, &sourcemask)) return false;
    if (alpha && !OptionalPlaneCovers(alpha, r.sx, r.sy, r.width, r.height, &sourcealpha)) return false;
    const int32_t rows = r.sy + r.height;
    const bool owned = ownmemory || AdapterOwnsBitMaps();
    if (alpha) {
        *out = owned ? AllocAlphaBitMap(sourcewidth, rows, 0, nullptr, 0)
                     : PlaneInMaskBuffer(true, sourcewidth, rows, sourcewidth);
    } else {
        int64_t rowpixels = QueryBitMapAttr(source, BMATTR_ROWPIXELS);
        if (rowpixels < sourcewidth) rowpixels = sourcewidth;
        int64_t bytesperrow = mask ? sourcemask.bytesperrow : MaskBytesPerRow(rowpixels);
        if (bytesperrow <= 0 || bytesperrow > INT32_MAX) return false;
        *out = owned ? AllocMaskBitMap(source, sourcewidth, rows, 0, nullptr, 0)
                     : PlaneInMaskBuffer(false, sourcewidth, rows, static_cast<int32_t>(bytesperrow));
    }
    planeinfo plane = GetPlane(*out);
    if (!PlaneCovers(plane, r.sx, r.sy, r.width, r.height)) return false;
    // The clip kernel reads a source mask with the output's bytes per row.
    if (mask && sourcemask.bytesperrow != plane.bytesperrow) return false;
    clipmaskinfo job{};
    job.clipmask = clip.pixels;
    job.output = plane.pixels;
    job.sourcemask = sourcemask.pixels;
    job.clipx = region->x, job.clipy = region->y;
    job.sourcex = r.sx, job.sourcey = r.sy;
    job.targetx = r.tx, job.targety = r.ty;
    job.width = r.width, job.height = r.height;
    job.sourcealpha = sourcealpha.pixels;
    job.alphabytesperrow = alpha ? plane.bytesperrow : 0;
    job.maskbytesperrow = alpha ? 0 : plane.bytesperrow;
    job.clipmaskbytesperrow = clip.bytesperrow;
    job.sourcealphabytesperrow = sourcealpha.bytesperrow;
    ClipMaskKernel(&job);
    return true;
}

// shape: the clip region's mask in source coordinates when one clips the blit, else NULL.
void DrawOntoTarget(displayarrayinfo *display, bitmapinfo *source, bitmapinfo *target, const blitrectinfo &r,
                    int32_t flags, bitmapinfo *mask, bitmapinfo *alpha, bitmapinfo *shape) {
    // The second display bitmap of a scaled display mirrors what is drawn into the display bitmap.
    bitmapinfo *mirror = !(flags & SAFEBLT_PLACEHOLDER) && Scaled(display) && target == display->displaybitmap
                             ? display->seconddisplaybitmap
                             : nullptr;
    if (mask) {
        BlitMasked(source, r.sx, r.sy, target, r.tx, r.ty, r.width, r.height, mask);
        if (mirror) BlitMasked(source, r.sx, r.sy, mirror, r.tx, r.ty, r.width, r.height, mask);
    } else if (alpha && !(flags & SAFEBLT_PLACEHOLDER) && display->selectedalpha) {
        switch (OutputSelection.alphacombine) {
            case 2:
                BlitAlphaComposite(source, r.sx, r.sy, target, r.tx, r.ty, r.width, r.height, alpha,
                                   display->selectedalpha, COMPOSITE_OVER);
                break;
            case 1:
                BlitAlphaComposite(source, r.sx, r.sy, target, r.tx, r.ty, r.width, r.height, alpha, nullptr,
                                   COMPOSITE_COPY);
                break;
            default:
                // A copy with its alpha still stops at the clip region's shape.
                if (shape) {
                    BlitMasked(source, r.sx, r.sy, target, r.tx, r.ty, r.width, r.height, shape);
                } else {
                    BlitBitMap(source, r.sx, r.sy, target, r.tx, r.ty, r.width, r.height);
                }
        }
    } else if (alpha) {
        BlitAlpha(source, r.sx, r.sy, target, r.tx, r.ty, r.width, r.height, alpha);
        if (mirror) BlitAlpha(source, r.sx, r.sy, mirror, r.tx, r.ty, r.width, r.height, alpha);
    } else {
        BlitBitMap(source, r.sx, r.sy, target, r.tx, r.ty, r.width, r.height);
        if (mirror) BlitBitMap(source, r.sx, r.sy, mirror, r.tx, r.ty, r.width, r.height);
    }
}

// The selected mask and alpha outputs follow what was drawn. With a target bitmap they take the drawing as
// it is; without one the mask mode and the alpha intensity apply. With a clip region's shape (source
// coordinates) a copy changes only what lies inside it, as the drawing does.
void UpdateSelectedOutputs(const displayarrayinfo *display, const blitrectinfo &r, bool hastarget,
                           bitmapinfo *mask, bitmapinfo *alpha, bitmapinfo *shape) {
    if (bitmapinfo *selected = display->selectedmask) {
        int32_t mode = hastarget ? MASKVANILLACOPY : DrawSettings.maskmode;
        if (shape && mode == MASKVANILLACOPY) {
            CombineMaskRect(shape, r.sx, r.sy, selected, r.tx, r.ty, r.width, r.height, MASKINVISIBLE,
                            nullptr, 0);
            mode = MASKOR;
        }
        if (mask) {
            CombineMaskRect(mask, r.sx, r.sy, selected, r.tx, r.ty, r.width, r.height, mode, nullptr, 0);
        } else if (alpha) {
            AlphaToMask(alpha, r.sx, r.sy, selected, r.tx, r.ty, r.width, r.height, mode);
        } else {
            FillMaskRect(selected, r.tx, r.ty, r.width, r.height, mode);
        }
    }
    if (bitmapinfo *selected = display->selectedalpha) {
        const int32_t intensity = DrawSettings.alphaintensity;
        const bool full = hastarget || intensity == VANILLACOPY;
        const int32_t value = full ? 255 : intensity;
        if (mask) {
            MaskToAlphaValue(mask, r.sx, r.sy, selected, r.tx, r.ty, r.width, r.height, value);
        } else if (alpha) {
            static constexpr int32_t combine[3] = {ALPHACOMBINE_COPY, ALPHACOMBINE_SET,
                                                   ALPHACOMBINE_COVERAGE};
            int32_t selection = OutputSelection.alphacombine;
            int32_t mode =
                !full ? ALPHACOMBINE_VALUE : combine[selection >= 0 && selection < 3 ? selection : 0];
            if (shape && mode == ALPHACOMBINE_COPY) {
                MaskToAlphaValue(shape, r.sx, r.sy, selected, r.tx, r.ty, r.width, r.height, 0);
                mode = ALPHACOMBINE_SET;
            }
            CopyAlphaRectClipped(alpha, r.sx, r.sy, selected, r.tx, r.ty, r.width, r.height, alpha->width,
                                 alpha->height, selected->width, selected->height, mode, intensity);
        } else {
            FillAlphaRect(selected, r.tx, r.ty, r.width, r.height, value);
        }
    }
}

}  // namespace

void UpdateSelectedOutputRect(const displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                              int32_t height, bool hastarget) {
    UpdateSelectedOutputs(display, blitrectinfo{x, y, x, y, width, height}, hastarget, nullptr, nullptr,
                          nullptr);
}

void SafeBlt(vmstateinfo *vm, bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
             int32_t ty, int32_t width, int32_t height, int32_t sourcewidth, int32_t sourceheight,
             int32_t targetwidth, int32_t targetheight, int32_t flags, bitmapinfo *mask, bitmapinfo *alpha,
             const clipregioninfo *region, const blitextrainfo *extra) {
    blitscope scope;
    displayarrayinfo *display = CurrentDisplay();
    if (!display) {
        if (!target || !(flags & SAFEBLT_PLACEHOLDER) || !Placeholder) {
            std::fputs("ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n", stdout);
            std::fflush(stdout);
            return;
        }
        display = Placeholder;
        SetCurrentDisplay(display);
        scope.placeholder = true;
        flags |= SAFEBLT_NOSPRITES;
    }
    if (!source || sx < 0 || sy < 0) return;
    if (mask) alpha = nullptr;

    blitrectinfo r{sx, sy, tx, ty, width, height};
    // The caller's limits may be older than the target: a target bitmap that has since shrunk bounds them.
    if (target) {
        targetwidth = std::min(targetwidth, target->width);
        targetheight = std::min(targetheight, target->height);
    }
    const bool useregion = region && !(flags & SAFEBLT_NOCLIPREGION);
    if (!(flags & SAFEBLT_PRECLIPPED) &&
        (useregion || !InsideLimits(r, sourcewidth, sourceheight, targetwidth, targetheight))) {
        ClipBlitRect(region, &r.sx, &r.sy, &r.tx, &r.ty, &r.width, &r.height, sourcewidth, sourceheight,
                     targetwidth, targetheight, useregion);
    }
    if (r.width <= 0 || r.height <= 0) return;

    if ((flags & SAFEBLT_HARDWAREBUFFER) && display->hwdoublebuffer) {
        bool preclipped = flags & SAFEBLT_PRECLIPPED;
        BlitBitMapToDisplay(source, r.sx, r.sy, display, r.tx, r.ty, r.width, r.height, 0, 0, 0,
                            preclipped ? nullptr : mask, alpha, preclipped ? extra : nullptr);
        return;
    }

    // Sprites stay above the drawing; without a second display bitmap there is nowhere to compose them.
    if (!(flags & SAFEBLT_NOSPRITES) && display->seconddisplaybitmap && FirstSpriteOver(CurrentOutput(), r)) {
        ComposeUnderSprites(vm, display, source, target, r, sourcewidth, sourceheight, targetwidth,
                            targetheight, flags, mask, alpha, region);
        return;
    }

    if (region && region->mask && !(flags & SAFEBLT_NOCLIPREGION)) {
        if (!MakeClipPlane(source, r, sourcewidth, mask, alpha, region, false,
                           alpha ? &scope.alpha : &scope.mask))
            return;
        if (alpha) {
            alpha = scope.alpha;
        } else {
            mask = scope.mask;
        }
        // Copies into a selected target's mask or alpha need the shape alone: the clipped plane is 0 both
        // outside it and where the source is transparent.
        if (target && (display->selectedmask || display->selectedalpha) &&
            !MakeClipPlane(source, r, sourcewidth, nullptr, nullptr, region, true, &scope.shape))
            return;
    }

    bitmapinfo *present = nullptr;
    bool recomposed = false;
    if (!target && display->outputkind == OUTPUT_DISPLAY) {
        const bool layerson = display->layers == 1;
        if ((flags & SAFEBLT_DISPLAYBITMAP) || ((flags & SAFEBLT_DISPLAYFIRST) && !layerson)) {
            target = display->displaybitmap;
            present = target;
        } else if ((flags & SAFEBLT_RECOMPOSE) && layerson) {
            RedrawDisplayRect(vm, display, display->shownbgpic, display->seconddisplaybitmap, r.tx, r.ty,
                              r.width, r.height, 0);
            present = display->seconddisplaybitmap;
            recomposed = true;
        }
    }

    if (!recomposed) {
        if (target) {
            DrawOntoTarget(display, source, target, r, flags, mask, alpha, scope.shape);
        } else if (!mask && !alpha && display->outputkind == OUTPUT_DISPLAY) {
            bool scaledsource = Scaled(display) &&
                                (source == display->displaybitmap || source == display->seconddisplaybitmap);
            PresentBitMapRect(source, r.sx, r.sy, display, r.tx, r.ty, r.width, r.height,
                              scaledsource ? PRESENT_SCALED : 0);
        }
        // Only drawing into the output itself changes the selected mask and alpha: a layer composed into
        // the display's own bitmap meanwhile (a redraw during the selection) must leave them alone.
        if (!(flags & SAFEBLT_PLACEHOLDER) && (!target || target == display->selectedbitmap))
            UpdateSelectedOutputs(display, r, target != nullptr, mask, alpha, scope.shape);
    }

    if (present && !(flags & SAFEBLT_NOPRESENT)) {
        if (present == display->displaybitmap && Scaled(display) && display->seconddisplaybitmap)
            present = display->seconddisplaybitmap;
        PresentBitMapRect(present, r.tx, r.ty, display, r.tx, r.ty, r.width, r.height, PRESENT_SCALED);
    }
}

intptr_t PresentBitMapRect(bitmapinfo *bitmap, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                           int32_t ty, int32_t width, int32_t height, int32_t flags) {
    if (!bitmap || !display) return 0;
    if (display->refreshbatching && !(flags & PRESENT_INBATCH)) return 0;
    if (VideoRecording && VideoRecording->deferrefreshes && !(flags & PRESENT_NODEFER)) {
        VideoRecording->pendingframe = 1;
        return reinterpret_cast<intptr_t>(VideoRecording);
    }
    if ((flags & PRESENT_SCALED) && Scaled(display) &&
        (display->scaledwidth != bitmap->width || display->scaledheight != bitmap->height)) {
        if (VideoRecording) return 0;
        if (DrawSettings.scalemode == SCALEMODE_NONE) {
            sx = sy = tx = ty = 0;
            width = bitmap->width, height = bitmap->height;
        }
        return BlitBitMapToDisplay(bitmap, sx, sy, display, tx, ty, width, height, display->scaledwidth,
                                   display->scaledheight, flags, nullptr, nullptr, nullptr);
    }
    return BlitBitMapToDisplay(bitmap, sx, sy, display, tx, ty, width, height, 0, 0, flags, nullptr, nullptr,
                               nullptr);
}

void UpdateDisplayRect(vmstateinfo *vm, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                       int32_t ty, int32_t width, int32_t height) {
    bgpicinfo *output = CurrentOutput();
    if (!display || !output || !display->displaybitmap) return;
    // The output's size limits the target side only; the source moves with a negative target position.
    if (!ClipBlitRect(nullptr, &sx, &sy, &tx, &ty, &width, &height, INT32_MAX, INT32_MAX, output->width,
                      output->height, 0))
        return;
    bitmapinfo *source = display->displaybitmap;
    if (display->seconddisplaybitmap && PictureStore()->isrectundersprites(output, tx, ty, width, height)) {
        RedrawDisplayRect(vm, display, output, display->seconddisplaybitmap, tx, ty, width, height, 0);
        source = display->seconddisplaybitmap;
    }
    PresentBitMapRect(source, sx, sy, display, tx, ty, width, height, PRESENT_SCALED);
}

int32_t AllocSafeBltState() {
    if (Placeholder) return 0;
    Placeholder = static_cast<displayarrayinfo *>(AllocateMemory(sizeof(displayarrayinfo), 1));
    if (!Placeholder) return ERR_MEM;
    Placeholder->outputkind = OUTPUT_BRUSH;
    return 0;
}

void FreeSafeBltState() {
    if (CurrentDisplay() == Placeholder) SetCurrentDisplay(nullptr);
    FreeMemory(Placeholder);
    Placeholder = nullptr;
    FreeMemory(MaskBuffer.memory);
    MaskBuffer = {nullptr, 0};
}

int32_t ReserveBlitMaskBuffer(size_t size) {
    if (size <= MaskBuffer.size && MaskBuffer.memory) return 0;
    FreeMemory(MaskBuffer.memory);
    MaskBuffer.memory = static_cast<uint8_t *>(AllocateMemory(size, 0));
    MaskBuffer.size = MaskBuffer.memory ? size : 0;
    return MaskBuffer.memory ? 0 : ERR_MEM;
}

}  // namespace qv
