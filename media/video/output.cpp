// Frame output: decoded frames into pictures of the output size (video server), due pictures into bitmaps
// of the display's pixel format (refresh thread), and the display's frame queue that hands them to the main
// thread, which alone draws on the display. Moving, resizing and suspending a video's output.
#include <sched.h>

#include <bit>
#include <cstring>
#include <utility>

#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/picturelimit.h"
#include "graphics/displaydispatch.h"
#include "graphics/displayrecords.h"
#include "graphics/displaywindow.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/resample.h"
#include "graphics/kernels/yuv.h"
#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "images/mediarecords.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/signal.h"
#include "media/video/videointernal.h"
#include "platform/shell/pump.h"
#include "records/display.h"

namespace qv {

namespace {

int32_t GrowEngineTables(videoengineinfo *e, int32_t width, int32_t height) {
    if (e->scalecolumnsize < width + 1) {
        auto *t = static_cast<int32_t *>(AllocateMemory(size_t(width + 1) * 4, 0));
        if (!t) return ERR_MEM;
        FreeMemory(e->scalecolumns);
        e->scalecolumns = t;
        e->scalecolumnsize = width + 1;
    }
    if (e->scalerowsize < height + 1) {
        auto *t = static_cast<int32_t *>(AllocateMemory(size_t(height + 1) * 4, 0));
        if (!t) return ERR_MEM;
        FreeMemory(e->scalerows);
        e->scalerows = t;
        e->scalerowsize = height + 1;
    }
    return 0;
}

size_t PictureBytes(const videoengineinfo *e) {
    return size_t(e->outputheight) * (size_t(e->outputwidth) * 4 + 256);
}

// A working pixel (bytes A, R, G, B) in 16-bit format F: 5 or 6 bits of green, red or blue on top, and the
// two bytes exchanged for the X formats.
template <int32_t F>
uint16_t Pixel16(uint32_t r, uint32_t g, uint32_t b) {
    constexpr bool bluefirst =
        F == PIXFMT_BGR555 || F == PIXFMT_BGR555X || F == PIXFMT_BGR565 || F == PIXFMT_BGR565X;
    constexpr bool wide = F >= PIXFMT_RGB565;
    constexpr bool swapped =
        F == PIXFMT_RGB555X || F == PIXFMT_BGR555X || F == PIXFMT_RGB565X || F == PIXFMT_BGR565X;
    uint32_t high = bluefirst ? b : r, low = bluefirst ? r : b;
    uint32_t v = wide ? (high >> 3) << 11 | (g >> 2) << 5 | (low >> 3)
                      : (high >> 3) << 10 | (g >> 3) << 5 | (low >> 3);
    return swapped ? SwapPixel16(v) : static_cast<uint16_t>(v);
}

// Working pixels into format F: the format is a template argument, so the choice is made once per call.
template <int32_t F>
void ConvertRows(const uint32_t *source, void *target, int32_t width, int32_t height, int32_t sourcestride,
                 int32_t targetstride) {
    constexpr int32_t bpp = GetFormatBytesPerPixel(F);
    if constexpr (F == PIXFMT_BGRA32) {
        // The working format itself with its alpha byte (the first) cleared: whole words, so it vectorises.
        constexpr uint32_t keep = std::endian::native == std::endian::little ? 0xFFFFFF00u : 0x00FFFFFFu;
        for (int32_t row = 0; row < height; row++) {
            const uint32_t *in = source + size_t(row) * sourcestride;
            uint32_t *out = static_cast<uint32_t *>(target) + size_t(row) * targetstride;
            for (int32_t col = 0; col < width; col++)
                out[col] = in[col] & keep;
        }
        return;
    }
    for (int32_t row = 0; row < height; row++) {
        const uint8_t *in = reinterpret_cast<const uint8_t *>(source + size_t(row) * sourcestride);
        uint8_t *out = static_cast<uint8_t *>(target) + size_t(row) * targetstride * bpp;
        for (int32_t col = 0; col < width; col++, in += 4, out += bpp) {
            uint8_t a = in[0], r = in[1], g = in[2], b = in[3];
            if constexpr (bpp == 2) {
                uint16_t h16 = Pixel16<F>(r, g, b);
                std::memcpy(out, &h16, 2);
            } else if constexpr (F == PIXFMT_RGB888) {
                out[0] = r, out[1] = g, out[2] = b;
            } else if constexpr (F == PIXFMT_BGR888) {
                out[0] = b, out[1] = g, out[2] = r;
            } else if constexpr (F == PIXFMT_ARGB32) {
                uint32_t word = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
                std::memcpy(out, &word, 4);
            } else if constexpr (F == PIXFMT_RGBA32) {
                out[0] = 0, out[1] = b, out[2] = g, out[3] = r;
            } else {
                out[0] = r, out[1] = g, out[2] = b, out[3] = 0;
            }
        }
    }
}

using rowsconverter = void (*)(const uint32_t *, void *, int32_t, int32_t, int32_t, int32_t);
template <int32_t... F>
constexpr rowsconverter kConvertRows[] = {ConvertRows<F>...};
constexpr const rowsconverter *kConvertByFormat = kConvertRows<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13>;

// A bitmap for a picture of the output size when bitmaps are software buffers of the working format
// (their memory stays where it is between locks); NULL otherwise, and for decoders that write RGB into the
// pictures themselves.
bitmapinfo *NewPictureBitMap(const videoengineinfo *e, uint32_t **pixels, int32_t *stride, int32_t flags) {
    if (e->rgboutput || !e->queuemutex || AdapterOwnsBitMaps()) return nullptr;
    bitmapinfo *bitmap = AllocPixelBitMap(e->outputwidth, e->outputheight, flags, nullptr);
    if (!bitmap) return nullptr;
    bitmaplockinfo lock{};
    if (bitmap->hardware || !LockBitMapPixels(bitmap, 0, &lock)) {
        FreePixelBitMap(bitmap);
        return nullptr;
    }
    UnlockBitMapPixels(&lock);
    if (lock.pixelformat != PIXFMT_BGRA32 || lock.bytesperpixel != 4) {
        FreePixelBitMap(bitmap);
        return nullptr;
    }
    *pixels = static_cast<uint32_t *>(lock.pixels);
    *stride = lock.rowstride;
    return bitmap;
}

// A lent bitmap comes back from the display: its picture has it again, or it waits as the spare when a
// new one took its place meanwhile (one spare of the current size; others go).
void ReturnPictureBitMap(videoengineinfo *e, bitmapinfo *bitmap) {
    LockMutex(e->queuemutex);
    for (videopictureinfo &p : e->pictures) {
        if (p.bitmap == bitmap) {
            p.lent--;
            UnlockMutex(e->queuemutex);
            return;
        }
    }
    bool keep = !e->sparebitmap && e->pictures[0].bitmap && bitmap->width == e->outputwidth &&
                bitmap->height == e->outputheight;
    if (keep) e->sparebitmap = bitmap;
    UnlockMutex(e->queuemutex);
    if (!keep) FreePixelBitMap(bitmap);
}

void GiveBackPictureBitMap(void *engine, bitmapinfo *bitmap) {
    ReturnPictureBitMap(static_cast<videoengineinfo *>(engine), bitmap);
}

void ReleaseFrameBitMap(videoframelist *n) {
    if (n->lent)
        ReturnPictureBitMap(n->engine, n->bitmap);
    else
        FreePixelBitMap(n->bitmap);
}

// A lent frame that is to be kept after all (a layer or a sprite entry came meanwhile) becomes a copy of
// its own; false without memory for it (the frame is then dropped).
bool OwnFrameBitMap(videoframelist *n) {
    bitmapinfo *copy = AllocPixelBitMap(n->width, n->height, 0, nullptr);
    bitmaplockinfo from{}, to{};
    bool done = copy && LockBitMapPixels(copy, 0, &to);
    if (done && LockBitMapPixels(n->bitmap, LOCKF_READ, &from)) {
        ConvertVideoPixels(static_cast<const uint32_t *>(from.pixels), to.pixels, n->width, n->height,
                           from.rowstride, to.rowstride, to.pixelformat);
        UnlockBitMapPixels(&from);
    } else {
        done = false;
    }
    if (copy && to.lockhandle) UnlockBitMapPixels(&to);
    ReleaseFrameBitMap(n);
    n->lent = 0;
    n->bitmap = done ? copy : nullptr;
    if (!done) FreePixelBitMap(copy);
    return done;
}

// Before a picture is written: a bitmap the display still has stays with the display, and the picture
// takes the spare or a new one. Without memory for one, the lent one is written.
void TakePictureForWriting(videoengineinfo *e, videopictureinfo *p) {
    if (!p->bitmap) return;
    LockMutex(e->queuemutex);
    int32_t lent = p->lent;
    bitmapinfo *spare = lent ? e->sparebitmap : nullptr;
    if (spare) e->sparebitmap = nullptr;
    UnlockMutex(e->queuemutex);
    if (!lent) return;
    uint32_t *pixels = nullptr;
    int32_t stride = 0;
    if (spare) {
        bitmaplockinfo lock{};
        LockBitMapPixels(spare, 0, &lock);
        UnlockBitMapPixels(&lock);
        pixels = static_cast<uint32_t *>(lock.pixels);
        stride = lock.rowstride;
    } else {
        spare = NewPictureBitMap(e, &pixels, &stride, 0);
        if (!spare) return;
    }
    LockMutex(e->queuemutex);
    if (p->lent == 0) {
        // The display gave the bitmap back meanwhile: the picture keeps it, and the other one waits as the
        // spare (or goes, when there is one already).
        bitmapinfo *extra = e->sparebitmap ? spare : nullptr;
        if (!extra) e->sparebitmap = spare;
        UnlockMutex(e->queuemutex);
        FreePixelBitMap(extra);
        return;
    }
    p->bitmap = spare;
    p->buffer = pixels;
    p->stride = stride;
    p->lent = 0;
    UnlockMutex(e->queuemutex);
}

// With the frame-queue mutex held: the engine's waiting frames are dropped; the end of the list is returned.
videoframelist **UnlinkEngineFrames(displayarrayinfo *display, const videoengineinfo *e) {
    videoframelist **link = &display->frames;
    while (videoframelist *n = *link) {
        if (n->engine != e) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        ReleaseFrameBitMap(n);
        FreeMemory(n);
    }
    return link;
}

// What a video on the display is clipped to: the display's size, or the picture's on an auto-scaled display
// (the window scales it once when it draws).
void VideoClipSize(const displayarrayinfo *display, int32_t *width, int32_t *height) {
    *width = display->width;
    *height = display->height;
    // A scaled display shows its picture, not its window: a layer-scaled one draws the video at the
    // picture's current (scaled) size, which leaves out the bars of a display that keeps its proportions.
    if ((display->scaled || display->layerscaled) && display->scaledwidth > 0 && display->shownbgpic) {
        *width = display->shownbgpic->width;
        *height = display->shownbgpic->height;
    }
}

}  // namespace

void ResampleWorkingPixels(videoengineinfo *e, const uint32_t *source, int32_t width, int32_t height,
                           int32_t stride, uint32_t *target, int32_t targetwidth, int32_t targetheight,
                           int32_t targetstride) {
    if (GrowEngineTables(e, targetwidth, targetheight)) return;
    scalejobinfo job{};
    job.sourcepixels = source;
    job.targetpixels = target;
    job.sourcewidth = width;
    job.sourceheight = height;
    job.targetwidth = targetwidth;
    job.targetheight = targetheight;
    job.sourcerowlength = stride;
    job.targetrowlength = targetstride;
    job.smooth = e->smooth;
    job.format = 11;
    job.bytesperpixel = 4;
    job.columntable = e->scalecolumns;
    job.rowtable = e->scalerows;
    ResamplePixels(&job);
}

int32_t AllocVideoPictures(videoengineinfo *e, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        videopictureinfo &p = e->pictures[i];
        // Black to start with, as fresh plain pictures are.
        p.bitmap = NewPictureBitMap(e, &p.buffer, &p.stride, BMF_CLEAR);
        p.lent = 0;
        if (!p.bitmap) {
            p.buffer = static_cast<uint32_t *>(AllocateMemory(PictureBytes(e), 1));
            p.stride = e->outputwidth;
        }
        if (!p.buffer) {
            FreeVideoPictures(e, i);
            return ERR_MEM;
        }
        p.displaytime = 0;
    }
    return 0;
}

void FreeVideoPictures(videoengineinfo *e, int32_t count) {
    // A picture a window shows goes back to the engine first, so that it goes with the others.
    EndWindowLoansOf(e);
    bitmapinfo *spare = nullptr;
    if (e->queuemutex) LockMutex(e->queuemutex);
    for (int32_t i = 0; i < count; i++) {
        videopictureinfo &p = e->pictures[i];
        // A lent bitmap is the display's until drawn: it goes when it comes back.
        if (p.bitmap && !p.lent) FreePixelBitMap(p.bitmap);
        if (!p.bitmap) FreeMemory(p.buffer);
        p.bitmap = nullptr;
        p.buffer = nullptr;
        p.lent = 0;
    }
    std::swap(spare, e->sparebitmap);
    if (e->queuemutex) UnlockMutex(e->queuemutex);
    FreePixelBitMap(spare);
}

int32_t ConvertVideoPicture(uint8_t *const *planes, const int32_t *linesizes, void *target, int32_t width,
                            int32_t height, int32_t targetwidth, int32_t targetheight, int32_t targetstride,
                            int32_t format, int32_t bytesperpixel, int32_t smooth, videoengineinfo *e) {
    yuvframeinfo frame{planes, linesizes, target,       width,  height,
                       width,  height,    targetstride, format, bytesperpixel};
    if (width == targetwidth && height == targetheight) {
        ConvertYUV420(&frame);
        return 0;
    }
    if (smooth && format == 11) {
        if (!e->scratch) e->scratch = static_cast<uint32_t *>(AllocateMemory(size_t(width) * height * 4, 0));
        if (!e->scratch) return ERR_MEM;
        frame.output = e->scratch;
        frame.targetrowlength = width;
        ConvertYUV420(&frame);
        ResampleWorkingPixels(e, e->scratch, width, height, width, static_cast<uint32_t *>(target),
                              targetwidth, targetheight, targetstride);
        return 0;
    }
    frame.targetwidth = targetwidth;
    frame.targetheight = targetheight;
    ConvertYUV420Scaled(&frame);
    return 0;
}

void ConvertDecodedFrame(videopictureinfo *entry, videoengineinfo *e, int32_t mayswap) {
    TakePictureForWriting(e, entry);
    if (e->rgboutput) {
        int32_t stride = e->linesizes[0] / 4;
        if (stride < e->sourcewidth || stride > e->sourcewidth + 64) stride = e->sourcewidth + 64;
        if (e->sourcewidth == e->outputwidth && e->sourceheight == e->outputheight) {
            entry->stride = stride;
            if (mayswap) {
                // The decoded frame becomes the picture; the old picture takes the next frame.
                uint32_t *picture = entry->buffer;
                entry->buffer = e->rgbbuffer;
                e->rgbbuffer = picture;
            }
            return;
        }
        ResampleWorkingPixels(e, e->rgbbuffer, e->sourcewidth, e->sourceheight, stride, entry->buffer,
                              e->outputwidth, e->outputheight, e->outputwidth);
        entry->stride = e->outputwidth;
        return;
    }
    int32_t stride = entry->bitmap ? entry->stride : e->outputwidth;
    ConvertVideoPicture(e->planes, e->linesizes, entry->buffer, e->sourcewidth, e->sourceheight,
                        e->outputwidth, e->outputheight, stride, 11, 4, e->smooth, e);
    entry->stride = stride;
}

void CopyDecodedFrame(videoengineinfo *e, uint32_t *target, int32_t *stride) {
    int32_t w = e->sourcewidth, h = e->sourceheight;
    if (e->rgboutput) {
        // The copy keeps source-width rows: a decoder's line size may not fit the buffer's rows.
        const uint8_t *plane = e->planes[0];
        for (int32_t row = 0; row < h; row++)
            std::memcpy(target + size_t(row) * w, plane + size_t(row) * e->linesizes[0], size_t(w) * 4);
    } else {
        ConvertVideoPicture(e->planes, e->linesizes, target, w, h, w, h, w, 11, 4, 0, e);
    }
    *stride = w;
}

void RebuildPictureFrom(videoengineinfo *e, const uint32_t *source, int32_t width, int32_t height,
                        int32_t stride) {
    videopictureinfo *p = &e->pictures[e->lastshown];
    if (!source || !p->buffer) return;
    TakePictureForWriting(e, p);
    if (!p->bitmap) p->stride = e->outputwidth;
    if (width == e->outputwidth && height == e->outputheight) {
        for (int32_t row = 0; row < height; row++)
            std::memcpy(p->buffer + size_t(row) * p->stride, source + size_t(row) * stride,
                        size_t(width) * 4);
        return;
    }
    ResampleWorkingPixels(e, source, width, height, stride, p->buffer, e->outputwidth, e->outputheight,
                          p->stride);
}

void ConvertVideoPixels(const uint32_t *source, void *target, int32_t width, int32_t height,
                        int32_t sourcestride, int32_t targetstride, int32_t format) {
    if (format < PIXFMT_RGB555 || format > PIXFMT_ABGR32) return;
    kConvertByFormat[format](source, target, width, height, sourcestride, targetstride);
}

void UpdateVideoOutputLimit(videoengineinfo *e) {
    int32_t width = 0, height = 0;
    if (e->display) VideoClipSize(e->display, &width, &height);
    LockMutex(e->suspendmutex);
    e->limitwidth = width;
    e->limitheight = height;
    UnlockMutex(e->suspendmutex);
}

void RemoveVideoFrames(displayarrayinfo *display, videoengineinfo *e) {
    EndWindowLoansOf(e);
    if (!display || !display->framemutex) return;
    auto *mutex = static_cast<qvos_mutex *>(display->framemutex);
    LockMutex(mutex);
    UnlinkEngineFrames(display, e);
    UnlockMutex(mutex);
}

void OutputVideoFrame(displayarrayinfo *display, videopictureinfo *entry, videoengineinfo *e,
                      int32_t queued) {
    if (e->suspended || !entry->buffer) return;
    int32_t x = 0, y = 0, sx = 0, sy = 0, width = e->outputwidth, height = e->outputheight;
    if (!e->layertarget) {
        if (!display) return;
        int32_t limitw = e->limitwidth, limith = e->limitheight;
        if (!queued) VideoClipSize(display, &limitw, &limith);
        x = e->x;
        y = e->y;
        if (x < 0) sx = -x, x = 0;
        if (y < 0) sy = -y, y = 0;
        width = std::min(e->outputwidth - sx, limitw - x);
        height = std::min(e->outputheight - sy, limith - y);
        if (width <= 0 || height <= 0) return;
    }
    const bool whole =
        entry->bitmap && sx == 0 && sy == 0 && width == e->outputwidth && height == e->outputheight;
    if (whole && !queued && !e->layertarget) {
        BlitBitMapToDisplay(entry->bitmap, 0, 0, display, x, y, width, height, 0, 0,
                            DISPBLT_SCALEDSIZE | DISPBLT_NOVIDEOMASK, nullptr, nullptr, nullptr);
        return;
    }
    // The display draws the picture's own bitmap, lent until drawn, where nothing keeps the frame longer:
    // a layer takes it over, and so does a display adapter's sprite entry.
    const bool lend = whole && queued && !e->layertarget && !(e->spriteentry && GetDisplayAdapter()) &&
                      display && display->framemutex;
    bitmapinfo *bitmap;
    if (lend) {
        bitmap = entry->bitmap;
        LockMutex(e->queuemutex);
        entry->lent++;
        UnlockMutex(e->queuemutex);
    } else {
        bitmap = AllocPixelBitMap(width, height, 0, nullptr);
        if (!bitmap) return;
        bitmaplockinfo lock{};
        if (!LockBitMapPixels(bitmap, 0, &lock)) {
            FreePixelBitMap(bitmap);
            return;
        }
        ConvertVideoPixels(entry->buffer + size_t(sy) * entry->stride + sx, lock.pixels, width, height,
                           entry->stride, lock.rowstride, lock.pixelformat);
        UnlockBitMapPixels(&lock);
    }
    if (queued || e->layertarget) {
        videoframelist frame{nullptr, e, e->spriteentry, bitmap, x, y, width, height, &e->layertarget, lend};
        auto *node = display && display->framemutex
                         ? static_cast<videoframelist *>(AllocateMemory(sizeof(videoframelist), 1))
                         : nullptr;
        if (!node) {
            ReleaseFrameBitMap(&frame);
            return;
        }
        *node = frame;
        // The old frame goes and the new one comes in one hold of the mutex: the drawing side never finds
        // the engine without a frame between the two.
        auto *mutex = static_cast<qvos_mutex *>(display->framemutex);
        LockMutex(mutex);
        *UnlinkEngineFrames(display, e) = node;
        UnlockMutex(mutex);
        ForceEventLoopIteration();
        sched_yield();
        return;
    }
    BlitBitMapToDisplay(bitmap, 0, 0, display, x, y, width, height, 0, 0,
                        DISPBLT_SCALEDSIZE | DISPBLT_NOVIDEOMASK, nullptr, nullptr, nullptr);
    FreePixelBitMap(bitmap);
}

namespace {

// With a display adapter the video that owns the node's sprite entry keeps the frame for the redraws (the
// previous one goes), and the entry takes the frame's rectangle and is drawn again.
bool KeepAdapterFrame(const videoframelist *n) {
    if (!n->spriteentry || !GetDisplayAdapter()) return false;
    auto *entry = static_cast<spriteentryinfo *>(n->spriteentry);
    auto *video = static_cast<videoinfo *>(const_cast<void *>(entry->video));
    FreePixelBitMap(video->adapterframe);
    video->adapterframe = entry->image = n->bitmap;
    entry->x = n->x, entry->y = n->y, entry->width = n->width, entry->height = n->height;
    entry->redrawstate = 1;
    return true;
}

}  // namespace

void DrawDisplayVideoFrames(displayarrayinfo *display) {
    if (!display->framemutex) return;
    auto *mutex = static_cast<qvos_mutex *>(display->framemutex);
    LockMutex(mutex);
    videoframelist *list = display->frames;
    display->frames = nullptr;
    UnlockMutex(mutex);
    while (videoframelist *n = list) {
        list = n->next;
        auto *layer = static_cast<qvLayer *>(n->layertarget ? n->layertarget->load() : nullptr);
        if (n->lent && (layer || (n->spriteentry && GetDisplayAdapter())) && !OwnFrameBitMap(n)) {
            FreeMemory(n);
            continue;
        }
        if (layer) {
            // The frame replaces the layer by a new one, which the next frame must find.
            UpdateVideoLayerFrame(n->engine->vm, display, &layer, n->bitmap);
            n->layertarget->store(layer);
        } else {
            const bool kept = KeepAdapterFrame(n);
            // On a scaled display a refresh of the changed entries scales the entry's new picture. It draws
            // as the current display's own output would, so neither a selected output of the script nor
            // another current display may take the frame.
            if (kept && display->scaled && display->scaledwidth > 0) {
                displayarrayinfo *current = CurrentDisplay();
                outputstateinfo state;
                SaveOutputState(display, &state);
                SetCurrentDisplay(display);
                RefreshDisplayRect(n->engine->vm, display, n->x, n->y, n->width, n->height,
                                   REDRAW_CHANGEDSPRITES);
                SetCurrentDisplay(current);
                RestoreOutputState(display, &state);
            } else if (!kept && n->lent &&
                       PresentLentBitMap(display, n->bitmap, n->x, n->y, GiveBackPictureBitMap, n->engine)) {
                // The window shows the picture itself, which comes back with the next one.
                FreeMemory(n);
                continue;
            } else {
                BlitBitMapToDisplay(n->bitmap, 0, 0, display, n->x, n->y, n->width, n->height, 0, 0,
                                    DISPBLT_SCALEDSIZE | DISPBLT_NOVIDEOMASK, nullptr, nullptr, nullptr);
            }
            if (!kept) ReleaseFrameBitMap(n);
        }
        FreeMemory(n);
    }
}

void DrawPendingVideoFrames(vmstateinfo *) {
    for (displayarrayinfo *d = ShellDisplays(); d; d = d->next)
        DrawDisplayVideoFrames(d);
}

int32_t SetVideoHandleFrame(videohandleinfo *h, displayarrayinfo *display, int32_t x, int32_t y,
                            int32_t width, int32_t height, int32_t smooth) {
    videoengineinfo *e = GetVideoEngine(h);
    e->smooth = smooth;
    if (width == e->outputwidth && height == e->outputheight) {
        LockMutex(e->suspendmutex);
        e->x = x;
        e->y = y;
        UnlockMutex(e->suspendmutex);
        UpdateVideoOutputLimit(e);
        RemoveVideoFrames(display, e);
        return 0;
    }
    if (!PictureSizeAllowed(width, height)) return ERR_MEM;
    int32_t running = e->refreshthread != nullptr;
    int32_t playing = running && !e->ended && !e->hold;
    if (playing) {
        LockMutex(e->decodemutex);
        LockMutex(e->refreshmutex);
        e->flushrequest = 1;
        SetSignal(e->refreshsignal);
        UnlockMutex(e->refreshmutex);
        LockMutex(e->flushmutex);
        WaitSignal(e->flushsignal, e->flushmutex);
        UnlockMutex(e->flushmutex);
    } else if (running && e->ended && !e->hold && !e->savedframe && e->pictures[e->lastshown].buffer) {
        // Only a finished video redraws from this copy; a paused one has the pause's frame, and a copy
        // made then would be stale once the video plays on to its end.
        videopictureinfo *p = &e->pictures[e->lastshown];
        size_t bytes = size_t(p->stride) * e->outputheight * 4;
        e->savedframe = static_cast<uint32_t *>(AllocateMemory(bytes, 0));
        if (e->savedframe) {
            std::memcpy(e->savedframe, p->buffer, bytes);
            e->savedwidth = e->outputwidth;
            e->savedheight = e->outputheight;
            e->savedstride = p->stride;
        }
    }
    LockMutex(e->suspendmutex);
    e->x = x;
    e->y = y;
    e->outputwidth = width;
    e->outputheight = height;
    UnlockMutex(e->suspendmutex);
    UpdateVideoOutputLimit(e);
    int32_t error = 0;
    if (running) {
        FreeVideoPictures(e, 2);
        error = AllocVideoPictures(e, 2);
        if (!error && e->hold)
            RebuildPictureFrom(e, e->holdbuffer, e->sourcewidth, e->sourceheight, e->holdstride);
        else if (!error && e->ended)
            RebuildPictureFrom(e, e->savedframe, e->savedwidth, e->savedheight, e->savedstride);
    }
    if (playing) UnlockMutex(e->decodemutex);
    RemoveVideoFrames(display, e);
    return error;
}

void SetVideoEngineSuspended(videoengineinfo *e, int32_t suspended) {
    // The window may come back at another size.
    if (!suspended) UpdateVideoOutputLimit(e);
    LockMutex(e->suspendmutex);
    e->suspended = suspended;
    UnlockMutex(e->suspendmutex);
}

void RedrawHeldVideoFrame(videoengineinfo *e) {
    if ((e->hold || e->ended) && !e->layertarget && e->display)
        OutputVideoFrame(e->display, &e->pictures[e->lastshown], e, 0);
}

}  // namespace qv
