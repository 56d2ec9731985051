/*
 * Gives each open display an in-memory view and turns test calls into the input and window events
 * a real window system would send. Drawing is lazy: changes only grow a dirty rectangle, and
 * DrawView repaints it when the view is read or DrawHeadlessViews runs. Three measures meet here:
 * points for view sizes and input, units for the display's coordinates, and device pixels for the
 * buffer. The window record's factors convert between them. Two static lists hold the open
 * displays and the views made here, and opening and closing must keep them in step.
 */
#include "platform/headless/views.h"

#include <algorithm>
#include <cmath>

#include "graphics/bitmap.h"
#include "graphics/kernels/pixelexport.h"
#include "graphics/kernels/pixelformat.h"
#include "kernel/charset/charset.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "platform/headless/menus.h"
#include "platform/headless/screens.h"
#include "platform/shell/menus.h"
#include "platform/shell/pump.h"
#include "platform/shell/viewdrawing.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

namespace {

// Kept only to be handed out by HeadlessBackingFactor; sizing and drawing use the factor in each
// window record.
double Backing = 1.0;

std::vector<displayarrayinfo *> &Views() {
    static std::vector<displayarrayinfo *> views;
    return views;
}

// The views this back end made: under another back end (the desktop's) a window record's back-end part is
// that back end's own, never one of these.
std::vector<const headlessviewinfo *> &OwnViews() {
    static std::vector<const headlessviewinfo *> views;
    return views;
}

headlessviewinfo *ViewOf(const displayarrayinfo *d) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w || !w->backend) return nullptr;
    auto *v = static_cast<headlessviewinfo *>(w->backend);
    // The pointer is only compared until it is found in the list. It may belong to another back
    // end, so it must not be dereferenced before that.
    return std::find(OwnViews().begin(), OwnViews().end(), v) != OwnViews().end() ? v : nullptr;
}

// Takes points and cuts the pixel size down to whole pixels: 101 points at factor 1.5 are 151
// pixels. The whole view becomes dirty, since nothing of the old picture is kept.
void SizeView(displayarrayinfo *d, headlessviewinfo *v, int32_t width, int32_t height) {
    platformwindowinfo *w = WindowRecord(d);
    v->pointwidth = std::max(width, 0);
    v->pointheight = std::max(height, 0);
    v->pixelwidth = static_cast<int32_t>(v->pointwidth * w->backingfactor);
    v->pixelheight = static_cast<int32_t>(v->pointheight * w->backingfactor);
    // The pixels come with the first drawing: most views are never read.
    std::vector<uint32_t>().swap(v->pixels);
    v->dirtyx = v->dirtyy = 0;
    v->dirtywidth = v->pointwidth;
    v->dirtyheight = v->pointheight;
}

// The program may have moved the window since the view last did.
void FollowDisplayPosition(const displayarrayinfo *d, headlessviewinfo *v) {
    v->framex = PointsFromUnits(d, d->x);
    v->framey = PointsFromUnits(d, d->y);
}

// The border fields hold the left and top parts and the totals, so right and bottom are what
// remains: a total of 16 with 8 on the left leaves 8 on the right.
windowgeometryinfo Geometry(const displayarrayinfo *d, const headlessviewinfo *v) {
    windowgeometryinfo g{};
    g.framex = v->framex;
    g.framey = v->framey;
    g.viewwidth = v->pointwidth;
    g.viewheight = v->pointheight;
    g.left = PointsFromUnits(d, d->borderleft);
    g.right = PointsFromUnits(d, d->borderwidth - d->borderleft);
    g.top = PointsFromUnits(d, d->bordertop);
    g.bottom = PointsFromUnits(d, d->borderheight - d->bordertop);
    return g;
}

// Renders in device pixels: a unit is backing / coordinate factor pixels.
struct painterstate {
    headlessviewinfo *view;
    double scale;
};

// Rounds the two edges, not the length, so that neighbouring rectangles meet without a gap or an
// overlap. At scale 1.5, start 1 length 1 covers pixels 2 to 3 and start 2 length 1 covers 3 to 5,
// the end being excluded. Clamping to the limit keeps the painters inside the buffer.
void PixelRange(double scale, int32_t start, int32_t length, int32_t limit, int32_t *from, int32_t *to) {
    *from = std::clamp(static_cast<int32_t>(std::lround(start * scale)), 0, limit);
    *to = std::clamp(static_cast<int32_t>(std::lround((int64_t{start} + length) * scale)), 0, limit);
}

void FillBlack(void *context, int32_t x, int32_t y, int32_t width, int32_t height) {
    auto *s = static_cast<painterstate *>(context);
    int32_t x1, x2, y1, y2;
    PixelRange(s->scale, x, width, s->view->pixelwidth, &x1, &x2);
    PixelRange(s->scale, y, height, s->view->pixelheight, &y1, &y2);
    for (int32_t j = y1; j < y2; j++)
        std::fill_n(s->view->pixels.begin() + int64_t{j} * s->view->pixelwidth + x1, x2 - x1, 0xFF000000u);
}

// Mixes the four bytes of two pixels separately, from a at t 0 to b at t 1. Halfway between 0 and
// 255 is 127.5, which rounds to 128; with t between 0 and 1 no byte can spill into the next.
uint32_t Lerp(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

void DrawBitmap(void *context, bitmapinfo *bitmap, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx,
                int32_t dy, int32_t dw, int32_t dh, int32_t smooth, int32_t withalpha) {
    auto *s = static_cast<painterstate *>(context);
    bitmaplockinfo lock{};
    // The sizes are tested before the lock is taken, so this return has nothing to unlock; each
    // later exit must unlock.
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || !LockBitMapPixels(bitmap, LOCKF_READ, &lock)) return;
    if (lock.bytesperpixel != 4) {
        UnlockBitMapPixels(&lock);
        return;
    }
    int32_t x1, x2, y1, y2;
    PixelRange(s->scale, dx, dw, s->view->pixelwidth, &x1, &x2);
    PixelRange(s->scale, dy, dh, s->view->pixelheight, &y1, &y2);
    if (s->scale == 1.0 && sw == dw && sh == dh &&
        (lock.pixelformat == PIXFMT_ARGB32 || lock.pixelformat == PIXFMT_BGRA32)) {
        // One to one: whole rows through the export kernel.
        for (int32_t j = y1; j < y2 && x1 < x2; j++) {
            uint32_t *out = s->view->pixels.data() + int64_t{j} * s->view->pixelwidth + x1;
            // The source start moves along with what was clipped off the target: with dx -5, x1 is
            // 0 and reading starts at sx + 5.
            ExportARGB(lock.pixels, out, sx + x1 - dx, sy + j - dy, x2 - x1, 1, lock.rowstride, 4,
                       lock.pixelformat);
            if (!withalpha) {
                for (int32_t i = 0; i < x2 - x1; i++)
                    out[i] |= 0xFF000000u;
            }
        }
        UnlockBitMapPixels(&lock);
        return;
    }
    // Source pixels per device pixel: 100 source pixels drawn 100 units wide at scale 2 cover 200
    // pixels, which gives 0.5.
    double fx = sw / (dw * s->scale), fy = sh / (dh * s->scale);
    auto at = [&](int32_t x, int32_t y) {
        // Samples are held inside the source rectangle, so smoothing at its edge repeats the
        // border pixel instead of mixing in what lies next to it in the bitmap.
        x = std::clamp(x, sx, sx + sw - 1);
        y = std::clamp(y, sy, sy + sh - 1);
        return LoadViewPixel(&lock, x, y);
    };
    for (int32_t j = y1; j < y2; j++) {
        // Measures from pixel centres, where a whole number is the centre of a source row. With dy
        // 0 and fy 0.5, the first row gives 0.5 x 0.5 - 0.5 = -0.25.
        double v = (j + 0.5 - dy * s->scale) * fy - 0.5;
        for (int32_t i = x1; i < x2; i++) {
            double u = (i + 0.5 - dx * s->scale) * fx - 0.5;
            uint32_t pixel;
            if (smooth) {
                // floor and not a cast: -0.25 must become -1 with weight 0.75. A cast would give 0
                // and a negative weight.
                int32_t u0 = static_cast<int32_t>(std::floor(u)), v0 = static_cast<int32_t>(std::floor(v));
                double tu = u - u0, tv = v - v0;
                pixel = Lerp(Lerp(at(sx + u0, sy + v0), at(sx + u0 + 1, sy + v0), tu),
                             Lerp(at(sx + u0, sy + v0 + 1), at(sx + u0 + 1, sy + v0 + 1), tu), tv);
            } else {
                // Adding the half back gives the source pixel that holds the centre: -0.25 becomes
                // 0.25 and picks pixel 0.
                pixel = at(sx + static_cast<int32_t>(std::floor(u + 0.5)),
                           sy + static_cast<int32_t>(std::floor(v + 0.5)));
            }
            s->view->pixels[int64_t{j} * s->view->pixelwidth + i] = withalpha ? pixel : pixel | 0xFF000000u;
        }
    }
    UnlockBitMapPixels(&lock);
}

void DrawView(displayarrayinfo *d, headlessviewinfo *v) {
    const size_t size = static_cast<size_t>(v->pixelwidth) * v->pixelheight;
    // The buffer is missing after SizeView. It is then made afresh and wholly repainted, whatever
    // part was marked dirty.
    if (v->pixels.size() != size) {
        v->pixels.assign(size, 0);
        v->dirtyx = v->dirtyy = 0;
        v->dirtywidth = v->pointwidth;
        v->dirtyheight = v->pointheight;
    }
    if (v->dirtywidth < 1 || v->dirtyheight < 1) return;
    platformwindowinfo *w = WindowRecord(d);
    double f = w->coordinatefactor;
    // Pixels per unit: with a backing factor of 2 and a coordinate factor of 1 a unit is 2 pixels,
    // with 2 and 2 it is 1.
    painterstate state{v, w->backingfactor / f};
    viewpainterinfo painter{&state, FillBlack, DrawBitmap};
    // The dirty rectangle is widened to whole units, so that no partly covered unit stays stale.
    // At factor 1.5, point 1 with width 1 spans 1.5 to 3 and becomes units 1 to 3.
    int32_t x1 = static_cast<int32_t>(std::floor(v->dirtyx * f)),
            y1 = static_cast<int32_t>(std::floor(v->dirtyy * f));
    int32_t x2 = static_cast<int32_t>(std::ceil((v->dirtyx + v->dirtywidth) * f));
    int32_t y2 = static_cast<int32_t>(std::ceil((v->dirtyy + v->dirtyheight) * f));
    DrawDisplayView(d, UnitsFromPoints(d, v->pointwidth), UnitsFromPoints(d, v->pointheight), x1, y1, x2 - x1,
                    y2 - y1, &painter);
    // An empty rectangle marks the view as up to date, and the next call returns early.
    v->dirtywidth = v->dirtyheight = 0;
}

}  // namespace

void SetHeadlessBackingFactor(double factor) {
    Backing = factor > 0 ? factor : 1.0;
}

double HeadlessBackingFactor() {
    return Backing;
}

uint32_t *ReadHeadlessViewUnits(const displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
    // HeadlessView brings the picture up to date first, so the pixels read include changes still
    // waiting to be drawn.
    const headlessviewinfo *v = HeadlessView(display);
    if (!v || v->pixels.empty() || width < 1 || height < 1) return nullptr;
    auto *pixels = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
    if (!pixels) return nullptr;
    const platformwindowinfo *w = WindowRecord(display);
    const double s = w->backingfactor / w->coordinatefactor;
    for (int32_t j = 0; j < height; j++) {
        for (int32_t i = 0; i < width; i++) {
            // floor keeps positions left of the view outside it: unit -1 at scale 0.5 is -0.5 and
            // becomes -1, where a cast would make it pixel 0.
            const int64_t px = int64_t(std::floor((double(x) + i) * s));
            const int64_t py = int64_t(std::floor((double(y) + j) * s));
            const bool inside = px >= 0 && py >= 0 && px < v->pixelwidth && py < v->pixelheight;
            // What lies outside the view reads as opaque black, so a partly covered rectangle
            // still succeeds.
            pixels[size_t(j) * size_t(width) + size_t(i)] =
                inside ? v->pixels[size_t(py) * size_t(v->pixelwidth) + size_t(px)] | 0xFF000000u
                       : 0xFF000000u;
        }
    }
    return pixels;
}

const headlessviewinfo *HeadlessView(const displayarrayinfo *display) {
    headlessviewinfo *v = ViewOf(display);
    // Nobody looks at a headless view until here: it is drawn when read, not on every pump.
    if (v) DrawView(const_cast<displayarrayinfo *>(display), v);
    return v;
}

// Only asks; unlike HeadlessView it draws nothing.
bool HasHeadlessView(const displayarrayinfo *display) {
    return ViewOf(display) != nullptr;
}

void OpenHeadlessView(displayarrayinfo *d) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w) return;
    // A display opened twice gives up its old view first; otherwise that view would leak and the
    // display would be listed twice.
    CloseHeadlessView(d);
    auto *v = new headlessviewinfo{};
    OwnViews().push_back(v);
    w->backend = v;
    SizeView(d, v, PointsFromUnits(d, d->width), PointsFromUnits(d, d->height));
    FollowDisplayPosition(d, v);
    Views().push_back(d);
}

void CloseHeadlessView(displayarrayinfo *d) {
    headlessviewinfo *v = ViewOf(d);
    if (!v) return;
    // The view leaves the list before it is deleted, so ViewOf cannot match a freed pointer.
    std::erase(OwnViews(), v);
    delete v;
    WindowRecord(d)->backend = nullptr;
    std::erase(Views(), d);
}

void InvalidateHeadlessView(displayarrayinfo *d, int32_t x, int32_t y, int32_t width, int32_t height) {
    headlessviewinfo *v = ViewOf(d);
    if (!v || width < 1 || height < 1) return;
    // An empty dirty rectangle still holds its old corner, which must not be joined with the new
    // one, so it is replaced.
    if (v->dirtywidth < 1 || v->dirtyheight < 1) {
        v->dirtyx = x, v->dirtyy = y, v->dirtywidth = width, v->dirtyheight = height;
        return;
    }
    // Grows to the box around both rectangles: 10,10 of 20 x 20 and 50,0 of 10 x 10 become 10,0 of
    // 50 x 30.
    int32_t x1 = std::min(v->dirtyx, x), y1 = std::min(v->dirtyy, y);
    int32_t x2 = std::max(v->dirtyx + v->dirtywidth, x + width);
    int32_t y2 = std::max(v->dirtyy + v->dirtyheight, y + height);
    v->dirtyx = x1, v->dirtyy = y1, v->dirtywidth = x2 - x1, v->dirtyheight = y2 - y1;
}

void DrawHeadlessViews() {
    for (displayarrayinfo *d : Views()) {
        if (headlessviewinfo *v = ViewOf(d)) DrawView(d, v);
    }
}

// x and y are the new frame position for a move and the new view size for a resize, both in
// points; the other happenings ignore them.
void MakeHeadlessHappening(displayarrayinfo *d, int32_t happening, int32_t x, int32_t y) {
    platformwindowinfo *w = WindowRecord(d);
    headlessviewinfo *v = ViewOf(d);
    if (!w || !v) return;
    switch (happening) {
        case HAPPENING_CLOSE:
            PostWindowCloseRequest(d);
            break;
        case HAPPENING_MOVE:
        case HAPPENING_RESIZE: {
            // The view is changed before Geometry reads it, so the report carries the new size or
            // position.
            if (happening == HAPPENING_RESIZE) SizeView(d, v, x, y);
            if (happening == HAPPENING_MOVE) v->framex = x, v->framey = y;
            if (happening == HAPPENING_RESIZE) FollowDisplayPosition(d, v);
            windowgeometryinfo g = Geometry(d, v);
            ReportWindowGeometry(d, &g, happening == HAPPENING_MOVE, happening == HAPPENING_RESIZE);
            break;
        }
        case HAPPENING_MINIMISE:
        case HAPPENING_RESTORE:
            PostWindowMinimised(d, happening == HAPPENING_MINIMISE);
            break;
        default:
            // Whatever is not handled above counts as a focus change: in for HAPPENING_FOCUSIN,
            // out for any other value.
            PostWindowFocus(d, happening == HAPPENING_FOCUSIN);
            break;
    }
}

void InjectHeadlessMouse(displayarrayinfo *d, int32_t button, int32_t down, int32_t x, int32_t y) {
    headlessviewinfo *v = ViewOf(d);
    if (!v) return;
    platformwindowinfo *w = WindowRecord(d);
    // During a drag or a resize the frame follows the changes applied at the end of this function,
    // so the display's own position is not copied over it.
    if (!w->dragstarted && !w->sizestarted) FollowDisplayPosition(d, v);
    pointerinputinfo p{};
    p.viewx = x, p.viewy = y;
    p.window = Geometry(d, v);
    // Screen position in points: a frame at 100 with a left border of 8 and x 20 gives 128.
    p.screenx = v->framex + p.window.left + x;
    p.screeny = v->framey + p.window.top + y;
    // The pointer is where the window system saw it; the event library polls it.
    SetHeadlessMouse(UnitsFromPoints(d, x), UnitsFromPoints(d, y));
    // Button 0 stands for a plain move; any other value is a press or release and does not also
    // report a move.
    if (button) {
        MouseButtonInput(d, button, down, &p);
        return;
    }
    windowchangeinfo change;
    // change is read only when a change is reported, as it starts uninitialised.
    if (MouseMoveInput(d, &p, &change) == WINDOWCHANGE_NONE) return;
    v->framex = change.x, v->framey = change.y;
    if (change.change == WINDOWCHANGE_FRAME) SizeView(d, v, change.width, change.height);
}

void InjectHeadlessWheel(displayarrayinfo *d, int32_t up) {
    if (ViewOf(d)) WheelInput(d, up);
}

void InjectHeadlessKey(displayarrayinfo *d, const keyinputinfo &key, int32_t down) {
    if (!ViewOf(d) || ModifierKeyInput(d, key.keysym, down)) return;
    // Menu hotkeys first: a key a menu item takes is not typed.
    if (down && key.modifiers & KEYMOD_CONTROL && key.rawchar < 0x110000) {
        // The bound checked above keeps rawchar within Unicode, so it fits the int that
        // ToLowerUnicode takes. Lowering it makes the hotkey match whether or not the letter came
        // as a capital.
        if (menuiteminfo *item = FindMenuHotkey(d, static_cast<uint32_t>(ToLowerUnicode(int(key.rawchar))))) {
            KeyTakenByMenu(d, key.keysym);
            ChooseMenuItem(d, item, &HeadlessMenuBackend);
            return;
        }
    }
    KeyInput(d, &key, down);
    // Only a press with a character types text, and not with control or super held. The key itself
    // has been reported by then, so the text follows its key.
    if (!down || !key.typedchar || key.modifiers & (KEYMOD_CONTROL | KEYMOD_SUPER)) return;
    // Room for the longest UTF-8 character, four bytes, and a terminating zero.
    char text[5];
    if (EncodeUTF8Char(text, static_cast<int>(key.typedchar))) TextInput(d, text);
}

void InjectHeadlessDrop(displayarrayinfo *d, int32_t x, int32_t y, const std::vector<std::string> &names) {
    if (ViewOf(d)) DropInput(d, x, y, names);
}

}  // namespace qv
