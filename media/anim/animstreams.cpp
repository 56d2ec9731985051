// Anim files written by format: GIF frames reduced to a palette, AVI frames encoded as JPEG.
#include "media/anim/animstreams.h"

#include <type_traits>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/codecs/gifwriter.h"
#include "graphics/coordinates.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/loaders/imagefile.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/foreign.h"
#include "media/anim/animplugin.h"
#include "media/anim/aviwriter.h"
#include "system/streams/pluginrecord.h"

namespace qv {

animstreaminfo *AnimStreamList = nullptr;

namespace {

const animsaverfuncs *SaverFuncs(const plugininfo *p) {
    return detail::GroupView<animsaverfuncs>(&p->BeginAnimStream);
}

// Calls a saver entry point behind the foreign-call guard. One of the foreign calling convention goes
// through CallForeignFunction, which cannot call it here and yields 0 (no stream, a failed frame).
template <typename R, typename... P>
R CallSaver(const plugininfo *p, R (*entry)(P...), std::type_identity_t<P>... args) {
    if (p->convention != 2) return CallPluginCallback(entry, args...);
    void *argv[] = {static_cast<void *>(&args)..., nullptr};
    const int result = CallForeignFunction(reinterpret_cast<void *>(entry), sizeof...(P), argv);
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<intptr_t>(result));
    else if constexpr (!std::is_void_v<R>)
        return static_cast<R>(result);
}

// The first enabled anim saver that lists the format, and its row (the list ends at a format id of 0).
const saverformatrecord *FindAnimSaver(int32_t format, const plugininfo **saver) {
    for (loaderentryinfo *node = *GetLoadedPluginList(); node; node = node->next) {
        const plugininfo *plugin = node->plugin;
        if (plugin->disabled || !(plugin->capabilities & PLUGINCAPS_SAVEANIM) || !plugin->animsaverformats ||
            !plugin->BeginAnimStream)
            continue;
        for (const saverformatrecord *row = plugin->animsaverformats; row->formatid; row++)
            if (int32_t(row->formatid) == format) {
                *saver = plugin;
                return row;
            }
    }
    return nullptr;
}

int32_t BeginPluginAnimStream(const char *file, const animsaveinfo &o, animoutputinfo *out) {
    const plugininfo *saver = nullptr;
    const saverformatrecord *row = FindAnimSaver(out->format, &saver);
    if (!row) return ERR_UNKNOWNANMOUT;
    if (o.usealpha && !(row->flags & ANIMSAVER_ALPHA)) return ERR_SAVERALPHA;
    out->paletteframes = !(row->flags & ANIMSAVER_TRUECOLOUR);
    out->alphaframes = o.usealpha != 0;
    if (out->paletteframes) {
        out->indices = static_cast<uint8_t *>(AllocateMemory(size_t(out->width) * size_t(out->height), 0));
        if (!out->indices) return ERR_MEM;
    }
    const int32_t flags = (o.usealpha ? ANIMSTREAM_ALPHA : 0) | (out->paletteframes ? ANIMSTREAM_PALETTE : 0);
    out->writer = CallSaver(saver, SaverFuncs(saver)->BeginAnimStream, file, out->width, out->height, flags,
                            o.quality, o.fps);
    if (!out->writer) {
        FreeMemory(out->indices);
        out->indices = nullptr;
        return ERR_SAVEANIM;
    }
    out->saver = saver;
    return 0;
}

// A true-colour frame for the plug-in, the mask or alpha plane folded into the alpha bytes.
int32_t WritePluginAnimFrame(animoutputinfo *out, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                             int32_t delay, const animsaveinfo &o) {
    uint32_t *pixels = ExportBitMapARGB(bitmap, 0, 0, out->width, out->height, mask,
                                        out->alphaframes ? alpha : nullptr, o.transparency, 0, 0);
    if (!pixels) return ERR_MEM;
    const int32_t flags = out->alphaframes && alpha ? ANIMFRAME_ALPHA : 0;
    const AnimFrameRecord record{pixels, nullptr, out->width * 4, 0, 0, delay, flags, out->format};
    const int written = CallSaver(out->saver, SaverFuncs(out->saver)->WriteAnimFrame, out->writer, &record);
    FreeMemory(pixels);
    return written ? 0 : ERR_SAVEANIM;
}

}  // namespace

int32_t OpenAnimOutput(const char *file, int32_t format, int32_t width, int32_t height, const animsaveinfo &o,
                       animoutputinfo *out) {
    *out = {format, width, height, nullptr, nullptr, nullptr, 1, 0};
    if (format == ANMFMT_MJPEG) {
        aviwriterinfo *w = nullptr;
        if (int32_t error =
                CreateAVIWriter(file, o.fps, width, height, o.quality, GetDisplayFilePart(file), &w))
            return error;
        out->writer = w;
        return 0;
    }
    if (format != ANMFMT_GIF) return BeginPluginAnimStream(file, o, out);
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

int32_t WriteAnimOutputFrame(animoutputinfo *out, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                             int32_t delay, const animsaveinfo &o) {
    if (out->saver && !out->paletteframes) return WritePluginAnimFrame(out, bitmap, mask, alpha, delay, o);
    uint32_t *pixels = ReadBitMapARGB(bitmap, 0, 0, out->width, out->height, 0);
    if (!pixels) return ERR_LOCKBMAP;
    int32_t error = 0;
    if (out->format == ANMFMT_MJPEG) {
        error = WriteAVIFrame(static_cast<aviwriterinfo *>(out->writer), pixels, out->width * 4);
    } else {
        // Black in every entry the quantiser leaves alone: the spare pen it may hold back after the frame's
        // colours (the GIF optimiser's pen for unchanged pixels, written into the colour table) and, for a
        // saver plug-in, the rest of the 256 entries it is handed.
        uint32_t palette[256] = {};
        int32_t count = 0, pen = -1;
        // The GIF optimiser draws unchanged pixels with a spare pen, which must not be a colour of the frame.
        const int32_t reserve = !out->saver && o.transparency == -1 && o.optimize;
        error = Quantise(pixels, out->width, out->height, o.colors, o.transparency, o.dither, out->indices,
                         palette, &count, &pen, reserve);
        const int32_t haspen = o.transparency != -1 && pen >= 0;
        // A GIF frame without the transparent colour still gets a transparent pen, one that no pixel uses:
        // without a pen the writer would make its last colour transparent, and its disposal to the
        // background keeps it from showing through the transparent pixels of the next frame.
        if (!error && !out->saver && o.transparency != -1 && pen < 0) {
            if (count < 256) {
                pen = count++;  // after the frame's colours the palette is still zero: a black pen
            } else {
                // No slot left: the frame is reduced again, which holds one back for the transparent colour.
                error = Quantise(pixels, out->width, out->height, o.colors, o.transparency, o.dither,
                                 out->indices, palette, &count, &pen, 1);
            }
        }
        if (!error && out->saver) {
            const AnimFrameRecord record{
                out->indices, palette, out->width, count, haspen ? pen : 0, delay, haspen ? ANIMFRAME_PEN : 0,
                out->format};
            if (!CallSaver(out->saver, SaverFuncs(out->saver)->WriteAnimFrame, out->writer, &record))
                error = ERR_SAVEANIM;
        } else if (!error)
            error = WriteGIFFrame(static_cast<gifwriterinfo *>(out->writer), out->indices, out->width,
                                  out->height, delay, palette, count, o.transparency == -1 ? -1 : pen,
                                  o.optimize, 1);
    }
    FreeMemory(pixels);
    return error;
}

int32_t CloseAnimOutput(animoutputinfo *out) {
    int32_t error = 0;
    if (out->writer && out->saver)
        CallSaver(out->saver, SaverFuncs(out->saver)->FinishAnimStream, out->writer);
    else if (out->writer)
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
        error = WriteAnimOutputFrame(&out, image, mask, alpha, GetAnimFrameDelay(anim, i), o);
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

int32_t WriteAnimStreamFrame(animstreaminfo *s, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                             int32_t width, int32_t height, const animsaveinfo &o) {
    const animoutputinfo &out = s->output;
    // Symbolic positions place the brush inside the stream's frame.
    const int32_t x = ResolveSpecialX(o.x, width, out.width, 0),
                  y = ResolveSpecialY(o.y, height, out.height, 0);
    if (x == 0 && y == 0 && width == out.width && height == out.height)
        return WriteAnimOutputFrame(&s->output, bitmap, mask, alpha, o.delay, o);
    // A frame of the stream's size with the brush's pixels at x, y, cut to the frame.
    bitmapinfo *frame = AllocPixelBitMap(out.width, out.height, 0, nullptr);
    if (!frame) return ERR_BITMAP;
    FillBitMapRect(frame, 0, 0, out.width, out.height, o.transparency == -1 ? 0 : uint32_t(o.transparency));
    const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    const int64_t right = int64_t(x) + width < out.width ? int64_t(x) + width : out.width;
    const int64_t bottom = int64_t(y) + height < out.height ? int64_t(y) + height : out.height;
    // Around the brush the frame is invisible: a cleared alpha plane when the brush has one, else a cleared
    // mask when it has one.
    bitmapinfo *framemask = nullptr, *framealpha = nullptr;
    if (alpha && !(framealpha = AllocAlphaBitMap(out.width, out.height, 1, nullptr, 0))) {
        FreePixelBitMap(frame);
        return ERR_ALLOCALPHA;
    }
    if (!alpha && mask && !(framemask = AllocMaskBitMap(frame, out.width, out.height, 1, nullptr, 0))) {
        FreePixelBitMap(frame);
        return ERR_ALLOCMASK;
    }
    if (right > left && bottom > top) {
        const int32_t sx = int32_t(left - x), sy = int32_t(top - y), w = int32_t(right - left);
        const int32_t h = int32_t(bottom - top);
        BlitBitMap(bitmap, sx, sy, frame, int32_t(left), int32_t(top), w, h);
        if (framealpha)
            CopyAlphaRect(alpha, sx, sy, framealpha, int32_t(left), int32_t(top), w, h, ALPHACOMBINE_COPY, 0);
        if (framemask)
            CombineMaskRect(mask, sx, sy, framemask, int32_t(left), int32_t(top), w, h, MASKVANILLACOPY,
                            nullptr, 0);
    }
    const int32_t error = WriteAnimOutputFrame(&s->output, frame, framemask, framealpha, o.delay, o);
    FreeBitMapTriple(frame, framemask, framealpha);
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
