// Anim files written by format: GIF frames reduced to a palette, AVI frames encoded as JPEG.
#include "media/anim/animstreams.h"

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/codecs/gifwriter.h"
#include "graphics/loaders/imagefile.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "media/anim/aviwriter.h"

namespace qv {

animstreaminfo *AnimStreamList = nullptr;

int32_t OpenAnimOutput(const char *file, int32_t format, int32_t width, int32_t height, const animsaveinfo &o,
                       animoutputinfo *out) {
    *out = {format, width, height, nullptr, nullptr};
    if (format == ANMFMT_MJPEG) {
        aviwriterinfo *w = nullptr;
        if (int32_t error =
                CreateAVIWriter(file, o.fps, width, height, o.quality, GetDisplayFilePart(file), &w))
            return error;
        out->writer = w;
        return 0;
    }
    if (format != ANMFMT_GIF) return ERR_UNKNOWNANMOUT;
    out->indices = static_cast<uint8_t *>(AllocateMemory(size_t(width) * size_t(height), 0));
    if (!out->indices) return ERR_MEM;
    gifwriterinfo *w = nullptr;
    if (int32_t error = CreateGIFWriter(file, width, height, &w)) {
        FreeMemory(out->indices);
        out->indices = nullptr;
        return error;
    }
    out->writer = w;
    return 0;
}

int32_t WriteAnimOutputFrame(animoutputinfo *out, bitmapinfo *bitmap, int32_t delay, const animsaveinfo &o) {
    uint32_t *pixels = ReadBitMapARGB(bitmap, 0, 0, out->width, out->height, 0);
    if (!pixels) return ERR_LOCKBMAP;
    int32_t error = 0;
    if (out->format == ANMFMT_MJPEG) {
        error = WriteAVIFrame(static_cast<aviwriterinfo *>(out->writer), pixels, out->width * 4);
    } else {
        uint32_t palette[256];
        int32_t count = 0, pen = -1;
        // The optimiser draws unchanged pixels with a spare pen, which must not be a colour of the frame.
        const int32_t reserve = o.transparency == -1 && o.optimize;
        error = Quantise(pixels, out->width, out->height, o.colors, o.transparency, o.dither, out->indices,
                         palette, &count, &pen, reserve);
        if (!error)
            error = WriteGIFFrame(static_cast<gifwriterinfo *>(out->writer), out->indices, out->width,
                                  out->height, delay, palette, count, o.transparency == -1 ? -1 : pen,
                                  o.optimize, 1);
    }
    FreeMemory(pixels);
    return error;
}

int32_t CloseAnimOutput(animoutputinfo *out) {
    int32_t error = 0;
    if (out->writer)
        error = out->format == ANMFMT_MJPEG ? FinishAVIWriter(static_cast<aviwriterinfo *>(out->writer))
                                            : CloseGIFWriter(static_cast<gifwriterinfo *>(out->writer));
    FreeMemory(out->indices);
    *out = {};
    return error;
}

int32_t SaveAnimFile(animinfo *anim, const char *file, int32_t format, const animsaveinfo &o) {
    animoutputinfo out{};
    if (int32_t error = OpenAnimOutput(file, format, anim->width, anim->height, o, &out)) return error;
    int32_t error = 0;
    for (int32_t i = 0; i < anim->framecount && !error; i++) {
        bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
        int32_t owned = 0;
        if ((error = FetchAnimFrame(anim, i, &image, &mask, &alpha, &owned, 0))) break;
        error = WriteAnimOutputFrame(&out, image, GetAnimFrameDelay(anim, i), o);
        if (owned) FreeBitMapTriple(image, mask, alpha);
    }
    const int32_t closed = CloseAnimOutput(&out);
    return error ? error : closed;
}

int32_t FindAnimStream(const qvidinfo *id, animstreaminfo **stream) {
    for (animstreaminfo *s = AnimStreamList; s; s = s->next)
        if (s->header.id.number == id->number && s->header.id.handle == id->handle) {
            *stream = s;
            return 0;
        }
    *stream = nullptr;
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDANIMSTREAM;
}

int32_t BeginAnimStream(const char *file, qvidinfo *id, int32_t width, int32_t height, int32_t format,
                        const animsaveinfo &o) {
    if (width < 1 || height < 1 || !file || !*file) return ERR_WRONGUSAGE;
    if (!id->handle) {
        animstreaminfo *old = nullptr;
        if (FindAnimStream(id, &old) == 0) CloseAnimStream(id);
    }
    auto *s = static_cast<animstreaminfo *>(AllocateMemory(sizeof(animstreaminfo), 1));
    if (!s) return ERR_MEM;
    if (int32_t error = OpenAnimOutput(file, format, width, height, o, &s->output)) {
        FreeMemory(s);
        return error;
    }
    if (id->handle) id->handle = s;
    s->header.type = ANIMSTREAM;
    s->header.id = *id;
    s->usealpha = o.usealpha;
    animstreaminfo **link = &AnimStreamList;
    while (*link)
        link = &(*link)->next;
    *link = s;
    return 0;
}

int32_t WriteAnimStreamFrame(animstreaminfo *s, bitmapinfo *bitmap, bitmapinfo *, bitmapinfo *, int32_t width,
                             int32_t height, const animsaveinfo &o) {
    const animoutputinfo &out = s->output;
    if (o.x == 0 && o.y == 0 && width == out.width && height == out.height)
        return WriteAnimOutputFrame(&s->output, bitmap, o.delay, o);
    // A frame of the stream's size with the brush's pixels at x, y, cut to the frame.
    bitmapinfo *frame = AllocPixelBitMap(out.width, out.height, 0, nullptr);
    if (!frame) return ERR_BITMAP;
    FillBitMapRect(frame, 0, 0, out.width, out.height, o.transparency == -1 ? 0 : uint32_t(o.transparency));
    const int64_t left = o.x < 0 ? 0 : o.x, top = o.y < 0 ? 0 : o.y;
    const int64_t right = int64_t(o.x) + width < out.width ? int64_t(o.x) + width : out.width;
    const int64_t bottom = int64_t(o.y) + height < out.height ? int64_t(o.y) + height : out.height;
    if (right > left && bottom > top)
        BlitBitMap(bitmap, int32_t(left - o.x), int32_t(top - o.y), frame, int32_t(left), int32_t(top),
                   int32_t(right - left), int32_t(bottom - top));
    const int32_t error = WriteAnimOutputFrame(&s->output, frame, o.delay, o);
    FreePixelBitMap(frame);
    return error;
}

int32_t CloseAnimStream(const qvidinfo *id) {
    animstreaminfo *s = nullptr;
    if (int32_t error = FindAnimStream(id, &s)) return error;
    for (animstreaminfo **link = &AnimStreamList; *link; link = &(*link)->next)
        if (*link == s) {
            *link = s->next;
            break;
        }
    const int32_t error = CloseAnimOutput(&s->output);
    FreeMemory(s);
    return error;
}

void CloseAllAnimStreams() {
    while (AnimStreamList) {
        const qvidinfo id = AnimStreamList->header.id;
        CloseAnimStream(&id);
    }
}

}  // namespace qv
