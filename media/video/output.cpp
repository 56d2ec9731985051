// Frame output: decoded frames into pictures of the output size (video server), due pictures into bitmaps
// of the display's pixel format (refresh thread), and the display's frame queue that hands them to the main
// thread, which alone draws on the display. Moving, resizing and suspending a video's output.
#include <sched.h>

#include <cstring>

#include "display/records.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/picturelimit.h"
#include "graphics/displaydispatch.h"
#include "graphics/kernels/resample.h"
#include "graphics/kernels/yuv.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/signal.h"
#include "media/video/videointernal.h"
#include "platform/shell/pump.h"

namespace qv {

namespace {

// stand-in (kernel/standins.h): the layer library does not take video frames yet.
void FreeLayerFrame(void *, bitmapinfo *bitmap) {
    FreePixelBitMap(bitmap);
}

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

uint16_t Swap16(uint32_t v) {
    return static_cast<uint16_t>(((v & 0xff) << 8) | ((v >> 8) & 0xff));
}

}  // namespace

void (*UpdateVideoLayerFrame)(void *layer, bitmapinfo *bitmap) = FreeLayerFrame;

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
        e->pictures[i].buffer = static_cast<uint32_t *>(AllocateMemory(PictureBytes(e), 1));
        if (!e->pictures[i].buffer) {
            FreeVideoPictures(e, i);
            return ERR_MEM;
        }
        e->pictures[i].stride = e->outputwidth;
        e->pictures[i].displaytime = 0;
    }
    return 0;
}

void FreeVideoPictures(videoengineinfo *e, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        FreeMemory(e->pictures[i].buffer);
        e->pictures[i].buffer = nullptr;
    }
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
    ConvertVideoPicture(e->planes, e->linesizes, entry->buffer, e->sourcewidth, e->sourceheight,
                        e->outputwidth, e->outputheight, e->outputwidth, 11, 4, e->smooth, e);
    entry->stride = e->outputwidth;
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
    p->stride = e->outputwidth;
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
    int32_t bpp = format <= 7 ? 2 : format <= 9 ? 3 : 4;
    for (int32_t row = 0; row < height; row++) {
        const uint8_t *in = reinterpret_cast<const uint8_t *>(source + size_t(row) * sourcestride);
        uint8_t *out = static_cast<uint8_t *>(target) + size_t(row) * targetstride * bpp;
        for (int32_t col = 0; col < width; col++, in += 4) {
            uint32_t a = in[0], r = in[1], g = in[2], b = in[3];
            uint32_t v555 = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
            uint32_t v555b = (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3);
            uint32_t v565 = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
            uint32_t v565b = (b >> 3) << 11 | (g >> 2) << 5 | (r >> 3);
            uint16_t h16 = 0;
            switch (format) {
                case 0:
                    h16 = uint16_t(v555);
                    break;
                case 1:
                    h16 = uint16_t(v555b);
                    break;
                case 2:
                    h16 = Swap16(v555);
                    break;
                case 3:
                    h16 = Swap16(v555b);
                    break;
                case 4:
                    h16 = uint16_t(v565);
                    break;
                case 5:
                    h16 = uint16_t(v565b);
                    break;
                case 6:
                    h16 = Swap16(v565);
                    break;
                case 7:
                    h16 = Swap16(v565b);
                    break;
                case 8:
                    out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b);
                    break;
                case 9:
                    out[0] = uint8_t(b), out[1] = uint8_t(g), out[2] = uint8_t(r);
                    break;
                case 10: {
                    uint32_t word = a << 24 | r << 16 | g << 8 | b;
                    std::memcpy(out, &word, 4);
                    break;
                }
                case 11:
                    out[0] = 0, out[1] = uint8_t(r), out[2] = uint8_t(g), out[3] = uint8_t(b);
                    break;
                case 12:
                    out[0] = 0, out[1] = uint8_t(b), out[2] = uint8_t(g), out[3] = uint8_t(r);
                    break;
                case 13:
                    out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = 0;
                    break;
                default:
                    break;
            }
            if (bpp == 2) std::memcpy(out, &h16, 2);
            out += bpp;
        }
    }
}

void RemoveVideoFrames(displayarrayinfo *display, videoengineinfo *e) {
    if (!display || !display->framemutex) return;
    auto *mutex = static_cast<qvos_mutex *>(display->framemutex);
    LockMutex(mutex);
    for (videoframelist **link = &display->frames; *link;) {
        videoframelist *n = *link;
        if (n->engine != e) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        FreePixelBitMap(n->bitmap);
        FreeMemory(n);
    }
    UnlockMutex(mutex);
}

void OutputVideoFrame(displayarrayinfo *display, videopictureinfo *entry, videoengineinfo *e,
                      int32_t queued) {
    if (e->suspended || !entry->buffer) return;
    int32_t x = 0, y = 0, sx = 0, sy = 0, width = e->outputwidth, height = e->outputheight;
    if (!e->layertarget) {
        if (!display) return;
        int32_t limitw = display->width, limith = display->height;
        if (display->scaled && display->scaledwidth > 0 && display->shownbgpic) {
            limitw = display->shownbgpic->width;
            limith = display->shownbgpic->height;
        }
        x = e->x;
        y = e->y;
        if (x < 0) sx = -x, x = 0;
        if (y < 0) sy = -y, y = 0;
        width = std::min(e->outputwidth - sx, limitw - x);
        height = std::min(e->outputheight - sy, limith - y);
        if (width <= 0 || height <= 0) return;
    }
    bitmapinfo *bitmap = AllocPixelBitMap(width, height, 0, nullptr);
    if (!bitmap) return;
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) {
        FreePixelBitMap(bitmap);
        return;
    }
    ConvertVideoPixels(entry->buffer + size_t(sy) * entry->stride + sx, lock.pixels, width, height,
                       entry->stride, lock.rowstride, lock.pixelformat);
    UnlockBitMapPixels(&lock);
    if (queued || e->layertarget) {
        if (!display || !display->framemutex) {
            FreePixelBitMap(bitmap);
            return;
        }
        auto *node = static_cast<videoframelist *>(AllocateMemory(sizeof(videoframelist), 1));
        if (!node) {
            FreePixelBitMap(bitmap);
            return;
        }
        *node = {nullptr, e, e->spriteentry, bitmap, x, y, width, height, &e->layertarget};
        RemoveVideoFrames(display, e);
        auto *mutex = static_cast<qvos_mutex *>(display->framemutex);
        LockMutex(mutex);
        videoframelist **link = &display->frames;
        while (*link)
            link = &(*link)->next;
        *link = node;
        UnlockMutex(mutex);
        ForceEventLoopIteration();
        sched_yield();
        return;
    }
    BlitBitMapToDisplay(bitmap, 0, 0, display, x, y, width, height, 0, 0,
                        DISPBLT_SCALEDSIZE | DISPBLT_NOVIDEOMASK, nullptr, nullptr, nullptr);
    FreePixelBitMap(bitmap);
}

void DrawDisplayVideoFrames(displayarrayinfo *display) {
    if (!display->framemutex) return;
    auto *mutex = static_cast<qvos_mutex *>(display->framemutex);
    LockMutex(mutex);
    videoframelist *list = display->frames;
    display->frames = nullptr;
    UnlockMutex(mutex);
    while (videoframelist *n = list) {
        list = n->next;
        void *layer = n->layertarget ? *n->layertarget : nullptr;
        if (layer) {
            UpdateVideoLayerFrame(layer, n->bitmap);
        } else {
            BlitBitMapToDisplay(n->bitmap, 0, 0, display, n->x, n->y, n->width, n->height, 0, 0,
                                DISPBLT_SCALEDSIZE | DISPBLT_NOVIDEOMASK, nullptr, nullptr, nullptr);
            FreePixelBitMap(n->bitmap);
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
    if (IsNativeVideo(h)) return 0;  // stand-in (kernel/standins.h): no platform player yet
    videoengineinfo *e = GetVideoEngine(h);
    e->smooth = smooth;
    if (width == e->outputwidth && height == e->outputheight) {
        LockMutex(e->suspendmutex);
        e->x = x;
        e->y = y;
        UnlockMutex(e->suspendmutex);
        RemoveVideoFrames(display, e);
        return 0;
    }
    if (!PictureSizeAllowed(width, height)) return ERR_MEM;
    int32_t running = e->refreshthread != nullptr;
    int32_t playing = running && !e->ended && !e->hold;
    if (playing) {
        LockMutex(e->decodemutex);
        LockMutex(e->refreshmutex);
        SetSignal(e->refreshsignal);
        UnlockMutex(e->refreshmutex);
        LockMutex(e->flushmutex);
        WaitSignal(e->flushsignal, e->flushmutex);
        UnlockMutex(e->flushmutex);
    } else if (running && !e->savedframe && e->pictures[e->lastshown].buffer) {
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
    LockMutex(e->suspendmutex);
    e->suspended = suspended;
    UnlockMutex(e->suspendmutex);
}

void RedrawHeldVideoFrame(videoengineinfo *e) {
    if ((e->hold || e->ended) && !e->layertarget && e->display)
        OutputVideoFrame(e->display, &e->pictures[e->lastshown], e, 0);
}

}  // namespace qv
