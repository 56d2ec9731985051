// Built-in drawing onto a display's window bitmap, followed by a refresh request to the platform.
#include "graphics/displaywindow.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "graphics/adapter.h"
#include "graphics/blit.h"
#include "graphics/displayvideos.h"
#include "graphics/drawsettings.h"
#include "graphics/imagescaler.h"
#include "graphics/outputselection.h"
#include "graphics/pixelbuffer.h"
#include "graphics/planes.h"
#include "graphics/platformwindow.h"
#include "graphics/primitives.h"
#include "records/display.h"

namespace qv {

namespace {

// Plain or through the video-area mask (a mask addressed at the source position).
void CopyToWindow(bitmapinfo *bitmap, int32_t sx, int32_t sy, bitmapinfo *window, int32_t tx, int32_t ty,
                  int32_t width, int32_t height, bitmapinfo *videomask) {
    if (videomask) {
        BlitMasked(bitmap, sx, sy, window, tx, ty, width, height, videomask);
    } else {
        BlitBitMap(bitmap, sx, sy, window, tx, ty, width, height);
    }
}

// The whole source bitmap scaled onto the window at (0, 0): every rectangle of a display-sized bitmap maps
// onto the whole scaled image, which is also what gets shown.
void ScaleToWindow(bitmapinfo *bitmap, displayarrayinfo *display, int32_t scaledwidth, int32_t scaledheight,
                   int32_t flags) {
    bitmapinfo *window = display->windowbitmap;
    bitmapinfo *videomask = flags & DISPBLT_NOVIDEOMASK ? nullptr : CreateVideoAreaMask(window, display);
    if (!videomask) {
        ScaleIntoBitmap(bitmap, window, scaledwidth, scaledheight, display->smoothscale);
        return;
    }
    if (bitmapinfo *scaled = AllocPixelBitMap(scaledwidth, scaledheight, 0, nullptr)) {
        if (ScaleIntoBitmap(bitmap, scaled, scaledwidth, scaledheight, display->smoothscale) == 0) {
            BlitMasked(scaled, 0, 0, window, 0, 0, scaledwidth, scaledheight, videomask);
        }
        FreePixelBitMap(scaled);
    }
    FreeMaskBitMap(videomask);
}

rectinfo UnscaledUpdateRect(const displayarrayinfo *display, int32_t tx, int32_t ty, int32_t width,
                            int32_t height, int32_t scaledwidth, int32_t scaledheight, int32_t flags) {
    const int32_t *offsets = display->scaledoffsets;
    bool displayscaled = display->scaled && display->scaledwidth && display->scaledheight;
    bool givensize = scaledwidth && scaledheight;
    rectinfo rect{tx, ty, width, height};
    bool scaledsize = false;
    if ((flags & DISPBLT_SCALEDSIZE) && displayscaled) {
        rect = {0, 0, display->scaledwidth, display->scaledheight};
        scaledsize = true;
    } else if (DrawSettings.scalemode == SCALEMODE_LAYER && givensize) {
        rect = {0, 0, scaledwidth, scaledheight};
        scaledsize = true;
    }
    if (flags & DISPBLT_WHOLEWINDOW) {
        if (offsets[0] || offsets[1] || offsets[2] || offsets[3]) {
            rect = {0, 0, display->windowwidth, display->windowheight};
        }
        return rect;
    }
    if (scaledsize) return {offsets[0], offsets[1], rect.width, rect.height};
    return {tx + offsets[0], ty + offsets[1], width, height};
}

// A window bitmap showing a lent bitmap's pixels: the two records have exchanged their pixel buffers.
struct windowloaninfo {
    bitmapinfo *window, *lent;
    windowgivebackfunc giveback;
    void *lender;
};

// Script thread only; a loan per window at most (one, mostly: a video on its display).
std::vector<windowloaninfo> &Loans() {
    static std::vector<windowloaninfo> loans;
    return loans;
}

// The pixel buffers change places; the records keep their own sizes, which are equal.
void ExchangePixels(bitmapinfo *a, bitmapinfo *b) {
    std::swap(a->handle, b->handle);
}

// Ends loan i: the buffers go back, the picture is copied into the window's own pixels when it is to stay
// shown, and the lender has its bitmap again.
void EndLoan(size_t i, bool keeppicture) {
    windowloaninfo loan = Loans()[i];
    Loans().erase(Loans().begin() + ptrdiff_t(i));
    ExchangePixels(loan.window, loan.lent);
    if (keeppicture) BlitBitMap(loan.lent, 0, 0, loan.window, 0, 0, loan.window->width, loan.window->height);
    loan.giveback(loan.lender, loan.lent);
}

// Software pixel buffers of one layout, whose memory is their own: their records may exchange them.
bool SameSoftwareLayout(const bitmapinfo *a, const bitmapinfo *b) {
    if (a->kind != BITMAP_PIXELS || b->kind != BITMAP_PIXELS || a->hardware || b->hardware ||
        a->transparent != b->transparent || a->width != b->width || a->height != b->height ||
        AdapterOwnsBitMaps())
        return false;
    auto *x = static_cast<const bitmapdatainfo *>(a->handle),
         *y = static_cast<const bitmapdatainfo *>(b->handle);
    return x && y && !x->foreign && !y->foreign && x->bytesperrow == y->bytesperrow &&
           x->bytesperpixel == y->bytesperpixel && x->pixelformat == y->pixelformat;
}

bitmapinfo *ShownWindowBitmap(displayarrayinfo *display) {
    return display && display->state == DISPSTATE_OPEN ? display->windowbitmap : nullptr;
}

// The window bitmap to draw into: a lent picture it shows becomes its own pixels first.
bitmapinfo *OpenWindowBitmap(displayarrayinfo *display) {
    bitmapinfo *window = ShownWindowBitmap(display);
    if (window) EndWindowLoan(window, 1);
    return window;
}

}  // namespace

void BltToDisplayWindow(bitmapinfo *bitmap, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                        int32_t ty, int32_t width, int32_t height, int32_t scaledwidth, int32_t scaledheight,
                        int32_t flags) {
    bitmapinfo *window = OpenWindowBitmap(display);
    if (!window || !bitmap) return;
    rectinfo update;
    if (DrawSettings.scalemode == SCALEMODE_AUTO && scaledwidth > 0 && scaledheight > 0) {
        ScaleToWindow(bitmap, display, scaledwidth, scaledheight, flags);
        update = {0, 0, scaledwidth, scaledheight};
    } else {
        // The window may be smaller than the display's bitmaps: draw only what it holds.
        if (!ClipRectPair(&sx, &sy, &tx, &ty, &width, &height, bitmap->width, bitmap->height, window->width,
                          window->height))
            return;
        // The mask is read at the source's places: it marks the pixels that land on a video.
        bitmapinfo *videomask =
            flags & DISPBLT_NOVIDEOMASK ? nullptr : CreateVideoAreaMask(bitmap, display, tx - sx, ty - sy);
        CopyToWindow(bitmap, sx, sy, window, tx, ty, width, height, videomask);
        FreeMaskBitMap(videomask);
        update = UnscaledUpdateRect(display, tx, ty, width, height, scaledwidth, scaledheight, flags);
    }
    RefreshLayerContents(display, update.x, update.y, update.width, update.height);
}

bool PresentLentBitMap(displayarrayinfo *display, bitmapinfo *bitmap, int32_t x, int32_t y,
                       windowgivebackfunc giveback, void *lender) {
    bitmapinfo *window = ShownWindowBitmap(display);
    // Only where the built-in window shows the bitmap as it is, and nothing else takes it.
    if (!window || !bitmap || x != 0 || y != 0 || GetDisplayAdapter() || display->satellites ||
        display->hwdoublebuffer || (display->scaled && display->scaledwidth > 0) ||
        !SameSoftwareLayout(window, bitmap))
        return false;
    const int32_t *offsets = display->scaledoffsets;
    if (offsets[0] || offsets[1] || offsets[2] || offsets[3]) return false;
    EndWindowLoan(window, 0);  // the new picture covers the whole window
    Loans().push_back({window, bitmap, giveback, lender});
    ExchangePixels(window, bitmap);
    RefreshLayerContents(display, 0, 0, window->width, window->height);
    return true;
}

void EndWindowLoan(bitmapinfo *window, int32_t keeppicture) {
    for (size_t i = 0; i < Loans().size(); i++) {
        if (Loans()[i].window == window) {
            EndLoan(i, keeppicture != 0);
            return;
        }
    }
}

void EndWindowLoansOf(void *lender) {
    for (size_t i = Loans().size(); i-- > 0;) {
        if (Loans()[i].lender == lender) EndLoan(i, true);
    }
}

void FillDisplayWindowRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t colour) {
    bitmapinfo *window = OpenWindowBitmap(display);
    if (!window) return;
    // Fills go straight onto the window: the videos shown there keep their pictures.
    bitmapinfo *videomask = window->hardware ? nullptr : CreateVideoAreaMask(window, display);
    if (videomask) {
        const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
        const int64_t r = std::min<int64_t>(int64_t{x} + width, window->width);
        const int64_t b = std::min<int64_t>(int64_t{y} + height, window->height);
        if (r > l && b > t)
            FillThroughMask(videomask, int32_t(l), int32_t(t), window, int32_t(l), int32_t(t), int32_t(r - l),
                            int32_t(b - t), colour, nullptr, 0);
        FreeMaskBitMap(videomask);
    } else {
        FillBitMapRect(window, x, y, width, height, colour);
    }
    RefreshLayerContents(display, x, y, width, height);
}

void PlotDisplayWindowPixel(displayarrayinfo *display, int32_t x, int32_t y, uint32_t colour) {
    bitmapinfo *window = OpenWindowBitmap(display);
    if (!window || IsPointInVideo(display, x, y)) return;
    WriteBitMapPixel(window, x, y, colour, 0);
    RefreshLayerContents(display, x, y, 1, 1);
}

void DrawDisplayWindowLine(displayarrayinfo *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint32_t colour) {
    bitmapinfo *window = OpenWindowBitmap(display);
    if (!window) return;
    DrawBitMapLine(window, x1, y1, x2, y2, colour);
    auto span = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t{b} - a) + 1, INT32_MAX));
    };
    RefreshLayerContents(display, std::min(x1, x2), std::min(y1, y2), span(x1, x2), span(y1, y2));
}

void BltToHardwareBuffer(bitmapinfo *, int32_t, int32_t, displayarrayinfo *, int32_t, int32_t, int32_t,
                         int32_t) {}

void FillHardwareBufferRect(displayarrayinfo *, int32_t, int32_t, int32_t, int32_t, uint32_t) {}

void DrawHardwareBufferLine(displayarrayinfo *, int32_t, int32_t, int32_t, int32_t, uint32_t) {}

int32_t ClearHardwareBuffer(displayarrayinfo *, uint32_t) {
    return 0;
}

}  // namespace qv
